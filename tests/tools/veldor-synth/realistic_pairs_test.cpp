// veldor-synth's realistic pairs: the true optics (lens distortion, bulges, the eye's ray bending) are
// one forward model for the pictures and the truth, the drawn ranges hold, the swing reaches the
// wanted overlap, and the files carry the JPEG images and the true distortion.

#include "synth/data_set_files.h"
#include "tools/veldor-synth/synth_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veldor::tools {
namespace {

// A 384 x 384 realistic pair of the class, written to a scratch folder whose configuration names "data".
SynthOptions realisticOptions(char pairClass, unsigned seed) {
  SynthOptions options = realisticPairOptions(
      (std::filesystem::temp_directory_path() / "veldor_realistic_test").string(), 384, pairClass, seed);
  options.configImageFolder = "data";
  return options;
}

// Returns the green-channel patch of `size` x `size` pixels about (x, y), bilinear.
cv::Mat greenPatch(const cv::Mat& image, cv::Point2f centre, int size) {
  std::vector<cv::Mat> channels;
  cv::split(image, channels);
  cv::Mat patch;
  cv::getRectSubPix(channels[1], cv::Size(size, size), centre, patch, CV_32F);
  return patch;
}

// Returns the normalised cross-correlation of two patches (-1..1; 0 for a flat patch).
double correlation(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat result;
  cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
  return result.at<float>(0, 0);
}

// The patch comparison of a view's textured true pairs well inside both fields of view: the mean
// correlation at the true test pixels, and the median distance (pixels) from the true test pixel to
// the sub-pixel peak of the correlation (a parabola through the correlations one pixel either side).
struct PatchAgreement {
  double meanAtTruth = 0.0;
  double medianPeakOffset = 0.0;
  int compared = 0;
};

PatchAgreement patchAgreement(const SyntheticDataSet& data, const SyntheticView& view) {
  PatchAgreement agreement;
  std::vector<double> offsets;
  const cv::Point2f centre(data.mask.cols / 2, data.mask.rows / 2);
  const float rim = static_cast<float>(fieldOfViewRadius(data.mask.cols) - 12.0);
  for (int i = 0; i < view.registration.reference.rows; ++i) {
    const cv::Point2f r(view.registration.reference.at<float>(i, 0), view.registration.reference.at<float>(i, 1));
    const cv::Point2f t(view.registration.test.at<float>(i, 0), view.registration.test.at<float>(i, 1));
    const cv::Mat referencePatch = greenPatch(data.referenceImage, r, 15);
    cv::Scalar mean, deviation;
    cv::meanStdDev(referencePatch, mean, deviation);
    // Flat patches show only noise, and patches across a field of view's rim show its black border.
    if (deviation[0] < 8.0 || cv::norm(r - centre) > rim || cv::norm(t - centre) > rim) continue;
    auto at = [&](float dx, float dy) {
      return correlation(referencePatch, greenPatch(view.image, t + cv::Point2f(dx, dy), 15));
    };
    const double c0 = at(0, 0);
    auto vertex = [c0](double minus, double plus) {
      const double curvature = minus - 2.0 * c0 + plus;
      return curvature < 0.0 ? std::clamp(0.5 * (minus - plus) / curvature, -1.5, 1.5) : 1.5;
    };
    offsets.push_back(std::hypot(vertex(at(-1, 0), at(1, 0)), vertex(at(0, -1), at(0, 1))));
    agreement.meanAtTruth += c0;
    ++agreement.compared;
  }
  agreement.meanAtTruth /= std::max(1, agreement.compared);
  if (!offsets.empty()) {
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    agreement.medianPeakOffset = offsets[offsets.size() / 2];
  }
  return agreement;
}

TEST(TrueOpticsTest, LensDistortionFollowsItsModelAndUndistortionInvertsIt) {
  const cv::Point2d edge = distortPixel({256 + 256, 256}, radialLens(-0.05, 512, 512));
  EXPECT_NEAR(edge.x, 256 + 256 * 0.95, 1e-9) << "r = 1 at half the image width";
  EXPECT_NEAR(edge.y, 256, 1e-12);
  // Over the field of view (r <= 1), where the distortion is one-to-one.
  for (double k1 : {-0.08, -0.05, -0.02, 0.0})
    for (double x = 0; x <= 512; x += 32)
      for (double y = 0; y <= 512; y += 32) {
        if (std::hypot(x - 256, y - 256) > 256) continue;
        const RadialLens lens = radialLens(k1, 512, 512);
        const cv::Point2d back = distortPixel(undistortPixel({x, y}, lens), lens);
        EXPECT_NEAR(back.x, x, 1e-6);
        EXPECT_NEAR(back.y, y, 1e-6);
        const cv::Point2d forth = undistortPixel(distortPixel({x, y}, lens), lens);
        EXPECT_NEAR(forth.x, x, 1e-6);
        EXPECT_NEAR(forth.y, y, 1e-6);
      }
}

TEST(TrueOpticsTest, WithoutExtraOpticsTheTruthIsVeldorsModel) {
  SynthOptions options = realisticOptions('S', 2);
  const cv::Mat mask = circularFieldOfViewMask(options.size);
  const CameraModel camera = synthCamera(options, mask);
  const EyePose reference = synthPose({0, 0, 0, 0, 0, 0}, options.eye);
  const EyePose test = synthPose({0.3, -0.2, 0.1, 2.0, -3.0, 1.0}, options.eye);
  cv::RNG rng(3);
  const cv::Mat grid = jitteredGrid(options.size, options.size / 10.0, 0.3, fieldOfViewRadius(options.size) - 3, rng);
  const TruePairs model = trueCorrespondences(grid, camera, test, fieldOfViewRadius(options.size) - 3);
  const TruePairs optical = opticalCorrespondences(grid, posedCamera(camera, reference), posedCamera(camera, test),
                                                   eyeQuadric(reference), TrueOptics{}, fieldOfViewRadius(options.size) - 3);
  ASSERT_GT(model.test.rows, 50);
  ASSERT_EQ(optical.test.rows, model.test.rows);
  EXPECT_LT(cv::norm(optical.test, model.test, cv::NORM_INF), 2e-3);
}

TEST(TrueOpticsTest, ProjectionFindsThePixelWhoseRayMeetsTheRetinaPoint) {
  SynthOptions options = realisticOptions('M', 4);
  const cv::Mat mask = circularFieldOfViewMask(options.size);
  const CameraModel camera = synthCamera(options, mask);
  const EyePose pose = synthPose({-0.5, 0.8, 0.1, 8.0, -6.0, 3.0}, options.eye);
  const PosedCamera posed = posedCamera(camera, pose);
  const EyeQuadric eye = eyeQuadric(pose);
  TrueOptics optics;
  optics.k1 = -0.06;
  optics.bending = 0.1;
  optics.bulges = {{{0.2, 0.1, 0.9747}, 0.02, 0.2}, {{-0.3, 0.0, 0.954}, -0.01, 0.3}};
  for (auto& bulge : optics.bulges) bulge.direction /= cv::norm(bulge.direction);
  double largestBend = 0.0;
  for (double x = 40; x < 384; x += 50)
    for (double y = 40; y < 384; y += 50) {
      const cv::Vec3d X = castImagePixel({x, y}, posed, eye, optics);
      ASSERT_TRUE(std::isfinite(X[0]));
      const cv::Point2d back = projectRetinaPoint(X, posed, eye, optics);
      EXPECT_NEAR(back.x, x, 1e-4);
      EXPECT_NEAR(back.y, y, 1e-4);
      // The retina stands off the ellipsoid by the bulges' height.
      const double g = std::sqrt(X.dot(eye.Q * X));
      EXPECT_NEAR(g - 1.0, bulgeHeight(optics, X / cv::norm(X)), 1e-9);
      largestBend = std::max(largestBend, cv::norm(castImagePixel({x, y}, posed, eye, TrueOptics{}) - X));
    }
  EXPECT_GT(largestBend, 0.05) << "the extra optics move retina points visibly (eye units)";
}

TEST(RealisticDataSetTest, TruePairsShowTheSameRetinaInBothImages) {
  // Exact truth through veldor's own optics measures about 0.1 px here; the lens distortion warps the
  // two patches differently, which spreads the estimate to 0.3-0.45 px. Truth off by 0.7 px gives 0.9
  // or more.
  for (char pairClass : {'S', 'P', 'A'}) {
    const SyntheticDataSet data = generateDataSet(realisticOptions(pairClass, 11));
    const SyntheticView& view = data.views[0];
    ASSERT_GT(view.registration.reference.rows, 20) << pairClass;
    ASSERT_EQ(view.control.reference.rows, kControlPointCount) << pairClass;
    const PatchAgreement agreement = patchAgreement(data, view);
    ASSERT_GT(agreement.compared, 10) << pairClass;
    EXPECT_GT(agreement.meanAtTruth, 0.9) << pairClass;
    EXPECT_LT(agreement.medianPeakOffset, 0.55) << pairClass << ": textured patches match best at the true pixel";
    SyntheticView moved = view;
    moved.registration.test = view.registration.test + cv::Scalar(0.7f, 0.0f);
    EXPECT_GT(patchAgreement(data, moved).medianPeakOffset, 0.8) << pairClass << ": the measure sees a 0.7 px fault";
  }
}

TEST(RealisticDataSetTest, DrawnRangesHold) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    cv::RNG rng(seed);
    const TrueOptics optics = drawTrueOptics(rng, std::numeric_limits<double>::quiet_NaN());
    EXPECT_GE(optics.k1, -0.10);
    EXPECT_LE(optics.k1, -0.03);
    double total = 0.0;
    for (const RetinalBulge& bulge : optics.bulges) total += std::abs(bulge.height);
    EXPECT_LE(total, 0.03 + 1e-12);
    EXPECT_GE(optics.bulges.size(), 2u);
  }
  cv::RNG rng(1);
  EXPECT_EQ(drawTrueOptics(rng, -0.05).k1, -0.05);
  // Consecutive data set seeds draw unrelated optics over the whole range.
  double low = 0.0, high = -1.0;
  for (std::uint64_t seed = 1000; seed < 1040; ++seed) {
    cv::RNG stream(streamSeed(1, seed, 0));
    const double k1 = drawTrueOptics(stream, std::numeric_limits<double>::quiet_NaN()).k1;
    low = std::min(low, k1), high = std::max(high, k1);
  }
  EXPECT_LT(low, -0.09);
  EXPECT_GT(high, -0.04);
  // The device: k2 in [0, 0.05], the disc off the centre by up to 3 % of the width, and in class D a
  // test lens of its own.
  double largestShift = 0.0;
  bool ownLens = false;
  for (std::uint64_t seed = 1000; seed < 1040; ++seed) {
    cv::RNG stream(streamSeed(6, seed, 0));
    TrueOptics optics;
    drawDevice(stream, RealisticOptions{}, pairClassSettings(seed % 2 ? 'D' : 'S'), 1000, optics);
    EXPECT_GE(optics.k2, 0.0);
    EXPECT_LE(optics.k2, 0.05);
    EXPECT_LE(cv::norm(optics.discShift), 30.0 + 1e-9);
    largestShift = std::max(largestShift, cv::norm(optics.discShift));
    EXPECT_EQ(optics.ownTestLens, seed % 2 == 1);
    if (optics.ownTestLens) {
      ownLens = true;
      EXPECT_GE(optics.testK1, -0.10);
      EXPECT_LE(optics.testK1, -0.03);
    }
  }
  EXPECT_GT(largestShift, 20.0);
  EXPECT_TRUE(ownLens);
  RealisticOptions centred;
  centred.discOffset = 0.0;
  centred.k2 = 0.0;
  cv::RNG stream(3);
  TrueOptics optics;
  drawDevice(stream, centred, pairClassSettings('S'), 1000, optics);
  EXPECT_EQ(optics.discShift, cv::Point2d());
  EXPECT_EQ(optics.k2, 0.0);
}

