// The cost of registering one generated fundus pair, step by step, as Google Benchmark cases: wall
// time, processor time and peak resident memory of loading, vessel maps, bifurcations, sharpening,
// SIFT detection and description, matching, RANSAC, the swarm and the outputs, with the library's SIFT
// and with veldor's own side by side, and the whole registration as users run it. After the cases the
// steps are printed once more as one table, with the matching step's totals.
//
//   bench_pipeline [--size 2912] [--sift both|own|library] [--folder DIR] [--generations 150]
//                  [--grain 0] [--realistic S|P|A] [Google Benchmark's --benchmark_... flags]
//
// The cases, in the order they run (S is library or own, as --sift chooses):
//   LoadingAndMasks, VesselMaps, Bifurcations,
//   Sharpening/S, SiftDetection/S *, SiftDetectionAndDescription/S, BifurcationDescription/S,
//   MatchingDescriptors/S, MatchingStepKeptReferenceFeatures/own, Ransac, Swarm, Outputs,
//   LibrarySiftOneImage *, WholeRun.
// Each case runs its step once (--benchmark_repetitions N runs it N times and the table shows the
// medians). The steps build on each other: a case whose earlier steps were left out by
// --benchmark_filter computes their results first, unmeasured. Besides its time, each case reports
// cpu_s (processor time of all threads, the honest measure on a shared machine), peak_MB and
// before_MB.
//
// The pair is generated once into DIR (default /tmp/veldor_pipeline_<size>, with --realistic
// /tmp/veldor_pipeline_<size>_<class>) by the synthetic pair library and reused. --realistic renders it
// as veldor-synth --realistic --class does (lens distortion, other visit's illumination, lesions,
// noise, JPEG images; seed 1), as photographs look. --grain A adds fine-grained texture to both images
// after loading (noise of A grey levels blurred by 1.2 pixels): the generated retina is smooth,
// photographs are not, and their many keypoints are what SIFT and matching cost (A = 14 gives about
// 28 000 keypoints per 2912² image). Run --sift library and --sift own in separate processes to
// compare peak memory. Peak memory: before each step the kernel's high-water mark of this process is
// reset (writing "5" to /proc/self/clear_refs) and VmHWM is read after it, so a step's peak is the
// largest resident size the process reached during that step, including what earlier steps left
// resident. Steps marked * are measured for the breakdown only and are not part of the run.
//
// The last case is the whole registration of the same pair as users run it: the veldor program in a
// process of its own with examples/real-45deg.cfg (its image folder, body, extension, images and
// output folder put in), wall time, processor time and the process's peak resident memory; the table
// adds that wall time over the time the library's SIFT takes for one of the images (its detection and
// description, measured in the same run unless --sift own).

#include "io/config_reader.h"
#include "app/result_writers.h"
#include "app/run_files.h"
#include "app/run_images.h"
#include "app/run_options.h"
#include "geometry/camera_model.h"
#include "io/point_files.h"
#include "imaging/bifurcations.h"
#include "imaging/correspondences.h"
#include "imaging/descriptor_matcher.h"
#include "imaging/image_loading.h"
#include "imaging/keypoints.h"
#include "imaging/sift.h"
#include "imaging/vessel_segmentation.h"
#include "pose/particle_swarm.h"
#include "pose/stage_ranges.h"
#include "registration/ransac_start.h"
#include "registration/run_seeds.h"
#include "synth/data_set_files.h"
#include "synth/synthetic_data_set.h"

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace veldor;
namespace fs = std::filesystem;

// The bench's own command line; Google Benchmark's flags are left to it.
struct PipelineOptions {
  int size = 2912;
  std::string sift = "both";  // both, own or library
  std::string folder;         // where the pair is generated and the runs write
  int generations = 150;      // per swarm stage
  double grain = 0.0;         // grey levels of added texture; 0: none
  std::string realistic;      // pair class S, P or A of a realistic pair; empty: a plain generated pair

  // Returns whether the matching steps run with veldor's SIFT (`own`) or with the library's.
  bool runs(bool own) const { return own ? sift != "library" : sift != "own"; }
};

std::string usage() {
  return "usage: bench_pipeline [--size 2912] [--sift both|own|library] [--folder DIR] [--generations 150]\n"
         "                      [--grain 0] [--realistic S|P|A] [--benchmark_filter REGEX]\n"
         "                      [--benchmark_repetitions N] [other --benchmark_... flags]\n";
}

// Returns the whole of `text` as a number of `name`; throws std::invalid_argument naming the option.
template <typename Number>
Number numberOption(const std::string& name, const std::string& text) {
  std::istringstream in(text);
  Number value{};
  if (!(in >> value) || !in.eof()) throw std::invalid_argument("--" + name + " takes a number, not '" + text + "'");
  return value;
}

