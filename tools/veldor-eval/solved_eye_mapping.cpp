#include "tools/veldor-eval/solved_eye_mapping.h"

namespace veldor::tools {

std::pair<cv::Mat, cv::Mat> referenceToTestMaps(const cv::Mat& referenceMask, const CameraModel& referenceCamera,
                                               const CameraModel& testCamera, const EyePose& pose, const PairLenses& lens) {
  cv::Mat mapX(referenceMask.size(), CV_32F, cv::Scalar(-1.0f)), mapY(referenceMask.size(), CV_32F, cv::Scalar(-1.0f));
  const DistortionFrame referenceFrame = distortionFrame(referenceCamera);
  const DistortionFrame testFrame = distortionFrame(testCamera);
  const EyePose referencePose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F), pose.radii,
                                            pose.ellipsoidRotation, 0.0, 0.0f);
  constexpr int kBand = 128;  // rows mapped at a time, to bound the memory of the point lists
  for (int top = 0; top < referenceMask.rows; top += kBand) {
    const int bottom = std::min(referenceMask.rows, top + kBand);
    std::vector<cv::Point> where;
    cv::findNonZero(referenceMask.rowRange(top, bottom) == 255, where);
    if (where.empty()) continue;
    cv::Mat pixels(static_cast<int>(where.size()), 2, CV_32F);
    for (int i = 0; i < pixels.rows; ++i) {
      double x = where[i].x, y = where[i].y + top;
      undistortPixel(lens.reference, referenceFrame, x, y);
      pixels.at<float>(i, 0) = static_cast<float>(x);
      pixels.at<float>(i, 1) = static_cast<float>(y);
    }
    const cv::Mat inTest = projectEyePoints(castPixelsToEye(pixels, referenceCamera, referencePose), testCamera, pose);
    for (int i = 0; i < inTest.rows; ++i) {
      double x = inTest.at<float>(i, 0), y = inTest.at<float>(i, 1);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      distortPixel(lens.test, testFrame, x, y);
      mapX.at<float>(where[i].y + top, where[i].x) = static_cast<float>(x);
      mapY.at<float>(where[i].y + top, where[i].x) = static_cast<float>(y);
    }
  }
  return {mapX, mapY};
}

cv::Mat registeredTestImage(const cv::Mat& testImage, const cv::Mat& testMask, const cv::Mat& referenceMask,
                            const CameraModel& referenceCamera, const CameraModel& testCamera,
                            const EyePose& pose, const PairLenses& lens) {
  const auto [mapX, mapY] = referenceToTestMaps(referenceMask, referenceCamera, testCamera, pose, lens);
  cv::Mat registered, covered;
  cv::remap(testImage, registered, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::remap(testMask, covered, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  registered.setTo(cv::Scalar::all(0), covered != 255);
  return registered;
}

}  // namespace veldor::tools
