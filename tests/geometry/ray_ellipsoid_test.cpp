/*
 * Tests casting rays onto the eye ellipsoid. backProjectCorrespondences turns each camera's lifted
 * sensor points into 4-column eye points, with NaN rows for misses. intersectRaysWithEllipsoid
 * meets rays from an origin through given points with an ellipsoid set by its radii and angles.
 * sampleHemisphere builds a grid of unit directions. A hit counts as on the surface through
 * quadricValue, which builds the quadric separately in double, and as in the right place by
 * reprojecting it with projectToImage.
 */
#include "geometry/ray_ellipsoid.h"

#include "geometry/projection.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace veldor {
namespace {

using test::vec3;

// Xᵀ·Q·X for the ellipsoid of `pose`, in double from an independent build of Q.
double quadricValue(const EyePose& pose, const float* x) {
  // Q is Reᵀ·diag(1/r²)·Re for an ellipsoid centred at the origin, and a point lies on the surface
  // when XᵀQX is 1. The double conversion keeps the check free of the float rounding it is
  // testing.
  cv::Mat Re;
  eulerToRotation(pose.ellipsoidRotation).convertTo(Re, CV_64F);
  cv::Mat radii;
  pose.radii.reshape(1, 1).convertTo(radii, CV_64F);
  cv::Mat D = cv::Mat::zeros(3, 3, CV_64F);
  for (int i = 0; i < 3; ++i) D.at<double>(i, i) = 1.0 / (radii.at<double>(i) * radii.at<double>(i));
  const cv::Mat Q = Re.t() * D * Re;
  const cv::Mat X = (cv::Mat_<double>(3, 1) << x[0], x[1], x[2]);
  return cv::Mat(X.t() * Q * X).at<double>(0, 0);
}

// Pixels on a grid over the whole image, N x 2.
cv::Mat pixelGrid(int rows, int cols, int step) {
  cv::Mat grid(0, 2, CV_32F);
  for (int v = 0; v < rows; v += step) {
    for (int u = 0; u < cols; u += step) grid.push_back(cv::Mat((cv::Mat_<float>(1, 2) << u + 0.25f, v + 0.5f)));
  }
  return grid;
}

// Each case is one pose: translation, rotation, radii and ellipsoid rotation, passed to
// test::makePose.
struct PoseCase {
  const char* name;
  cv::Mat translation, rotation, radii, ellipsoidRotation;
};

std::vector<PoseCase> poseCases() {
  return {
      {"zero pose, sphere", vec3(0, 0, 0), vec3(0, 0, 0), vec3(12, 12, 12), vec3(0, 0, 0)},
      {"zero pose, rotated ellipsoid", vec3(0, 0, 0), vec3(0, 0, 0), vec3(11.5f, 12.5f, 12.2f), vec3(4, -6, 10)},
      {"moved and turned", vec3(0.6f, -0.4f, 0.3f), vec3(3, -2, 5), vec3(12, 11.8f, 12.4f), vec3(-5, 3, 20)},
      {"turned about y", vec3(-1.0f, 0.2f, -0.5f), vec3(0, 8, 0), vec3(12.3f, 12.3f, 11.7f), vec3(0, 0, 0)},
  };
}

// Casting every pixel from the posed test camera and projecting its hit back into that camera returns
// the pixel; the hit lies on the ellipsoid. The reference camera does the same with its own rays.
TEST(RayEllipsoid, CastThenProjectReturnsThePixelAndHitsLieOnTheSurface) {
  // A step of 16 over 320 x 240 gives 20 × 15 = 300 pixels.
  const CameraModel camera = test::makeCamera(240, 320);
  const cv::Mat pixels = pixelGrid(camera.rows, camera.cols, 16);
  // The sensor points are lifted to the depth of the camera centre's z plus the focal length.
  const cv::Mat lifted = liftToImagePlane(pixelsToSensor(pixels, camera.rows, camera.cols, camera.pixelSize),
                                          camera.centre.at<float>(2) + camera.focalLength);
  for (const PoseCase& c : poseCases()) {
    SCOPED_TRACE(c.name);
    RegistrationCase registration;
    registration.pose = test::makePose(c.translation, c.rotation, c.radii, c.ellipsoidRotation);
    registration.camera = camera;
    registration.referenceSensorPoints = lifted;
    // Both cameras get the same sensor points, so each one casts the same pixel grid.
    registration.testSensorPoints = lifted;
    const auto [pointsInReference, pointsInTest] = backProjectCorrespondences(registration);
    ASSERT_EQ(pointsInReference.size(), cv::Size(4, pixels.rows));
    ASSERT_EQ(pointsInTest.size(), cv::Size(4, pixels.rows));

    // This composes the test camera the same way as the point transfer tests do: angles plus pose
    // rotation, centre plus pose translation.
    const cv::Mat testAngles = c.rotation + camera.rotation;
    const cv::Mat testTranslation = c.translation + camera.centre;
    const cv::Mat inReference = projectToImage(pointsInReference, camera.rotation, camera.centre, camera,
                                               camera.rows, camera.cols);
    const cv::Mat inTest = projectToImage(pointsInTest, testAngles, testTranslation, camera, camera.rows, camera.cols);
    int hits = 0;
    for (int i = 0; i < pixels.rows; ++i) {
      const float u = pixels.at<float>(i, 0), v = pixels.at<float>(i, 1);
      // Each pixel is checked twice, once for the reference hit and once for the test hit.
      for (const auto& [points, projected] : {std::pair{pointsInReference, inReference}, {pointsInTest, inTest}}) {
        const float* x = points.ptr<float>(i);
        // A NaN row is a miss and is not counted as a hit.
        if (std::isnan(x[0])) continue;
        ++hits;
        EXPECT_NEAR(quadricValue(registration.pose, x), 1.0, 2e-5) << "row " << i;
        EXPECT_NEAR(projected.at<float>(i, 0), u, 0.01f) << "row " << i;
        EXPECT_NEAR(projected.at<float>(i, 1), v, 0.01f) << "row " << i;
        // A projected hit carries 1 in its third column.
        EXPECT_EQ(projected.at<float>(i, 2), 1.0f);
        EXPECT_GT(x[2], 0.0f) << "the far wall (retina side) along the camera axis";
      }
    }
    // At least 90 % of the 600 casts, that is more than 540, must hit the eye.
    EXPECT_GT(hits, 2 * pixels.rows * 9 / 10);
  }
}

TEST(RayEllipsoid, AtTheZeroPoseBothCamerasGiveTheSamePoints) {
  const CameraModel camera = test::makeCamera(100, 100);
  RegistrationCase registration;
  registration.pose = test::makePose(vec3(0, 0, 0), vec3(0, 0, 0), vec3(12, 11, 13), vec3(5, 6, 7));
  registration.camera = camera;
  registration.referenceSensorPoints =
      liftToImagePlane(pixelsToSensor(pixelGrid(100, 100, 10), 100, 100, kPixelSize), -22.0f + camera.focalLength);
  // At the zero pose the two cameras coincide, so identical sensor points must give the same eye
  // points within 1e-5.
  registration.testSensorPoints = registration.referenceSensorPoints;
  const auto [pointsInReference, pointsInTest] = backProjectCorrespondences(registration);
  EXPECT_LE(cv::norm(pointsInReference, pointsInTest, cv::NORM_INF), 1e-5);
}

// From (0, 0, −22) through the origin, the ray crosses the radius-12 sphere at z = −12 and again
// at z = 12. The far crossing is the one returned.
TEST(RayEllipsoid, TheAxisRayMeetsTheFarWall) {
  const cv::Mat hit = intersectRaysWithEllipsoid((cv::Mat_<float>(1, 4) << 0, 0, 0, 1), vec3(0, 0, -22),
                                                 vec3(12, 12, 12), vec3(0, 0, 0));
  EXPECT_NEAR(hit.at<float>(0, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(hit.at<float>(0, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(hit.at<float>(0, 2), 12.0f, 1e-5f);
  EXPECT_EQ(hit.at<float>(0, 3), 1.0f);
}

// With the origin at the sphere's centre, every hit lies at distance 12 whatever the direction.
TEST(RayEllipsoid, FromTheCentreEveryDirectionReachesRadius12) {
  cv::Mat directions(50, 3, CV_32F);
  cv::randu(directions, -1.0f, 1.0f);
  // Column vectors for origin, radii and angles serve as well as rows.
  const cv::Mat hits = intersectRaysWithEllipsoid(directions, cv::Mat::zeros(3, 1, CV_32F),
                                                  cv::Mat(vec3(12, 12, 12).t()), cv::Mat::zeros(3, 1, CV_32F));
  for (int i = 0; i < hits.rows; ++i) {
    const float* x = hits.ptr<float>(i);
    EXPECT_NEAR(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), 12.0f, 1e-5f);
    // Along the direction, not against it.
    EXPECT_GT(x[0] * directions.at<float>(i, 0) + x[1] * directions.at<float>(i, 1) + x[2] * directions.at<float>(i, 2), 0.0f);
  }
}

// Row 1 passes 20 from the axis, beyond radius 12. Row 2 equals the origin and so has no
// direction. Only the xyz columns are checked for NaN.
TEST(RayEllipsoid, MissesAndZeroDirectionsGiveNaNRowsOnly) {
  const cv::Mat points = (cv::Mat_<float>(3, 4) << 0, 0, 0, 1,  // hits
                          20, 0, -22, 1,                      // passes beside the eye
                          0, 0, -22, 1);                      // equals the origin
  const cv::Mat hits = intersectRaysWithEllipsoid(points, vec3(0, 0, -22), vec3(12, 12, 12), vec3(0, 0, 0));
  ASSERT_EQ(hits.rows, 3);
  EXPECT_NEAR(hits.at<float>(0, 2), 12.0f, 1e-5f);
  for (int row : {1, 2}) {
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isnan(hits.at<float>(row, c))) << row << "," << c;
  }
}

// Rows whose mask is not 255 (here 254 and 0) come back as all ones. Unmasked rows must match the
// call made without a mask exactly.
TEST(RayEllipsoid, MaskedRowsStayAtOne) {
  cv::Mat points(4, 4, CV_32F);
  cv::randu(points, -3.0f, 3.0f);
  const cv::Mat mask = (cv::Mat_<uchar>(4, 1) << 255, 254, 0, 255);
  const cv::Mat plain = intersectRaysWithEllipsoid(points, vec3(0, 0, -22), vec3(12, 12, 12), vec3(1, 2, 3));
  const cv::Mat masked = intersectRaysWithEllipsoid(points, vec3(0, 0, -22), vec3(12, 12, 12), vec3(1, 2, 3), mask);
  for (int row : {0, 3}) EXPECT_EQ(cv::norm(plain.row(row), masked.row(row), cv::NORM_INF), 0.0);
  for (int row : {1, 2}) EXPECT_EQ(cv::norm(masked.row(row), cv::Mat(1, 4, CV_32F, cv::Scalar(1)), cv::NORM_INF), 0.0);
}

// An empty list must give zero rows, not an error.
TEST(RayEllipsoid, EmptyListGivesEmptyResult) {
  const cv::Mat hits = intersectRaysWithEllipsoid(cv::Mat(0, 4, CV_32F), vec3(0, 0, -22), vec3(12, 12, 12),
                                                  vec3(0, 0, 0));
  EXPECT_EQ(hits.rows, 0);
}

// A step of 90 gives three angles per axis and so 3 × 3 rows. The middle row, 4, is the +z axis
// with a fourth column of 1.
TEST(SampleHemisphere, Step90GivesNinePointsWithTheAxisInRow4) {
  const cv::Mat samples = sampleHemisphere(90.0f);
  ASSERT_EQ(samples.size(), cv::Size(4, 9));
  EXPECT_NEAR(samples.at<float>(4, 0), 0.0f, 1e-6f);
  EXPECT_NEAR(samples.at<float>(4, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(samples.at<float>(4, 2), 1.0f, 1e-6f);
  EXPECT_EQ(samples.at<float>(4, 3), 1.0f);
  // Longitude 0, latitude 0 is +x; longitude-major order puts latitude -90 first.
  EXPECT_NEAR(samples.at<float>(1, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(samples.at<float>(0, 1), -1.0f, 1e-6f);
}

// A step of 1 gives 181 angles per axis, and 181 × 181 is 32761. Each sample must be unit length,
// not below z = 0 beyond rounding, and carry a fourth column of 1.
TEST(SampleHemisphere, Step1GivesAUnitHalfSphereOf32761Points) {
  const cv::Mat samples = sampleHemisphere(1.0f);
  ASSERT_EQ(samples.rows, 32761);
  for (int i = 0; i < samples.rows; ++i) {
    const float* x = samples.ptr<float>(i);
    ASSERT_NEAR(x[0] * x[0] + x[1] * x[1] + x[2] * x[2], 1.0f, 1e-6f);
    ASSERT_GE(x[2], -1e-7f);
    ASSERT_EQ(x[3], 1.0f);
  }
}

// Zero, negative and NaN steps are refused. A step of 1e-9 would need about 1.8e11 angles per
// axis, and it must also throw invalid_argument.
TEST(SampleHemisphere, RefusesStepsThatNeverFinish) {
  for (float step : {0.0f, -1.0f, std::nanf(""), 1e-9f}) {
    EXPECT_THROW(sampleHemisphere(step), std::invalid_argument) << step;
  }
}

}  // namespace
}  // namespace veldor