// Returns the bench's options and removes them from argv (argc shrinks), leaving Google Benchmark's.
// Throws std::invalid_argument naming the option for a bad or missing value.
PipelineOptions takeOptions(int& argc, char** argv) {
  PipelineOptions options;
  std::map<std::string, std::string> given;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool ours = word == "--size" || word == "--sift" || word == "--folder" || word == "--generations" ||
                      word == "--grain" || word == "--realistic";
    if (!ours) {
      argv[kept++] = argv[i];
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
    given[word.substr(2)] = argv[++i];
  }
  argc = kept;
  argv[argc] = nullptr;
  if (given.count("size")) options.size = numberOption<int>("size", given["size"]);
  if (options.size < 64) throw std::invalid_argument("--size: " + given["size"] + " is below 64 pixels");
  if (given.count("sift")) options.sift = given["sift"];
  if (options.sift != "both" && options.sift != "own" && options.sift != "library")
    throw std::invalid_argument("--sift takes both, own or library, not '" + options.sift + "'");
  if (given.count("generations")) options.generations = numberOption<int>("generations", given["generations"]);
  if (options.generations < 1) throw std::invalid_argument("--generations must be at least 1");
  if (given.count("grain")) options.grain = numberOption<double>("grain", given["grain"]);
  if (options.grain < 0) throw std::invalid_argument("--grain must not be negative");
  options.realistic = given.count("realistic") ? given["realistic"] : "";
  if (given.count("realistic") && options.realistic != "S" && options.realistic != "P" && options.realistic != "A")
    throw std::invalid_argument("--realistic takes S, P or A, not '" + options.realistic + "'");
  options.folder = given.count("folder") ? given["folder"]
                                         : "/tmp/veldor_pipeline_" + std::to_string(options.size) +
                                               (options.realistic.empty() ? "" : "_" + options.realistic);
  return options;
}

// ---------------------------------------------------------------------------------------------------
// Measuring a step.

// What one run of a step cost: wall and processor time (seconds; processor time of all threads), the
// peak resident memory during it and the resident memory before it (MB; negative: not known).
struct StepFigures {
  double wall = 0.0;
  double processor = 0.0;
  double peak = 0.0;
  double before = -1.0;
};

// Resident memory figures of this process, in MB.
double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024.0;
  }
  return -1.0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Processor time of all threads of this process so far, in seconds.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Returns the cost of running `step` once: its wall time, its processor time and the peak resident
// memory reached during it.
StepFigures measureStep(const std::function<void()>& step) {
  resetPeak();
  StepFigures figures;
  figures.before = statusMegabytes("VmRSS:");
  const double processorStart = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  step();
  figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.processor = processorSeconds() - processorStart;
  figures.peak = statusMegabytes("VmHWM:");
  return figures;
}

// ---------------------------------------------------------------------------------------------------
// The table of the steps.

// One step's line of the table: its label, the SIFT whose matching step it belongs to ("library",
// "own", or "" for none), and what its runs cost.
struct StepRow {
  std::string label;
  std::string sift;
  bool breakdown = false;   // measured for the breakdown only, not part of the run (marked *)
  bool comparison = false;  // outside the steps of the run: the library's SIFT alone, the whole run
  std::vector<StepFigures> runs;
  std::string note;     // printed under the line (keypoints, correspondences)
  std::string failure;  // why the step failed; empty when it did not
};

