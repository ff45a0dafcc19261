// The program as its users start it: from a folder, with zero, one or two arguments.

#include "tests/app/config_fixture.h"
#include "tests/app/run_inputs.h"
#include "tests/geometry/small_disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <fcntl.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <zlib.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace veldor {
namespace {

// The status is -1 when the shell did not exit normally, for example when it was killed by a
// signal; output holds stdout and stderr together, in the order written.
struct CliRun {
  int exitStatus = -1;
  std::string output;
};

// Runs the program in `folder` with `arguments` (already quoted for the shell).
CliRun runProgram(const std::filesystem::path& folder, const std::string& arguments) {
  // The capture file lives in its own scratch folder, so the folder under test gains no entries;
  // the failure test counts exactly three files there.
  testing::ScratchFolder captureFolder;
  const std::filesystem::path capture = captureFolder.path / "output.txt";
  // A run that blocks (on a named pipe, say) ends the test with status 124 instead of hanging it.
  const std::string command = "cd '" + folder.string() + "' && timeout 300 '" + VELDOR_BINARY + "' " + arguments +
                              " > '" + capture.string() + "' 2>&1";
  // std::system returns a wait status, not an exit code; timeout's 124 is an ordinary exit and so
  // comes through as the run's status.
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(capture, std::ios::binary);
  // Read in binary so that the output's bytes, line ends included, match the expected strings
  // exactly.
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size check comes first: without it text.size() - tail.size() would wrap around for a short
  // text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int entryCount(const std::filesystem::path& folder) {
  // Counts only the folder's direct entries, files and folders alike, not those of subfolders.
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

const std::string kRule(34, '=');
// Every run's output must begin with this: the tests check it with rfind(..., 0) == 0, which only
// matches at position 0.
const std::string kStartOfBanner = "\n" + kRule + "\n\nVELDOR 1.0.0\n\n";

// The configurations here name images that do not exist, so whether the run itself gets through
// depends on what it needs; either way the status must tell the truth: 0 after the closing banner,
// 1 after an error message.
void expectEndMatchesStatus(const CliRun& run) {
  // A closed run needs both the rule as the output's last line and the citation request; either
  // alone counts as an error ending, for which status 1 is expected.
  const bool closed = endsWith(run.output, "\n" + kRule + "\n\n") &&
                      run.output.find("please cite") != std::string::npos;
  EXPECT_EQ(run.exitStatus, closed ? 0 : 1) << run.output;
}

// A quick run over test images 1 and 2 of the generated inputs in "images", with point files.
std::vector<std::string> quickRunLines() {
  // Starts from a one-stage configuration and shrinks the search to one swarm of 30 particles over
  // 10 generations with a coarse angleStep, so a full run ends quickly.
  std::vector<std::string> lines = testing::configLinesWithStages(1);
  testing::setValue(lines, "imageFolder:", "images");
  testing::setValue(lines, "finalTestImage:", "2");
  testing::setValue(lines, "externalMasks:", "0");
  testing::setValue(lines, "registrationPts:", "pts");
  testing::setValue(lines, "outputFolder:", "out");
  testing::setValue(lines, "camera1FOV:", "45");
  testing::setValue(lines, "camera2FOV:", "45");
  testing::setValue(lines, "initialEyeRadii:", "12 12 12");
  testing::setValue(lines, "angleStep:", "4");
  testing::setValue(lines, "swarms:", "1");
  testing::setValue(lines, "psoGenerations1:", "10");
  testing::setValue(lines, "psoParticles1:", "30");
  // Twelve ranges, one per unknown; the last six are 0.
  testing::setValue(lines, "searchSpaceRange1:", "0.2 0.2 0.2 1 1 1 0 0 0 0 0 0");
  testing::setValue(lines, "outputControlPts:", "0");
  return lines;
}

// Replaces the test points of all but every third line of a point file by a point far outside the
// image, which no ray of the test camera reaches.
void spoilPointFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  int n = 0;
  for (float x1, y1, x2, y2; in >> x1 >> y1 >> x2 >> y2; ++n) {
    text += std::to_string(x1) + " " + std::to_string(y1) + " " + (n % 3 == 0 ? std::to_string(x2) + " " + std::to_string(y2) : "90000 90000") + "\n";
  }
  in.close();
  std::ofstream(path, std::ios::trunc) << text;
}

std::string randomBytes(std::size_t count) {
  // A fixed seed, so every run of the test feeds the program the same bytes.
  std::mt19937 generator(7);
  std::string bytes;
  // Only the low eight bits of each 32-bit draw are kept, one byte per draw.
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(generator() & 0xFF));
  return bytes;
}

