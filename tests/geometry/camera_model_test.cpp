/*
 * Tests buildCameraModel: the focal length and sensor radius that follow from the field of view
 * and the mask. It also covers how the mask's extent is measured from pixels equal to exactly 255,
 * the InputError naming the image when no such pixel or no mask is given, and the principal point
 * at integer halves of the image size.
 */
#include "geometry/camera_model.h"

#include "geometry/input_error.h"
#include "geometry/projection.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>

namespace veldor {
namespace {

TEST(CameraModel, DocumentedFocalLengthForExtent1000) {
  const cv::Mat image(1000, 1200, CV_8UC3, cv::Scalar::all(0));
  cv::Mat mask(1000, 1200, CV_8UC1, cv::Scalar(0));
  // The 255 square is 1000 wide inside a 1200-wide image, so the extent is 1000, not 1200, which
  // gives a sensor radius of 0.5.
  mask(cv::Rect(100, 0, 1000, 1000)).setTo(255);
  const CameraModel camera = buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, "ref.png");
  EXPECT_FLOAT_EQ(camera.fovRadiusOnSensor, 0.5f);
  EXPECT_NEAR(camera.focalLength, 3.6024723f, 2e-6f);
  // Dividing by pixelSize gives the focal length in pixels.
  EXPECT_NEAR(camera.focalLength / camera.pixelSize, 3602.472f, 2e-3f);
  EXPECT_EQ(camera.rows, 1000);
  EXPECT_EQ(camera.cols, 1200);
  EXPECT_EQ(camera.fovDegrees, 45.0f);
  EXPECT_EQ(camera.lensToCorneaDistance, 10.0f);
  EXPECT_EQ(cv::norm(camera.centre, test::vec3(0, 0, -22), cv::NORM_INF), 0.0);
  // The starting rotation holds only zeros.
  EXPECT_EQ(cv::countNonZero(camera.rotation), 0);
}

TEST(CameraModel, FieldOfViewExtentIsTheLargerSideOfThe255BoundingBox) {
  cv::Mat mask(700, 900, CV_8UC1, cv::Scalar(0));
  mask(cv::Range(10, 610), cv::Range(40, 840)).setTo(255);
  EXPECT_EQ(fieldOfViewExtent(mask), 800);
  // Taller than wide: the height wins.
  cv::Mat tall(700, 900, CV_8UC1, cv::Scalar(0));
  tall(cv::Range(0, 650), cv::Range(5, 15)).setTo(255);
  EXPECT_EQ(fieldOfViewExtent(tall), 650);
  // Only exact 255 counts.
  cv::Mat almost(50, 50, CV_8UC1, cv::Scalar(254));
  // A single 255 pixel among 254s makes a 1x1 box, so the extent is 1.
  almost.at<uchar>(20, 30) = 255;
  EXPECT_EQ(fieldOfViewExtent(almost), 1);
}

TEST(CameraModel, MaskWithoutFieldOfViewIsRefusedNamingTheImage) {
  const cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat mask(40, 40, CV_8UC1, cv::Scalar(254));
  try {
    buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, "images/im_7.png");
    FAIL() << "an all-254 mask must be refused";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("images/im_7.png"), std::string::npos) << error.what();
  }
  // An empty mask is refused in the same way.
  EXPECT_THROW(buildCameraModel(45.0f, 10.0f, kPixelSize, image, cv::Mat(), "x"), InputError);
}

TEST(CameraModel, PrincipalPointUsesIntegerHalves) {
  const CameraModel camera = test::makeCamera(601, 1001);
  const cv::Mat P = projectionMatrix(camera.rotation, camera.centre, camera, camera.rows, camera.cols);
  // With 1001 columns and 601 rows, integer halves give 500 and 300 rather than 500.5 and 300.5.
  EXPECT_EQ(P.at<float>(0, 2), 500.0f);
  EXPECT_EQ(P.at<float>(1, 2), 300.0f);
  // The same pixel maps exactly to the sensor origin, so projection and pixelsToSensor agree on
  // the centre.
  const cv::Mat sensor = pixelsToSensor((cv::Mat_<float>(1, 2) << 500.0f, 300.0f), 601, 1001, kPixelSize);
  EXPECT_EQ(sensor.at<float>(0, 0), 0.0f);
  EXPECT_EQ(sensor.at<float>(0, 1), 0.0f);
}

}  // namespace
}  // namespace veldor
