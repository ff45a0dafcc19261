#include "imaging/image_loading.h"

#include "geometry/input_error.h"
#include "geometry/output_file.h"
#include "imaging/bifurcations.h"
#include "imaging/image_file_check.h"
#include "imaging/vessel_segmentation.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace veldor {
namespace {

void printBanner(std::ostream& out, bool isReference, const std::string& path);
cv::Mat readExternalMask(const std::string& maskPath, const std::string& imagePath, const cv::Size& imageSize,
                         const char* what, std::ostream& out);
void writeIntermediate(const cv::Mat& plane, const std::string& path, std::ostream& out);

}  // namespace

void loadImageSet(ImageSet& set, int imageNumber, const ImageFiles& files, bool findVessels, bool isReference,
                  bool imageAndMaskOnly, std::ostream& out) {
  set.imageNumber = imageNumber;
  const std::string& path = files.image;
  // The image library decodes a cut file with a warning at most; such a file is refused by name.
  const std::string damage = damagedImageProblem(path);
  if (!damage.empty()) throw InputError("Cannot read the image " + path + ": " + damage + ".");
  set.image = readImage(path, true, out);
  if (set.image.empty()) {
    throw InputError("Cannot read the image " + path + ": the file is missing or is not an image.");
  }
  if (!(isReference && imageAndMaskOnly)) printBanner(out, isReference, path);

  if (!files.mask.empty()) {
    set.mask = readExternalMask(files.mask, path, set.image.size(), "mask", out);
  } else {
    set.mask = buildDefaultMask(set.image);
    if (!files.builtMask.empty()) writeIntermediate(set.mask, files.builtMask, out);
  }
  if (imageAndMaskOnly) return;

  if (!files.featureMask.empty()) {
    set.featureMask = readExternalMask(files.featureMask, path, set.image.size(), "feature mask", out);
  } else {
    set.featureMask = buildDefaultFeatureMask(set.mask);
    if (!files.builtFeatureMask.empty()) writeIntermediate(set.featureMask, files.builtFeatureMask, out);
  }

  if (findVessels) {
    set.vesselMap = segmentVessels(set.image, set.mask);
    set.bifurcationPoints = findBifurcations(set.vesselMap);  // leaves the skeleton in vesselMap
  }
}

cv::Mat readImage(const std::string& path, bool colour, std::ostream& out) {
  cv::Mat image = cv::imread(path, colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
  if (image.empty()) out << readErrorMessage(path) << std::endl;
  return image;
}

cv::Mat buildDefaultMask(const cv::Mat& image) {
  CV_Assert(!image.empty() && image.depth() == CV_8U);
  cv::Mat green;
  if (image.channels() > 1) {
    cv::extractChannel(image, green, 1);
  } else {
    green = image.clone();
  }
  cv::threshold(green, green, 10, 255, cv::THRESH_BINARY);
  cv::GaussianBlur(green, green, cv::Size(9, 9), 2.0, 2.0, cv::BORDER_REFLECT_101);
  cv::Mat mask;
  cv::threshold(green, mask, 200, 255, cv::THRESH_BINARY);
  return mask;
}

cv::Mat buildDefaultFeatureMask(const cv::Mat& mask) {
  CV_Assert(!mask.empty() && mask.type() == CV_8UC1);
  cv::Mat featureMask = mask.clone();
  featureMask.row(0).setTo(0);
  featureMask.row(featureMask.rows - 1).setTo(0);
  featureMask.col(0).setTo(0);
  featureMask.col(featureMask.cols - 1).setTo(0);
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21));
  cv::erode(featureMask, featureMask, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  return featureMask;
}

namespace {

// The banner before each loaded image; a test image gets one more empty line before its label.
void printBanner(std::ostream& out, bool isReference, const std::string& path) {
  out << "==================================" << std::endl << std::endl;
  out << (isReference ? "REFERENCE IMAGE: " : "\nTEST IMAGE: ") << path << std::endl << std::endl;
}

// Reads an external mask as stored (grayscale) and checks that it can serve the image.
cv::Mat readExternalMask(const std::string& maskPath, const std::string& imagePath, const cv::Size& imageSize,
                         const char* what, std::ostream& out) {
  const std::string damage = damagedImageProblem(maskPath);
  if (!damage.empty()) {
    throw InputError(std::string("Cannot read the ") + what + " " + maskPath + " of the image " + imagePath + ": " +
                     damage + ".");
  }
  cv::Mat mask = readImage(maskPath, false, out);
  if (mask.empty()) {
    throw InputError(std::string("Cannot read the ") + what + " " + maskPath + " of the image " + imagePath +
                     ": the file is missing or is not an image.");
  }
  if (mask.size() != imageSize) {
    throw InputError(std::string("The ") + what + " " + maskPath + " is " + std::to_string(mask.cols) + " x " +
                     std::to_string(mask.rows) + " pixels but the image " + imagePath + " is " +
                     std::to_string(imageSize.width) + " x " + std::to_string(imageSize.height) + ".");
  }
  return mask;
}

// Writes a derived mask for inspection; a failure is reported and the load goes on.
void writeIntermediate(const cv::Mat& plane, const std::string& path, std::ostream& out) {
  writePngFile(plane, path, out);
}

}  // namespace
}  // namespace veldor