// Keeps the point-file lines of test image 2 at `indices` (of its 81 true pairs).
void keepPairs(const std::filesystem::path& folder, std::initializer_list<int> indices) {
  const std::filesystem::path path = folder / "images/pts_img0_2.txt";
  std::ifstream in(path);
  std::vector<std::string> pairs;
  // Each line is kept as it stands, so the chosen pairs are written back unchanged.
  for (std::string line; std::getline(in, line);) pairs.push_back(line);
  in.close();
  std::ofstream out(path, std::ios::trunc);
  // The lines are written in the order of `indices`; an index past the file's last line throws
  // from at() and fails the test.
  for (int i : indices) out << pairs.at(static_cast<std::size_t>(i)) << "\n";
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG chunk: length, type, data and its checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
  // PNG stores lengths and checksums most significant byte first: 13 becomes the bytes 00 00 00
  // 0D.
  const auto bigEndian = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  const std::string body = type + data;
  // The checksum covers the type and the data but not the length; crc32(0, Z_NULL, 0) supplies
  // zlib's starting value.
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crc);
}

// A whole PNG file whose header declares `width` x `height` pixels (its picture data is a stub).
std::string pngOfSize(std::uint32_t width, std::uint32_t height) {
  std::string header;
  // Width then height, four big-endian bytes each: 100000 becomes 00 01 86 A0.
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(value >> shift));
  }
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, colour, no interlace
  // The eight-byte PNG signature, then IHDR, IDAT and IEND in the order the format requires; each
  // chunk carries a correct checksum, so only the declared size is out of the ordinary.
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         pngChunk("IEND", "");
}

// Rewrites the run's images as JPEG files (imageExtension jpg).
void useJpegImages(std::vector<std::string>& lines, const std::filesystem::path& folder) {
  // Converts img0, img1 and img2; imwrite picks JPEG from the extension, and the PNG files stay
  // beside the new ones.
  for (int n = 0; n <= 2; ++n) {
    const std::string stem = (folder / ("images/img" + std::to_string(n))).string();
    cv::imwrite(stem + ".jpg", cv::imread(stem + ".png"));
  }
  testing::setValue(lines, "imageExtension:", "jpg");
}

// The README's configuration as it used to be shown, with comments beside the values in the file.
const char* const kCommentedConfiguration =
    "imageFolder: images                 # folder of images, masks and point files\n"
    "imageBodyName: img                # image files are <imageFolder>/<body><index>.<extension>\n"
    "imageExtension: png\n"
    "initialTestImage: 1               # test images 1..4 (given in either order)\n"
    "finalTestImage: 2\n";

