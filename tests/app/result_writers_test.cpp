/*
 * Tests the output helpers of a registration run one at a time: the timing text, case names, the
 * printed solution report, and the writers for batch results, control points, points through the
 * eye and execution time. The BatchResults fixture builds two solved test images against one
 * reference in a fresh temporary folder with images and out subfolders. Each test switches on
 * output options in config_, calls a writer and checks which files appear in out. Standard output
 * is captured around each writer so that the printed reports and error lines can be compared or
 * discarded.
 */
#include "app/result_writers.h"

#include "io/result_line.h"
#include "geometry/input_error.h"
#include "tests/app/output_files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {
namespace {

namespace fs = std::filesystem;

using test::readAll;
using test::vec;

// Milliseconds become seconds with exactly three decimals: 12005 gives 12.005, 5 gives 0.005, and
// 3600250 gives 3600.250.
TEST(ExecutionTime, PrintsSecondsWithThreeMillisecondDigits) {
  const struct {
    std::int64_t ms;
    const char* message;
    const char* text;
  } cases[] = {{12005, "Execution time: 12.005 seconds", "12.005"},
               {5, "Execution time: 0.005 seconds", "0.005"},
               {0, "Execution time: 0.000 seconds", "0.000"},
               {3600250, "Execution time: 3600.250 seconds", "3600.250"}};
  for (const auto& c : cases) {
    EXPECT_EQ(executionTimeMessage(c.ms), c.message);
    EXPECT_EQ(executionTimeText(c.ms), c.text);
  }
}

// Numbered names join the body name and reference number, then the test number. Generic names use
// "0" for the reference and "2" for test 3, while the registering name stays numbered in both
// modes.
TEST(CaseNames, FollowTheImageNumbersOrTheGenericNames) {
  RunConfig config;
  config.imageBodyName = "img";
  config.referenceImage = 0;
  EXPECT_EQ(referenceCaseName(config), "img0_0");
  EXPECT_EQ(testCaseName(config, 3), "img0_3");
  EXPECT_EQ(registeringCaseName(config, 3), "img0_0_registering_3");
  config.genericFolderName = true;
  EXPECT_EQ(referenceCaseName(config), "0");
  EXPECT_EQ(testCaseName(config, 3), "2");
  EXPECT_EQ(registeringCaseName(config, 3), "img0_0_registering_3");
}

TEST(SolutionReport, ListsTheFourVectors) {
  // The expected text shows 0.1, 1e-07 and 11.5 printed as given and whole values printed without
  // decimals.
  const EyePose pose = makeEyePose(vec(0.1f, 0, 1e-07f), vec(1, 2, 3), vec(12, 11.5f, 12), vec(0, 0, -4), 0.5, 0);
  EXPECT_EQ(solutionReport(pose, 7),
            "Solution image 7:\n\tTranslation: [0.1, 0, 1e-07]\n\tRotation: [1, 2, 3]\n\tRadius: [12, 11.5, 12]"
            "\n\tEllipsoid Rotation: [0, 0, -4]\n\n");
}

// Two 64x64 images with a circular field of view, their cameras and two solved test images.
class BatchResults : public ::testing::Test {
 protected:
  // Each test gets its own folder named after the running test, cleared first, with images and out
  // subfolders.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("veldor_batch_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "images");
    fs::create_directories(folder_ / "out");
    config_.imageFolder = (folder_ / "images").string();
    config_.outputFolder = (folder_ / "out").string();
    config_.imageBodyName = "img";
    config_.referenceImage = 0;
    config_.controlPts = "cp";
    config_.angleStep = 30.0f;
    config_.initialEyeRadii = vec(12, 12, 12);

