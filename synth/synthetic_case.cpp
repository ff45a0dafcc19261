/*
 * Builds small synthetic pose-search cases with exact answers. Random reference pixels in a disc
 * are lifted to the image plane of a fixed 512x512 camera and intersected with the true ellipsoid.
 * The hit points are then projected into the true test pose to give the test pixels. Both pixel
 * sets are packed into an ObjectiveContext, together with a search box centred on the true
 * parameters.
 */
#include "synth/synthetic_case.h"

#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "synth/eye_rays.h"

namespace veldor::testing {

CameraModel syntheticCamera() {
  const cv::Mat image(512, 512, CV_8UC3, cv::Scalar::all(0));
  // The mask is 255 everywhere, so no pixel of the synthetic camera falls outside its field of
  // view.
  const cv::Mat mask(512, 512, CV_8UC1, cv::Scalar(255));
  return buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, "synthetic");
}

cv::Mat liftPixels(const cv::Mat& pixels, const CameraModel& camera) {
  // The image plane lies one focal length beyond the camera centre along z, so every lifted point
  // gets that z.
  const float planeZ = camera.centre.at<float>(0, 2) + camera.focalLength;
  return liftToImagePlane(pixelsToSensor(pixels, camera.rows, camera.cols, camera.pixelSize, camera.principalShift),
                          planeZ);
}

// Rejection sampling draws in the square of side 2·radius until the offset lands inside the disc,
// so points are uniform over the disc and repeat for a seed; with radius 180, the offset (150,
// 150) is rejected because 45000 > 32400.
cv::Mat pixelsInDisc(int n, float centre, float radius, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat pixels(n, 2, CV_32F);
  for (int i = 0; i < n; ++i) {
    float x, y;
    do {
      x = rng.uniform(-radius, radius);
      y = rng.uniform(-radius, radius);
    } while (x * x + y * y > radius * radius);
    pixels.at<float>(i, 0) = centre + x;
    pixels.at<float>(i, 1) = centre + y;
  }
  return pixels;
}

SyntheticCase makeSyntheticCase(int n, const PoseParameters& truth, const PoseBox& box, float keptFraction,
                                unsigned seed) {
  SyntheticCase result;
  const CameraModel camera = syntheticCamera();
  const cv::Mat referencePixels = pixelsInDisc(n, 256.0f, 180.0f, seed);
  result.truth = poseFromParameters(truth, 0.0, 0.0f);
  const cv::Mat referenceSensor = liftPixels(referencePixels, camera);
  const cv::Mat hits =
      intersectRaysWithEllipsoid(referenceSensor, camera.centre, result.truth.radii, result.truth.ellipsoidRotation);
  result.referencePixels = referencePixels;
  // The test pixels come from the same hit points and true pose, so every reference/test pair
  // images one ellipsoid point exactly.
  result.testPixels = projectEyePoints(hits, camera, result.truth);

  ImageSet referenceSet, testSet;
  referenceSet.sensorPoints = referenceSensor;
  testSet.sensorPoints = liftPixels(result.testPixels, camera);
  testSet.imageNumber = 2;
  ObjectiveContext& context = result.context;
  PoseBox shifted = box;
  // The box holds offsets about zero, and adding truth[d] centres each range on the true value;
  // bounds (-2, 2) with truth 0.5 become (-1.5, 2.5).
  for (int d = 0; d < kPoseDimensions; ++d) {
    shifted[d] = makeSearchRangeBounds(box[d].lowerBound + truth[d], box[d].upperBound + truth[d]);
  }
  context.ranges = {shifted};
  context.cameras = {camera};
  context.referenceImages = {referenceSet};
  context.testImages = {testSet};
  context.options.keptFraction = keptFraction;
  return result;
}

PoseBox symmetricBox(float translation, float rotation, float radii, float ellipsoidRotation) {
  PoseBox box;
  const float halves[4] = {translation, rotation, radii, ellipsoidRotation};
  // d / 3 groups dimensions in threes, one half-width per group of the four in halves, so
  // kPoseDimensions may be at most 12 here; each range gets twice its half-width.
  for (int d = 0; d < kPoseDimensions; ++d) box[d] = makeSearchRange(2.0f * halves[d / 3]);
  return box;
}

}  // namespace veldor::testing