// runProgram changes into the folder first, so config.cfg is found in the working folder and
// nowhere else.
TEST(CommandLine, NoArgumentReadsConfigCfgFromTheWorkingFolder) {
  testing::ScratchFolder folder;
  folder.write("config.cfg", testing::joinLines(testing::twoStageConfigLines()));
  const CliRun run = runProgram(folder.path, "");
  expectEndMatchesStatus(run);
  // The banner must be the very first output, before the name of the configuration.
  EXPECT_EQ(run.output.rfind(kStartOfBanner, 0), 0u);
  EXPECT_NE(run.output.find(kRule + "\n\nConfig file to load: config.cfg\n\nParameters read: \n"
                                    "\timageFolder:\t\tdata\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("\tgenericFolderName:\t0 NO\n\n\tCUDA GPU "), std::string::npos);
  EXPECT_NE(run.output.find("\tCUDA GPU acceleration "), std::string::npos);
}

TEST(CommandLine, FailuresEndWithStatusOneAndTheirMessage) {
  struct Case {
    const char* name;
    std::string arguments;
    std::string lastLines;
  };
  testing::ScratchFolder folder;
  std::vector<std::string> lines = testing::twoStageConfigLines();
  folder.write("good.cfg", testing::joinLines(lines));
  // Twelve stages, two more than the ten the program accepts.
  testing::setValue(lines, "psoStages:", "12");
  folder.write("twelve_stages.cfg", testing::joinLines(lines));
  // short.cfg holds every token of the good file except the last, joined by spaces, so it ends one
  // token early: the message counts it as token 96 of 96.
  const std::vector<std::string> tokens = testing::tokensOf(testing::joinLines(testing::twoStageConfigLines()));
  folder.write("short.cfg", testing::joinLines({tokens.begin(), tokens.end() - 1}, " "));
  // The shell quoting '' hands the program one empty argument, which differs from passing none.
  const Case cases[] = {
      {"no config.cfg", "", "Parameters read: \n --(!) Error reading config.cfg\n"},
      {"missing file", "missing.cfg", "Config file to load: missing.cfg\n\nParameters read: \n"
                                      " --(!) Error reading missing.cfg\n"},
      {"empty argument", "''", "Config file to load: \n\nParameters read: \n --(!) Error reading \n"},
      {"two arguments", "good.cfg good.cfg", "Parameters read: \n --(!) Error reading \n"},
      {"too many stages", "twelve_stages.cfg",
       "\n\tpsoStages:\t\t12\n\nConfiguration error in twelve_stages.cfg: psoStages is 12; at most 10 "
       "stages are supported\n"},
      {"short file", "short.cfg",
       "Configuration error in short.cfg: the file ends before the value of genericFolderName "
       "(token 96 of 96)\n"},
  };
  // Every case runs in the same folder, so each must leave it as it found it; the entry count
  // after the loop checks that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = runProgram(folder.path, c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output.rfind(kStartOfBanner, 0), 0u);
    EXPECT_TRUE(endsWith(run.output, c.lastLines)) << run.output;
    EXPECT_EQ(run.output.find("please cite"), std::string::npos);
    EXPECT_EQ(run.output.find("CUDA GPU"), std::string::npos);
  }
  // Nothing was created next to the configuration files.
  EXPECT_EQ(entryCount(folder.path), 3);
}

// Every row: what the configuration (or its inputs) holds, the exit status and the phrase that names
// what is wrong. 0: every test image registered, every output written; 1: input that cannot be used,
// reported before any work; 2: the run finished without some of its results.
TEST(CommandLine, BadConfigurationsEndWithTheirStatusAndMessage) {
  using Lines = std::vector<std::string>;
  // argument defaults to the configuration the loop writes; the folder case names images instead.
  struct Case {
    const char* name;
    std::function<void(Lines&, const std::filesystem::path&)> spoil;
    int exitStatus;
    std::string phrase;
    const char* argument = "run.cfg";
  };
  // Builds a spoil step that sets one entry; label and value are string literals, captured by copy
  // as pointers.
  const auto set = [](const char* label, const char* value) {
    return [=](Lines& lines, const std::filesystem::path&) { testing::setValue(lines, label, value); };
  };
  // Each case starts from the same fresh inputs and quick configuration, so its phrase comes from
  // its one change.
  const Case cases[] = {
      {"good", [](Lines&, const std::filesystem::path&) {}, 0, "Execution time: "},
      {"swarms abc", set("swarms:", "abc"), 1, "swarms is abc (line 20); it has no leading number"},
      {"swarms -1", set("swarms:", "-1"), 1, "swarms is -1; at least 1 swarm run is needed"},
      {"generations ten", set("psoGenerations1:", "ten"), 1, "psoGenerations1 is ten (line 23)"},
      {"generations -5", set("psoGenerations1:", "-5"), 1, "psoGenerations1 is -5; a stage runs 0 or more"},
      {"radius twelve", set("initialEyeRadii:", "12 twelve 12"), 1, "initialEyeRadii B is twelve (line 17)"},
      {"objFuncPercentage nan", set("objFuncPercentage:", "nan"), 1, "objFuncPercentage is nan (line 26)"},
      {"objFuncPercentage 0", set("objFuncPercentage:", "0"), 1, "objFuncPercentage is 0; it must lie above 0"},
      {"field of view 1e308", set("camera1FOV:", "1e308"), 1, "camera1FOV is 1e308 (line 15)"},
      {"field of view 180", set("camera2FOV:", "180"), 1, "camera2FOV is 180; a field of view must lie between"},
      {"lens distance -inf", set("lensToCorneaDistRefImg:", "-inf"), 1, "lensToCorneaDistRefImg is -inf (line 18)"},
      {"particles beyond int", set("psoParticles1:", "99999999999"), 1,
       "psoParticles1 is 99999999999 (line 24); it lies beyond the integer range"},
      {"stage lines left in", set("psoStages:", "0"), 1, "expected objFuncPercentage, found psoGenerations1: (line 23)"},
      {"deleted line",
       [](Lines& lines, const std::filesystem::path&) { lines.erase(lines.begin() + 15); }, 1,
       "expected camera2FOV, found initialEyeRadii: (line 16)"},
      {"comments in the file",
       [](Lines& lines, const std::filesystem::path&) { lines = {kCommentedConfiguration}; }, 1,
       "initialTestImage is and (line 1); it has no leading number"},
      {"random bytes", [](Lines& lines, const std::filesystem::path&) { lines = {randomBytes(4096)}; }, 1,
       "Configuration error in run.cfg: "},
      {"a folder as configuration", [](Lines&, const std::filesystem::path&) {}, 1,
       " --(!) Error reading images: it is a folder, not a configuration file", "images"},
      {"absolute output folder", set("outputFolder:", "/tmp/veldor_runs"), 1,
       "Cannot create the output folder images//tmp/veldor_runs: No such file or directory (outputFolder names a "
       "folder inside imageFolder)"},
      {"batch beyond the images", set("simultaneousTestImages:", "10"), 1,
       "Error reading images/img3.png: the file is missing (test image 3, in the batch of test images 1 to 10)"},
      {"cut test image",
       [](Lines&, const std::filesystem::path& folder) {
         // Keeps only the first 300 bytes of the test image, so the file stops before its end
         // chunk.
         std::ifstream in(folder / "images/img2.png", std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream(folder / "images/img2.png", std::ios::binary | std::ios::trunc) << bytes.substr(0, 300);
       },
       1, "Error reading images/img2.png: it ends before the PNG end chunk (IEND): the file is cut short (test image 2)"},
      {"angleStep too fine for the memory", set("angleStep:", "0.005"), 1,
       "Not enough memory for this run: angleStep 0.005 samples the eye surface at 1296072001 points"},
      // The verdict: not registered (status 2) or doubtful (status 3) on the run's own evidence.
      {"empty point file",
       [](Lines&, const std::filesystem::path& folder) { std::ofstream(folder / "images/pts_img0_2.txt") << ""; }, 2,
       "Error: the test image images/img2.png was not registered: no correspondences"},
      {"most points outside the image",
       [](Lines&, const std::filesystem::path& folder) { spoilPointFile(folder / "images/pts_img0_2.txt"); }, 2,
       "Error: the test image images/img2.png was not registered: the search never scored a pose"},
      {"two correspondences", [](Lines&, const std::filesystem::path& folder) { keepPairs(folder, {20, 60}); }, 2,
       "Error: the test image images/img2.png was not registered: only 2 distinct correspondences; at least 6 are "
       "needed to determine the 12 unknowns of the pose and eye (two equations each)"},
      {"eight correspondences",
       [](Lines&, const std::filesystem::path& folder) { keepPairs(folder, {10, 12, 16, 28, 40, 52, 64, 70}); }, 3,
       "Warning: the result of the test image images/img2.png is doubtful: only 8 correspondences of 8 within "
       "3.00 px of the result"},
      // Point files are read strictly.
      {"a header line in a point file",
       [](Lines&, const std::filesystem::path& folder) {
         const std::string pairs = fileBytes(folder / "images/pts_img0_2.txt");
         std::ofstream(folder / "images/pts_img0_2.txt", std::ios::trunc) << "x1 y1 x2 y2\n" << pairs;
       },
       1, "Error reading images/pts_img0_2.txt: line 1 holds 'x1', not a number: a point file has no header line"},
      {"NaN in a point file",
       [](Lines&, const std::filesystem::path& folder) {
         std::ofstream(folder / "images/pts_img0_2.txt", std::ios::app) << "10 nan 30 40\n";
       },
       1, "Error reading images/pts_img0_2.txt: line 82 holds nan: a coordinate must be a finite number"},
      // Values that would make a run meaningless.
      {"angleStep 200", set("angleStep:", "200"), 1,
       "angleStep is 200; the registered images sample the eye every 200 degrees, fewer than 10 samples across "
       "camera1FOV 45 degrees"},
      {"outputControlPts 3", set("outputControlPts:", "3"), 1,
       "outputControlPts is 3; it must be 0 (none), 1 (read from the controlPts files) or 2 (found automatically)"},
      {"no test image per batch", set("simultaneousTestImages:", "0"), 1,
       "simultaneousTestImages is 0; at least 1 test image per batch is needed"},
      {"an image of 256 x 1 pixels",
       [](Lines&, const std::filesystem::path& folder) {
         // cv::Mat takes rows first: 1 row of 256 columns is 256 pixels wide and 1 high.
         cv::imwrite((folder / "images/img2.png").string(), cv::Mat(1, 256, CV_8UC3, cv::Scalar(40, 120, 200)));
       },
       1, "Error reading images/img2.png: the image is 256 x 1 pixels, below the smallest usable 64 x 64 (test image 2)"},
      {"a cut JPEG with its end marker put back",
       [](Lines& lines, const std::filesystem::path& folder) {
         useJpegImages(lines, folder);
         const std::string bytes = fileBytes(folder / "images/img2.jpg");
         // Two thirds of the JPEG data, followed by the end-of-image marker FF D9, so the file
         // looks closed but its data stops early.
         std::ofstream(folder / "images/img2.jpg", std::ios::binary | std::ios::trunc)
             << bytes.substr(0, bytes.size() * 2 / 3) << "\xff\xd9";
       },
       1, "Error reading images/img2.jpg: its JPEG data is damaged (Corrupt JPEG data: premature end of data segment) "
          "(test image 2)"},
      {"a damaged PNG",
       [](Lines&, const std::filesystem::path& folder) {
         std::string bytes = fileBytes(folder / "images/img2.png");
         // Flips every bit of the middle byte, so the checksum of the chunk holding it fails.
         bytes[bytes.size() / 2] = static_cast<char>(~bytes[bytes.size() / 2]);
         std::ofstream(folder / "images/img2.png", std::ios::binary | std::ios::trunc) << bytes;
       },
       1, "Error reading images/img2.png: its PNG chunk IDAT at byte 33 fails its checksum (CRC): the file is damaged"},
      {"an image of 100000 x 100000 pixels",
       [](Lines&, const std::filesystem::path& folder) {
         // Only the header is read for the size: 100000 x 100000 is the 10000000000 pixels named
         // in the message.
         std::ofstream(folder / "images/img2.png", std::ios::binary | std::ios::trunc) << pngOfSize(100000, 100000);
       },
       1, "Not enough memory for this run: the reference image (65536 pixels) and 1 test image (up to 10000000000 "
          "pixels) with their masks need about"},
      {"a loop of symbolic links",
       [](Lines&, const std::filesystem::path& folder) {
         std::filesystem::remove(folder / "images/img2.png");
         // The link points to its own name in its own folder, so resolving it never ends.
         std::filesystem::create_symlink("img2.png", folder / "images/img2.png");
       },
       1, "Error reading images/img2.png: it is a loop of symbolic links (test image 2)"},
      {"a named pipe as an image",
       [](Lines&, const std::filesystem::path& folder) {
         // A named pipe blocks its reader; the timeout in runProgram keeps a blocked run from
         // hanging the test.
         std::filesystem::remove(folder / "images/img2.png");
         ::mkfifo((folder / "images/img2.png").c_str(), 0600);
       },
       1, "Error reading images/img2.png: it is a named pipe, not a file (test image 2)"},
      // Overflow-free indices: the largest index is a test image like any other.
      {"test image 2147483647",
       [](Lines& lines, const std::filesystem::path& folder) {
         // 2147483647 is the largest 32-bit int; the test image and its point file are copied
         // under that index.
         testing::setValue(lines, "initialTestImage:", "2147483647");
         testing::setValue(lines, "finalTestImage:", "2147483647");
         std::filesystem::copy_file(folder / "images/img1.png", folder / "images/img2147483647.png");
         std::filesystem::copy_file(folder / "images/pts_img0_1.txt", folder / "images/pts_img0_2147483647.txt");
       },
       0, "Solution image 2147483647:"},
      {"a batch beyond the largest index",
       [](Lines& lines, const std::filesystem::path&) {
         // A batch of two starting at 2147483647 would need index 2147483648, one past the largest
         // int.
         testing::setValue(lines, "finalTestImage:", "2147483647");
         testing::setValue(lines, "simultaneousTestImages:", "2");
       },
       1, "finalTestImage is 2147483647; with simultaneousTestImages 2 its batch reads test image 2147483648, beyond "
          "the largest index 2147483647"},
      // One shared Result folder: outputs that would overwrite each other within one run are refused.
      {"genericFolderName with two test images", set("genericFolderName:", "1"), 1,
       "genericFolderName is 1; every test image then reads its correspondences from images/manual_points_1_2.txt, "
       "so test images 1 to 2 would all be registered from the same points"},
      // A misspelt optional entry is named; the run goes on.
      {"a misspelt optional entry",
       [](Lines& lines, const std::filesystem::path&) { lines.push_back("randomseed: 5 poseRefinement 1"); }, 0,
       "\t --(!) Warning: randomseed: in run.cfg (line 34) is not an entry veldor knows and is ignored; did you mean "
       "randomSeed:?\n\t --(!) Warning: poseRefinement in run.cfg (line 34) is not an entry veldor knows and is "
       "ignored; did you mean poseRefinement:?\n"},
  };
  // Each case gets its own scratch folder, so no case sees another's files or output folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    std::filesystem::create_directory(folder.path / "images");
    testing::writeRunInputs(folder.path / "images", 2);
    Lines lines = quickRunLines();
    // Spoiled before the configuration is written, so a case can change the lines, the input
    // files, or both.
    c.spoil(lines, folder.path);
    folder.write("run.cfg", testing::joinLines(lines));
    const CliRun run = runProgram(folder.path, c.argument);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    EXPECT_NE(run.output.find(c.phrase), std::string::npos) << run.output;
    const bool folderMade = std::filesystem::exists(folder.path / "images/out");
    // Status 1 means the run stopped before starting, so it must not have created images/out;
    // statuses 0, 2 and 3 must have.
    EXPECT_EQ(folderMade, c.exitStatus != 1) << "an output folder only for a run that starts";
    // Statuses 2 and 3 must also close with the summary line that points back to the earlier
    // messages.
    if (c.exitStatus == 2) {
      EXPECT_TRUE(endsWith(run.output, "not registered (see the messages above)\n")) << run.output;
    }
    if (c.exitStatus == 3) {
      EXPECT_TRUE(endsWith(run.output, " is doubtful (see the messages above)\n")) << run.output;
    }
  }
}

// A run whose disk fills up goes on, names every file it could not finish, leaves no partial file
// and ends with status 2 (a tmpfs of 64 KB; mounting it needs root).
TEST(CommandLine, AFullDiskRunNamesItsFilesAndEndsWithStatusTwo) {
  testing::ScratchFolder folder;
  // A 64 KB filesystem, mounted only when the test has the rights to mount one.
  testing::SmallDisk disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  std::filesystem::create_directory(folder.path / "images");
  testing::writeRunInputs(folder.path / "images", 2);
  std::vector<std::string> lines = quickRunLines();
  // outputFolder is taken inside imageFolder, so the disk is named by a path relative to images.
  const std::string toDisk = std::filesystem::relative(disk.path, folder.path / "images").string();
  testing::setValue(lines, "outputFolder:", toDisk);
  // A finer angleStep than the quick run's 4, and float points written out as well.
  testing::setValue(lines, "angleStep:", "0.5");
  testing::setValue(lines, "outputImageFloatPts:", "1");
  folder.write("run.cfg", testing::joinLines(lines));
  const CliRun run = runProgram(folder.path, "run.cfg");
  EXPECT_EQ(run.exitStatus, 2) << run.output;
  EXPECT_NE(run.output.find("output files could not be written completely (see the messages above)\n"),
            std::string::npos)
      << run.output;
  // Every file named is gone; every file left is whole (result lines end with " 0").
  int named = 0;
  const std::string marker = " --(!) Error writing ";
  // Each error line names one file; the path runs from after the marker to the end of that line
  // and is read relative to the run's folder.
  for (std::size_t at = run.output.find(marker); at != std::string::npos; at = run.output.find(marker, at + 1)) {
    const std::size_t end = run.output.find('\n', at);
    const std::string path = run.output.substr(at + marker.size(), end - at - marker.size());
    EXPECT_FALSE(std::filesystem::exists(folder.path / path)) << path;
    ++named;
  }
  EXPECT_GT(named, 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path)) {
    // The file named filler is skipped; every other file on the disk is checked.
    if (!entry.is_regular_file() || entry.path().filename() == "filler") continue;
    // An empty file would be a partial one left behind by a failed write.
    EXPECT_GT(entry.file_size(), 0u) << entry.path();
    if (entry.path().string().find("results.txt") != std::string::npos) {
      std::ifstream in(entry.path());
      // Each result line must end with " 0"; a line cut off by the full disk would not.
      for (std::string line; std::getline(in, line);) EXPECT_TRUE(endsWith(line, " 0")) << entry.path() << ": " << line;
    }
  }
}

