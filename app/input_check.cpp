#include "app/input_check.h"

#include "app/run_files.h"
#include "geometry/input_error.h"
#include "io/point_files.h"
#include "imaging/image_file_check.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace veldor {

namespace {

// The smallest side of an image a run can use: the feature mask leaves out a border of 11 pixels all
// round, and the vessel and keypoint filters reach across tens of pixels; below this nothing is left
// to find correspondences in or to draw the registration on.
constexpr int kSmallestImageSide = 64;

// The files of one image number, each checked once however many batches need it.
class InputChecker {
 public:
  explicit InputChecker(const RunConfig& config) : config_(config) {}

  // Checks the image, masks and point files of image `number`; `role` says who needs them.
  void checkImage(int number, bool isReference, const std::string& role, ImageSizes& sizes);

 private:
  ImageFileCheck checkImagePath(const std::string& path, const std::string& role);
  void checkPointFile(const std::string& path, const std::string& role);

  const RunConfig& config_;
  std::set<std::string> checked_;
};

// "test image 4" alone, or with the batch that needs it when batches hold more than one image.
std::string testImageRole(int number, std::int64_t firstOfRange, std::int64_t batchSize) {
  const std::string image = "test image " + std::to_string(number);
  if (batchSize <= 1) return image;
  const std::int64_t batchStart = std::max(firstOfRange, number - batchSize + 1);
  return image + ", in the batch of test images " + std::to_string(batchStart) + " to " +
         std::to_string(batchStart + batchSize - 1);
}

}  // namespace

ImageSizes checkRunInputs(const RunConfig& config) {
  InputChecker checker(config);
  ImageSizes sizes;
  checker.checkImage(config.referenceImage, true, "the reference image", sizes);
  // Counted in 64 bits: a range ending at 2147483647 would step past the int range after its last image
  // (validateConfiguration keeps every index read within it).
  const std::int64_t first = std::min(config.initialTestImage, config.finalTestImage);
  const std::int64_t last = std::max(config.initialTestImage, config.finalTestImage);
  const std::int64_t batchSize = std::max(config.simultaneousTestImages, 0);
  for (std::int64_t t = first; t <= last; ++t) {
    // Batches overlap; each file is checked once, with the first batch that needs it.
    for (std::int64_t j = 0; j < batchSize; ++j) {
      const int number = static_cast<int>(t + j);
      checker.checkImage(number, false, testImageRole(number, first, batchSize), sizes);
    }
  }
  return sizes;
}

namespace {

void InputChecker::checkImage(int number, bool isReference, const std::string& role, ImageSizes& sizes) {
  const std::string path = imagePath(config_, number);
  const ImageFileCheck image = checkImagePath(path, role);
  if (image.width > 0 && (image.width < kSmallestImageSide || image.height < kSmallestImageSide)) {
    throw InputError(readErrorMessage(path) + ": the image is " + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " pixels, below the smallest usable " +
                     std::to_string(kSmallestImageSide) + " x " + std::to_string(kSmallestImageSide) + " (" + role +
                     ")");
  }
  const std::int64_t pixels = static_cast<std::int64_t>(image.width) * image.height;
  if (isReference) {
    sizes.referencePixels = std::max(sizes.referencePixels, pixels);
  } else {
    sizes.largestTestPixels = std::max(sizes.largestTestPixels, pixels);
  }
  if (config_.externalMasks) checkImagePath(externalMaskPath(config_.imageFolder, config_.mask, number), "the mask of " + role);
  if (config_.externalFeaturesMasks) {
    checkImagePath(externalMaskPath(config_.imageFolder, config_.featuresMask, number), "the feature mask of " + role);
  }
  if (isReference) return;
  if (config_.externalRegistrPts) {
    checkPointFile(externalCorrespondencePath(config_, number), "the correspondences of " + role);
  }
  if (config_.outputOptions.outputControlPts == 1) {
    checkPointFile(externalControlPointsPath(config_, number), "the control points of " + role);
  }
}

ImageFileCheck InputChecker::checkImagePath(const std::string& path, const std::string& role) {
  if (!checked_.insert(path).second) return ImageFileCheck{};
  ImageFileCheck check = checkImageFile(path);
  if (!check.problem.empty()) throw InputError(readErrorMessage(path) + ": " + check.problem + " (" + role + ")");
  return check;
}

void InputChecker::checkPointFile(const std::string& path, const std::string& role) {
  if (!checked_.insert(path).second) return;
  try {
    readPointPairs(path);
  } catch (const InputError& problem) {
    throw InputError(std::string(problem.what()) + " (" + role + ")");
  }
}

}  // namespace
}  // namespace veldor
