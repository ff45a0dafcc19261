/*
 * Maps reference pixels to test pixels through the solved eye. Each pixel is undistorted by the
 * reference lens and cast onto the ellipsoid from the unposed reference camera. It is then
 * projected into the test camera at the solved pose and distorted by the test lens.
 * referenceToTestMaps does this for every masked pixel, 128 rows at a time. SampledEyeMapping does
 * it once on a grid and interpolates bands from it.
 */
#include "geometry/solved_eye_mapping.h"

#include "geometry/eye_rays.h"
#include "geometry/lens_distortion.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldor {

std::pair<cv::Mat, cv::Mat> referenceToTestMaps(const cv::Mat& referenceMask, const CameraModel& referenceCamera,
                                               const CameraModel& testCamera, const EyePose& pose, const PairLenses& lens) {
  cv::Mat mapX(referenceMask.size(), CV_32F, cv::Scalar(-1.0f)), mapY(referenceMask.size(), CV_32F, cv::Scalar(-1.0f));
  const DistortionFrame referenceFrame = distortionFrame(referenceCamera);
  const DistortionFrame testFrame = distortionFrame(testCamera);
  // Same radii and ellipsoid rotation as the solved pose, with the other two pose vectors zero:
  // the reference camera sees the eye unmoved.
  const EyePose referencePose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F), pose.radii,
                                            pose.ellipsoidRotation, 0.0, 0.0f);
  constexpr int kBand = 128;  // rows mapped at a time, to bound the memory of the point lists
  for (int top = 0; top < referenceMask.rows; top += kBand) {
    const int bottom = std::min(referenceMask.rows, top + kBand);
    std::vector<cv::Point> where;
    // Points found in the band have y relative to top, hence the + top when indexing the full
    // maps.
    cv::findNonZero(referenceMask.rowRange(top, bottom) == 255, where);
    if (where.empty()) continue;
    cv::Mat pixels(static_cast<int>(where.size()), 2, CV_32F);
    for (int i = 0; i < pixels.rows; ++i) {
      double x = where[i].x, y = where[i].y + top;
      undistortPixel(lens.reference, referenceFrame, x, y);
      pixels.at<float>(i, 0) = static_cast<float>(x);
      pixels.at<float>(i, 1) = static_cast<float>(y);
    }
    // Row i of inTest is taken to belong to where[i], so the write-back below relies on one output
    // row per input pixel, in order.
    const cv::Mat inTest = projectEyePoints(castPixelsToEye(pixels, referenceCamera, referencePose), testCamera, pose);
    for (int i = 0; i < inTest.rows; ++i) {
      double x = inTest.at<float>(i, 0), y = inTest.at<float>(i, 1);
      // Misses keep the -1 fill.
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      distortPixel(lens.test, testFrame, x, y);
      mapX.at<float>(where[i].y + top, where[i].x) = static_cast<float>(x);
      mapY.at<float>(where[i].y + top, where[i].x) = static_cast<float>(y);
    }
  }
  return {mapX, mapY};
}

SampledEyeMapping::SampledEyeMapping(cv::Size referenceSize, const CameraModel& referenceCamera,
                                     const CameraModel& testCamera, const EyePose& pose, const PairLenses& lens,
                                     int step)
    : m_step(std::max(1, step)) {
  // ceil((width − 1) / step) + 1 columns: width 640 and step 8 give 646/8 + 1 = 81, the last at
  // 80·8 = 640 clipped to 639.
  const int columns = (referenceSize.width - 1 + m_step - 1) / m_step + 1;
  const int rows = (referenceSize.height - 1 + m_step - 1) / m_step + 1;
  m_x.create(rows, columns, CV_32F);
  m_y.create(rows, columns, CV_32F);
  const DistortionFrame referenceFrame = distortionFrame(referenceCamera);
  const DistortionFrame testFrame = distortionFrame(testCamera);
  const EyePose referencePose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F), pose.radii,
                                            pose.ellipsoidRotation, 0.0, 0.0f);
  cv::Mat pixels(rows * columns, 2, CV_32F);
  for (int gy = 0; gy < rows; ++gy) {
    for (int gx = 0; gx < columns; ++gx) {
      // The last sample of a row or column sits on the image's last pixel.
      double x = std::min(gx * m_step, referenceSize.width - 1), y = std::min(gy * m_step, referenceSize.height - 1);
      undistortPixel(lens.reference, referenceFrame, x, y);
      pixels.at<float>(gy * columns + gx, 0) = static_cast<float>(x);
      pixels.at<float>(gy * columns + gx, 1) = static_cast<float>(y);
    }
  }
  const cv::Mat inTest = projectEyePoints(castPixelsToEye(pixels, referenceCamera, referencePose), testCamera, pose);
  for (int i = 0; i < inTest.rows; ++i) {
    double x = inTest.at<float>(i, 0), y = inTest.at<float>(i, 1);
    if (std::isfinite(x) && std::isfinite(y)) {
      distortPixel(lens.test, testFrame, x, y);
    } else {
      // Every miss becomes NaN so band's interpolation spreads it to neighbouring pixels.
      x = y = std::numeric_limits<double>::quiet_NaN();
    }
    m_x.at<float>(i / columns, i % columns) = static_cast<float>(x);
    m_y.at<float>(i / columns, i % columns) = static_cast<float>(y);
  }
}