// SIGTERM (and Ctrl-C) ends a run at once with 128 + the signal number and a line naming the folder
// it leaves incomplete: without execution_time.txt.
TEST(CommandLine, AnInterruptedRunSaysSoAndLeavesNoExecutionTime) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder.path / "images");
  testing::writeRunInputs(folder.path / "images", 2);
  std::vector<std::string> lines = quickRunLines();
  // So many generations that the run is still searching when the signal arrives.
  testing::setValue(lines, "psoGenerations1:", "100000000");  // far longer than the test waits
  folder.write("run.cfg", testing::joinLines(lines));
  const std::string output = (folder.path / "output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout goes to the file; the progress line searched for below is expected there.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string binary = VELDOR_BINARY, argument = "run.cfg";
  char* arguments[] = {binary.data(), argument.data(), nullptr};
  const std::filesystem::path previous = std::filesystem::current_path();
  // The child inherits the working folder at spawn time, so the test enters the run's folder just
  // for the spawn and returns at once.
  std::filesystem::current_path(folder.path);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELDOR_BINARY, &actions, nullptr, arguments, environ), 0);
  std::filesystem::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until the search is under way: its first progress block is printed.
  std::string printed;
  // Polls every 50 ms for up to 1200 rounds, about a minute, until the search's first generation
  // is printed.
  for (int polls = 0; polls < 1200 && printed.find("Generation 1/") == std::string::npos; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(output);
    printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // SIGTERM is signal 15, so the expected status is 128 + 15 = 143.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program must exit on its own after the signal; a process killed by the signal would not
  // satisfy WIFEXITED.
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), 143);
  std::ifstream in(output);
  printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("\n --(!) The run was interrupted (SIGTERM) and stopped before its end; images/out/"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" is incomplete (it has no execution_time.txt)\n"), std::string::npos) << printed;
  int runFolders = 0;
  // Exactly one run folder must exist: it keeps its configuration copy but has no execution time.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path / "images/out")) {
    ++runFolders;
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "config_parameters.cfg"));
    EXPECT_FALSE(std::filesystem::exists(entry.path() / "execution_time.txt"));
  }
  EXPECT_EQ(runFolders, 1);
}

