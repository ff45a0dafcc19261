// The synthetic data sets must hold exact truth in veldor's own eye model, render the same retina
// point alike in every image, and be written in the layout veldor reads.

#include "io/point_files.h"
#include "geometry/point_transfer.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "synth/data_set_files.h"
#include "tools/veldor-synth/synth_arguments.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace veldor::tools {
namespace {

// Builds a 256-pixel, noise-free option set with test images 1 and 2, whose poses are defaultPose
// for indices 0 and 1 at the same seed, so equal seeds give equal options; the files test replaces
// outputFolder with a scratch folder before writing.
SynthOptions smallOptions(unsigned seed = 3) {
  SynthOptions options;
  options.outputFolder = "unused";
  options.size = 256;
  options.seed = seed;
  options.tests = {1, 2};
  options.poses = {defaultPose(0, seed), defaultPose(1, seed)};
  options.noiseSigma = 0.0;
  options.configImageFolder = "data";
  return options;
}

class SynthDataSetTest : public ::testing::Test {
 protected:
  // The data set is generated once for the whole suite and every TEST_F reads the same object
  // through data(), so no test may change it; TearDownTestSuite deletes it.
  static void SetUpTestSuite() { data_ = new SyntheticDataSet(generateDataSet(smallOptions())); }
  static void TearDownTestSuite() { delete data_; }
  static const SyntheticDataSet& data() { return *data_; }

  // A case as veldor's control point step builds it for the test camera at `pose`.
  static RegistrationCase testCase(const SyntheticView& view, const EyePose& pose) {
    // Only the pose and the image differ between views; the mask and the camera are the ones
    // shared by the whole data set.
    RegistrationCase registrationCase;
    registrationCase.pose = pose;
    registrationCase.image = view.image;
    registrationCase.mask = data().mask;
    registrationCase.camera = data().camera;
    return registrationCase;
  }

