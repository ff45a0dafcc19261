/*
 * Draws a test image's checkerboard and blend pictures against the reference image, then writes
 * each one at full size and as a thumbnail, encoding the two pictures in parallel.
 */
#include "app/check_pictures.h"

#include "app/run_files.h"
#include "io/output_file.h"

#include <opencv2/core/utility.hpp>

#include <atomic>
#include <string>

namespace veldor {

bool writeCheckPictures(const RunConfig& config, int test, const PairPictureInputs& inputs) {
  PairPictures pictures = drawPairPictures(inputs);
  const cv::Mat* drawn[] = {&pictures.checkerboard, &pictures.blend};
  const std::string names[] = {"checkerboard", "blend"};
  // Atomic because both parallel bodies may clear it; any failed write makes the result false
  // without stopping the other writes.
  std::atomic<bool> written{true};
  // JPEG encoding runs on one core: the two pictures are encoded side by side.
  cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) {
      const std::string path = checkPicturePath(config, test, names[k]);
      if (!writeJpegFile(*drawn[k], path, kCheckPictureQuality)) written = false;
      if (!writeJpegFile(thumbnailOf(*drawn[k]), checkPicturePath(config, test, names[k] + "_thumb"),
                         kCheckPictureQuality))
        written = false;
    }
  });
  return written;
}

}  // namespace veldor
