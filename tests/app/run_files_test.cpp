// The paths a run reads and writes, named from its settings.
#include "app/run_files.h"

#include "app/run_images.h"
#include "geometry/input_error.h"
#include "io/output_file.h"
#include "synth/fundus_like_image.h"
#include "tests/app/run_inputs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {
namespace {

// The image path joins folder, "/", body name, the number as printed and then "." plus the
// extension, so a negative number keeps its minus sign: "data", "fundus_", 12 and "jpg" give
// data/fundus_12.jpg.
TEST(ImageFileNames, FollowTheFolderBodyNumberAndMaskRules) {
  RunConfig config;
  config.imageFolder = "data";
  config.imageBodyName = "fundus_";
  config.imageExtension = "jpg";
  EXPECT_EQ(imagePath(config, 12), "data/fundus_12.jpg");
  EXPECT_EQ(imagePath(config, -3), "data/fundus_-3.jpg");

  struct Case {
    std::string value;
    int number;
    std::string path;
  };
  // These cases pin the rule: the value names one file for every image only when it has at least
  // four characters and its fourth-last is '.'. Otherwise the path is value + number + ".png", so
  // "a.b" gets 4.png appended and an empty value leaves only "9.png".
  const Case cases[] = {
      {"mask_", 3, "data/mask_3.png"},  // no extension: value + N + ".png"
      {"m", 12, "data/m12.png"},        // shorter than four characters
      {".pn", 1, "data/.pn1.png"},      // three characters never count as an extension
      {"fov.tif", 7, "data/fov.tif"},   // fourth-last is '.': the same file for every image
      {"eyes.png", 2, "data/eyes.png"},
      {"a.b", 4, "data/a.b4.png"},
      {"mask.tiff", 5, "data/mask.tiff5.png"},  // fourth-last is 't'
      {"", 9, "data/9.png"},
  };
  // Streaming c.value into the failure message names the case that failed, since every case shares
  // this one expectation.
  for (const Case& c : cases) EXPECT_EQ(externalMaskPath("data", c.value, c.number), c.path) << c.value;
}

// With body "im" and referenceImage 1, the pair of test image 2 is tagged "im1_2". Point files are
// read from the image folder as <setting>_<tag>.txt, and outputs go to the output folder.
TEST(RunFiles, PointFilesAndOutputsFollowTheReferenceTag) {
  RunConfig config;
  config.imageFolder = "in";
  config.outputFolder = "out";
  config.imageBodyName = "im";
  config.referenceImage = 1;
  config.registrationPts = "pts";
  config.controlPts = "ctrl";
  EXPECT_EQ(externalCorrespondencePath(config, 2), "in/pts_im1_2.txt");
  EXPECT_EQ(externalControlPointsPath(config, 2), "in/ctrl_im1_2.txt");
  EXPECT_EQ(keypointOutputStem(config, 2), "out/keypoints_im1_2");
  // The result file name given here is prefixed with the body name and reference number, not with
  // the pair tag.
  EXPECT_EQ(resultFilePath("results.txt", config), "out/im1_results.txt");
  EXPECT_EQ(distortionFilePath(config), "out/im1_distortion.txt");
  // The configuration copy and the execution time file carry no tag at all.
  EXPECT_EQ(configurationCopyPath(config), "out/config_parameters.cfg");
  EXPECT_EQ(executionTimePath(config), "out/execution_time.txt");
  EXPECT_EQ(raytracingPath(config, "im1_2"), "out/Raytracing_im1_2.txt");
  EXPECT_EQ(projectedPath(config, "im1_2", ".png"), "out/Projected_im1_2.png");
  EXPECT_EQ(controlPointsOutputStem(config, 2), "out/ctrl_im1_2");
  // Under genericFolderName the correspondence path drops the body and point-file names and
  // ignores the test number passed in: 9 still yields manual_points_1_2.txt.
  config.genericFolderName = true;
  EXPECT_EQ(externalCorrespondencePath(config, 9), "in/manual_points_1_2.txt");
}

TEST(RunFiles, ImageFilesNameTheMasksTheSettingsAskFor) {
  RunConfig config;
  config.imageFolder = "in";
  config.outputFolder = "out";
  config.imageBodyName = "im";
  config.imageExtension = "png";
  ImageFiles files = imageFiles(config, 3);
  EXPECT_EQ(files.image, "in/im3.png");
  // Joining both mask paths and comparing with "" checks in one expectation that both are empty:
  // nothing is read when external masks are off.
  EXPECT_EQ(files.mask + files.featureMask, "");
  EXPECT_EQ(derivedMaskPaths(config, 3).mask + derivedMaskPaths(config, 3).featureMask, "");  // no intermediate output
  config.outputOptions.outputIntermStuff = true;
  // Derived masks are written as mask_N.png and feature_mask_N.png in the output folder only once
  // intermediate output is on.
  EXPECT_EQ(derivedMaskPaths(config, 3).mask, "out/mask_3.png");
  EXPECT_EQ(derivedMaskPaths(config, 3).featureMask, "out/feature_mask_3.png");
  config.externalMasks = true;
  config.mask = "fov_";
  config.externalFeaturesMasks = true;
  config.featuresMask = "feat.png";
  files = imageFiles(config, 3);
  // "fov_" has no extension, so the number and ".png" are appended; "feat.png" passes the
  // fourth-last '.' test and is taken as one file.
  EXPECT_EQ(files.mask, "in/fov_3.png");
  EXPECT_EQ(files.featureMask, "in/feat.png");
  // With both masks read from files nothing is derived, so no derived path is named even though
  // intermediate output is still on.
  EXPECT_EQ(derivedMaskPaths(config, 3).mask + derivedMaskPaths(config, 3).featureMask, "");  // nothing derived
}

// With intermediate output a load writes the masks it derived; a write that fails is reported and the
// load goes on.
TEST(RunImages, ALoadWritesTheMasksItDerivedAndGoesOnWhenItCannot) {
  // The fixed scratch folder is removed first so files from an earlier run cannot satisfy the
  // reads below.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veldor_run_images_masks";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "out");
  RunConfig config;
  config.imageFolder = folder.string();
  config.outputFolder = (folder / "out").string();
  config.imageBodyName = "img";
  config.imageExtension = "png";
  config.externalRegistrPts = true;  // no vessels needed
  config.outputOptions.outputIntermStuff = true;
  ASSERT_TRUE(cv::imwrite((folder / "img3.png").string(), veldor::testing::fundusLikeImage(200, 3)));
  ImageSet set;
  std::ostringstream out;
  // The load fills set with image 3 and, with intermediate output on, writes the masks it derived
  // into the output folder.
  loadImageSet(set, 3, config, false, false, out);
  const cv::Mat mask = cv::imread((folder / "out" / "mask_3.png").string(), cv::IMREAD_UNCHANGED);
  const cv::Mat feature = cv::imread((folder / "out" / "feature_mask_3.png").string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(mask.empty());
  ASSERT_FALSE(feature.empty());
  // Every pixel of each written file must equal the mask kept in the set, showing the files hold
  // the masks the load used.
  EXPECT_EQ(cv::countNonZero(mask != set.mask), 0);
  EXPECT_EQ(cv::countNonZero(feature != set.featureMask), 0);

  // This folder is never created, so each mask write of the next load fails.
  config.outputFolder = (folder / "no_such_folder").string();
  ImageSet light;
  std::ostringstream failed;
  loadImageSet(light, 3, config, true, true, failed);
  std::filesystem::remove_all(folder);
  // The expected text comes from writeErrorMessage for the exact path, so the test follows any
  // change in that wording.
  EXPECT_NE(failed.str().find(writeErrorMessage(config.outputFolder + "/mask_3.png")), std::string::npos) << failed.str();
  // The mask is still in memory: the failed write did not stop the load.
  EXPECT_FALSE(light.mask.empty());
}

// Under genericFolderName the run reads the pairs of every test image from one manual points file.
TEST(RunImages, GenericFolderNameReadsTheManualPointsFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veldor_run_files_generic";
  std::filesystem::create_directories(folder);
  // One pair on one line: reference pixel (10, 20), then test pixel (30, 40).
  std::ofstream(folder / "manual_points_1_2.txt") << "10 20 30 40\n";
  RunConfig config;
  config.imageFolder = folder.string();
  config.externalRegistrPts = true;
  config.genericFolderName = true;
  config.initialEyeRadii = testing::vector3(12, 12, 12);
  ImageSet reference, test;
  reference.image = testing::fundusImage(0);
  reference.imageNumber = 1;
  test.image = reference.image;
  // Test number 7 still reads manual_points_1_2.txt, as the generic name ignores the test number.
  test.imageNumber = 7;
  const Correspondences pairs = findCorrespondences(reference, test, config);
  std::filesystem::remove_all(folder);
  ASSERT_EQ(pairs.size(), 1);
  // Column 1 of the reference row is 20 and column 0 of the test row is 30: the first two numbers
  // go to the reference, the last two to the test.
  EXPECT_EQ(pairs.referencePixels.at<float>(0, 1), 20.0f);
  EXPECT_EQ(pairs.testPixels.at<float>(0, 0), 30.0f);
}

// A point-pair file that is missing stops the run with its name.
TEST(RunImages, AMissingPointPairFileStopsWithItsName) {
  RunConfig config;
  // This folder is never created, so no point file under it can exist.
  config.imageFolder = (std::filesystem::temp_directory_path() / "veldor_run_images_missing").string();
  config.externalRegistrPts = true;
  config.genericFolderName = true;
  ImageSet reference, test;
  reference.image = testing::fundusImage(0);
  test.image = reference.image;
  test.imageNumber = 7;
  // The path is built the same way the lookup builds it, so the error message below can be
  // compared whole.
  const std::string path = externalCorrespondencePath(config, 7);
  try {
    findCorrespondences(reference, test, config);
    FAIL() << "no error";
  } catch (const InputError& error) {
    // The message is the read error for that path followed by ": the file is missing".
    EXPECT_EQ(std::string(error.what()), readErrorMessage(path) + ": the file is missing");
  }
}

// Under intermediate output the run writes the drawing of each pair's correspondences, and the pairs
// as matched when they were found automatically; a drawing that cannot be written is named.
TEST(RunImages, IntermediateOutputWritesTheDrawingAndTheMatchedPairs) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veldor_run_images_drawings";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "out");
  // Three pairs, one per line: reference x y, then test x y.
  std::ofstream(folder / "pts_im1_2.txt") << "100 120 101 119\n200.5 210 199 211.5\n300 150 302 148\n";
  RunConfig config;
  config.imageFolder = folder.string();
  config.outputFolder = (folder / "out").string();
  config.imageBodyName = "im";
  config.referenceImage = 1;
  config.registrationPts = "pts";
  config.initialEyeRadii = testing::vector3(12, 12, 12);
  config.outputOptions.outputIntermStuff = true;
  ImageSet reference;
  reference.image = veldor::testing::fundusLikeImage(400, 21);
  reference.mask = cv::Mat::zeros(reference.image.size(), CV_8U);
  // The mask is a filled disc of radius 186 around the centre of the 400-pixel image.
  cv::circle(reference.mask, cv::Point(200, 200), 186, cv::Scalar(255), cv::FILLED);
  reference.imageNumber = 1;
  struct Case {
    bool fromFile;
    bool writesPairs;
  };
  // Automatic matching writes both the drawing and the matched pairs; pairs read from a file get
  // only the drawing.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    config.externalRegistrPts = c.fromFile;
    // Fresh copies are taken each time so one case cannot leave state in the sets the next case
    // uses.
    ImageSet referenceSet = reference, test = reference;
    test.imageNumber = 2;
    findCorrespondences(referenceSet, test, config);
    EXPECT_TRUE(std::filesystem::exists(folder / "out" / "keypoints_im1_2.png")) << c.fromFile;
    EXPECT_EQ(std::filesystem::exists(folder / "out" / "keypoints_im1_2.txt"), c.writesPairs) << c.fromFile;
    // Emptying the output folder lets the next case's checks see only its own files.
    std::filesystem::remove_all(folder / "out");
    std::filesystem::create_directories(folder / "out");
  }
  // A missing output folder makes the drawing write fail. The failure is printed to standard
  // output rather than thrown, so the call still returns.
  config.outputFolder = (folder / "missing").string();
  ImageSet referenceSet = reference, test = reference;
  test.imageNumber = 2;
  ::testing::internal::CaptureStdout();
  findCorrespondences(referenceSet, test, config);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  std::filesystem::remove_all(folder);
  // The printed text must hold the write error for the drawing's full path.
  EXPECT_NE(printed.find(writeErrorMessage(config.outputFolder + "/keypoints_im1_2.png")), std::string::npos) << printed;
}

}  // namespace
}  // namespace veldor
