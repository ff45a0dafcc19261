/*
 * Estimates a run's peak memory from its image sizes and settings. When that peak exceeds the free
 * memory, it says which setting drives it and what value would fit. estimateRunMemory splits the
 * cost into bytes held for the whole run and three phases: feature finding, swarm and ray-traced
 * outputs. peakBytes counts only the largest phase. memoryShortfall compares the estimate with
 * availableMemoryBytes' figure and returns an empty string when the run fits or the figure is
 * unknown.
 */
#include "app/memory_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace veldor {

namespace {

// Measured on this program (peak resident memory of small runs), rounded up.
constexpr double kProcessBytes = 100e6;
constexpr double kHeldBytesPerPixel = 8;           // image, masks and vessel map of one image set
constexpr double kFeatureBytesPerPixel = 240;      // vessel segmentation, SIFT and matching, per image
constexpr double kSwarmBytesPerParticle = 160;     // particle, scores and positions, per swarm
constexpr double kRayTracedBytesPerSample = 112;   // samples, surface points, colours and projections

// Decimal gigabytes with one decimal: 2.46e9 bytes gives "2.5 GB".
std::string gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// The value rounded up to three significant digits, as text.
std::string roundedUp(double value) {
  // The scale keeps three significant digits: 1.2345 gives a scale of 100, then ceil(123.45) =
  // 124, so 1.24. The 1e-9 stops an exact 1.23 that floats as 123.00000000000001 from rising to
  // 1.24.
  const double scale = std::pow(10.0, 2 - std::floor(std::log10(value)));
  std::ostringstream text;
  text << std::ceil(value * scale - 1e-9) / scale;
  return text.str();
}

bool writesRayTracedOutputs(const RunConfig& config) {
  const OutputOptions& options = config.outputOptions;
  return options.outputProjectedImage || options.outputSphereFloatPts || options.outputImageFloatPts;
}

// The stage with the most particles (the first of equals), -1 without stages.
int largestStage(const RunConfig& config) {
  int largest = -1;
  for (int s = 0; s < std::min(config.psoStages, kMaxPsoStages); ++s) {
    if (largest < 0 || config.psoParticles[s] > config.psoParticles[largest]) largest = s;
  }
  return largest;
}

}  // namespace

// Held bytes are always counted, plus only the largest phase, so the phases are treated as never
// needed at once.
double MemoryEstimate::peakBytes() const {
  return heldBytes + std::max({featureBytes, swarmBytes, rayTracedBytes});
}

// A square grid over 180 degrees per axis: angleStep 1 gives 181 × 181 = 32761 samples. A zero,
// negative or NaN step gives 0, and the cap keeps the cast within int64.
std::int64_t hemisphereSampleCount(double angleStep) {
  if (!(angleStep > 0.0)) return 0;
  const double perAxis = std::floor(180.0 / angleStep) + 1.0;
  return static_cast<std::int64_t>(std::min(perAxis * perAxis, 9.0e18));
}

// Example: a 1000 × 1000 reference and test image at batch 1 give held = 100e6 + 8 × 2e6 = 116e6
// and features = 240 × 2e6 = 480e6, so the peak is 596e6 bytes.
MemoryEstimate estimateRunMemory(const RunConfig& config, const ImageSizes& sizes) {
  MemoryEstimate estimate;
  const double batch = std::max(config.simultaneousTestImages, 1);
  const double pixels = static_cast<double>(sizes.referencePixels + sizes.largestTestPixels);
  estimate.heldBytes = kProcessBytes + kHeldBytesPerPixel * pixels * batch;
  // Features are only found when correspondences are not read from files, or when outputControlPts
  // is 2.
  if (!config.externalRegistrPts || config.outputOptions.outputControlPts == 2) {
    estimate.featureBytes = kFeatureBytesPerPixel * pixels;
  }
  const int stage = largestStage(config);
  if (stage >= 0) {
    estimate.swarmBytes = kSwarmBytesPerParticle * std::max(config.psoParticles[stage], 0) * batch;
  }
  if (writesRayTracedOutputs(config)) {
    estimate.hemisphereSamples = hemisphereSampleCount(config.angleStep);
    estimate.rayTracedBytes = kRayTracedBytesPerSample * static_cast<double>(estimate.hemisphereSamples);
  }
  return estimate;
}

