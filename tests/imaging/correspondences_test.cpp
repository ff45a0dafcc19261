/*
 * Tests the correspondence stage: keypoint matches turned into point pairs, the sharpening and
 * SIFT keypoints feeding the matcher, and the whole search run on a fundus-like image paired with
 * itself. The fixture builds two ImageSets over one synthetic image and mask, a camera from them
 * and an automatic CorrespondenceSource. Each fixture test calls findCorrespondences or one of its
 * parts, then checks the pixel and sensor point lists it fills into both ImageSets. Identical
 * images must pair points exactly, given pairs must pass through unchanged, and a flat image must
 * give empty lists of the right width.
 */
#include "imaging/correspondences.h"

#include "geometry/input_error.h"
#include "geometry/projection.h"
#include "imaging/keypoints.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace veldor {
namespace {

using testing::fundusLikeImage;

namespace fs = std::filesystem;

using Points = std::vector<cv::Point2f>;

// Only the positions matter to the cases below; every keypoint gets size 10 from keypointsAt.
std::vector<cv::KeyPoint> keypoints(const Points& points) { return keypointsAt(points, 10.0f); }

// Match i pairs reference point i with test point i, with distance 0, so the order of a case's
// points is the order in which pairsFromMatches sees them.
std::vector<cv::DMatch> identityMatches(int n) {
  std::vector<cv::DMatch> matches;
  for (int i = 0; i < n; ++i) matches.emplace_back(i, i, -1, 0.0f);
  return matches;
}

struct PairsCase {
  const char* name;
  Points reference;
  Points test;
  int minimumMatches;
  // Each expected pair is rebuilt from these indices into the case's own point lists, so an empty
  // list means every match is dropped.
  std::vector<int> kept;  // indices of the matches that survive
};

// Cases give the rule case by case: a match is dropped when its reference point shares x or y with
// the last kept reference point, or its test point shares y with the last kept test point, and all
// pairs are dropped when fewer than minimumMatches survive.
TEST(PairsFromMatches, KeepsPairsByThePreviousKeptPair) {
  const std::vector<PairsCase> cases{
      {"all distinct", {{1, 1}, {2, 2}, {3, 3}}, {{5, 5}, {6, 6}, {7, 7}}, 1, {0, 1, 2}},
      {"reference shares x with the previous", {{1, 1}, {1, 2}, {3, 3}}, {{5, 5}, {6, 6}, {7, 7}}, 1, {0, 2}},
      {"reference shares y with the previous", {{1, 1}, {2, 1}, {3, 3}}, {{5, 5}, {6, 6}, {7, 7}}, 1, {0, 2}},
      {"test shares y with the previous", {{1, 1}, {2, 2}, {3, 3}}, {{5, 5}, {6, 5}, {7, 7}}, 1, {0, 2}},
      // Only the last kept pair counts: match 2 equals match 0 but follows a different kept pair.
      {"only the last kept pair compared", {{1, 1}, {2, 2}, {1, 1}}, {{5, 5}, {6, 6}, {5, 5}}, 1, {0, 1, 2}},
      // A skipped match does not become the pair compared with.
      {"skipped match not compared", {{1, 1}, {1, 2}, {2, 3}}, {{5, 5}, {6, 6}, {6, 7}}, 1, {0, 2}},
      {"single match kept with minimum 1", {{1, 1}}, {{5, 5}}, 1, {0}},
      {"single match dropped with minimum 2", {{1, 1}}, {{5, 5}}, 2, {}},
      {"two matches kept with minimum 2", {{1, 1}, {2, 2}}, {{5, 5}, {6, 6}}, 2, {0, 1}},
  };
  // In "skipped match not compared", match 1 shares x = 1 with match 0 and is dropped, so match 2
  // is judged against match 0 and kept.
  for (const PairsCase& c : cases) {
    const auto [reference, test] = pairsFromMatches(keypoints(c.reference), keypoints(c.test),
                                                    identityMatches(static_cast<int>(c.reference.size())),
                                                    c.minimumMatches);
    Points expectedReference, expectedTest;
    for (int k : c.kept) {
      expectedReference.push_back(c.reference[k]);
      expectedTest.push_back(c.test[k]);
    }
    EXPECT_EQ(reference, expectedReference) << c.name;
    EXPECT_EQ(test, expectedTest) << c.name;
  }
  // No keypoints and no matches give an empty list even though the minimum of 1 is not met.
  EXPECT_TRUE(pairsFromMatches({}, {}, {}, 1).first.empty());
}

TEST(SharpenImage, WeightsTheImageAgainstItsBlur) {
  cv::Mat image(20, 20, CV_8UC3, cv::Scalar(100, 50, 200));
  // The blur of a flat image is the image itself, so 1.5 i - 0.5 i leaves every pixel unchanged.
  EXPECT_EQ(cv::norm(sharpenImage(image), image, cv::NORM_INF), 0.0);  // flat stays flat
  image(cv::Rect(10, 0, 10, 20)).setTo(cv::Scalar(200, 250, 0));
  const cv::Mat sharpened = sharpenImage(image);
  cv::Mat blurred;
  // The reference blur uses a 5 x 5 kernel, sigma 5 and reflect-101 borders; column 9 is the last
  // pixel before the edge at column 10.
  cv::GaussianBlur(image, blurred, cv::Size(5, 5), 5.0, 5.0, cv::BORDER_REFLECT_101);
  const cv::Vec3b i = image.at<cv::Vec3b>(5, 9), b = blurred.at<cv::Vec3b>(5, 9), s = sharpened.at<cv::Vec3b>(5, 9);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s[c], cv::saturate_cast<uchar>(1.5 * i[c] - 0.5 * b[c]), 1) << c;
  // Green is 50 at column 9 and the blur pulls in 250 from the right, so 1.5 x 50 - 0.5 b falls
  // below 50 whenever b exceeds 50.
  EXPECT_LT(sharpened.at<cv::Vec3b>(5, 9)[1], 50);   // undershoot before the edge
  // Green is 250 at column 10 and the blur is pulled down by the 50s on the left, so 375 - 0.5 b
  // goes past 255 and saturates.
  EXPECT_EQ(sharpened.at<cv::Vec3b>(5, 10)[1], 255);  // saturated overshoot after it
}

