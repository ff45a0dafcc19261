/*
 * Samples the eye hemisphere, places it on the posed ellipsoid and colours it from the case's
 * image through the case's lens; mask bytes from that sampling decide which samples are traced
 * further. projectEye then casts a ray from the posed camera centre through each sample's sensor
 * point to the ellipsoid's far wall. When asked, it projects those retina points into the
 * reference camera. splatPoints turns such reference pixels, their mask values and colours into an
 * image by inverse-distance weighting over the four neighbouring pixels.
 */
#include "geometry/projection_outputs.h"

#include "geometry/lens_distortion.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "geometry/vector3.h"

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

// Returns a 1 x 3 float row holding the element-wise sum of the two three-vectors.
cv::Mat sumOfVectors(const cv::Mat& a, const cv::Mat& b) {
  const cv::Vec3f sum = readVector3(a) + readVector3(b);
  return (cv::Mat_<float>(1, 3) << sum[0], sum[1], sum[2]);
}

// Adds the weighted colour of a sample at (x, y) to pixel (px, py).
void addToPixel(float x, float y, int px, int py, const cv::Vec3f& colour, cv::Mat& accumulator, cv::Mat& weight) {
  const float dy = y - static_cast<float>(py), dx = x - static_cast<float>(px);
  // Inverse distance, floored at 0.001: a sample at (2.5, 3.0) gives pixel (2, 3) weight 1/0.5 =
  // 2, and a sample exactly on a pixel gives it 1000 rather than infinity.
  const float w = 1.0f / std::max(std::sqrt(dy * dy + dx * dx), 0.001f);
  accumulator.at<cv::Vec3f>(py, px) += w * colour;
  weight.at<float>(py, px) += w;
}

}  // namespace

ProjectedEye projectEye(const RegistrationCase& registrationCase, const CameraModel& referenceCamera, float angleStep,
                        bool intoReference) {
  const EyePose& pose = registrationCase.pose;
  const CameraModel& camera = registrationCase.camera;
  const cv::Mat& image = registrationCase.image;
  // The case's pose is added component-wise to the camera's own placement, so projectToImage sees
  // the camera already moved by the pose.
  const cv::Mat translation = sumOfVectors(pose.translation, camera.centre);
  const cv::Mat angles = sumOfVectors(pose.rotation, camera.rotation);

  // The eye surface, coloured by what the case's camera sees at each sample.
  const cv::Mat surface = intersectRaysWithEllipsoid(sampleHemisphere(angleStep), cv::Mat::zeros(1, 3, CV_32F),
                                                     pose.radii, pose.ellipsoidRotation);
  // The lens moves every projected pixel to where the camera observed it.
  const cv::Mat pixelsInSource = distortPixels(projectToImage(surface, angles, translation, camera, image.rows, image.cols),
                                               registrationCase.lensDistortion, distortionFrame(camera));
  ProjectedEye projected;
  projected.sampled = sampleColours(pixelsInSource, image, registrationCase.mask);

  // Trace each visible sample's line of sight from the case's camera to the retina point it really sees.
  const cv::Mat onSensor = projectToSensor(surface, angles, translation, camera.focalLength);
  // Sensor coordinates f·Xc/Zc are placed at this z, one focal length in front of the camera
  // centre, to form 3D points on the image plane.
  const float imagePlaneZ = readVector3(camera.centre)[2] + camera.focalLength;
  const cv::Mat worldFromCamera = invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
  const cv::Vec3f centre = readVector3(camera.centre);
  // The camera centre goes through the same transform as the image-plane points, so the ray origin
  // and the points it aims at share one frame.
  const cv::Mat origin = worldFromCamera * (cv::Mat_<float>(4, 1) << centre[0], centre[1], centre[2], 1.0f);
  const cv::Mat imagePlaneInWorld = transformRows(liftToImagePlane(onSensor, imagePlaneZ), worldFromCamera);
  // With maskValues, only samples whose byte is 255 are cast; the rest keep (1, 1, 1, 1) and are
  // skipped again by splatPoints via the same mask.
  projected.retina = intersectRaysWithEllipsoid(imagePlaneInWorld, origin, pose.radii, pose.ellipsoidRotation,
                                                projected.sampled.maskValues);
  if (!intoReference) return projected;
  // The reference camera is used unposed: its own rotation and centre stand in for the angles and
  // translation, and its own rows and cols set the principal point.
  projected.pixelsInReference =
      distortPixels(projectToImage(projected.retina, referenceCamera.rotation, referenceCamera.centre, referenceCamera,
                                   referenceCamera.rows, referenceCamera.cols),
                    registrationCase.referenceLensDistortion, distortionFrame(referenceCamera));
  return projected;
}