std::string memoryShortfall(const MemoryEstimate& estimate, const RunConfig& config, const ImageSizes& sizes,
                            double availableBytes) {
  // Zero, negative or NaN availability means unknown, and is reported as no shortfall.
  if (!(availableBytes > 0.0) || estimate.peakBytes() <= availableBytes) return std::string();
  const double room = availableBytes - estimate.heldBytes;
  const std::string available = gigabytes(availableBytes) + " are available";
  std::ostringstream message;
  message << "Not enough memory for this run: ";
  const double largest = std::max({estimate.featureBytes, estimate.swarmBytes, estimate.rayTracedBytes});
  // When held bytes dominate or already exceed what is free, no setting would help. The branches
  // after this compare by equality, so a tie between phases goes to ray tracing, then to the
  // swarm.
  if (estimate.heldBytes >= largest || room <= 0.0) {
    // The images themselves do not fit, whatever the settings: no setting's value would help.
    const int batch = std::max(config.simultaneousTestImages, 1);
    message << "the reference image (" << sizes.referencePixels << " pixels) and " << batch << " test image"
            << (batch == 1 ? "" : "s") << " (up to " << sizes.largestTestPixels << " pixels"
            << (batch == 1 ? "" : " each") << ") with their masks need about " << gigabytes(estimate.peakBytes())
            << " in all, and " << available << "; the images are too large for this machine";
  } else if (largest == estimate.rayTracedBytes) {
    message << "angleStep " << config.angleStep << " samples the eye surface at " << estimate.hemisphereSamples
            << " points for the registered images, about " << gigabytes(estimate.peakBytes()) << " in all, and "
            << available;
    const double samples = room / kRayTracedBytesPerSample;
    if (samples >= 4.0) {
      // The fitting step is derived from the grid side n = floor(sqrt(samples)), with a = 180 / (n
      // − 1). Room for 10000 samples gives n = 100 and 180/99, rounded up to 1.82, which gives 99
      // × 99 = 9801 samples. Requiring at least 4 samples keeps n − 1 at 1 or more.
      message << "; the smallest angleStep that fits is " << roundedUp(180.0 / (std::floor(std::sqrt(samples)) - 1.0));
    }
  } else if (largest == estimate.swarmBytes) {
    const int stage = largestStage(config);
    const int batch = std::max(config.simultaneousTestImages, 1);
    message << "psoParticles" << stage + 1 << " " << config.psoParticles[stage] << " with " << batch
            << " simultaneous test image" << (batch == 1 ? "" : "s") << " needs about "
            << gigabytes(estimate.peakBytes()) << ", and " << available;
    // Room of 1.6e9 bytes at batch 2 gives 1.6e9 / 320 = 5e6 particles.
    const double particles = std::floor(room / (kSwarmBytesPerParticle * batch));
    if (particles >= 1.0) message << "; the largest psoParticles" << stage + 1 << " that fits is " << particles;
  } else {
    message << "finding the correspondences of the reference image (" << sizes.referencePixels
            << " pixels) and a test image (" << sizes.largestTestPixels << " pixels) needs about "
            << gigabytes(estimate.peakBytes()) << ", and " << available
            << "; smaller images or a point file (externalRegistrPts 1) would fit";
  }
  return message.str();
}

// MemAvailable is given in kB. The cgroup limit is used only when both files parse as numbers and
// the limit exceeds usage; a limit of "max" fails to parse and is ignored. Nothing read leaves 0,
// which memoryShortfall treats as unknown.
double availableMemoryBytes() {
  double available = 0.0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    double kilobytes = 0.0;
    meminfo >> kilobytes;
    if (key == "MemAvailable:") available = kilobytes * 1024.0;
    meminfo.ignore(256, '\n');
  }
  // A control-group limit (a container's) may leave less than the machine has.
  std::ifstream limitFile("/sys/fs/cgroup/memory.max"), usageFile("/sys/fs/cgroup/memory.current");
  double limit = 0.0, usage = 0.0;
  if (limitFile >> limit && usageFile >> usage && limit > usage) {
    available = available > 0.0 ? std::min(available, limit - usage) : limit - usage;
  }
  return available;
}

}  // namespace veldor