TEST(ObtainKeypoints, SiftGivesTheKeypointsOfDetectionAndTheDescriptorsOfASeparatePass) {
  // The plain two-pass form: detect with the detection thresholds, then describe with the describer.
  // The keypoints are the library's up to float rounding in the sub-pixel fit (within 0.01 pixel, same
  // octave and layer); the descriptors are exactly the describer's for them.
  const cv::Mat image = sharpenImage(fundusLikeImage(320, 5));
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  cv::circle(mask, {160, 160}, 150, cv::Scalar(255), cv::FILLED);
  // Once with the disc mask and once with an empty Mat, which means no mask.
  for (const cv::Mat& m : {mask, cv::Mat()}) {
    std::vector<cv::KeyPoint> expectedKeypoints;
    // Detection uses contrast threshold 0.013; the descriptors below come from a second SIFT with
    // threshold 0.04.
    cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detect(image, expectedKeypoints, m);

    const Keypoints found = obtainKeypoints(image, m, false);
    ASSERT_FALSE(found.keypoints.empty());
    ASSERT_EQ(found.keypoints.size(), expectedKeypoints.size());
    for (std::size_t i = 0; i < expectedKeypoints.size(); ++i) {
      EXPECT_NEAR(found.keypoints[i].pt.x, expectedKeypoints[i].pt.x, 0.01) << i;
      EXPECT_NEAR(found.keypoints[i].pt.y, expectedKeypoints[i].pt.y, 0.01) << i;
      // Only the low 16 bits of octave are compared, which hold octave and layer; the sub-pixel
      // part above them may differ by rounding.
      EXPECT_EQ(found.keypoints[i].octave & 0xFFFF, expectedKeypoints[i].octave & 0xFFFF) << i;
    }
    // compute takes its keypoints by non-const reference, so a copy is passed and found stays
    // untouched.
    std::vector<cv::KeyPoint> described = found.keypoints;
    cv::Mat expectedDescriptors;
    cv::SIFT::create(0, 3, 0.04, 10, 1.6)->compute(image, described, expectedDescriptors);
    EXPECT_EQ(found.descriptors.type(), CV_32F);
    EXPECT_EQ(cv::norm(found.descriptors, expectedDescriptors, cv::NORM_INF), 0.0);
  }
  // A uniform image has no keypoints and an empty 128-wide descriptor list.
  const Keypoints none = obtainKeypoints(cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), cv::Mat(), false);
  EXPECT_TRUE(none.keypoints.empty());
  EXPECT_EQ(none.descriptors.rows, 0);
}