// Returns the median of `value` over the runs (the upper one of an even count).
double median(const std::vector<StepFigures>& runs, double StepFigures::*value) {
  std::vector<double> values;
  for (const StepFigures& run : runs) values.push_back(run.*value);
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

StepFigures medianFigures(const std::vector<StepFigures>& runs) {
  return {median(runs, &StepFigures::wall), median(runs, &StepFigures::processor), median(runs, &StepFigures::peak),
          median(runs, &StepFigures::before)};
}

void printStepLine(std::ostream& out, const std::string& label, const StepFigures& figures) {
  out << "  " << std::left << std::setw(44) << label << std::right << std::fixed << std::setprecision(2)
      << std::setw(8) << figures.wall << " s" << std::setw(8) << figures.processor << " s cpu" << std::setw(9)
      << std::setprecision(0) << figures.peak << " MB peak";
  if (figures.before >= 0) out << std::setw(8) << figures.before << " MB before";
}

// Prints `heading` (with the number of runs when a step ran more than once), then every row that ran,
// in order: each SIFT's rows under a line naming it and
// followed by its matching step's total (its rows not marked *) and peak; the peak of all steps of
// the run before the comparisons; and, when both ran, the whole run over the library's SIFT of one
// image. Figures are the medians over each row's runs.
void printTable(std::ostream& out, const std::string& heading, const std::vector<StepRow>& rows) {
  std::size_t repetitions = 1;
  for (const StepRow& row : rows) repetitions = std::max(repetitions, row.runs.size());
  out << "\n" << heading << (repetitions > 1 ? "; medians of " + std::to_string(repetitions) + " runs" : "") << "\n";
  std::string block;
  double blockTotal = 0.0, blockPeak = 0.0, runPeak = 0.0;
  bool comparisons = false;
  std::optional<double> wholeRun, librarySift;
  const auto closeBlock = [&] {
    if (!block.empty())
      out << "    matching step (sharpening, SIFT, matching): " << std::fixed << std::setprecision(2) << blockTotal
          << " s, peak " << std::setprecision(0) << blockPeak << " MB\n";
    block.clear();
  };
  for (const StepRow& row : rows) {
    if (row.runs.empty()) continue;
    const StepFigures figures = medianFigures(row.runs);
    if (row.sift != block) {
      closeBlock();
      if (!row.sift.empty()) {
        block = row.sift;
        blockTotal = blockPeak = 0.0;
        out << (block == "own" ? "veldor's SIFT, one image after the other:" : "The library's SIFT, both images side by side:")
            << "\n";
      }
    }
    if (row.comparison && !comparisons) {
      closeBlock();
      out << "Peak resident memory of the steps above: " << std::fixed << std::setprecision(0) << runPeak << " MB\n";
      comparisons = true;
    }
    printStepLine(out, row.label, figures);
    out << (row.failure.empty() ? "" : "  (" + row.failure + ")") << "\n";
    if (!row.note.empty()) out << "    " << row.note << "\n";
    if (!block.empty()) {
      if (!row.breakdown) blockTotal += figures.wall;
      blockPeak = std::max(blockPeak, figures.peak);
    }
    if (!row.comparison) runPeak = std::max(runPeak, figures.peak);
    if (row.label == "library SIFT of one image *") librarySift = figures.wall;
    if (row.label == "whole run, real-photograph configuration" && row.failure.empty()) wholeRun = figures.wall;
  }
  closeBlock();
  if (!comparisons)
    out << "Peak resident memory of the steps above: " << std::fixed << std::setprecision(0) << runPeak << " MB\n";
  if (wholeRun && librarySift && *librarySift > 0)
    out << "    whole run / library SIFT of one image: " << std::fixed << std::setprecision(2) << *wholeRun / *librarySift
        << "\n";
}

// ---------------------------------------------------------------------------------------------------
// The pair and its steps.

// Adds noise of `amplitude` grey levels, blurred by 1.2 pixels, to an 8-bit colour image.
void addGrain(cv::Mat& image, double amplitude, unsigned seed) {
  cv::Mat noise(image.size(), CV_32FC3);
  cv::RNG rng(seed + 1);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, amplitude);
  cv::GaussianBlur(noise, noise, cv::Size(), 1.2);
  cv::Mat grained;
  image.convertTo(grained, CV_32FC3);
  grained += noise;
  grained.convertTo(image, CV_8UC3);
}

// Returns the path of the configuration for automatic correspondences of the generated pair (realistic
// of class options.realistic unless it is empty), which is generated into options.folder unless it is
// there already.
std::string preparePair(const PipelineOptions& options) {
  const std::string config = options.folder + "/veldor_automatic.cfg";
  if (fs::exists(config)) return config;
  tools::SynthOptions synth;
  if (options.realistic.empty()) {
    synth.outputFolder = options.folder;
    synth.configImageFolder = options.folder;
    synth.size = options.size;
    synth.tests = {1};
    synth.poses = {{0.3, -0.2, 0.1, 2.0, -3.0, 1.0}};
  } else {
    synth = tools::realisticPairOptions(options.folder, options.size, options.realistic[0], 1);
  }
  std::cout << "Generating a " << options.size << " x " << options.size << " pair in " << options.folder << std::endl;
  tools::writeDataSet(tools::generateDataSet(synth), synth);
  return config;
}

// Runs the reference image's work and the test image's side by side, as the library-based matching
// did, or one after the other.
void sideBySide(bool parallel, const std::function<void()>& referenceWork, const std::function<void()>& testWork) {
  if (!parallel) {
    referenceWork();
    testWork();
    return;
  }
  auto test = std::async(std::launch::async, testWork);
  referenceWork();
  test.get();
}