    cv::Mat image(64, 64, CV_8UC3, cv::Scalar(30, 90, 180));
    cv::Mat mask = cv::Mat::zeros(64, 64, CV_8U);
    // The mask is a filled circle of radius 28 centred in the 64 x 64 image, and the camera model
    // is built from this image and mask.
    cv::circle(mask, {32, 32}, 28, cv::Scalar(255), cv::FILLED);
    camera_ = buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask);
    for (int j = 0; j < 2; ++j) {
      ImageSet set;
      set.image = image;
      set.mask = mask;
      // Both reference sets keep number 0 while the test sets get 3 and 4, so the case names
      // become img0_3 and img0_4.
      set.imageNumber = 0;
      referenceSets_.push_back(set);
      set.imageNumber = 3 + j;
      testSets_.push_back(set);
      testCameras_.push_back(camera_);
      // Solution j moves 0.1 j along the first translation axis, and its fifth argument is 0.25 +
      // j.
      solutions_.push_back(
          makeEyePose(vec(0.1f * j, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 0.25 + j, 0));
    }
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  RunConfig config_;
  std::vector<EyePose> solutions_;
  CameraModel camera_;
  std::vector<ImageSet> referenceSets_, testSets_;
  std::vector<CameraModel> testCameras_;
};

TEST_F(BatchResults, AppendsResultLinesAndPrintsReportsInOrder) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Reports are printed in test-image order, and each image's result line is appended to
  // img0_results.txt.
  EXPECT_EQ(out, solutionReport(solutions_[0], 3) + solutionReport(solutions_[1], 4));
  EXPECT_EQ(readAll(folder_ / "out" / "img0_results.txt"),
            resultLine(solutions_[0], 3) + resultLine(solutions_[1], 4));
  // All output switches are off: the projection cases write nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(BatchResults, WritesProjectionsUnderTheCaseNames) {
  config_.outputOptions.outputImageFloatPts = true;
  ::testing::internal::CaptureStdout();
  writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_);
  ::testing::internal::GetCapturedStdout();
  for (const char* name : {"Projected_img0_3.txt", "Projected_img0_4.txt", "Projected_img0_0_registering_3.txt",
                           "Projected_img0_0_registering_4.txt"}) {
    EXPECT_TRUE(fs::exists(folder_ / "out" / name)) << name;
  }
  // The second call uses generic names, so test 3's projection is written as Projected_2.txt.
  config_.genericFolderName = true;
  ::testing::internal::CaptureStdout();
  writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(folder_ / "out" / "Projected_2.txt"));
}

TEST_F(BatchResults, ReportsAResultFileThatCannotBeWrittenAndGoesOn) {
  // A folder that does not exist makes the results file fail. The writer returns false but still
  // prints image 4's report.
  config_.outputFolder = (folder_ / "missing").string();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" --(!) Error writing " + (folder_ / "missing" / "img0_results.txt").string()), std::string::npos);
  EXPECT_NE(out.find("Solution image 4:"), std::string::npos);
}

TEST_F(BatchResults, ExternalControlPointsAreReadWrittenAndMapped) {
  config_.outputOptions.outputControlPts = 1;
  // Each line holds the reference x y and then the test x y. The writer splits them into two
  // files, each ending with an extra empty line.
  std::ofstream(folder_ / "images" / "cp_img0_3.txt") << "20 20 21 22\n30 35 31 36\n40 30 41 30\n";
  ::testing::internal::CaptureStdout();
  writeControlPoints(referenceSets_[0], testSets_[0], camera_, testCameras_[0], config_, solutions_[0]);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(readAll(folder_ / "out" / "cp_img0_3_reference_image.txt"), "20 20\n30 35\n40 30\n\n");
  EXPECT_EQ(readAll(folder_ / "out" / "cp_img0_3_test_image.txt"), "21 22\n31 36\n41 30\n\n");
  for (const char* name : {"cp_img0_3_test_image_in_ellipsoid.txt", "cp_img0_3_test_image_after_registration.txt",
                           "cp_img0_3_reference_image_in_ellipsoid.txt"}) {
    EXPECT_TRUE(fs::exists(folder_ / "out" / name)) << name;
  }
  // Only the test side gets an after-registration file.
  EXPECT_FALSE(fs::exists(folder_ / "out" / "cp_img0_3_reference_image_after_registration.txt"));
}

