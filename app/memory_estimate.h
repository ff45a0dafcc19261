#pragma once
// The memory a run will need, estimated before any work from its settings and the image sizes, so
// that a run that cannot fit is refused at once instead of growing until the machine gives out.

#include "io/run_config.h"

#include <cstdint>
#include <string>

namespace veldor {

/// The pixel counts a run works on: the reference image and its largest test image.
struct ImageSizes {
  std::int64_t referencePixels = 0;
  std::int64_t largestTestPixels = 0;
};

/// Bytes each part of a run needs at its peak; the parts follow one another, the held images stay.
struct MemoryEstimate {
  double heldBytes = 0;        // the process itself and the image sets of one batch
  double featureBytes = 0;     // vessel and keypoint detection of one image pair
  double swarmBytes = 0;       // the particles of the largest stage, all swarms of a batch
  double rayTracedBytes = 0;   // the eye-surface samples of one registered image (angleStep)
  std::int64_t hemisphereSamples = 0;

  /// Returns the peak: the held bytes plus the largest part.
  double peakBytes() const;
};

/// Returns the estimate for `config` on images of `sizes` (measured per sample, pixel and particle on
/// this program, with some room).
MemoryEstimate estimateRunMemory(const RunConfig& config, const ImageSizes& sizes);

/// Returns the number of eye-surface samples the ray-traced outputs take at `angleStep` degrees.
std::int64_t hemisphereSampleCount(double angleStep);

/// Returns the empty text when the estimate fits in `availableBytes`, else one sentence naming the part
/// that does not fit, its setting, the estimate, the memory available and the value of that setting
/// that fits ("... the smallest angleStep that fits is 0.0225"); when the images held through the run
/// need more than any part, or more than is available alone, the sentence names the images' sizes.
std::string memoryShortfall(const MemoryEstimate& estimate, const RunConfig& config, const ImageSizes& sizes,
                            double availableBytes);

/// Returns the memory this process may still take, in bytes: the system's available memory, or less
/// under a control-group limit; 0 when it cannot be told.
double availableMemoryBytes();

}  // namespace veldor