TEST(RealisticDataSetTest, SwingReachesTheWantedOverlapWithinTwentyDegrees) {
  for (double wanted : {0.3, 0.55, 0.9}) {
    SynthOptions options = realisticOptions('M', 5);
    options.realistic.overlap = wanted;
    options.size = 256;
    const SyntheticDataSet data = generateDataSet(options);
    const SyntheticView& view = data.views[0];
    EXPECT_NEAR(view.overlap, wanted, 0.02);
    const CameraPose pose{0, 0, 0, view.pose.rotation.at<float>(0), view.pose.rotation.at<float>(1),
                          view.pose.rotation.at<float>(2)};
    EXPECT_LE(rotationAngleDegrees(pose), 20.0 + 1e-3);
  }
}

TEST(RealisticDataSetTest, WritesJpegImagesTheConfigurationReadsAndTheTrueDistortion) {
  SynthOptions options = realisticOptions('P', 8);
  options.realistic.k1 = -0.04;
  options.body = "P08_";
  options.reference = 1;
  options.tests = {2};
  std::filesystem::remove_all(options.outputFolder);
  const SyntheticDataSet data = generateDataSet(options);
  writeDataSet(data, options);
  const std::string folder = options.outputFolder;
  for (const char* name : {"P08_1.jpg", "P08_2.jpg", "control_points_P08_1_2.txt", "points_P08_1_2.txt",
                           "P08_1_true_poses.txt", "P08_1_true_optics.txt"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder + "/P08_1.png"));
  std::ifstream distortion(folder + "/P08_1_true_distortion.txt");
  int test = 0;
  double k1 = 0.0;
  distortion >> test >> k1;
  EXPECT_EQ(test, 2);
  EXPECT_DOUBLE_EQ(k1, -0.04);
  std::ifstream config(folder + "/veldor_automatic.cfg");
  const std::string text{std::istreambuf_iterator<char>(config), {}};
  EXPECT_NE(text.find("imageExtension: jpg\n"), std::string::npos);
  // JPEG of quality 90 stays close to the rendered image.
  const cv::Mat read = cv::imread(folder + "/P08_2.jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(read.empty());
  EXPECT_LT(cv::norm(read, data.views[0].image, cv::NORM_L1) / read.total(), 8.0);
  std::filesystem::remove_all(folder);
}

TEST(RealisticOptionsTest, ParsesTheRealisticOptionsAndRejectsBadOnes) {
  const char* argv[] = {"veldor-synth", "--out", "d", "--pair", "A03", "--distortion", "-0.05", "--overlap", "0.4"};
  const SynthOptions options = parseSynthOptions(9, argv);
  EXPECT_TRUE(options.realistic.enabled);
  EXPECT_EQ(options.realistic.pairClass, 'A');
  EXPECT_EQ(options.body, "A03_");
  EXPECT_EQ(options.reference, 1);
  EXPECT_EQ(options.tests, std::vector<int>{2});
  EXPECT_EQ(options.realistic.k1, -0.05);
  EXPECT_EQ(options.imageExtension(), "jpg");
  const char* plain[] = {"veldor-synth", "--out", "d"};
  EXPECT_FALSE(parseSynthOptions(3, plain).realistic.enabled);
  EXPECT_EQ(parseSynthOptions(3, plain).imageExtension(), "png");

  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--class", "X"}, "--class"},
      {{"--distortion", "-0.11"}, "--distortion"},
      {{"--distortion", "-0.02"}, "--distortion"},
      {{"--distortion", "-0.05,0.06"}, "--distortion"},
      {{"--disc-offset", "0.04"}, "--disc-offset"},
      {{"--overlap", "0.95"}, "--overlap"},
      {{"--overlap", "0.2"}, "--overlap"},
      {{"--pair", "S01", "--body", "x"}, "--pair"},
      {{"--pair", "my pair"}, "--pair"},
  };
  for (const auto& [arguments, named] : cases) {
    std::vector<const char*> args{"veldor-synth", "--out", "d"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    try {
      parseSynthOptions(static_cast<int>(args.size()), args.data());
      ADD_FAILURE() << "accepted " << named;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace veldor::tools
