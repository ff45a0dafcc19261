#include "imaging/image_loading.h"

#include "geometry/input_error.h"
#include "imaging/bifurcations.h"
#include "imaging/image_file_check.h"
#include "imaging/plane_allocation.h"
#include "imaging/vessel_segmentation.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <string_view>

namespace veldor {
namespace {

// A file read once: what a look at its bytes found wrong (a cut or damaged PNG or JPEG) and, when
// nothing was, its pixels.
struct ReadImage {
  std::string problem;
  cv::Mat image;
};

ReadImage readAndDecode(const std::string& path, bool colour, std::ostream& out);
void printBanner(std::ostream& out, bool isReference, const std::string& path);
cv::Mat readExternalMask(const std::string& maskPath, const std::string& imagePath, const cv::Size& imageSize,
                         const char* what, std::ostream& out);

}  // namespace

void loadImageSet(ImageSet& set, int imageNumber, const ImageFiles& files, bool findVessels, bool isReference,
                  bool imageAndMaskOnly, std::ostream& out) {
  set.imageNumber = imageNumber;
  const std::string& path = files.image;
  // The image library decodes a cut file with a warning at most; such a file is refused by name.
  ReadImage read = readAndDecode(path, true, out);
  if (!read.problem.empty()) throw InputError("Cannot read the image " + path + ": " + read.problem + ".");
  set.image = read.image;
  if (set.image.empty()) {
    throw InputError("Cannot read the image " + path + ": the file is missing or is not an image.");
  }
  if (!(isReference && imageAndMaskOnly)) printBanner(out, isReference, path);

  if (!files.mask.empty()) {
    set.mask = readExternalMask(files.mask, path, set.image.size(), "mask", out);
  } else {
    set.mask = buildDefaultMask(set.image);
  }
  if (imageAndMaskOnly) return;

  if (!files.featureMask.empty()) {
    set.featureMask = readExternalMask(files.featureMask, path, set.image.size(), "feature mask", out);
  } else {
    set.featureMask = buildDefaultFeatureMask(set.mask);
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
  cv::Mat green = allocatePlane(image.size(), CV_8UC1);
  if (image.channels() > 1) {
    cv::extractChannel(image, green, 1);
  } else {
    image.copyTo(green);
  }
  cv::threshold(green, green, 10, 255, cv::THRESH_BINARY);
  cv::Mat mask = allocatePlane(image.size(), CV_8UC1);
  cv::GaussianBlur(green, mask, cv::Size(9, 9), 2.0, 2.0, cv::BORDER_REFLECT_101);
  cv::threshold(mask, mask, 200, 255, cv::THRESH_BINARY);
  return mask;
}

cv::Mat buildDefaultFeatureMask(const cv::Mat& mask) {
  CV_Assert(!mask.empty() && mask.type() == CV_8UC1);
  cv::Mat featureMask = allocatePlane(mask.size(), CV_8UC1);
  mask.copyTo(featureMask);
  featureMask.row(0).setTo(0);
  featureMask.row(featureMask.rows - 1).setTo(0);
  featureMask.col(0).setTo(0);
  featureMask.col(featureMask.cols - 1).setTo(0);
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21));
  cv::erode(featureMask, featureMask, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
  return featureMask;
}

namespace {

// Reads the file at `path` once, checks its bytes as damagedImageProblem does (their structure) and
// decodes them as readImage does (printing the same message when they are no image), into a plane on
// large pages when the header tells the size.
ReadImage readAndDecode(const std::string& path, bool colour, std::ostream& out) {
  ReadImage read;
  FileBytes bytes;
  if (!readFileBytes(path, bytes)) bytes.clear();
  const ImageFileCheck check = checkImageStructure(std::string_view(bytes.data(), bytes.size()));
  read.problem = check.problem;
  if (!read.problem.empty()) return read;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    read.image = cv::imread(path, colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
  } else if (!bytes.empty()) {
    if (check.width > 0 && check.height > 0) {
      read.image = allocatePlane(check.height, check.width, colour ? CV_8UC3 : CV_8UC1);
    }
    const cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data());
    // Decodes into read.image when the size and type agree, else into a new plane (a rotation stored
    // with a photograph, say).
    read.image = cv::imdecode(buffer, colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE, &read.image);
  }
  if (read.image.empty()) out << readErrorMessage(path) << std::endl;
  return read;
}

// The banner before each loaded image; a test image gets one more empty line before its label.
void printBanner(std::ostream& out, bool isReference, const std::string& path) {
  out << "==================================" << std::endl << std::endl;
  out << (isReference ? "REFERENCE IMAGE: " : "\nTEST IMAGE: ") << path << std::endl << std::endl;
}

// Reads an external mask as stored (grayscale) and checks that it can serve the image.
cv::Mat readExternalMask(const std::string& maskPath, const std::string& imagePath, const cv::Size& imageSize,
                         const char* what, std::ostream& out) {
  ReadImage read = readAndDecode(maskPath, false, out);
  if (!read.problem.empty()) {
    throw InputError(std::string("Cannot read the ") + what + " " + maskPath + " of the image " + imagePath + ": " +
                     read.problem + ".");
  }
  cv::Mat mask = read.image;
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

}  // namespace
}  // namespace veldor