// Returns the keypoints and descriptors of `image` within `mask` by veldor's SIFT (`own`) or the
// library's, with the run's parameters.
Keypoints extractFeatures(const cv::Mat& image, const cv::Mat& mask, bool own) {
  if (own) return obtainKeypoints(image, mask, false);
  Keypoints features;
  cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detectAndCompute(image, mask, features.keypoints, features.descriptors);
  return features;
}

// Returns the keypoints of `image` within `mask`, detected alone by veldor's SIFT (`own`) or the
// library's, with the run's parameters.
std::vector<cv::KeyPoint> detectFeatures(const cv::Mat& image, const cv::Mat& mask, bool own) {
  if (own) return detectSift(image, mask, SiftSettings{}, false).keypoints;
  std::vector<cv::KeyPoint> keypoints;
  cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detect(image, keypoints, mask);
  return keypoints;
}

// Returns the descriptors of `keypoints` in `image` by veldor's SIFT (`own`) or the library's, with the
// run's parameters for bifurcations; keypoints the describer drops are removed.
cv::Mat describeFeatures(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, bool own) {
  if (own) return describeWithSift(image, keypoints);
  cv::Mat descriptors;
  cv::SIFT::create(0, 3, 0.04, 10, 1.6)->compute(image, keypoints, descriptors);
  return descriptors;
}

// One SIFT's matching step: the sharpened images, their keypoints and descriptors, the bifurcations'
// descriptors and the matched pixel pairs.
struct MatchingStep {
  cv::Mat sharpenedReference, sharpenedTest;
  Keypoints reference, test;
  std::vector<cv::KeyPoint> referenceBifurcations, testBifurcations;
  cv::Mat referenceBifurcationDescriptors, testBifurcationDescriptors;
  std::pair<cv::Mat, cv::Mat> pairs;  // N x 2 CV_32F reference and test pixels
  bool sharpened = false, described = false, bifurcationsDescribed = false, matched = false;

  // Lets go of everything but the matched pairs, as the matching step does when it ends.
  void release() {
    const std::pair<cv::Mat, cv::Mat> kept = pairs;
    const bool wasMatched = matched;
    *this = MatchingStep();
    pairs = kept;
    matched = wasMatched;
  }
};

// The generated pair and what its steps computed so far. Each step's work computes its results from
// those of the steps before it; need... computes a step's results, unmeasured, when its own case has
// not run (left out by the filter).
class PipelineRun {
 public:
  explicit PipelineRun(const PipelineOptions& options) : options_(options) {}

  // Generates the pair unless it is there and reads its configuration, set for the bench: one swarm of
  // the chosen generations, no registered image, output into the pair's folder.
  void prepare() {
    std::ostringstream quiet;
    readConfiguration(preparePair(options_), config, quiet);
    config.outputFolder = options_.folder + "/bench_run";
    fs::create_directories(config.outputFolder);
    config.outputOptions.outputProjectedImage = false;
    config.swarms = 1;
    for (int s = 0; s < config.psoStages; ++s) config.psoGenerations[s] = options_.generations;
  }

  // Returns the table's heading: the pair, the threads and the swarm.
  std::string heading() const {
    std::ostringstream text;
    text << "Registration of one generated "
         << (options_.realistic.empty() ? "" : "realistic (" + options_.realistic + ") ") << options_.size << " x "
         << options_.size << " pair"
         << (options_.grain > 0 ? " with grain " + std::to_string(options_.grain) : std::string()) << ", "
         << cv::getNumThreads() << " library threads; one swarm run of " << config.psoStages << " stages x "
         << options_.generations << " generations";
    return text.str();
  }

  // The loading and masks step: both images and their field-of-view and feature masks.
  void clearImages() {
    reference = ImageSet();
    test = ImageSet();
    vesselMaps_ = bifurcations_ = false;
  }
  void load() {
    loadImageSet(reference, config.referenceImage, config, true, true, quiet_);
    loadImageSet(test, config.initialTestImage, config, false, true, quiet_);
    reference.featureMask = buildDefaultFeatureMask(reference.mask);
    test.featureMask = buildDefaultFeatureMask(test.mask);
  }
  void addGrainToImages() {
    if (options_.grain > 0)
      for (ImageSet* set : {&reference, &test}) addGrain(set->image, options_.grain, static_cast<unsigned>(set->imageNumber));
    loaded_ = true;
  }
  void needLoaded() {
    if (loaded_) return;
    clearImages();
    load();
    addGrainToImages();
  }

  void findVesselMaps() {
    reference.vesselMap = segmentVessels(reference.image, reference.mask);
    test.vesselMap = segmentVessels(test.image, test.mask);
    vesselMaps_ = true;
  }
  void needVesselMaps() {
    needLoaded();
    if (!vesselMaps_) findVesselMaps();
  }

