// veldor-eval: control-point errors, success rates and AUC, finding a run's folder, and the curve;
// scored on a run folder made the way veldor writes it, from a synthetic pair.

#include "app/result_writers.h"
#include "eval/eval_plots.h"
#include "eval/run_evaluation.h"
#include "synth/data_set_files.h"
#include "tools/veldor-eval/eval_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace veldor::tools {
namespace {

// Checks how veldor-eval scores a run: per-pair control-point errors, success rates over 1 to 25
// px and their mean, the text and CSV reports, reading point files, finding the run folder,
// evaluating a run folder written the way veldor writes one, the curve plot and argument parsing.
// Inputs are either hand-made PairErrors or files in scratch folders under the system temp
// directory. Each scratch folder is wiped and recreated first, so files left by an earlier run
// cannot change a result.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Removes the folder before creating it, so each test starts from an empty folder of its own name.
std::string scratchFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("veldor_eval_test_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Creates the parent folders first, so nested run-folder paths can be written in one call.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// Only `found` and `mean` are set; `found` is false exactly when the mean is infinite, which is
// how these tests model a failed registration.
PairErrors pairWithMean(int test, double mean) {
  PairErrors pair;
  pair.test = test;
  pair.found = !std::isinf(mean);
  pair.mean = mean;
  return pair;
}

TEST(PairErrorsTest, MeanMedianAndMaximumInReferencePixels) {
  const std::vector<cv::Point2d> truth{{10, 10}, {20, 20}, {30, 30}, {40, 40}};
  // Distances are (3,4)→5, (0,1)→1, 0 and (0,2)→2, so the mean is 8/4 = 2 and the median of 0, 1,
  // 2, 5 is (1+2)/2 = 1.5.
  const PairErrors errors = pairErrors(3, truth, {{13, 14}, {20, 21}, {30, 30}, {40, 42}});  // 5, 1, 0, 2
  EXPECT_TRUE(errors.found);
  EXPECT_EQ(errors.points, 4);
  EXPECT_EQ(errors.missing, 0);
  EXPECT_DOUBLE_EQ(errors.mean, 2.0);
  EXPECT_DOUBLE_EQ(errors.median, 1.5);
  EXPECT_DOUBLE_EQ(errors.max, 5.0);
}

TEST(PairErrorsTest, AMissingRegisteredPointIsAnInfiniteError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN point counts as missing with an infinite distance, so the sorted distances are 0, 1,
  // inf: the median stays 1 while the mean and max become infinite.
  const PairErrors errors = pairErrors(1, {{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {nan, nan}, {3, 4}});
  EXPECT_EQ(errors.missing, 1);
  EXPECT_DOUBLE_EQ(errors.median, 1.0);
  EXPECT_EQ(errors.mean, kInf);
  EXPECT_EQ(errors.max, kInf);
  // Truth and registered lists of different lengths are an input error.
  EXPECT_THROW(pairErrors(1, {{1, 1}}, {{1, 1}, {2, 2}}), InputError);
}

TEST(SuccessCurveTest, RatesAtThresholdsAndTheirMean) {
  // Means of 0.5, 3, 30 and infinity, so one, two, two and two pairs fall within 1, 3, 25 and 25
  // px.
  const std::vector<PairErrors> pairs{pairWithMean(1, 0.5), pairWithMean(2, 3.0), pairWithMean(3, 30.0),
                                      pairWithMean(4, kInf)};
  const std::vector<double> curve = successCurve(pairs);
  // One rate per whole-pixel threshold from 1 to 25.
  ASSERT_EQ(curve.size(), 25u);
  EXPECT_DOUBLE_EQ(curve[0], 0.25);   // 1 px
  EXPECT_DOUBLE_EQ(curve[1], 0.25);   // 2 px
  EXPECT_DOUBLE_EQ(curve[2], 0.5);    // 3 px: a mean of exactly 3 is within 3 px
  EXPECT_DOUBLE_EQ(curve[24], 0.5);   // 25 px
  // The AUC is the plain mean of the 25 rates: two at 0.25 and twenty-three at 0.5.
  EXPECT_DOUBLE_EQ(areaUnderCurve(curve), (0.25 * 2 + 0.5 * 23) / 25.0);
  EXPECT_DOUBLE_EQ(areaUnderCurve(successCurve({})), 0.0);
}

TEST(ReportTest, TextAndCsvCarryEveryPair) {
  // The failed pair is given 10 points so the CSV shows its count alongside the inf errors.
  std::vector<PairErrors> pairs{pairErrors(1, {{0, 0}}, {{0, 0.5}}), pairWithMean(2, kInf)};
  pairs[1].points = 10;
  const std::string text = textReport(pairs, "run");
  EXPECT_NE(text.find("0.500"), std::string::npos) << text;
  EXPECT_NE(text.find("failed"), std::string::npos) << text;
  // One pair out of two lies within 0.5 px, so every rate and the AUC are 0.5.
  EXPECT_NE(text.find("AUC (mean success rate over 1..25 px): 0.5000"), std::string::npos) << text;
  EXPECT_EQ(pairsCsv(pairs),
            "test,found,points,missing,mean_px,median_px,max_px\n1,1,1,0,0.5000,0.5000,0.5000\n2,0,10,0,inf,inf,inf\n");
  const std::string curve = successCsv(pairs);
  // The first 44 characters hold the header and the rows for 1 and 2 px.
  EXPECT_EQ(curve.substr(0, 44), "threshold_px,success_rate\n1,0.5000\n2,0.5000\n");
  EXPECT_NE(curve.find("\nauc,0.5000\n"), std::string::npos);
  // The stem gets `_success.csv`; a dot in a folder name, as in `out.d`, is not taken for an
  // extension.
  EXPECT_EQ(successCsvPath("out/errors.csv"), "out/errors_success.csv");
  EXPECT_EQ(successCsvPath("out.d/errors"), "out.d/errors_success.csv");
}

TEST(PointRowsTest, ReadsNanAndRejectsMalformedFiles) {
  const std::string folder = scratchFolder("rows");
  // A trailing blank line is skipped, and both `nan` and `-nan` read as NaN.
  writeFile(folder + "/points.txt", "1 2\nnan -nan\n3.5 4\n\n");
  const std::vector<cv::Point2d> points = readPointRows(folder + "/points.txt", 2);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_TRUE(std::isnan(points[1].x));
  EXPECT_EQ(points[2], cv::Point2d(3.5, 4));
  // A value count that is not a multiple of the row width, a word, and an absent file must each
  // throw, with the file name in the message.
  writeFile(folder + "/odd.txt", "1 2 3\n");
  writeFile(folder + "/word.txt", "1 2 x 4\n");
  for (const std::string name : {"odd.txt", "word.txt", "absent.txt"}) {
    try {
      readPointRows(folder + "/" + name, 2);
      ADD_FAILURE() << name;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

TEST(RunFolderTest, FindsTheNewestRunBelowTheGivenFolder) {
  const std::string folder = scratchFolder("runs");
  EvalOptions options;
  options.runFolder = folder;
  options.tests = {1};
  // A folder holding no run files is an input error.
  EXPECT_THROW(resolveRunFolder(options), InputError);
  writeFile(registeredControlPath(options, folder + "/runs/2024-01-01 10.00.00 150 200", 1), "1 2\n");
  // The pause gives the two files distinct times; the 09.00 run is written later and is chosen, so
  // the newest is judged by file time, not by name.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeFile(registeredControlPath(options, folder + "/runs/2024-01-01 09.00.00 150 200", 1), "1 2\n");
  EXPECT_EQ(resolveRunFolder(options), folder + "/runs/2024-01-01 09.00.00 150 200");
  // A folder that itself holds the run files is returned unchanged.
  options.runFolder = folder + "/runs/2024-01-01 10.00.00 150 200";
  EXPECT_EQ(resolveRunFolder(options), options.runFolder);
}

// A run folder made as veldor's control point step writes it, from a synthetic pair registered at the
// true pose (and at a wrong one): veldor-eval must find errors near 0 (and the wrong pose's error).
TEST(EvaluateRunTest, ScoresARunRegisteredAtTheTruePoseNearZero) {
  SynthOptions synth;
  synth.outputFolder = scratchFolder("truth");
  synth.size = 256;
  synth.tests = {1, 2};
  synth.poses = {defaultPose(0, 1), defaultPose(1, 1)};
  const SyntheticDataSet data = generateDataSet(synth);
  writeDataSet(data, synth);

  EvalOptions options;
  options.truthFolder = synth.outputFolder;
  options.runFolder = scratchFolder("run");
  // Test 3 has truth but no registered output, so it must be scored as a failure.
  options.tests = {1, 2, 3};
  writeFile(truthControlPath(options, 3), "10 10 12 12\n");  // registered output missing: a failure
  for (const SyntheticView& view : data.views) {
    RegistrationCase registrationCase;
    registrationCase.pose = view.pose;
    if (view.index == 2)  // a new matrix: the pose copy shares the truth's vectors
      registrationCase.pose.translation = cv::Mat(view.pose.translation + (cv::Mat_<float>(1, 3) << 0.2f, 0.0f, 0.0f));
    registrationCase.image = view.image;
    registrationCase.camera = data.camera;
    cv::Mat eyePoints;
    // The file stem matches the one evaluateRun looks for in the run folder.
    const std::string base = options.runFolder + "/control_points_img0_" + std::to_string(view.index) + "_test_image";
    writePointsThroughEye(registrationCase, view.control.test, base, true, eyePoints);
  }
  std::ostringstream notes;
  const std::string runFolder = resolveRunFolder(options);
  const std::vector<PairErrors> pairs = evaluateRun(options, runFolder, notes);
  // One entry for each requested test, including the failed one.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_LT(pairs[0].max, 0.01);
  EXPECT_GT(pairs[1].mean, 1.0);
  EXPECT_EQ(pairs[1].points, 10);
  EXPECT_FALSE(pairs[2].found);
  EXPECT_NE(notes.str().find("test image 3 counts as a failed registration"), std::string::npos);
  // Only test 1 lies within 1 px, so the rate is 1/3.
  EXPECT_DOUBLE_EQ(successRate(pairs, 1.0), 1.0 / 3.0);

  // A test without a truth file throws, whereas a missing registered file only counts as a
  // failure.
  options.tests = {4};
  EXPECT_THROW(evaluateRun(options, runFolder, notes), InputError) << "a missing truth file is an input error";
}

TEST(PicturesTest, SuccessCurveIsDrawn) {
  const cv::Mat plot = successCurvePlot(std::vector<double>(25, 0.5));
  EXPECT_EQ(plot.size(), cv::Size(640, 480));
  // The plot is 640 × 480 on white; more than 1000 non-white channel values show that the curve
  // was drawn.
  EXPECT_GT(cv::countNonZero(plot.reshape(1) != 255), 1000);
}

TEST(EvalOptionsTest, ParsesAndRejectsArguments) {
  // `1..3,5` expands to an inclusive range plus a single index.
  const char* argv[] = {"veldor-eval", "--run", "r", "--truth", "t", "--tests", "1..3,5", "--csv", "e.csv"};
  const EvalOptions options = parseEvalOptions(9, argv);
  EXPECT_EQ(options.tests, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(options.controlName, "control_points");
  EXPECT_EQ(options.csvPath, "e.csv");
  const char* noTruth[] = {"veldor-eval", "--run", "r"};
  // `--truth` is required, and a range with a non-number end is rejected.
  EXPECT_THROW(parseEvalOptions(3, noTruth), InputError);
  const char* badTests[] = {"veldor-eval", "--run", "r", "--truth", "t", "--tests", "1..x"};
  EXPECT_THROW(parseEvalOptions(7, badTests), InputError);
}

}  // namespace
}  // namespace veldor::tools
