// The cost of registering one generated fundus pair, step by step: wall time and peak resident memory
// of loading, vessel maps, bifurcations, sharpening, SIFT detection and description, matching,
// RANSAC, the swarm and the outputs, with the library's SIFT and with veldor's own side by side.
//
//   bench_pipeline [--size 2912] [--sift both|own|library] [--folder DIR] [--generations 150]
//                  [--grain 0] [--realistic S|P|A]
//
// The pair is generated once into DIR (default /tmp/veldor_pipeline_<size>, with --realistic
// /tmp/veldor_pipeline_<size>_<class>) by veldor-synth's code and reused. --realistic renders it as
// veldor-synth --realistic --class does (lens distortion, other visit's illumination, lesions, noise,
// JPEG images; seed 1), as photographs look. --grain A adds fine-grained texture to both images after loading (noise of A grey
// levels blurred by 1.2 pixels): the generated retina is smooth, photographs are not, and their many
// keypoints are what SIFT and matching cost (A = 14 gives about 28 000 keypoints per 2912² image).
// Run --sift library and --sift own in separate processes to compare peak memory. Peak memory: before each step the kernel's high-water mark of this process is reset
// (writing "5" to /proc/self/clear_refs) and VmHWM is read after it, so a step's peak is the largest
// resident size the process reached during that step, including what earlier steps left resident.
// Steps marked * are measured for the breakdown only and are not part of the run.
//
// The last line is the whole registration of the same pair as users run it: the veldor program in a
// process of its own with examples/real-45deg.cfg (its image folder, body, extension, images and
// output folder put in), wall time, processor time and the process's peak resident memory, and that
// wall time over the time the library's SIFT takes for one of the images (its detection and
// description, measured in the same run unless --sift own).

#include "app/config_reader.h"
#include "app/ransac_start.h"
#include "app/result_writers.h"
#include "app/run_files.h"
#include "app/run_images.h"
#include "app/run_options.h"
#include "geometry/camera_model.h"
#include "geometry/point_files.h"
#include "imaging/bifurcations.h"
#include "imaging/correspondences.h"
#include "imaging/descriptor_matcher.h"
#include "imaging/image_loading.h"
#include "imaging/keypoints.h"
#include "imaging/sift.h"
#include "imaging/vessel_segmentation.h"
#include "pose/particle_swarm.h"
#include "pose/stage_ranges.h"
#include "synth/data_set_files.h"
#include "synth/synthetic_data_set.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

extern char** environ;

namespace {

using namespace veldor;
namespace fs = std::filesystem;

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

// Runs `step`, prints its wall time, its processor time (all threads; the honest measure on a shared
// machine) and the peak resident memory reached during it; returns the wall time.
double overallPeak = 0.0;
double measure(const std::string& name, const std::function<void()>& step) {
  resetPeak();
  const double before = statusMegabytes("VmRSS:");
  const double processorStart = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  step();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = processorSeconds() - processorStart;
  const double peak = statusMegabytes("VmHWM:");
  overallPeak = std::max(overallPeak, peak);
  std::cout << "  " << std::left << std::setw(44) << name << std::right << std::fixed << std::setprecision(2)
            << std::setw(8) << seconds << " s" << std::setw(8) << processor << " s cpu" << std::setw(9)
            << std::setprecision(0) << peak << " MB peak"
            << std::setw(8) << before << " MB before" << std::endl;
  return seconds;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == "--" + name) return argv[i + 1];
  }
  return fallback;
}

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

// The generated pair (realistic of class `realistic` unless it is empty) and its configuration for
// automatic correspondences, written once.
std::string preparePair(int size, const std::string& folder, const std::string& realistic) {
  const std::string config = folder + "/veldor_automatic.cfg";
  if (fs::exists(config)) return config;
  tools::SynthOptions options;
  options.outputFolder = folder;
  options.configImageFolder = folder;
  options.size = size;
  options.tests = {1};
  if (realistic.empty()) {
    options.poses = {{0.3, -0.2, 0.1, 2.0, -3.0, 1.0}};
  } else {
    // As veldor-synth --out FOLDER --size SIZE --class CLASS makes it: the default pose of seed 1.
    options.poses = {tools::defaultPose(0, options.seed)};
    options.posesGiven = {false};
    options.realistic.enabled = true;
    options.realistic.pairClass = realistic[0];
  }
  std::cout << "Generating a " << size << " x " << size << " pair in " << folder << std::endl;
  tools::writeDataSet(tools::generateDataSet(options), options);
  return config;
}

// Runs the reference image's work and the test image's side by side, as the library-based matching
// did.
template <typename Work>
void sideBySide(bool parallel, Work referenceWork, Work testWork) {
  if (!parallel) {
    referenceWork();
    testWork();
    return;
  }
  auto test = std::async(std::launch::async, testWork);
  referenceWork();
  test.get();
}