  void findBifurcationPoints() {
    reference.bifurcationPoints = findBifurcations(reference.vesselMap);
    test.bifurcationPoints = findBifurcations(test.vesselMap);
    bifurcations_ = true;
  }
  void needBifurcations() {
    needVesselMaps();
    if (!bifurcations_) findBifurcationPoints();
  }

  // The matching step of veldor's SIFT (`own`, one image after the other) or the library's (both
  // images side by side). A step of one SIFT lets go of the other's images and descriptors.
  MatchingStep& matching(bool own) { return own ? own_ : library_; }
  void enterMatching(std::optional<bool> own) {
    if (own != true) own_.release();
    if (own != false) library_.release();
  }

  void sharpen(bool own) {
    MatchingStep& m = matching(own);
    m.sharpenedReference = sharpenImage(reference.image);
    m.sharpenedTest = sharpenImage(test.image);
    m.sharpened = true;
  }
  void needSharpened(bool own) {
    needLoaded();
    if (!matching(own).sharpened) sharpen(own);
  }

  void detectOnly(bool own) {
    const MatchingStep& m = matching(own);
    sideBySide(!own, [&] { detectFeatures(m.sharpenedReference, reference.mask, own); },
               [&] { detectFeatures(m.sharpenedTest, test.mask, own); });
  }

  void detectAndDescribe(bool own) {
    MatchingStep& m = matching(own);
    sideBySide(!own, [&] { m.reference = extractFeatures(m.sharpenedReference, reference.mask, own); },
               [&] { m.test = extractFeatures(m.sharpenedTest, test.mask, own); });
    m.described = true;
  }
  std::string keypointCounts(bool own) {
    return "keypoints: " + std::to_string(matching(own).reference.keypoints.size()) + " reference, " +
           std::to_string(matching(own).test.keypoints.size()) + " test";
  }
  void needDescribed(bool own) {
    needSharpened(own);
    if (!matching(own).described) detectAndDescribe(own);
  }

  // The bifurcations are described in the images as loaded (not sharpened).
  void placeBifurcationKeypoints(bool own) {
    needBifurcations();
    matching(own).referenceBifurcations = keypointsAt(reference.bifurcationPoints, 10.0f);
    matching(own).testBifurcations = keypointsAt(test.bifurcationPoints, 10.0f);
  }
  void describeBifurcations(bool own) {
    MatchingStep& m = matching(own);
    sideBySide(!own,
               [&] { m.referenceBifurcationDescriptors = describeFeatures(reference.image, m.referenceBifurcations, own); },
               [&] { m.testBifurcationDescriptors = describeFeatures(test.image, m.testBifurcations, own); });
    m.bifurcationsDescribed = true;
  }
  void needBifurcationsDescribed(bool own) {
    if (matching(own).bifurcationsDescribed) return;
    placeBifurcationKeypoints(own);
    describeBifurcations(own);
  }

  void matchPair(bool own) {
    MatchingStep& m = matching(own);
    auto [r, t] = pairsFromMatches(
        m.referenceBifurcations, m.testBifurcations,
        matchDescriptors(m.referenceBifurcationDescriptors, m.testBifurcationDescriptors, false, false), 1);
    const auto [rs, ts] = pairsFromMatches(m.reference.keypoints, m.test.keypoints,
                                           matchDescriptors(m.reference.descriptors, m.test.descriptors, false, false), 1);
    r.insert(r.end(), rs.begin(), rs.end());
    t.insert(t.end(), ts.begin(), ts.end());
    m.pairs.first = cv::Mat(static_cast<int>(r.size()), 2, CV_32F, r.data()).clone();
    m.pairs.second = cv::Mat(static_cast<int>(t.size()), 2, CV_32F, t.data()).clone();
    m.matched = true;
  }
  std::string correspondenceCount(bool own) { return "correspondences: " + std::to_string(matching(own).pairs.first.rows); }
  void needMatched(bool own) {
    if (matching(own).matched) return;
    needDescribed(own);
    needBifurcationsDescribed(own);
    matchPair(own);
  }

  // A later test image of the same run: the reference image's features come from the run's cache.
  void keepReferenceFeatures() {
    needBifurcations();
    cache_ = std::make_unique<ReferenceFeatureCache>();
    cache_->featuresOf(reference);
  }
  void matchWithKeptReferenceFeatures() {
    findAutomaticCorrespondences(makeKeypointMatcher(reference, test, &cache_->featuresOf(reference)));
  }
  void dropReferenceFeatures() { cache_.reset(); }

