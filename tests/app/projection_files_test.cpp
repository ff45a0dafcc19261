// The registered pictures and point lists a run's output switches ask for.
#include "app/projection_files.h"

#include "geometry/input_error.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>

namespace veldor {
namespace {

// Each test gets a synthetic reference registration and a run configuration that writes into this
// fixture's scratch folder.
class ProjectionOutputs : public test::ScratchFolder {
 protected:
  // The reference image through the all-zero pose: a smooth gradient so the splat's smoothing stays small.
  RegistrationCase referenceCase() const {
    RegistrationCase registration;
    // Channel 0 holds the column and channel 1 the row, so neighbouring pixels differ by 1 per
    // channel. This keeps blending within the 2-level tolerance checked later.
    registration.image = cv::Mat(160, 200, CV_8UC3);
    for (int r = 0; r < 160; ++r) {
      for (int c = 0; c < 200; ++c) registration.image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(c), uchar(r), 100);
    }
    // A full mask leaves every pixel eligible for projection.
    registration.mask = cv::Mat(160, 200, CV_8UC1, cv::Scalar(255));
    registration.camera = test::makeCamera(160, 200);
    registration.pose = test::zeroPose();
    // The case name becomes the file-name suffix, as in Projected_1_2.png.
    registration.caseName = "1_2";
    return registration;
  }

  // The run's settings: a hemisphere sampled every degree into the scratch folder, every output off.
  RunConfig config() const {
    RunConfig config;
    config.angleStep = 1.0f;
    config.outputFolder = folder_.string();
    return config;
  }

  // Counts only the folder's direct entries, so any file written shows up.
  std::size_t fileCount() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
  }
};

TEST_F(ProjectionOutputs, WritesNothingWithAllSwitchesOff) {
  const RegistrationCase registration = referenceCase();
  writeProjectionOutputs(registration, registration.camera, config());
  // With every switch off, not even empty files may appear.
  EXPECT_EQ(fileCount(), 0u);
}

TEST_F(ProjectionOutputs, ZeroPoseReprojectionReproducesTheReferenceColours) {
  const RegistrationCase registration = referenceCase();
  RunConfig all = config();
  all.outputOptions.outputProjectedImage = true;
  all.outputOptions.outputSphereFloatPts = true;
  all.outputOptions.outputImageFloatPts = true;
  writeProjectionOutputs(registration, registration.camera, all);
  // One picture and two point lists, one file for each switch turned on.
  EXPECT_EQ(fileCount(), 3u);
  const cv::Mat projected = cv::imread(path("Projected_1_2.png"), cv::IMREAD_COLOR);
  ASSERT_EQ(projected.size(), registration.image.size());
  int lit = 0;
  for (int r = 0; r < projected.rows; ++r) {
    for (int c = 0; c < projected.cols; ++c) {
      const cv::Vec3b p = projected.at<cv::Vec3b>(r, c);
      // Black pixels received no sample and are not compared.
      if (p == cv::Vec3b(0, 0, 0)) continue;
      ++lit;
      const cv::Vec3b expected = registration.image.at<cv::Vec3b>(r, c);
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(p[k] - expected[k]), 2) << r << "," << c << " channel " << k;
    }
  }
  // Requiring many lit pixels keeps the colour check from passing on a nearly empty picture.
  EXPECT_GT(lit, 1000);

  // Every visible sample appears once in each list: three or two coordinates and three colour values.
  const std::string traced = readFile("Raytracing_1_2.txt");
  const std::string inReference = readFile("Projected_1_2.txt");
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_GT(lines(traced), 100);
  // Each visible sample gives one line in the traced list and one in the image-space list.
  EXPECT_EQ(lines(traced), lines(inReference));
  const std::string firstLine = inReference.substr(0, inReference.find('\n'));
  // Four spaces separate five values: two image coordinates and three colour values.
  EXPECT_EQ(std::count(firstLine.begin(), firstLine.end(), ' '), 4) << firstLine;
}

TEST_F(ProjectionOutputs, FailedWritesAreReported) {
  const RegistrationCase registration = referenceCase();
  RunConfig missing = config();
  // The output folder does not exist, so both requested writes must fail.
  missing.outputFolder = path("missing_folder");
  missing.outputOptions.outputProjectedImage = true;
  missing.outputOptions.outputImageFloatPts = true;
  // Write failures are printed to stdout, not thrown, so the output is captured to check for them.
  testing::internal::CaptureStdout();
  writeProjectionOutputs(registration, registration.camera, missing);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find(writeErrorMessage(missing.outputFolder + "/Projected_1_2.png")), std::string::npos)
      << printed;
  // The point list's failure is reported in a different wording from the picture's.
  EXPECT_NE(printed.find("File Not Opened"), std::string::npos) << printed;
}

}  // namespace
}  // namespace veldor