// The correspondence steps of one pair: with the library's SIFT the two images side by side (as
// matching ran before), with veldor's one after the other. Returns the matched pixel pairs and adds
// the step times to `total` (seconds).
std::pair<cv::Mat, cv::Mat> matchPair(const ImageSet& reference, const ImageSet& test, bool ownSift, double& total) {
  const bool parallel = !ownSift;
  cv::Mat sharpenedReference, sharpenedTest;
  total += measure("sharpening", [&] {
    sharpenedReference = sharpenImage(reference.image);
    sharpenedTest = sharpenImage(test.image);
  });
  const std::string label = ownSift ? " (own)" : " (library)";
  std::vector<cv::KeyPoint> referenceKeypoints, testKeypoints;
  cv::Mat referenceDescriptors, testDescriptors;
  measure("SIFT detection alone" + label + " *", [&] {
    const cv::Ptr<cv::SIFT> detector = cv::SIFT::create(0, 3, 0.013, 10, 1.6);
    sideBySide(
        parallel,
        std::function<void()>([&] {
          referenceKeypoints = ownSift ? detectSift(sharpenedReference, reference.mask, SiftSettings{}, false).keypoints
                                       : [&] {
                                           std::vector<cv::KeyPoint> k;
                                           detector->detect(sharpenedReference, k, reference.mask);
                                           return k;
                                         }();
        }),
        std::function<void()>([&] {
          testKeypoints = ownSift ? detectSift(sharpenedTest, test.mask, SiftSettings{}, false).keypoints : [&] {
            std::vector<cv::KeyPoint> k;
            detector->detect(sharpenedTest, k, test.mask);
            return k;
          }();
        }));
  });
  // veldor's SIFT or the library's, with the run's parameters.
  const auto extract = [&](const cv::Mat& image, const cv::Mat& mask) {
    if (ownSift) return obtainKeypoints(image, mask, false);
    Keypoints r;
    cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detectAndCompute(image, mask, r.keypoints, r.descriptors);
    return r;
  };
  total += measure("SIFT detection and description" + label, [&] {
    sideBySide(parallel,
               std::function<void()>([&] {
                 const Keypoints k = extract(sharpenedReference, reference.mask);
                 referenceKeypoints = k.keypoints;
                 referenceDescriptors = k.descriptors;
               }),
               std::function<void()>([&] {
                 const Keypoints k = extract(sharpenedTest, test.mask);
                 testKeypoints = k.keypoints;
                 testDescriptors = k.descriptors;
               }));
  });
  std::cout << "    keypoints: " << referenceKeypoints.size() << " reference, " << testKeypoints.size() << " test"
            << std::endl;
  std::vector<cv::KeyPoint> referenceBifurcations = keypointsAt(reference.bifurcationPoints, 10.0f);
  std::vector<cv::KeyPoint> testBifurcations = keypointsAt(test.bifurcationPoints, 10.0f);
  cv::Mat referenceBifurcationDescriptors, testBifurcationDescriptors;
  total += measure("SIFT description of bifurcations" + label, [&] {
    const auto describe = [&](const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) {
      if (ownSift) return describeWithSift(image, keypoints);
      cv::Mat d;
      cv::SIFT::create(0, 3, 0.04, 10, 1.6)->compute(image, keypoints, d);
      return d;
    };
    sideBySide(parallel,
               std::function<void()>([&] {
                 referenceBifurcationDescriptors = describe(reference.image, referenceBifurcations);
               }),
               std::function<void()>([&] { testBifurcationDescriptors = describe(test.image, testBifurcations); }));
  });
  std::pair<cv::Mat, cv::Mat> pairs;
  total += measure("matching descriptors", [&] {
    auto [r, t] = pairsFromMatches(
        referenceBifurcations, testBifurcations,
        matchDescriptors(referenceBifurcationDescriptors, testBifurcationDescriptors, false, false), 1);
    const auto [rs, ts] = pairsFromMatches(referenceKeypoints, testKeypoints,
                                           matchDescriptors(referenceDescriptors, testDescriptors, false, false), 1);
    r.insert(r.end(), rs.begin(), rs.end());
    t.insert(t.end(), ts.begin(), ts.end());
    pairs.first = cv::Mat(static_cast<int>(r.size()), 2, CV_32F, r.data()).clone();
    pairs.second = cv::Mat(static_cast<int>(t.size()), 2, CV_32F, t.data()).clone();
  });
  std::cout << "    correspondences: " << pairs.first.rows << std::endl;
  return pairs;
}

