/*
 * Checks how pixels are carried through the eye model. With the flag true, mapPointsThroughEye
 * treats the pixels as seen by the posed test camera and returns N x 3 rows where the reference
 * camera sees the same eye points. It also returns those eye points as N x 4 rows through its
 * out-parameter. transferPointsBetweenCameras moves pixels from a source camera model into a
 * destination model. Results are compared with projectToImage or worked by hand, within fixed
 * pixel tolerances.
 */
#include "geometry/point_transfer.h"

#include "geometry/projection.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>


namespace veldor {
namespace {

using test::vec3;
using PointTransfer = test::ScratchFolder;

// Sets only the pose, the camera and a black image of the camera's size.
RegistrationCase makeCase(const CameraModel& camera, const EyePose& pose) {
  RegistrationCase registration;
  registration.pose = pose;
  registration.camera = camera;
  registration.image = cv::Mat(camera.rows, camera.cols, CV_8UC3, cv::Scalar::all(0));
  return registration;
}

// Includes fractional positions and pixels near the borders of a 320 x 240 image.
const cv::Mat kPixels = (cv::Mat_<float>(4, 2) << 160, 120, 10.5f, 20.25f, 300, 230, 47, 199);

// At the zero pose the test and reference cameras coincide, so both flags must agree and each
// pixel must map back onto itself within 0.01 pixel.
TEST_F(PointTransfer, AtTheZeroPoseTestAndReferencePointsMapAlikeOntoThemselves) {
  const CameraModel camera = test::makeCamera(240, 320);
  const RegistrationCase registration =
      makeCase(camera, test::makePose(vec3(0, 0, 0), vec3(0, 0, 0), vec3(12, 11.5f, 12.5f), vec3(3, -4, 5)));
  cv::Mat eyeOfTest, eyeOfReference;
  const cv::Mat asTest = mapPointsThroughEye(registration, kPixels, true, eyeOfTest);
  const cv::Mat asReference = mapPointsThroughEye(registration, kPixels, false, eyeOfReference);
  // cv::Size is (width, height), so this asks for 3 columns and one row per input pixel.
  ASSERT_EQ(asTest.size(), cv::Size(3, kPixels.rows));
  ASSERT_EQ(eyeOfTest.size(), cv::Size(4, kPixels.rows));
  EXPECT_LE(cv::norm(asTest, asReference, cv::NORM_INF), 1e-4);
  EXPECT_LE(cv::norm(eyeOfTest, eyeOfReference, cv::NORM_INF), 1e-5);
  EXPECT_LE(cv::norm(asReference.colRange(0, 2), kPixels, cv::NORM_INF), 0.01);
}

TEST_F(PointTransfer, TestPointsLandWhereThePosedCameraSeesTheirEyePoints) {
  const CameraModel camera = test::makeCamera(240, 320);
  const EyePose pose = test::makePose(vec3(0.5f, -0.3f, 0.2f), vec3(2, -3, 4), vec3(12, 12.2f, 11.8f), vec3(0, 5, 0));
  const RegistrationCase registration = makeCase(camera, pose);
  cv::Mat eyePoints;
  const cv::Mat inReference = mapPointsThroughEye(registration, kPixels, true, eyePoints);
  // The posed test camera is the camera's angles plus the pose rotation, placed at the camera
  // centre plus the pose translation.
  const cv::Mat inTest = projectToImage(eyePoints, pose.rotation + camera.rotation, pose.translation + camera.centre,
                                        camera, camera.rows, camera.cols);
  EXPECT_LE(cv::norm(inTest.colRange(0, 2), kPixels, cv::NORM_INF), 0.01);
  const cv::Mat expected =
      projectToImage(eyePoints, camera.rotation, camera.centre, camera, camera.rows, camera.cols);
  EXPECT_LE(cv::norm(inReference, expected, cv::NORM_INF), 1e-6);
  // The registered position differs from the input: the pose moved the camera.
  EXPECT_GT(cv::norm(inReference.colRange(0, 2), kPixels, cv::NORM_INF), 1.0);
}

// Mapping a camera onto itself must return the input pixels in the first two of its three columns.
TEST(PointTransferBetweenCameras, SameCameraIsTheIdentity) {
  const CameraModel camera = test::makeCamera(240, 320);
  const cv::Mat moved = transferPointsBetweenCameras(camera, kPixels, camera, vec3(12, 12, 12));
  ASSERT_EQ(moved.size(), cv::Size(3, kPixels.rows));
  EXPECT_LE(cv::norm(moved.colRange(0, 2), kPixels, cv::NORM_INF), 0.01);
}

// With the same centre, pixels scale about the principal points by the ratio of focal lengths in
// pixels. Those points are taken as (160, 120) for the 320 x 240 destination and (200, 150) for
// the 401 x 301 source. Row 0 therefore lands at u = 160 + scale·(160 − 200).
TEST(PointTransferBetweenCameras, SameCentreScalesAboutThePrincipalPoints) {
  const CameraModel destination = test::makeCamera(240, 320, 45.0f);
  const CameraModel source = test::makeCamera(301, 401, 30.0f);
  const cv::Mat moved = transferPointsBetweenCameras(destination, kPixels, source, vec3(12, 12, 12));
  const double scale = (destination.focalLength / destination.pixelSize) / (source.focalLength / source.pixelSize);
  for (int i = 0; i < kPixels.rows; ++i) {
    const double u = 160 + scale * (kPixels.at<float>(i, 0) - 200);
    const double v = 120 + scale * (kPixels.at<float>(i, 1) - 150);
    EXPECT_NEAR(moved.at<float>(i, 0), u, 0.01) << "row " << i;
    EXPECT_NEAR(moved.at<float>(i, 1), v, 0.01) << "row " << i;
  }
}

}  // namespace
}  // namespace veldor