SampledColours sampleColours(const cv::Mat& pixels, const cv::Mat& image, const cv::Mat& mask) {
  CV_Assert(image.type() == CV_8UC3 && mask.type() == CV_8UC1 && mask.size() == image.size());
  const cv::Mat p = asFloatPoints(pixels);
  // Defaults are white and mask 0, so every sample that fails the bounds test keeps them.
  SampledColours sampled{cv::Mat(p.rows, 1, CV_8UC3, cv::Scalar::all(255)), cv::Mat::zeros(p.rows, 1, CV_8U)};
  const float cols = static_cast<float>(image.cols), rows = static_cast<float>(image.rows);
  for (int i = 0; i < p.rows; ++i) {
    const float x = p.at<float>(i, 0), y = p.at<float>(i, 1);
    // Strictly inside; NaN fails every comparison.
    if (!(x > 0.0f && y > 0.0f && x < cols && y < rows)) continue;
    // Truncation equals floor here because x and y are positive: x = 10.7 reads column 10.
    const int column = static_cast<int>(x), row = static_cast<int>(y);
    sampled.colours.at<cv::Vec3b>(i, 0) = image.at<cv::Vec3b>(row, column);
    sampled.maskValues.at<uchar>(i, 0) = mask.at<uchar>(row, column);
  }
  return sampled;
}

cv::Mat splatPoints(const cv::Mat& pixels, const cv::Mat& maskValues, const cv::Mat& colours,
                    const CameraModel& camera) {
  const cv::Mat p = asFloatPoints(pixels);
  CV_Assert(maskValues.total() >= static_cast<size_t>(p.rows) && colours.total() >= static_cast<size_t>(p.rows));
  CV_Assert(maskValues.type() == CV_8UC1 && colours.type() == CV_8UC3);
  // A continuous buffer lets ptr(0)[i] address the i-th element whatever the matrix's shape.
  const cv::Mat maskBytes = maskValues.isContinuous() ? maskValues : maskValues.clone();
  const cv::Mat colourBytes = colours.isContinuous() ? colours : colours.clone();
  const int rows = camera.rows, cols = camera.cols;
  cv::Mat accumulator = cv::Mat::zeros(rows, cols, CV_32FC3);
  cv::Mat weight = cv::Mat::zeros(rows, cols, CV_32F);
  cv::Mat out = cv::Mat::zeros(rows, cols, CV_8UC3);

  for (int i = 0; i < p.rows; ++i) {
    if (maskBytes.ptr<uchar>(0)[i] != 255) continue;
    const float x = p.at<float>(i, 0), y = p.at<float>(i, 1);
    // When x or y is whole, floor and ceil coincide, so that pixel receives the sample twice: x =
    // 4.0, y = 7.3 adds to (4, 7) and (4, 8) two times each.
    const float x0 = std::floor(x), y0 = std::floor(y), x1 = std::ceil(x), y1 = std::ceil(y);
    // All four neighbours must lie inside; NaN fails every comparison.
    if (!(x0 >= 0.0f && y0 >= 0.0f && x1 < static_cast<float>(cols) && y1 < static_cast<float>(rows))) continue;
    const cv::Vec3b& bgr = colourBytes.ptr<cv::Vec3b>(0)[i];
    const cv::Vec3f colour(bgr[0], bgr[1], bgr[2]);
    const int ix0 = static_cast<int>(x0), iy0 = static_cast<int>(y0);
    const int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1);
    addToPixel(x, y, ix0, iy0, colour, accumulator, weight);
    addToPixel(x, y, ix1, iy0, colour, accumulator, weight);
    addToPixel(x, y, ix0, iy1, colour, accumulator, weight);
    addToPixel(x, y, ix1, iy1, colour, accumulator, weight);
  }

  for (int r = 0; r < rows; ++r) {
    const cv::Vec3f* sums = accumulator.ptr<cv::Vec3f>(r);
    const float* weights = weight.ptr<float>(r);
    cv::Vec3b* pixelsOut = out.ptr<cv::Vec3b>(r);
    for (int c = 0; c < cols; ++c) {
      // Pixels no visible sample reached keep their zero (black) value instead of dividing by
      // zero.
      if (weights[c] == 0.0f) continue;
      const float inverse = 1.0f / weights[c];
      for (int k = 0; k < 3; ++k) {
        // Round half to even (the default rounding mode), then clamp to a byte.
        const float value = std::nearbyint(sums[c][k] * inverse);
        pixelsOut[c][k] = static_cast<uchar>(std::min(255.0f, std::max(0.0f, value)));
      }
    }
  }
  return out;
}

}  // namespace veldor