// Two runs into the one Result folder of genericFolderName would mix their files: while another process
// holds its lock, a run stops at once, naming the folder and the process, and touches nothing there.
TEST(CommandLine, ASecondRunIntoTheSharedFolderStopsAtOnce) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder.path / "images");
  testing::writeRunInputs(folder.path / "images", 1);
  // With genericFolderName 1 the correspondences are read from manual_points_1_2.txt, so the test
  // image's point file is copied there.
  std::filesystem::copy_file(folder.path / "images/pts_img0_1.txt", folder.path / "images/manual_points_1_2.txt");
  std::vector<std::string> lines = quickRunLines();
  testing::setValue(lines, "finalTestImage:", "1");
  testing::setValue(lines, "genericFolderName:", "1");
  folder.write("run.cfg", testing::joinLines(lines));
  // An earlier run's files in Result, to check that the refused run leaves them as they are.
  std::filesystem::create_directory(folder.path / "Result");
  folder.write("Result/img0_results.txt", "an earlier run's line\n");
  folder.write("Result/execution_time.txt", "1.000\n");

  // Takes the exclusive, non-blocking lock on the folder's lock file, as another run would.
  const int lock = ::open((folder.path / "Result/veldor.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::string holder = std::to_string(::getpid()) + "\n";
  // The test's own process id is written into the lock file, and the expected message must name
  // it.
  ASSERT_EQ(::write(lock, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
  CliRun run = runProgram(folder.path, "run.cfg");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_TRUE(endsWith(run.output, " --(!) The output folder Result is in use by another veldor run (process " +
                                       std::to_string(::getpid()) + "): two runs would mix their files there; wait "
                                       "for it to end, or set genericFolderName 0\n"))
      << run.output;
  // The refused run touched neither the earlier results nor the execution time.
  EXPECT_EQ(fileBytes(folder.path / "Result/img0_results.txt"), "an earlier run's line\n");
  EXPECT_TRUE(std::filesystem::exists(folder.path / "Result/execution_time.txt"));

  ::close(lock);  // the other run ends
  run = runProgram(folder.path, "run.cfg");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  // The second run appends: the file still begins with the earlier line, now followed by this
  // run's line for test image 1.
  EXPECT_EQ(fileBytes(folder.path / "Result/img0_results.txt").rfind("an earlier run's line\n1 [", 0), 0u);
}

TEST(CommandLine, OneArgumentNamesTheConfiguration) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder.path / "settings");
  folder.write("settings/run.cfg", testing::joinLines(testing::configLinesWithStages(1)));
  const CliRun run = runProgram(folder.path, "settings/run.cfg");
  expectEndMatchesStatus(run);
  // The relative path is echoed as given, resolved from the working folder.
  EXPECT_NE(run.output.find("Config file to load: settings/run.cfg\n\n"), std::string::npos);
  EXPECT_NE(run.output.find("\tpsoStages:\t\t1\n"), std::string::npos);
  EXPECT_NE(run.output.find("\tCUDA GPU acceleration "), std::string::npos);
}

}  // namespace
}  // namespace veldor
