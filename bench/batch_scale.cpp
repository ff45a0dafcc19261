// veldor-batch on a data set of 10 000 pairs: planning (reading and checking the manifest, grouping,
// writing the task folders with their configurations) and reporting (gathering the pairs' rows with
// the verdicts behind them, the class curves, report.html). Both must stay well under 10 s. The manifest is generated:
// 1250 references with 8 follow-up images each, in three classes, every image a link to one small
// picture.

#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/batch_report.h"
#include "tools/veldor-batch/pair_row.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace veldor::batch;

constexpr int kPairs = 10000;
constexpr int kTestsPerReference = 8;

const std::string& dataFolder() {
  static const std::string folder = [] {
    const fs::path root = fs::temp_directory_path() / "veldor_bench_batch_scale";
    fs::remove_all(root);
    fs::create_directories(root / "images");
    cv::imwrite((root / "picture.png").string(), cv::Mat(32, 32, CV_8UC1, cv::Scalar(90)));
    std::ofstream((root / "cp.txt").string()) << "1 2 3 4\n5 6 7 8\n";
    std::ofstream manifest((root / "pairs.csv").string());
    manifest << "pair_id,reference_image,test_image,control_points,class\n";
    for (int k = 0; k < kPairs; ++k) {
      const int reference = k / kTestsPerReference;
      const std::string referenceName = "images/r" + std::to_string(reference) + ".png";
      const std::string testName = "images/t" + std::to_string(k) + ".png";
      if (k % kTestsPerReference == 0) fs::create_symlink(root / "picture.png", root / referenceName);
      fs::create_symlink(root / "picture.png", root / testName);
      manifest << "P" << k << "," << referenceName << "," << testName << ",cp.txt," << "ABC"[reference % 3] << "\n";
    }
    std::ofstream((root / "template.cfg").string()) << 
        "imageFolder: x imageBodyName: img imageExtension: png initialTestImage: 1 finalTestImage: 1 "
        "simultaneousTestImages: 1 referenceImage: 0 externalMasks: 0 mask: m externalFeaturesMasks: 0 "
        "featuresMask: f externalRegistrPts: 0 registrationPts: p outputFolder: o camera1FOV: 45 camera2FOV: 45 "
        "initialEyeRadii: 12 12 12 lensToCorneaDistRefImg: 10 angleStep: 1 swarms: 1 ransacInitialization: 1 "
        "psoStages: 1 psoGenerations1: 10 psoParticles1: 10 searchSpaceRange1: 1 1 1 1 1 1 1 1 1 1 1 1 "
        "objFuncPercentage: 0.9 outputProjectedImage: 1 outputSphereFloatPts: 0 outputImageFloatPts: 0 "
        "outputIntermStuff: 0 outputControlPts: 1 controlPts: control_points genericFolderName: 0\n";
    return root.string();
  }();
  return folder;
}

void BM_Plan10000Pairs(benchmark::State& state) {
  const std::string root = dataFolder();
  int run = 0;
  for (auto _ : state) {
    const std::string plan = root + "/plan" + std::to_string(run++);
    const std::vector<PairEntry> pairs = readManifest(root + "/pairs.csv");
    const BatchTemplate batchTemplate = readTemplate(root + "/template.cfg", false);
    writePlan(plan, groupPairs(pairs, state.range(0) == 1, kTestsPerReference), batchTemplate);
    state.PauseTiming();
    fs::remove_all(plan);
    state.ResumeTiming();
  }
  state.counters["pairs"] = kPairs;
}

void BM_Report10000Pairs(benchmark::State& state) {
  const std::string root = dataFolder();
  const std::string plan = root + "/reported";
  if (!fs::exists(plan + "/plan.csv")) {
    writePlan(plan, groupPairs(readManifest(root + "/pairs.csv"), true, kTestsPerReference),
              readTemplate(root + "/template.cfg", false));
    // Every row's verdict is read from its run folder: one folder with the verdicts of eight test images.
    fs::create_directories(plan + "/tasks/x/attempt-1/out/run");
    std::ofstream verdicts(plan + "/tasks/x/attempt-1/out/run/img0_verdict.txt");
    for (int test = 1; test <= kTestsPerReference; ++test) verdicts << test << " registered 300 250 1.1 1 -\n";
    verdicts.close();
    for (const PlannedPair& pair : readPlan(plan).pairs) {
      PairRow row;
      row.id = pair.entry.id;
      row.className = pair.entry.className;
      row.status = pair.task % 50 == 0 ? "failed" : "ok";
      row.verdict = row.status == "ok" ? "registered" : "";
      row.hasTruth = true;
      row.hasCheckerboard = true;
      row.errors.points = 2;
      row.errors.mean = (pair.task % 30) * 0.9;
      row.errors.median = row.errors.max = row.errors.mean;
      row.errors.found = row.status == "ok";
      row.runFolder = "tasks/x/attempt-1/out/run";
      row.runIndex = pair.testIndex;
      row.log = "tasks/x/attempt-1.log";
      writePairRow(plan, row);
    }
  }
  for (auto _ : state) {
    writeReport(plan, gatherReport(plan));
  }
  state.counters["pairs"] = kPairs;
}

}  // namespace

// Argument 1: pairs that share a reference share a task (1250 tasks); 0: one task per pair.
BENCHMARK(BM_Plan10000Pairs)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Report10000Pairs)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