  // The rest of the run starts from the pixel pairs of the last SIFT matched (veldor's unless only the
  // library's ran), through a point-pair file as the run reads them, from the zero pose.
  void prepareRansac() {
    needLoaded();
    const bool own = options_.runs(true);
    needMatched(own);
    enterMatching(std::nullopt);
    const std::pair<cv::Mat, cv::Mat>& pairs = matching(own).pairs;
    // The N x 2 single-channel pixel lists seen as N two-channel points.
    const cv::Mat referencePoints = pairs.first.reshape(2), testPoints = pairs.second.reshape(2);
    config.registrationPts = "bench_points";
    writePointPairs(std::vector<cv::Point2f>(referencePoints.begin<cv::Point2f>(), referencePoints.end<cv::Point2f>()),
                    std::vector<cv::Point2f>(testPoints.begin<cv::Point2f>(), testPoints.end<cv::Point2f>()),
                    externalCorrespondencePath(config, test.imageNumber));
    config.externalRegistrPts = true;
    referenceCamera_ = buildCameraModel(config.camera1FOV, config.lensToCorneaDistRefImg, kPixelSize, reference.image,
                                        reference.mask, imagePath(config, config.referenceImage));
    testCamera_ = buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize, test.image, test.mask,
                                   imagePath(config, test.imageNumber));
    const cv::Mat zero = cv::Mat::zeros(1, 3, CV_32F);
    ransacPoses_.assign(1, makeEyePose(zero, zero, config.initialEyeRadii, zero, 50000.0, 50000.0f));
  }
  void ransac() {
    const Correspondences found = findCorrespondences(reference, test, config);
    liftIntoSets(found, referenceCamera_, testCamera_, config.initialEyeRadii, reference, test);
    ransacStart(reference, test, referenceCamera_, registrationOptions(config, {}, nullptr), ransacPoses_[0],
                ransacClockSeed());
    ransacDone_ = true;
  }
  void needRansac() {
    if (ransacDone_) return;
    prepareRansac();
    ransac();
  }

  // The swarm starts from the RANSAC pose every time it runs.
  void prepareSwarm() {
    needRansac();
    swarmPoses_.clear();
    for (const EyePose& p : ransacPoses_)
      swarmPoses_.push_back(makeEyePose(p.translation, p.rotation, p.radii, p.ellipsoidRotation, p.score, p.error));
  }
  void swarm() {
    PsoSettings settings;
    settings.output = &quiet_;
    settings.seedSource = fixedSeeds({1});
    for (int s = 0; s < config.psoStages; ++s) {
      ObjectiveContext context;
      context.ranges = buildStageRanges(swarmPoses_, config.searchSpaceRange[s]);
      context.cameras = {testCamera_};
      context.referenceImages = {reference};
      context.testImages = {test};
      context.options = searchOptions(config);
      runPsoStage(context, config.psoGenerations[s], config.psoParticles[s], swarmPoses_, "", "", settings);
    }
    swarmDone_ = true;
  }
  void needSwarm() {
    if (swarmDone_) return;
    prepareSwarm();
    swarm();
  }

  void writeOutputs() {
    std::streambuf* saved = std::cout.rdbuf(quiet_.rdbuf());
    writeBatchResults(config, swarmPoses_, referenceCamera_, {testCamera_}, {reference}, {test});
    std::cout.rdbuf(saved);
  }

  // The library's SIFT of the sharpened reference image alone.
  void sharpenForLibrarySift() {
    needLoaded();
    sharpenedReference_ = sharpenImage(reference.image);
  }
  void librarySiftOfOneImage() {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detectAndCompute(sharpenedReference_, reference.mask, keypoints, descriptors);
  }
  void dropSharpenedReference() { sharpenedReference_.release(); }

  // Returns the cost of the veldor program registering the pair with the real-photograph
  // configuration (written first) in a process of its own; `failure` says where to look when it failed.
  void writeWholeRunConfiguration() { wholeRunConfiguration_ = writeRealPhotographConfiguration(); }
  StepFigures wholeRun(std::string& failure) {
    return measureWholeRun(wholeRunConfiguration_, options_.folder + "/real_photograph_run.log", failure);
  }

  RunConfig config;
  ImageSet reference, test;

 private:
  // The real-photograph configuration for the bench's pair, written to its folder: every entry of the
  // example kept, except the pair's image folder, body, extension and images and an output folder of
  // its own (inside the image folder, as veldor joins them). Returns its path.
  std::string writeRealPhotographConfiguration() const {
    const std::map<std::string, std::string> replaced = {
        {"imageFolder", config.imageFolder},
        {"imageBodyName", config.imageBodyName},
        {"imageExtension", config.imageExtension},
        {"initialTestImage", std::to_string(config.initialTestImage)},
        {"finalTestImage", std::to_string(config.initialTestImage)},
        {"referenceImage", std::to_string(config.referenceImage)},
        {"outputFolder", "real_photograph_run"}};
    std::ifstream in(VELDOR_EXAMPLES_FOLDER "/real-45deg.cfg");
    if (!in) throw std::runtime_error("cannot read " VELDOR_EXAMPLES_FOLDER "/real-45deg.cfg");
    const std::string path = options_.folder + "/veldor_real_photograph.cfg";
    std::ofstream out(path);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t colon = line.find(':');
      const auto entry = colon == std::string::npos ? replaced.end() : replaced.find(line.substr(0, colon));
      out << (entry == replaced.end() ? line : entry->first + ": " + entry->second) << "\n";
    }
    fs::remove_all(options_.folder + "/real_photograph_run");
    return path;
  }

  // The high-water mark of the resident memory of process `pid` so far, in MB (0 once it has exited).
  static double processPeakMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
  }

  // Returns the wall time, processor time and peak resident memory of the veldor program run on
  // `configPath` (its output to `logPath`); `failure` says why when it did not register. The peak is
  // read from the running process every 10 ms: the operating system's own figure for a child also
  // counts the memory this process held when it started the child.
  static StepFigures measureWholeRun(const std::string& configPath, const std::string& logPath, std::string& failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string program = VELDOR_PROGRAM;
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(configPath.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    StepFigures figures;
    if (spawned != 0) {
      failure = "cannot run " + program;
      return figures;
    }
    int status = 0;
    rusage usage{};
    pid_t reaped = 0;
    while ((reaped = wait4(child, &status, WNOHANG, &usage)) == 0) {
      figures.peak = std::max(figures.peak, processPeakMegabytes(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reaped != child) {
      failure = "lost " + program;
      return figures;
    }
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) failure = "failed: see " + logPath;
    return figures;
  }

  const PipelineOptions& options_;
  std::ostringstream quiet_;
  bool loaded_ = false, vesselMaps_ = false, bifurcations_ = false, ransacDone_ = false, swarmDone_ = false;
  MatchingStep library_, own_;
  std::unique_ptr<ReferenceFeatureCache> cache_;
  CameraModel referenceCamera_, testCamera_;
  std::vector<EyePose> ransacPoses_, swarmPoses_;
  cv::Mat sharpenedReference_;
  std::string wholeRunConfiguration_;
};

// ---------------------------------------------------------------------------------------------------
// The cases.

// One case: its step's row in the table and its work (measured), with what must be ready before it
// and what it lets go of after it (both unmeasured). `measured`, when set, measures the step itself.
struct StepCase {
  std::string name;
  StepRow row;
  std::function<void()> before, work, after;
  std::function<std::string()> note;
  std::function<StepFigures(std::string&)> measured;
};

// Returns the row of a step labelled `label` in the matching step of `sift` ("" for none), measured
// for the breakdown only or not, a comparison outside the run's steps or not.
StepRow stepRow(const std::string& label, const std::string& sift = "", bool breakdown = false,
                bool comparison = false) {
  StepRow row;
  row.label = label;
  row.sift = sift;
  row.breakdown = breakdown;
  row.comparison = comparison;
  return row;
}

// Returns the cases of the run, in the order they run.
std::vector<StepCase> stepCases(PipelineRun& run, const PipelineOptions& options) {
  std::vector<StepCase> cases;
  const auto add = [&cases](const std::string& name, StepRow row, std::function<void()> before,
                            std::function<void()> work, std::function<void()> after = [] {}) -> StepCase& {
    StepCase c;
    c.name = name;
    c.row = std::move(row);
    c.before = std::move(before);
    c.work = std::move(work);
    c.after = std::move(after);
    cases.push_back(std::move(c));
    return cases.back();
  };
  add("LoadingAndMasks", stepRow("loading and masks"),
      [&run] {
        run.enterMatching(std::nullopt);
        run.clearImages();
      },
      [&run] { run.load(); }, [&run] { run.addGrainToImages(); });
  add("VesselMaps", stepRow("vessel maps"), [&run] { run.needLoaded(); }, [&run] { run.findVesselMaps(); });
  add("Bifurcations", stepRow("bifurcations"), [&run] { run.needVesselMaps(); },
      [&run] { run.findBifurcationPoints(); });
  for (const bool own : {false, true}) {
    if (!options.runs(own)) continue;
    const std::string sift = own ? "own" : "library";
    const std::string label = own ? " (own)" : " (library)";
    add("Sharpening/" + sift, stepRow("sharpening", sift),
        [&run, own] {
          run.enterMatching(own);
          run.needLoaded();
        },
        [&run, own] { run.sharpen(own); });
    add("SiftDetection/" + sift, stepRow("SIFT detection alone" + label + " *", sift, true),
        [&run, own] {
          run.enterMatching(own);
          run.needSharpened(own);
        },
        [&run, own] { run.detectOnly(own); });
    add("SiftDetectionAndDescription/" + sift, stepRow("SIFT detection and description" + label, sift),
        [&run, own] {
          run.enterMatching(own);
          run.needSharpened(own);
        },
        [&run, own] { run.detectAndDescribe(own); })
        .note = [&run, own] { return run.keypointCounts(own); };
    add("BifurcationDescription/" + sift, stepRow("SIFT description of bifurcations" + label, sift),
        [&run, own] {
          run.enterMatching(own);
          run.placeBifurcationKeypoints(own);
        },
        [&run, own] { run.describeBifurcations(own); });
    add("MatchingDescriptors/" + sift, stepRow("matching descriptors", sift),
        [&run, own] {
          run.enterMatching(own);
          run.needDescribed(own);
          run.needBifurcationsDescribed(own);
        },
        [&run, own] { run.matchPair(own); })
        .note = [&run, own] { return run.correspondenceCount(own); };
  }
  if (options.runs(true))
    add("MatchingStepKeptReferenceFeatures/own", stepRow("matching step, reference features kept (own)"),
        [&run] {
          run.enterMatching(std::nullopt);
          run.keepReferenceFeatures();
        },
        [&run] { run.matchWithKeptReferenceFeatures(); }, [&run] { run.dropReferenceFeatures(); });
  add("Ransac", stepRow("RANSAC"), [&run] { run.prepareRansac(); }, [&run] { run.ransac(); });
  add("Swarm", stepRow("swarm"), [&run] { run.prepareSwarm(); }, [&run] { run.swarm(); });
  add("Outputs", stepRow("outputs (projected image off)"), [&run] { run.needSwarm(); }, [&run] { run.writeOutputs(); });
  if (options.runs(false))
    add("LibrarySiftOneImage", stepRow("library SIFT of one image *", "", true, true),
        [&run] {
          run.enterMatching(std::nullopt);
          run.sharpenForLibrarySift();
        },
        [&run] { run.librarySiftOfOneImage(); }, [&run] { run.dropSharpenedReference(); });
  add("WholeRun", stepRow("whole run, real-photograph configuration", "", false, true),
      [&run] { run.writeWholeRunConfiguration(); }, [] {})
      .measured = [&run](std::string& failure) { return run.wholeRun(failure); };
  return cases;
}

// Registers every case with Google Benchmark; each run of a case adds its figures to its row.
void registerCases(std::vector<StepCase>& cases) {
  for (StepCase& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) {
        state.PauseTiming();
        c.before();
        state.ResumeTiming();
        std::string failure;
        const StepFigures figures = c.measured ? c.measured(failure) : measureStep(c.work);
        state.PauseTiming();
        c.after();
        if (c.note) c.row.note = c.note();
        state.ResumeTiming();
        c.row.runs.push_back(figures);
        c.row.failure = failure;
        state.counters["cpu_s"] = figures.processor;
        state.counters["peak_MB"] = figures.peak;
        if (figures.before >= 0) state.counters["before_MB"] = figures.before;
        if (!failure.empty()) state.SkipWithError(failure.c_str());
      }
    })->Iterations(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
  }
}