// A fundus-like pair sharing one image, with its field-of-view mask, cameras and the source of its
// correspondences, writing into a fresh folder.
class CorrespondencesTest : public ::testing::Test {
 protected:
  // The folder name carries the process id so parallel test processes do not share it; remove_all
  // first clears anything a crashed run left.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("veldor_correspondences_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    image = fundusLikeImage(400, 21);
    mask = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(mask, cv::Point(200, 200), 186, cv::Scalar(255), cv::FILLED);
    reference.image = image;
    reference.mask = mask;
    reference.imageNumber = 1;
    reference.bifurcationPoints = {{150, 160}, {210, 230}, {250, 140}, {180, 260}};
    // Copying the ImageSet shares the image and mask data, so both sides see the same pixels and
    // bifurcation points.
    test = reference;
    test.imageNumber = 2;
    camera = buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, "reference");
    source.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12.0f, 12.0f, 12.0f);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  cv::Mat image, mask;
  ImageSet reference, test;
  CameraModel camera;
  CorrespondenceSource source;  // automatic, nothing drawn
};

TEST_F(CorrespondencesTest, IdenticalImagesPairEveryPointWithItself) {
  const KeypointMatcher matcher = makeKeypointMatcher(reference, test);
  const auto [bifurcationReference, bifurcationTest] = matchBifurcationPoints(matcher);
  EXPECT_FALSE(bifurcationReference.empty());
  const auto [a, b] = findAutomaticCorrespondences(matcher);
  ASSERT_GT(a.rows, 10);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.cols, 2);
  // Identical images must match each keypoint with itself, so the two lists agree exactly, not
  // within a tolerance.
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);

  findCorrespondences(reference, test, camera, camera, source);
  EXPECT_EQ(reference.pixelPoints.rows, a.rows);
  ASSERT_EQ(test.pixelPoints.cols, 3);  // (u, v, 1) in the reference camera
  // The test points are carried into the reference camera; with the same camera on both sides they
  // land back within 0.01 pixel.
  EXPECT_LT(cv::norm(test.pixelPoints.colRange(0, 2), reference.pixelPoints, cv::NORM_INF), 1e-2);
  ASSERT_EQ(reference.sensorPoints.cols, 4);
  EXPECT_LT(cv::norm(reference.sensorPoints, test.sensorPoints, cv::NORM_INF), 1e-5);
  EXPECT_TRUE(fs::is_empty(folder));  // nothing written without intermediate outputs
}

TEST_F(CorrespondencesTest, AutomaticMatchingIsDrawnAndKeptAsMatchedWhenAsked) {
  source.draw = true;
  const CorrespondenceDrawing drawing = findCorrespondences(reference, test, camera, camera, source);
  // Two 400 x 400 images side by side make 800 x 400.
  EXPECT_EQ(drawing.picture.size(), cv::Size(800, 400));  // both images side by side
  ASSERT_EQ(static_cast<int>(drawing.referencePoints.size()), reference.pixelPoints.rows);
  ASSERT_EQ(drawing.testPoints.size(), drawing.referencePoints.size());
  EXPECT_EQ(drawing.referencePoints[0].x, reference.pixelPoints.at<float>(0, 0));
  EXPECT_TRUE(fs::is_empty(folder));  // the search writes nothing itself
}