// The real-photograph configuration for the bench's pair, written to `folder`: every entry of the
// example kept, except the pair's image folder, body, extension and images and an output folder of its
// own (inside the image folder, as veldor joins them). Returns its path.
std::string writeRealPhotographConfiguration(const RunConfig& pair, const std::string& folder) {
  const std::map<std::string, std::string> replaced = {
      {"imageFolder", pair.imageFolder},
      {"imageBodyName", pair.imageBodyName},
      {"imageExtension", pair.imageExtension},
      {"initialTestImage", std::to_string(pair.initialTestImage)},
      {"finalTestImage", std::to_string(pair.initialTestImage)},
      {"referenceImage", std::to_string(pair.referenceImage)},
      {"outputFolder", "real_photograph_run"}};
  std::ifstream in(VELDOR_EXAMPLES_FOLDER "/real-45deg.cfg");
  if (!in) throw std::runtime_error("cannot read " VELDOR_EXAMPLES_FOLDER "/real-45deg.cfg");
  const std::string path = folder + "/veldor_real_photograph.cfg";
  std::ofstream out(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    const auto entry = colon == std::string::npos ? replaced.end() : replaced.find(line.substr(0, colon));
    out << (entry == replaced.end() ? line : entry->first + ": " + entry->second) << "\n";
  }
  fs::remove_all(folder + "/real_photograph_run");
  return path;
}