// Returns whether the command line asks for `flag` (given alone, or with a value other than false).
bool flagGiven(int argc, char** argv, const std::string& flag) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == flag) return true;
    if (word.rfind(flag + "=", 0) == 0) {
      const std::string value = word.substr(flag.size() + 1);
      return value != "false" && value != "0";
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  PipelineOptions options;
  try {
    options = takeOptions(argc, argv);
  } catch (const std::invalid_argument& error) {
    std::cerr << "bench_pipeline: " << error.what() << "\n" << usage();
    return 1;
  }
  if (flagGiven(argc, argv, "--help")) std::cout << usage();
  if (flagGiven(argc, argv, "--benchmark_enable_random_interleaving")) {
    std::cerr << "bench_pipeline: the steps build on each other and run in order; "
                 "--benchmark_enable_random_interleaving cannot be used\n";
    return 1;
  }
  const bool listOnly = flagGiven(argc, argv, "--benchmark_list_tests");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  PipelineRun run(options);
  if (!listOnly) run.prepare();
  std::vector<StepCase> cases = stepCases(run, options);
  registerCases(cases);
  benchmark::RunSpecifiedBenchmarks();
  if (!listOnly) {
    std::vector<StepRow> rows;
    for (const StepCase& c : cases) rows.push_back(c.row);
    printTable(std::cout, run.heading(), rows);
  }
  benchmark::Shutdown();
  return 0;
}