TEST_F(BatchResults, PointsThroughTheEyeWriteTheirEyePointsAndTestPixels) {
  cv::Mat eyePoints;
  // Four pixel coordinates, one x y pair per row.
  const cv::Mat pixels = (cv::Mat_<float>(4, 2) << 32, 32, 20, 25, 40, 30, 30, 44);
  RegistrationCase registration;
  registration.camera = camera_;
  registration.image = testSets_[0].image;
  registration.pose = solutions_[0];
  const std::string base = (folder_ / "out" / "case").string();
  // The true flag marks the test image: it also writes the after-registration file. The call
  // returns one 3-value row per pixel, so the result is 4 rows by 3 columns.
  const cv::Mat mapped = writePointsThroughEye(registration, pixels, base + "_test_image", true, eyePoints);
  writePointsThroughEye(registration, pixels, base + "_reference_image", false, eyePoints);
  EXPECT_EQ(mapped.size(), cv::Size(3, 4));
  for (const char* name : {"case_test_image_in_ellipsoid.txt", "case_test_image_after_registration.txt",
                           "case_reference_image_in_ellipsoid.txt"}) {
    EXPECT_TRUE(fs::exists(folder_ / "out" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out" / "case_reference_image_after_registration.txt"));
  // Four eye points of three coordinates, each followed by a space.
  const std::string eyeText = readAll(folder_ / "out" / "case_reference_image_in_ellipsoid.txt");
  // Four lines with three space-ended values each give 4 newlines and 12 spaces.
  EXPECT_EQ(std::count(eyeText.begin(), eyeText.end(), '\n'), 4);
  EXPECT_EQ(std::count(eyeText.begin(), eyeText.end(), ' '), 12);
}

TEST_F(BatchResults, FoundControlPointsAreDrawn) {
  // Mode 2 finds control points rather than reading them, draws them into a _control.png picture
  // and still writes the reference-image list.
  config_.outputOptions.outputControlPts = 2;
  ::testing::internal::CaptureStdout();
  writeControlPoints(referenceSets_[0], testSets_[0], camera_, testCameras_[0], config_, solutions_[0]);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(folder_ / "out" / "cp_img0_3_control.png"));
  EXPECT_TRUE(fs::exists(folder_ / "out" / "cp_img0_3_reference_image.txt"));
}

TEST_F(BatchResults, AMissingControlPointFileStopsWithItsName) {
  // Test image 4 has no control point file, so mode 1 must fail naming the file it looked for.
  config_.outputOptions.outputControlPts = 1;
  try {
    writeControlPoints(referenceSets_[1], testSets_[1], camera_, testCameras_[1], config_, solutions_[1]);
    FAIL() << "no error";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find((folder_ / "images" / "cp_img0_4.txt").string()), std::string::npos);
  }
}

TEST_F(BatchResults, CheckPicturesAreDrawnForRegisteredTestImagesWithTheGivenControlPoints) {
  config_.outputCheckPictures = true;
  const auto picture = [&](int test, const std::string& name) {
    return cv::imread((folder_ / "out" / ("img0_" + std::to_string(test) + "_" + name + ".jpg")).string());
  };
  ::testing::internal::CaptureStdout();
  // The verdicts are listed per test image: image 3 is doubtful and is drawn, while image 4 is not
  // registered and gets no pictures.
  EXPECT_TRUE(writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_, {},
                                {Verdict::Doubtful, Verdict::NotRegistered}));
  ::testing::internal::GetCapturedStdout();
  for (const char* name : {"checkerboard", "blend", "checkerboard_thumb", "blend_thumb"}) {
    SCOPED_TRACE(name);
    // The thumbnails of a 64 x 64 image keep its size.
    EXPECT_EQ(picture(3, name).size(), cv::Size(64, 64)) << "small images are not enlarged for thumbnails";
    EXPECT_FALSE(fs::exists(folder_ / "out" / (std::string("img0_4_") + name + ".jpg"))) << "not registered";
  }
  const cv::Mat plain = picture(3, "blend");

  // Control points read from a file are drawn on the blend with their errors.
  config_.outputOptions.outputControlPts = 1;
  std::ofstream(folder_ / "images" / "cp_img0_3.txt") << "20 20 21 22\n30 35 31 36\n40 30 41 30\n";
  ::testing::internal::CaptureStdout();
  writeBatchResults(config_, solutions_, camera_, testCameras_, referenceSets_, testSets_, {},
                    {Verdict::Registered, Verdict::NotRegistered});
  ::testing::internal::GetCapturedStdout();
  cv::Mat difference;
  cv::absdiff(picture(3, "blend"), plain, difference);
  // reshape(1) makes the comparison per channel value. More than 20 values changing by over 40
  // show the control points drawn on the blend.
  EXPECT_GT(cv::countNonZero(difference.reshape(1) > 40), 20);
}

TEST(ExecutionTimeFile, IsReplacedOnEveryRun) {
  const fs::path folder = fs::temp_directory_path() / "veldor_execution_time";
  fs::remove_all(folder);
  fs::create_directory(folder);
  RunConfig config;
  config.outputFolder = folder.string();
  // The second write replaces the first, so only 12005's text remains.
  EXPECT_TRUE(writeExecutionTime(config, 99999));
  EXPECT_TRUE(writeExecutionTime(config, 12005));
  EXPECT_EQ(readAll(folder / "execution_time.txt"), "12.005\n");
  config.outputFolder = (folder / "missing").string();
  ::testing::internal::CaptureStdout();
  // A file that cannot be opened prints two lines and returns false rather than throwing.
  EXPECT_FALSE(writeExecutionTime(config, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "File Not Opened\n --(!) Error writing " + (folder / "missing" / "execution_time.txt").string() + "\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace veldor
