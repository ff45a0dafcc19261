#include "tools/veldor-batch/pair_pictures.h"

#include "geometry/camera_model.h"
#include "geometry/input_error.h"
#include "imaging/field_of_view.h"
#include "imaging/image_loading.h"
#include "tools/veldor-eval/eval_plots.h"
#include "tools/veldor-eval/solved_eye_mapping.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace veldor::batch {

namespace {

constexpr int kSampleStep = 8;   // reference pixels between the mapping's samples
constexpr int kBandRows = 256;   // rows mapped at a time
constexpr double kErrorScale = 10.0;  // control-point error vectors are drawn this many times longer

cv::Mat readMask(const std::string& maskPath, const cv::Mat& image);
PairLenses pairLenses(const std::vector<double>& coefficients);
void drawControlPoints(cv::Mat& picture, const PairPictureInputs& inputs);
bool writePicture(const std::string& folder, const std::string& name, const cv::Mat& picture);

}  // namespace

ReferenceView readReferenceView(const std::string& path, const std::string& maskPath) {
  ReferenceView view;
  view.image = cv::imread(path, cv::IMREAD_COLOR);
  if (!view.image.empty()) view.mask = readMask(maskPath, view.image);
  if (view.mask.empty()) view.image.release();
  return view;
}

std::string writePairPictures(const std::string& folder, const ReferenceView& reference,
                              const PairPictureInputs& inputs) {
  if (reference.image.empty()) return "the reference image or its mask cannot be read";
  cv::Mat test = cv::imread(inputs.testPath, cv::IMREAD_COLOR);
  if (test.empty()) return inputs.testPath + " cannot be read";
  const cv::Mat testMask = readMask(inputs.testMaskPath, test);
  if (testMask.empty() || fieldOfViewExtent(testMask) <= 0 || fieldOfViewExtent(reference.mask) <= 0)
    return "the field-of-view mask of an image cannot be read or is empty";
  const RunConfig& settings = inputs.settings;
  // The cameras as veldor set them up: principal points at the field-of-view discs' centres.
  const CameraModel referenceCamera = buildDiscCentredCamera(settings.camera1FOV, settings.lensToCorneaDistRefImg,
                                                             kPixelSize, reference.image, reference.mask);
  const CameraModel testCamera =
      buildDiscCentredCamera(settings.camera2FOV, settings.lensToCorneaDistRefImg, kPixelSize, test, testMask);
  const tools::SampledEyeMapping mapping(reference.image.size(), referenceCamera, testCamera, inputs.pose,
                                         pairLenses(inputs.lens), kSampleStep);
  // The registered test image and what it covers, a band of rows at a time.
  cv::Mat registered(reference.image.size(), CV_8UC3), covered(reference.image.size(), CV_8U);
  const int bands = (registered.rows + kBandRows - 1) / kBandRows;
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      const int top = band * kBandRows, bottom = std::min(registered.rows, top + kBandRows);
      const auto [mapX, mapY] = mapping.band(top, bottom, reference.mask);
      cv::Mat bandImage = registered.rowRange(top, bottom), bandCovered = covered.rowRange(top, bottom);
      cv::remap(test, bandImage, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
      cv::remap(testMask, bandCovered, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    }
  });
  test.release();
  // Outside the reference's field of view there is nothing to compare: left as the reference shows it.
  covered.setTo(255, reference.mask != 255);
  registered.setTo(cv::Scalar::all(0), reference.mask != 255);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const int tile = std::max(16, reference.image.cols / 8);
  if (!writePicture(folder, "checkerboard", tools::checkerboard(reference.image, registered, tile, covered)))
    return "cannot write " + folder + "/checkerboard.jpg";
  cv::Mat blend = tools::colourBlend(reference.image, registered, covered);
  registered.release();
  drawControlPoints(blend, inputs);
  if (!writePicture(folder, "blend", blend)) return "cannot write " + folder + "/blend.jpg";
  return "";
}

namespace {

// The mask of `image`: the file at `maskPath`, or the one veldor finds in the image ("" path). Empty
// when the file cannot be read or its size differs from the image's.
cv::Mat readMask(const std::string& maskPath, const cv::Mat& image) {
  if (maskPath.empty()) return buildDefaultMask(image);
  cv::Mat mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
  if (mask.size() != image.size()) return {};
  return mask > 127;
}

// The cameras' lenses of a distortion line's coefficients: "k1 [k2]" for one lens shared by both
// cameras, "k1 k2 test-k1 test-k2" where the test camera has its own.
PairLenses pairLenses(const std::vector<double>& coefficients) {
  auto at = [&](std::size_t k) { return k < coefficients.size() ? coefficients[k] : 0.0; };
  const Lens reference{at(0), at(1)};
  return coefficients.size() >= 4 ? PairLenses(reference, Lens{at(2), at(3)}) : PairLenses(reference);
}

// Draws each control point's true reference position (a circle) and its error: a line to the mapped
// position, kErrorScale times longer than the error, with a legend saying so.
void drawControlPoints(cv::Mat& picture, const PairPictureInputs& inputs) {
  if (inputs.truth.empty() || inputs.truth.size() != inputs.mapped.size()) return;
  const int thickness = std::max(1, picture.cols / 700);
  const int radius = std::max(4, picture.cols / 250);
  const cv::Scalar truthColour(255, 255, 0), errorColour(0, 255, 255), missingColour(0, 0, 255);
  for (std::size_t k = 0; k < inputs.truth.size(); ++k) {
    const cv::Point2d& truth = inputs.truth[k];
    const cv::Point2d& mapped = inputs.mapped[k];
    if (!std::isfinite(mapped.x) || !std::isfinite(mapped.y)) {
      cv::drawMarker(picture, truth, missingColour, cv::MARKER_TILTED_CROSS, 2 * radius, thickness, cv::LINE_AA);
      continue;
    }
    cv::circle(picture, truth, radius, truthColour, thickness, cv::LINE_AA);
    cv::line(picture, truth, truth + (mapped - truth) * kErrorScale, errorColour, thickness, cv::LINE_AA);
  }
  const double scale = picture.cols / 1000.0;
  cv::putText(picture, "control points: circle = truth, line = error x10", {picture.cols / 60, picture.rows / 30},
              cv::FONT_HERSHEY_SIMPLEX, scale, errorColour, std::max(1, thickness), cv::LINE_AA);
}

// Writes <name>.jpg and <name>_thumb.jpg (kThumbnailWidth wide) into `folder`.
bool writePicture(const std::string& folder, const std::string& name, const cv::Mat& picture) {
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 90};
  if (!cv::imwrite(folder + "/" + name + ".jpg", picture, quality)) return false;
  cv::Mat thumbnail = picture;
  if (picture.cols > kThumbnailWidth) {
    const double scale = static_cast<double>(kThumbnailWidth) / picture.cols;
    cv::resize(picture, thumbnail, cv::Size(), scale, scale, cv::INTER_AREA);
  }
  return cv::imwrite(folder + "/" + name + "_thumb.jpg", thumbnail, quality);
}

}  // namespace

}  // namespace veldor::batch