std::pair<cv::Mat, cv::Mat> SampledEyeMapping::band(int top, int bottom, const cv::Mat& referenceMask) const {
  cv::Mat mapX, mapY;
  band(top, bottom, referenceMask, mapX, mapY);
  return {mapX, mapY};
}

void SampledEyeMapping::band(int top, int bottom, const cv::Mat& referenceMask, cv::Mat& mapX, cv::Mat& mapY) const {
  const int width = referenceMask.cols;
  // create reallocates only when size or type differ.
  mapX.create(bottom - top, width, CV_32F);
  mapY.create(bottom - top, width, CV_32F);
  const int lastRow = m_x.rows - 1, lastColumn = m_x.cols - 1;
  // Each pixel's column of samples to its left and its weight towards the next, the same on every row.
  std::vector<int> sampleColumn(width);
  std::vector<float> weight(width);
  for (int x = 0; x < width; ++x) {
    // gx is clamped so gx + 1 exists: width 640, step 8, x = 636 gives gx = 79, left 632, right
    // 639, weight 4/7; x = 639 gives weight 1.
    const int gx = std::min(x / m_step, std::max(0, lastColumn - 1));
    const int left = gx * m_step, right = std::min((gx + 1) * m_step, width - 1);
    sampleColumn[x] = gx;
    // A grid of one column (right == left) uses weight 0, reading only that column.
    weight[x] = right > left ? static_cast<float>(x - left) / static_cast<float>(right - left) : 0.0f;
  }
  std::vector<float> rowX(m_x.cols), rowY(m_x.cols);
  for (int y = top; y < bottom; ++y) {
    const int gy = std::min(y / m_step, std::max(0, lastRow - 1));
    const int y0 = gy * m_step, y1 = std::min((gy + 1) * m_step, referenceMask.rows - 1);
    const float fy = y1 > y0 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0) : 0.0f;
    // For a single-row grid gy1 stays on gy, so fy has no second row to blend.
    const int gy1 = std::min(gy + 1, lastRow);
    // The samples of this row, between the rows of samples above and below it; NaN (a ray that missed
    // the eye) spreads to every pixel next to it, which is then not drawn.
    for (int gx = 0; gx < m_x.cols; ++gx) {
      // Vertical blend of the two sample rows first; the horizontal blend below completes the
      // bilinear interpolation.
      rowX[gx] = (1.0f - fy) * m_x.at<float>(gy, gx) + fy * m_x.at<float>(gy1, gx);
      rowY[gx] = (1.0f - fy) * m_y.at<float>(gy, gx) + fy * m_y.at<float>(gy1, gx);
    }
    const uchar* mask = referenceMask.ptr<uchar>(y);
    float* outX = mapX.ptr<float>(y - top);
    float* outY = mapY.ptr<float>(y - top);
    for (int x = 0; x < width; ++x) {
      const int gx = sampleColumn[x], gx1 = std::min(gx + 1, lastColumn);
      const float fx = weight[x];
      const float mappedX = (1.0f - fx) * rowX[gx] + fx * rowX[gx1];
      const float mappedY = (1.0f - fx) * rowY[gx] + fx * rowY[gx1];
      // A pixel is drawn only inside the mask and where both interpolated coordinates are finite;
      // others get -1.
      const bool drawn = mask[x] == 255 && std::isfinite(mappedX) && std::isfinite(mappedY);
      outX[x] = drawn ? mappedX : -1.0f;
      outY[x] = drawn ? mappedY : -1.0f;
    }
  }
}

}  // namespace veldor