// The high-water mark of the resident memory of process `pid` so far, in MB (0 once it has exited).
double processPeakMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// Runs the veldor program on `configPath` (its output to `logPath`) and prints its wall time,
// processor time and peak resident memory; returns the wall time in seconds, or a negative value when
// it failed. The peak is read from the running process every 10 ms: the operating system's own figure
// for a child also counts the memory this process held when it started the child.
double measureWholeRun(const std::string& configPath, const std::string& logPath) {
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
  if (spawned != 0) {
    std::cout << "  whole run: cannot run " << program << std::endl;
    return -1.0;
  }
  int status = 0;
  rusage usage{};
  double peak = 0.0;
  pid_t reaped = 0;
  while ((reaped = wait4(child, &status, WNOHANG, &usage)) == 0) {
    peak = std::max(peak, processPeakMegabytes(child));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped != child) {
    std::cout << "  whole run: lost " << program << std::endl;
    return -1.0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  const bool registered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::cout << "  " << std::left << std::setw(44) << "whole run, real-photograph configuration" << std::right
            << std::fixed << std::setprecision(2) << std::setw(8) << seconds << " s" << std::setw(8) << processor
            << " s cpu" << std::setw(9) << std::setprecision(0) << peak << " MB peak"
            << (registered ? "" : "  (failed: see " + logPath + ")") << std::endl;
  return registered ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = std::stoi(option(argc, argv, "size", "2912"));
  const std::string sift = option(argc, argv, "sift", "both");
  const std::string realistic = option(argc, argv, "realistic", "");
  if (!realistic.empty() && realistic != "S" && realistic != "P" && realistic != "A") {
    std::cerr << "bench_pipeline: --realistic takes S, P or A, not '" << realistic << "'" << std::endl;
    return 1;
  }
  const std::string folder =
      option(argc, argv, "folder",
             "/tmp/veldor_pipeline_" + std::to_string(size) + (realistic.empty() ? "" : "_" + realistic));
  const int generations = std::stoi(option(argc, argv, "generations", "150"));
  const double grain = std::stod(option(argc, argv, "grain", "0"));
  const std::string configPath = preparePair(size, folder, realistic);

  RunConfig config;
  std::ostringstream quiet;
  readConfiguration(configPath, config, quiet);
  config.outputFolder = folder + "/bench_run";
  fs::create_directories(config.outputFolder);
  config.outputOptions.outputProjectedImage = false;
  config.swarms = 1;
  for (int s = 0; s < config.psoStages; ++s) config.psoGenerations[s] = generations;

  std::cout << "Registration of one generated " << (realistic.empty() ? "" : "realistic (" + realistic + ") ") << size
            << " x " << size << " pair"
            << (grain > 0 ? " with grain " + std::to_string(grain) : std::string()) << ", " << cv::getNumThreads()
            << " library threads; one swarm run of " << config.psoStages << " stages x " << generations
            << " generations" << std::endl;
  ImageSet reference, test;
  measure("loading and masks", [&] {
    loadImageSet(reference, config.referenceImage, config, true, true, quiet);
    loadImageSet(test, config.initialTestImage, config, false, true, quiet);
    reference.featureMask = buildDefaultFeatureMask(reference.mask);
    test.featureMask = buildDefaultFeatureMask(test.mask);
  });
  if (grain > 0) {
    for (ImageSet* set : {&reference, &test}) addGrain(set->image, grain, static_cast<unsigned>(set->imageNumber));
  }
  measure("vessel maps", [&] {
    reference.vesselMap = segmentVessels(reference.image, reference.mask);
    test.vesselMap = segmentVessels(test.image, test.mask);
  });
  measure("bifurcations", [&] {
    reference.bifurcationPoints = findBifurcations(reference.vesselMap);
    test.bifurcationPoints = findBifurcations(test.vesselMap);
  });

  std::pair<cv::Mat, cv::Mat> pairs;
  for (const bool own : {false, true}) {
    if ((own && sift == "library") || (!own && sift == "own")) continue;
    std::cout << (own ? "veldor's SIFT, one image after the other:" : "The library's SIFT, both images side by side:")
              << std::endl;
    const double before = overallPeak;
    overallPeak = 0.0;
    double total = 0.0;
    pairs = matchPair(reference, test, own, total);
    std::cout << "    matching step (sharpening, SIFT, matching): " << std::setprecision(2) << total << " s, peak "
              << std::setprecision(0) << overallPeak << " MB" << std::endl;
    overallPeak = std::max(overallPeak, before);
  }
  if (sift != "library") {
    // A later test image of the same run: the reference image's features come from the run's cache.
    ReferenceFeatureCache cache;
    cache.featuresOf(reference);
    measure("matching step, reference features kept (own)", [&] {
      findAutomaticCorrespondences(makeKeypointMatcher(reference, test, &cache.featuresOf(reference)));
    });
  }

  // The rest of the run from the last matched pairs, through a point-pair file as the run reads them.
  const std::string pointsName = "bench_points";
  // The N x 2 single-channel pixel lists seen as N two-channel points.
  const cv::Mat referencePoints = pairs.first.reshape(2), testPoints = pairs.second.reshape(2);
  writePointPairs(std::vector<cv::Point2f>(referencePoints.begin<cv::Point2f>(), referencePoints.end<cv::Point2f>()),
                  std::vector<cv::Point2f>(testPoints.begin<cv::Point2f>(), testPoints.end<cv::Point2f>()),
                  externalCorrespondencePath([&] {
                    RunConfig c = config;
                    c.registrationPts = pointsName;
                    return c;
                  }(), test.imageNumber));
  config.registrationPts = pointsName;
  config.externalRegistrPts = true;
  const CameraModel referenceCamera =
      buildCameraModel(config.camera1FOV, config.lensToCorneaDistRefImg, kPixelSize, reference.image, reference.mask,
                       imagePath(config, config.referenceImage));
  const CameraModel testCamera = buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize,
                                                  test.image, test.mask, imagePath(config, test.imageNumber));
  const cv::Mat zero = cv::Mat::zeros(1, 3, CV_32F);
  std::vector<EyePose> poses(1, makeEyePose(zero, zero, config.initialEyeRadii, zero, 50000.0, 50000.0f));
  measure("RANSAC", [&] {
    findCorrespondences(reference, test, referenceCamera, testCamera, config);
    std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
    ransacInitialisation(reference, test, referenceCamera, testCamera, config, poses[0]);
    std::cout.rdbuf(saved);
  });
  measure("swarm", [&] {
    PsoSettings settings;
    settings.output = &quiet;
    settings.seedSource = fixedSeeds({1});
    for (int s = 0; s < config.psoStages; ++s) {
      ObjectiveContext context;
      context.ranges = buildStageRanges(poses, config.searchSpaceRange[s]);
      context.cameras = {testCamera};
      context.referenceImages = {reference};
      context.testImages = {test};
      context.options = searchOptions(config);
      runPsoStage(context, config.psoGenerations[s], config.psoParticles[s], poses, "", "", settings);
    }
  });
  measure("outputs (projected image off)", [&] {
    std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
    writeBatchResults(config, poses, referenceCamera, {testCamera}, {reference}, {test});
    std::cout.rdbuf(saved);
  });
  std::cout << "Peak resident memory of the steps above: " << std::setprecision(0) << overallPeak << " MB" << std::endl;

  double librarySift = -1.0;
  if (sift != "own") {
    const cv::Mat sharpened = sharpenImage(reference.image);
    librarySift = measure("library SIFT of one image *", [&] {
      std::vector<cv::KeyPoint> keypoints;
      cv::Mat descriptors;
      cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detectAndCompute(sharpened, reference.mask, keypoints, descriptors);
    });
  }
  const double wholeRun =
      measureWholeRun(writeRealPhotographConfiguration(config, folder), folder + "/real_photograph_run.log");
  if (wholeRun > 0 && librarySift > 0) {
    std::cout << "    whole run / library SIFT of one image: " << std::setprecision(2) << wholeRun / librarySift
              << std::endl;
  }
  return 0;
}
