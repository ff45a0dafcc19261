/*
 * Maps each reference pixel to the test pixel that shows the same eye point. The pixel is
 * undistorted with the reference lens, cast from the reference camera onto the solved ellipsoid,
 * projected into the test camera under the pose, and distorted with the test lens.
 * referenceToTestMaps does this for every masked pixel, a band of rows at a time.
 * SampledEyeMapping does it once on a coarse grid, and band interpolates that grid bilinearly.
 * registeredTestImage feeds the dense maps to cv::remap for both the test image and its mask, then
 * blacks out what falls outside the mask.
 */
#include "tools/veldor-eval/solved_eye_mapping.h"

#include <limits>

namespace veldor::tools {

std::pair<cv::Mat, cv::Mat> referenceToTestMaps(const cv::Mat& referenceMask, const CameraModel& referenceCamera,
                                               const CameraModel& testCamera, const EyePose& pose, const PairLenses& lens) {
  // -1 lies outside any image, so cv::remap with BORDER_CONSTANT draws black at every pixel that
  // is never written below.
  cv::Mat mapX(referenceMask.size(), CV_32F, cv::Scalar(-1.0f)), mapY(referenceMask.size(), CV_32F, cv::Scalar(-1.0f));
  const DistortionFrame referenceFrame = distortionFrame(referenceCamera);
  const DistortionFrame testFrame = distortionFrame(testCamera);
  // The reference eye has zero translation and rotation but the solved radii and ellipsoid
  // rotation, so rays from the reference camera meet the same ellipsoid that `pose` places in
  // front of the test camera.
  const EyePose referencePose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F), pose.radii,
                                            pose.ellipsoidRotation, 0.0, 0.0f);
  constexpr int kBand = 128;  // rows mapped at a time, to bound the memory of the point lists
  for (int top = 0; top < referenceMask.rows; top += kBand) {
    const int bottom = std::min(referenceMask.rows, top + kBand);
    std::vector<cv::Point> where;
    // Only mask values of exactly 255 count. findNonZero reports y relative to the band, so `top`
    // is added back wherever a row is used.
    cv::findNonZero(referenceMask.rowRange(top, bottom) == 255, where);
    if (where.empty()) continue;
    cv::Mat pixels(static_cast<int>(where.size()), 2, CV_32F);
    for (int i = 0; i < pixels.rows; ++i) {
      double x = where[i].x, y = where[i].y + top;
      undistortPixel(lens.reference, referenceFrame, x, y);
      pixels.at<float>(i, 0) = static_cast<float>(x);
      pixels.at<float>(i, 1) = static_cast<float>(y);
    }
    // Rows of inTest follow `where` one to one, which lets the loop below write each result back
    // by index.
    const cv::Mat inTest = projectEyePoints(castPixelsToEye(pixels, referenceCamera, referencePose), testCamera, pose);
    for (int i = 0; i < inTest.rows; ++i) {
      double x = inTest.at<float>(i, 0), y = inTest.at<float>(i, 1);
      // A non-finite projection means the ray missed the eye, so that map entry keeps -1.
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
  // Ceiling of (width - 1) / step, plus one. Width 10 at step 4 gives (9 + 3) / 4 + 1 = 4 columns,
  // sampled at x 0, 4, 8 and 9 (the last one clamped below).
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
      // A miss is stored as NaN in both grids, which band detects by checking the finiteness of
      // the four samples it blends.
      x = y = std::numeric_limits<double>::quiet_NaN();
    }
    // i runs row-major, the same order used to fill `pixels`, so i / columns and i % columns
    // recover the grid cell.
    m_x.at<float>(i / columns, i % columns) = static_cast<float>(x);
    m_y.at<float>(i / columns, i % columns) = static_cast<float>(y);
  }
}

std::pair<cv::Mat, cv::Mat> SampledEyeMapping::band(int top, int bottom, const cv::Mat& referenceMask) const {
  const int width = referenceMask.cols;
  cv::Mat mapX(bottom - top, width, CV_32F, cv::Scalar(-1.0f)), mapY(bottom - top, width, CV_32F, cv::Scalar(-1.0f));
  const int lastRow = m_x.rows - 1, lastColumn = m_x.cols - 1;
  for (int y = top; y < bottom; ++y) {
    const uchar* mask = referenceMask.ptr<uchar>(y);
    float* outX = mapX.ptr<float>(y - top);
    float* outY = mapY.ptr<float>(y - top);
    // The cell index is capped at lastRow - 1 so that a row gy + 1 exists. Height 10 at step 4
    // samples rows 0, 4, 8 and 9; y = 9 gives gy = min(2, 2) = 2, y0 = 8, y1 = 9, fy = 1.
    const int gy = std::min(y / m_step, std::max(0, lastRow - 1));
    // y1 is clamped to the last image row, as the constructor clamped its last sample. This needs
    // referenceMask to have the size given to the constructor.
    const int y0 = gy * m_step, y1 = std::min((gy + 1) * m_step, referenceMask.rows - 1);
    // A one-row image gives y1 == y0, and fy is set to 0 to avoid dividing by zero.
    const float fy = y1 > y0 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0) : 0.0f;
    const int gy1 = std::min(gy + 1, lastRow);
    const float* x0Row = m_x.ptr<float>(gy);
    const float* x1Row = m_x.ptr<float>(gy1);
    const float* y0Row = m_y.ptr<float>(gy);
    const float* y1Row = m_y.ptr<float>(gy1);
    for (int x = 0; x < width; ++x) {
      if (mask[x] != 255) continue;
      const int gx = std::min(x / m_step, std::max(0, lastColumn - 1));
      const int left = gx * m_step, right = std::min((gx + 1) * m_step, width - 1);
      const float fx = right > left ? static_cast<float>(x - left) / static_cast<float>(right - left) : 0.0f;
      const int gx1 = std::min(gx + 1, lastColumn);
      const float a = x0Row[gx], b = x0Row[gx1], c = x1Row[gx], d = x1Row[gx1];
      // A sample whose ray missed the eye is NaN: the pixels around it are not drawn.
      if (!std::isfinite(a + b + c + d)) continue;
      // Bilinear blend: a and b are the upper samples left and right, c and d the lower ones.
      outX[x] = (1.0f - fy) * ((1.0f - fx) * a + fx * b) + fy * ((1.0f - fx) * c + fx * d);
      // The y grid gets the same weights. Its NaNs sit at the same samples as the x grid's, so the
      // check on a..d covers it too.
      outY[x] = (1.0f - fy) * ((1.0f - fx) * y0Row[gx] + fx * y0Row[gx1]) + fy * ((1.0f - fx) * y1Row[gx] + fx * y1Row[gx1]);
    }
  }
  return {mapX, mapY};
}

cv::Mat registeredTestImage(const cv::Mat& testImage, const cv::Mat& testMask, const cv::Mat& referenceMask,
                            const CameraModel& referenceCamera, const CameraModel& testCamera,
                            const EyePose& pose, const PairLenses& lens) {
  const auto [mapX, mapY] = referenceToTestMaps(referenceMask, referenceCamera, testCamera, pose, lens);
  cv::Mat registered, covered;
  // The image is sampled linearly, the mask by nearest neighbour so its values are not blended.
  // Positions outside the test image read the border value 0.
  cv::remap(testImage, registered, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::remap(testMask, covered, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  // Reference pixels that land outside testMask, or were left at -1, become black.
  registered.setTo(cv::Scalar::all(0), covered != 255);
  return registered;
}

}  // namespace veldor::tools