  static SyntheticDataSet* data_;
};

// Stays null until SetUpTestSuite runs, so data() is only usable inside the fixture's tests.
SyntheticDataSet* SynthDataSetTest::data_ = nullptr;

// Removes any folder left by an earlier run before creating it again, so stale files cannot make a
// file-existence check pass.
std::string scratchFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("veldor_synth_test_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// A 1×1 getRectSubPix patch at a fractional point interpolates the four neighbouring pixels
// bilinearly and returns them as floats, in the image's own channel order.
cv::Vec3f bilinear(const cv::Mat& image, float x, float y) {
  cv::Mat patch;
  cv::getRectSubPix(image, cv::Size(1, 1), cv::Point2f(x, y), patch, CV_32F);
  return patch.at<cv::Vec3f>(0, 0);
}

TEST_F(SynthDataSetTest, CamerasAreBuiltAsVeldorBuildsThemFromTheWrittenMask) {
  // The camera is rebuilt from the written reference image and mask and must give the same focal
  // length to float precision, along with a 256×256 size.
  const CameraModel rebuilt = buildCameraModel(45.0f, 10.0f, kPixelSize, data().referenceImage, data().mask);
  EXPECT_FLOAT_EQ(rebuilt.focalLength, data().camera.focalLength);
  EXPECT_EQ(rebuilt.rows, 256);
  EXPECT_EQ(rebuilt.cols, 256);
  // The field of view is a circle centred on the principal point, nearly as wide as the image.
  EXPECT_EQ(fieldOfViewExtent(data().mask), 2 * static_cast<int>(fieldOfViewRadius(256)) + 1);
  // The centre pixel lies inside the circular field of view (255) and the corner outside it (0).
  EXPECT_EQ(data().mask.at<uchar>(128, 128), 255);
  EXPECT_EQ(data().mask.at<uchar>(0, 0), 0);
}

TEST_F(SynthDataSetTest, TestControlPointsMapOntoTheReferencePointsThroughTheTrueEye) {
  const std::string folder = scratchFolder("map");
  for (const SyntheticView& view : data().views) {
    // Every view carries exactly kControlPointCount control pairs.
    ASSERT_EQ(view.control.reference.rows, kControlPointCount);
    // Both the control pairs and the registration pairs are mapped, and each must land within 0.01
    // pixel of its reference point in x and in y.
    for (const TruePairs* pairs : {&view.control, &view.registration}) {
      cv::Mat eyePoints;
      const cv::Mat mapped =
          mapPointsThroughEye(testCase(view, view.pose), pairs->test, true, eyePoints);
      for (int i = 0; i < pairs->reference.rows; ++i) {
        EXPECT_NEAR(mapped.at<float>(i, 0), pairs->reference.at<float>(i, 0), 0.01) << "test " << view.index << " point " << i;
        EXPECT_NEAR(mapped.at<float>(i, 1), pairs->reference.at<float>(i, 1), 0.01) << "test " << view.index << " point " << i;
      }
    }
    // A wrong pose moves them visibly, so the agreement above is the truth, not an identity.
    EyePose wrong = view.pose;
    // Shifts the translation by 0.3 along x. cv::Mat of the sum evaluates into a new matrix, so
    // the copied pose no longer shares data with view.pose and the true pose is left unchanged.
    wrong.translation = cv::Mat(view.pose.translation + (cv::Mat_<float>(1, 3) << 0.3f, 0.0f, 0.0f));
    cv::Mat eyePoints;
    const cv::Mat moved = mapPointsThroughEye(testCase(view, wrong), view.control.test, true, eyePoints);
    // The L2 norm over every x and y, divided by √10, is the root-mean-square displacement when
    // there are ten pairs; it must exceed 2 pixels.
    EXPECT_GT(cv::norm(moved.colRange(0, 2), view.control.reference, cv::NORM_L2) / std::sqrt(10.0), 2.0);
  }
}

TEST_F(SynthDataSetTest, TrueCorrespondencesMeetOnTheEyeAsTheObjectiveCastsThem) {
  for (const SyntheticView& view : data().views) {
    RegistrationCase registrationCase = testCase(view, view.pose);
    // The image plane lies one focal length beyond the camera centre along z, which is where the
    // objective lifts sensor points.
    const float planeZ = data().camera.centre.at<float>(2) + data().camera.focalLength;
    registrationCase.referenceSensorPoints =
        liftToImagePlane(pixelsToSensor(view.registration.reference, 256, 256, kPixelSize), planeZ);
    registrationCase.testSensorPoints = liftToImagePlane(pixelsToSensor(view.registration.test, 256, 256, kPixelSize), planeZ);
    // Each correspondence is cast onto the eye from both cameras; for true pairs the two eye
    // points must lie within 1e-3 of each other.
    const auto [onEyeFromReference, onEyeFromTest] = backProjectCorrespondences(registrationCase);
    // More than 50 back-projected points must come back, so the closeness check below cannot pass
    // on a nearly empty result.
    ASSERT_GT(onEyeFromReference.rows, 50);
    for (int i = 0; i < onEyeFromReference.rows; ++i)
      EXPECT_LT(cv::norm(onEyeFromReference.row(i) - onEyeFromTest.row(i)), 1e-3) << "pair " << i;
  }
}

TEST_F(SynthDataSetTest, ImagesShowTheSameRetinaAtTrueCorrespondences) {
  for (const SyntheticView& view : data().views) {
    // agree sums the colour mismatch at the true matches; shifted sums it at a point displaced in
    // the test image, as a baseline.
    double agree = 0.0, shifted = 0.0;
    const int n = view.registration.reference.rows;
    for (int i = 0; i < n; ++i) {
      const float rx = view.registration.reference.at<float>(i, 0), ry = view.registration.reference.at<float>(i, 1);
      const float tx = view.registration.test.at<float>(i, 0), ty = view.registration.test.at<float>(i, 1);
      // Vignetting differs between the cameras, so compare the hue-bearing ratios, green over red.
      const cv::Vec3f a = bilinear(data().referenceImage, rx, ry), b = bilinear(view.image, tx, ty);
      // The displaced sample is 6 pixels right and 4 down, √(36+16) ≈ 7.2 pixels away from the
      // true match.
      const cv::Vec3f c = bilinear(view.image, tx + 6.0f, ty + 4.0f);
      // Indices 1 and 2 are green and red, so each term compares the green/red ratio of the two
      // images and cancels any brightness scale common to both channels.
      agree += std::abs(a[1] / a[2] - b[1] / b[2]);
      shifted += std::abs(a[1] / a[2] - c[1] / c[2]);
    }
    // The mean ratio mismatch over the n pairs must stay below 0.03.
    EXPECT_LT(agree / n, 0.03) << "test " << view.index;
    // The displaced samples must disagree more than twice as much in total, which shows that the
    // retina has structure at a scale of about 7 pixels.
    EXPECT_GT(shifted, 2.0 * agree) << "test " << view.index;
  }
}

TEST_F(SynthDataSetTest, ControlPointsAreSpreadInsideBothFieldsOfView) {
  // Every control point, in the reference image and in the test image, must lie within the
  // field-of-view radius of the centre (128, 128).
  const double radius = fieldOfViewRadius(256);
  for (const SyntheticView& view : data().views) {
    for (const cv::Mat* points : {&view.control.reference, &view.control.test})
      for (int i = 0; i < points->rows; ++i)
        EXPECT_LE(std::hypot(points->at<float>(i, 0) - 128.0f, points->at<float>(i, 1) - 128.0f), radius);
    // Checks every pair of reference control points for the closest distance; that distance must
    // exceed 25.6 pixels, a tenth of the image size.
    double closest = 1e9;
    for (int i = 0; i < kControlPointCount; ++i)
      for (int j = i + 1; j < kControlPointCount; ++j)
        closest = std::min(closest, cv::norm(view.control.reference.row(i) - view.control.reference.row(j)));
    EXPECT_GT(closest, 256 / 10.0) << "test " << view.index;
  }
}

TEST_F(SynthDataSetTest, ImagesLookLikeAFundus) {
  const cv::Mat& image = data().referenceImage;
  // The mean over the masked pixels is in BGR order, so [2] is red, [1] green and [0] blue.
  const cv::Scalar inside = cv::mean(image, data().mask);
  EXPECT_GT(inside[2], inside[1] * 1.6);  // orange-red: red well above green
  EXPECT_GT(inside[1], inside[0]);        // and green above blue
  cv::Mat outside;
  // The copy keeps only the pixels outside the mask; OpenCV zero-fills a newly allocated
  // destination, so any non-zero value comes from the image itself.
  image.copyTo(outside, data().mask == 0);
  // reshape(1) makes the three-channel image single-channel, the form countNonZero takes.
  EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0) << "pixels outside the field of view are black";
  // Green stays above veldor's default-mask threshold inside the field of view.
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  double darkest = 0.0;
  cv::Mat eroded;
  // Three erosions with the default 3×3 kernel pull the mask in by 3 pixels, so the minimum below
  // ignores the edge of the field of view.
  cv::erode(data().mask, eroded, cv::Mat(), cv::Point(-1, -1), 3);
  // Finds the darkest green value inside the eroded field of view; it must stay above 10.
  cv::minMaxLoc(channels[1], &darkest, nullptr, nullptr, nullptr, eroded);
  EXPECT_GT(darkest, 10.0);
}

TEST(SynthGenerationTest, SameSeedSameImagesOtherSeedOtherRetina) {
  // Two data sets from seed 7 must be identical, and a data set from seed 8 must differ.
  const SyntheticDataSet a = generateDataSet(smallOptions(7));
  const SyntheticDataSet b = generateDataSet(smallOptions(7));
  const SyntheticDataSet c = generateDataSet(smallOptions(8));
  // An infinity norm of 0 means every pixel value matches exactly, not merely within a tolerance.
  EXPECT_EQ(cv::norm(a.referenceImage, b.referenceImage, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(a.views[1].image, b.views[1].image, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(a.views[0].control.test, b.views[0].control.test, cv::NORM_INF), 0.0);
  // The L1 norm sums the absolute differences over all channels; divided by 256·256 pixels it must
  // exceed 3 per pixel.
  EXPECT_GT(cv::norm(a.referenceImage, c.referenceImage, cv::NORM_L1) / (256.0 * 256.0), 3.0);
}

TEST(SynthFilesTest, WritesTheLayoutVeldorReads) {
  // Seed 2 with one test image, 4, against reference 3, written to a fresh scratch folder.
  SynthOptions options = smallOptions(2);
  options.tests = {4};
  options.poses = {defaultPose(0, 2)};
  options.reference = 3;
  options.outputFolder = scratchFolder("files");
  const SyntheticDataSet data = generateDataSet(options);
  writeDataSet(data, options);
  const std::string folder = options.outputFolder;
  // The file names carry the reference and test indices, as img3/img4 and the _3_4 point files, so
  // they follow options.reference and options.tests.
  for (const char* name : {"img3.png", "img4.png", "mask.png", "points_img3_4.txt", "control_points_img3_4.txt",
                           "img3_true_poses.txt", "veldor.cfg", "veldor_automatic.cfg"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;

  const PointPairs control = readPointPairs(folder + "/control_points_img3_4.txt");
  ASSERT_EQ(control.first.rows, kControlPointCount);
  // The point files go through text, so the read-back values need only agree within 1e-3 for
  // reference points and 2e-3 for test points.
  EXPECT_LT(cv::norm(control.first, data.views[0].control.reference, cv::NORM_INF), 1e-3);
  EXPECT_LT(cv::norm(control.second, data.views[0].control.test, cv::NORM_INF), 2e-3);
  // PNG is lossless, so the mask read back must match the generated one exactly.
  const cv::Mat mask = cv::imread(folder + "/mask.png", cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(cv::norm(mask, data.mask, cv::NORM_INF), 0.0);

  std::ifstream poses(folder + "/img3_true_poses.txt");
  std::string line;
  std::getline(poses, line);
  // Compared as exact text, so any change in number formatting breaks it; the float 0.3, for
  // example, prints as 0.30000001.
  EXPECT_EQ(line, "4 [0.30000001, -0.2, 0.1] [2, -3, 1] [12, 11.8, 12.2] [0, 0, 0] 0 0");

  // Two stages: 62 + 17·2 tokens, in the order veldor reads them.
  std::ifstream config(folder + "/veldor.cfg");
  // istream_iterator splits on any whitespace, so the count and positions ignore how the
  // configuration is broken into lines.
  const std::vector<std::string> tokens{std::istream_iterator<std::string>(config), {}};
  // 96 = 62 + 17·2.
  ASSERT_EQ(tokens.size(), 96u);
  // tokens[1] is the configImageFolder "data" set by smallOptions.
  EXPECT_EQ(tokens[1], "data");
  EXPECT_EQ(tokens[3], "img");
  EXPECT_EQ(tokens[7], "4");   // initialTestImage
  EXPECT_EQ(tokens[13], "3");  // referenceImage
  EXPECT_EQ(tokens[15], "1");  // externalMasks
  EXPECT_EQ(tokens[17], "mask.png");
  EXPECT_EQ(tokens[23], "1");  // externalRegistrPts
  EXPECT_EQ(tokens[25], "points");
  // These entries are counted from the end, so they stay put whatever comes before them.
  EXPECT_EQ(tokens[tokens.size() - 3], "control_points");
  EXPECT_EQ(tokens[tokens.size() - 5], "1");  // outputControlPts
}

TEST(SynthOptionsTest, ParsesTheCommandLine) {
  // Thirteen words including the program name, which is the count given to parseSynthOptions
  // below.
  const char* argv[] = {"veldor-synth", "--out", "d", "--size", "300", "--tests", "1..3", "--pose", "0 0 0.1 1 2 3",
                        "--eye", "12 12 12 0 5 0", "--seed", "9"};
  const SynthOptions options = parseSynthOptions(13, argv);
  EXPECT_EQ(options.size, 300);
  EXPECT_EQ(options.tests, (std::vector<int>{1, 2, 3}));
  // Three test images get three poses: the one --pose gives, and defaultPose with seed 9 for the
  // rest.
  ASSERT_EQ(options.poses.size(), 3u);
  EXPECT_EQ(options.poses[0], (CameraPose{0, 0, 0.1, 1, 2, 3}));
  EXPECT_EQ(options.poses[1], defaultPose(1, 9));
  // eye[4] is the fifth number of --eye.
  EXPECT_EQ(options.eye[4], 5.0);
  // Without --image-folder, the configuration's image folder is the --out value.
  EXPECT_EQ(options.configImageFolder, "d");
  // For indices 0 to 11, the default poses keep the first three components within ±0.5 and the
  // last three within ±5.
  for (std::size_t k = 0; k < 12; ++k) {
    const CameraPose pose = defaultPose(k, 9);
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(pose[i]), 0.5);
    for (int i = 3; i < 6; ++i) EXPECT_LE(std::abs(pose[i]), 5.0);
  }
}

TEST(SynthOptionsTest, RejectsBadArgumentsNamingTheOption) {
  // Each case pairs its arguments with text the error message must contain. The first case leaves
  // out --out, and "--tests 0" must name "reference" rather than the option.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--size", "512"}, "--out"},
      {{"--out", "d", "--size", "255"}, "--size"},
      {{"--out", "d", "--size", "2913"}, "--size"},
      {{"--out", "d", "--size", "5x"}, "--size"},
      {{"--out", "d", "--pose", "1 2 3"}, "--pose"},
      {{"--out", "d", "--pose", "0 0 0 0 0 0", "--pose", "0 0 0 0 0 0"}, "--pose"},
      {{"--out", "d", "--eye", "12 0 12 0 0 0"}, "--eye"},
      {{"--out", "d", "--tests", "0"}, "reference"},
      {{"--out", "d", "--tests", "3..1"}, "--tests"},
      {{"--out", "d", "--fov", "0"}, "--fov"},
      {{"--out", "d", "--colour"}, "--colour"},
      {{"--out", "d", "--seed"}, "--seed"},
      {{"--out", "my folder"}, "--image-folder"},
  };
  // Each case gets the program name as argv[0] before its own words.
  for (const auto& [arguments, named] : cases) {
    std::vector<const char*> argv{"veldor-synth"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
      parseSynthOptions(static_cast<int>(argv.size()), argv.data());
      // Reached only when parsing succeeds; an exception of another type escapes the try and fails
      // the test on its own.
      ADD_FAILURE() << "accepted " << named;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace veldor::tools
