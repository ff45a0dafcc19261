// The lens file: what the calibration writes reads back the same, and a damaged file is refused naming
// its line.

#include "io/lens_file.h"

#include "geometry/input_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veldor {
namespace {

namespace fs = std::filesystem;

// Writes the text to a fixed name in the system temp folder, replacing any earlier file of that
// name. The ofstream is a temporary, so it is flushed and closed at the end of the statement, and
// the file is complete before the path is returned.
fs::path writeText(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path) << text;
  return path;
}

// Three calibrations go in: a full one, one with a single used pair and no spread set, and one
// never marked solved. Only the two solved ones are expected back, in the order they were written.
TEST(LensFile, WhatIsWrittenReadsBackTheSame) {
  LensCalibration a;
  a.camera = "fundus-a";
  // The many digits of k1 test whether the written text keeps enough precision for the exact
  // equality checked on the read value.
  a.lens = {-0.0823456789, 0.0291};
  a.spread = {0.0008, 0.0011};
  a.medianError = 0.61;
  for (int i = 1; i <= 12; ++i) a.used.push_back("S" + std::to_string(i));
  a.leftOut = {{"P03", 4.21, "its registration failed: median reprojection error 4.21 px at its own lens"}};
  a.solved = true;
  LensCalibration b;
  b.camera = "fundus-b";
  b.lens = {-0.05, 0.0};
  b.used = {"D01"};
  b.solved = true;  // one pair: no spread
  LensCalibration none;
  none.camera = "fundus-c";
  const fs::path path = fs::temp_directory_path() / "veldor_lens_file.txt";
  ASSERT_TRUE(writeLensFile({a, b, none}, path.string()));
  const std::vector<LensCalibration> read = readLensFile(path.string());
  ASSERT_EQ(read.size(), 2u);  // a camera without a lens is only named in a comment
  EXPECT_EQ(read[0].camera, "fundus-a");
  EXPECT_EQ(read[0].lens, a.lens);
  EXPECT_EQ(read[0].spread, a.spread);
  EXPECT_DOUBLE_EQ(read[0].medianError, 0.61);
  EXPECT_EQ(read[0].used, a.used);
  ASSERT_EQ(read[0].leftOut.size(), 1u);
  EXPECT_EQ(read[0].leftOut[0].name, "P03");
  EXPECT_DOUBLE_EQ(read[0].leftOut[0].medianError, 4.21);
  EXPECT_EQ(read[0].leftOut[0].reason, a.leftOut[0].reason);
  EXPECT_TRUE(read[0].solved);
  // b never set a spread, and its spread reads back with k1 as NaN.
  EXPECT_TRUE(std::isnan(read[1].spread.k1));
  // lensOfCamera looks a calibration up by camera name in the read list. fundus-c is not in that
  // list, so asking for it throws InputError.
  EXPECT_EQ(lensOfCamera(read, "fundus-b", path.string()).lens, b.lens);
  EXPECT_THROW(lensOfCamera(read, "fundus-c", path.string()), InputError);
  fs::remove(path);
}

// Each damaged text must be refused with an InputError whose message names the file and the line
// it stopped at.
TEST(LensFile, RefusesADamagedFileNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"k1 -0.08\n", "lens.txt:1: 'k1' comes before the first camera line"},
      {"camera a\nk1 -0.08\n", "lens.txt:1: camera a has no k2"},
      {"camera a\nk1 -0.08x\nk2 0\n", "lens.txt:2: '-0.08x' is not a number"},
      {"camera a\nk1 -0.08\nk1 -0.07\nk2 0\n", "lens.txt:3: k1 is given twice for camera a"},
      {"camera a\nk1 -0.08\nk2 0 0.1\n", "lens.txt:3: '0.1' follows the value of k2"},
      {"camera a\nk1 -0.08\nk2 0\ncamera a\n", "lens.txt:4: camera a is named twice"},
      {"camera a\nk1 -0.08\nk2 0\nk3 0.01\n", "lens.txt:4: 'k3' is not an entry of a lens file (camera, k1, k2, spread, "
                                              "median_error_px, used, left_out)"},
  };
  for (const auto& [text, message] : cases) {
    const fs::path path = writeText("lens.txt", text);
    try {
      readLensFile(path.string());
      ADD_FAILURE() << "no error for: " << text;
    } catch (const InputError& error) {
      // "lens.txt" is 8 characters, so the prefix is the temp folder with its separator. The
      // expected message is that folder followed by the case's text, which begins
      // "lens.txt:<line>:".
      EXPECT_EQ(std::string(error.what()), path.string().substr(0, path.string().size() - 8) + message) << text;
    }
    fs::remove(path);
  }
  // A file that does not exist is refused with an InputError as well.
  EXPECT_THROW(readLensFile((fs::temp_directory_path() / "veldor_no_such_lens_file.txt").string()), InputError);
}

}  // namespace
}  // namespace veldor
