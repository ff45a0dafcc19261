#include "imaging/pair_pictures.h"

#include "imaging/overlay_pictures.h"
#include "imaging/plane_allocation.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

constexpr int kBandRows = 256;  // rows mapped at a time

void drawControlPoints(cv::Mat& picture, const std::vector<cv::Point2d>& truth,
                       const std::vector<cv::Point2d>& mapped);

}  // namespace

PairPictures drawPairPictures(const PairPictureInputs& inputs) {
  const SampledEyeMapping mapping(inputs.reference.size(), inputs.referenceCamera, inputs.testCamera, inputs.pose,
                                  inputs.lens, kPictureMappingStep);
  RegisteredView view = registerTestImage(inputs.test, inputs.testMask, inputs.referenceMask, mapping);
  PairPictures pictures;
  pictures.checkerboard = checkerboard(inputs.reference, view.image, std::max(16, inputs.reference.cols / 8),
                                       view.covered);
  if (view.image.type() == CV_8UC3) {
    // The registered image is not needed after the blend: drawn over it, the blend takes no plane of its own.
    blendOverRegistered(inputs.reference, view.image, view.covered);
    pictures.blend = view.image;
  } else {
    pictures.blend = colourBlend(inputs.reference, view.image, view.covered);
  }
  drawControlPoints(pictures.blend, inputs.truth, inputs.mapped);
  return pictures;
}

RegisteredView registerTestImage(const cv::Mat& test, const cv::Mat& testMask, const cv::Mat& referenceMask,
                                 const SampledEyeMapping& mapping) {
  RegisteredView view;
  view.image = allocatePlane(referenceMask.size(), test.type());
  view.covered = allocatePlane(referenceMask.size(), CV_8U);
  const int bands = (referenceMask.rows + kBandRows - 1) / kBandRows;
  // One stripe of bands per thread, each mapping its bands in the same two maps.
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    cv::Mat mapX = allocatePlane(kBandRows, referenceMask.cols, CV_32F);
    cv::Mat mapY = allocatePlane(kBandRows, referenceMask.cols, CV_32F);
    for (int band = range.start; band < range.end; ++band) {
      const int top = band * kBandRows, bottom = std::min(referenceMask.rows, top + kBandRows);
      if (bottom - top < kBandRows) {
        mapX = mapX.rowRange(0, bottom - top);
        mapY = mapY.rowRange(0, bottom - top);
      }
      mapping.band(top, bottom, referenceMask, mapX, mapY);
      cv::Mat image = view.image.rowRange(top, bottom), covered = view.covered.rowRange(top, bottom);
      cv::remap(test, image, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
      cv::remap(testMask, covered, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
      // Outside the reference's field of view there is nothing to compare: it counts as covered and is
      // left as the reference shows it (its map is -1: the registered image is black there).
      for (int y = top; y < bottom; ++y) {
        const uchar* inside = referenceMask.ptr<uchar>(y);
        uchar* shown = covered.ptr<uchar>(y - top);
        for (int x = 0; x < referenceMask.cols; ++x)
          if (inside[x] != 255) shown[x] = 255;
      }
    }
  }, std::max(1, cv::getNumThreads()));
  return view;
}

cv::Mat thumbnailOf(const cv::Mat& picture) {
  if (picture.cols <= kThumbnailWidth) return picture;
  const double scale = static_cast<double>(kThumbnailWidth) / picture.cols;
  const cv::Size size(kThumbnailWidth, cvRound(picture.rows * scale));
  cv::Mat thumbnail = allocatePlane(size, picture.type());
  cv::resize(picture, thumbnail, size, scale, scale, cv::INTER_AREA);
  return thumbnail;
}

namespace {

// Draws each control point's true reference position (a circle) and its error: a line to the mapped
// position, kControlPointErrorScale times longer than the error, with a legend saying so. A mapped
// point that is missing (NaN: its ray missed the eye) is a cross at the true position.
void drawControlPoints(cv::Mat& picture, const std::vector<cv::Point2d>& truth,
                       const std::vector<cv::Point2d>& mapped) {
  if (truth.empty() || truth.size() != mapped.size()) return;
  const int thickness = std::max(1, picture.cols / 700);
  const int radius = std::max(4, picture.cols / 250);
  const cv::Scalar truthColour(255, 255, 0), errorColour(0, 255, 255), missingColour(0, 0, 255);
  for (std::size_t k = 0; k < truth.size(); ++k) {
    if (!std::isfinite(mapped[k].x) || !std::isfinite(mapped[k].y)) {
      cv::drawMarker(picture, truth[k], missingColour, cv::MARKER_TILTED_CROSS, 2 * radius, thickness, cv::LINE_AA);
      continue;
    }
    cv::circle(picture, truth[k], radius, truthColour, thickness, cv::LINE_AA);
    cv::line(picture, truth[k], truth[k] + (mapped[k] - truth[k]) * kControlPointErrorScale, errorColour, thickness,
             cv::LINE_AA);
  }
  const double scale = picture.cols / 1000.0;
  cv::putText(picture, "control points: circle = truth, line = error x10", {picture.cols / 60, picture.rows / 30},
              cv::FONT_HERSHEY_SIMPLEX, scale, errorColour, std::max(1, thickness), cv::LINE_AA);
}

}  // namespace

}  // namespace veldor