TEST_F(CorrespondencesTest, GivenPairsAreDrawnCarriedAndLifted) {
  // Three given pairs of (x, y) rows, with fractional values to show they are not rounded.
  const Correspondences given{(cv::Mat_<float>(3, 2) << 100, 120, 200.5f, 210, 300, 150),
                              (cv::Mat_<float>(3, 2) << 101, 119, 199, 211.5f, 302, 148)};
  source.given = &given;
  source.draw = true;
  const CorrespondenceDrawing drawing = findCorrespondences(reference, test, camera, camera, source);
  ASSERT_EQ(reference.pixelPoints.rows, 3);
  EXPECT_EQ(reference.pixelPoints.at<float>(1, 0), 200.5f);
  EXPECT_NEAR(test.pixelPoints.at<float>(1, 1), 211.5f, 1e-2);  // same camera: carried onto itself
  // Sensor points are recomputed from the given pixel points at 400 x 400 and lifted to depth
  // centre z plus focal length; the match must be exact.
  const cv::Mat expected = liftToImagePlane(pixelsToSensor(reference.pixelPoints, 400, 400, kPixelSize),
                                            camera.centre.at<float>(0, 2) + camera.focalLength);
  EXPECT_EQ(cv::norm(reference.sensorPoints, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(test.sensorPoints.rows, 3);
  EXPECT_FALSE(drawing.picture.empty());
  EXPECT_TRUE(drawing.referencePoints.empty());  // pairs given are not written again
}

// A uniform image has no keypoints and its bifurcations are cleared, so no pairs can be found.
TEST_F(CorrespondencesTest, NoMatchesGiveEmptyListsOfTheRightShape) {
  cv::Mat flat(200, 200, CV_8UC3, cv::Scalar(10, 60, 150));
  reference.image = flat;
  reference.mask = cv::Mat(flat.size(), CV_8U, cv::Scalar(255));
  reference.bifurcationPoints.clear();
  test = reference;
  test.imageNumber = 2;
  const CameraModel flatCamera = buildCameraModel(45.0f, 10.0f, kPixelSize, flat, reference.mask, "flat");
  findCorrespondences(reference, test, flatCamera, flatCamera, source);
  // Each of the four lists must still exist with zero rows rather than be left unset.
  EXPECT_EQ(reference.pixelPoints.rows, 0);
  EXPECT_EQ(test.pixelPoints.rows, 0);
  EXPECT_EQ(reference.sensorPoints.rows, 0);
  EXPECT_EQ(test.sensorPoints.rows, 0);
}

TEST_F(CorrespondencesTest, ControlPointsOfIdenticalImagesCoincideAndAreDrawn) {
  cv::Mat drawing;
  // Passing a Mat pointer asks for a drawing; the second call without one must find the same
  // number of points.
  const auto [a, b] = findControlPoints(reference, test, &drawing);
  ASSERT_GE(a.rows, 2);
  EXPECT_EQ(a.cols, 2);
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  EXPECT_EQ(drawing.size(), cv::Size(800, 400));
  const auto [c, d] = findControlPoints(reference, test);
  EXPECT_EQ(c.rows, a.rows);
}

TEST(DrawCorrespondences, PutsBothImagesSideBySideOrGivesNothing) {
  const cv::Mat image(50, 60, CV_8UC3, cv::Scalar::all(90));
  const cv::Mat points = (cv::Mat_<float>(1, 2) << 10, 10);
  const cv::Mat drawing = drawCorrespondences(image, points, image, points);
  // Two 60-wide images give 120 columns at height 50; empty images give an empty drawing.
  EXPECT_EQ(drawing.size(), cv::Size(120, 50));
  EXPECT_EQ(drawing.type(), CV_8UC3);
  EXPECT_TRUE(drawCorrespondences(cv::Mat(), points, cv::Mat(), points).empty());
}

}  // namespace
}  // namespace veldor
