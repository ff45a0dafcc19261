// veldor-batch inputs: manifest lines, whole manifests with their problems, the benchmark folder
// layout, and the template configuration.

#include "tests/batch/batch_fixture.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/benchmark_layout.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/pair_manifest.h"

#include <gtest/gtest.h>

namespace veldor::batch {
namespace {

// One row of the manifest-line table. It holds the input line, whether parseManifestLine should
// report a pair, a required fragment of the refusal message, and the fields expected when the line
// is accepted. Refused rows also set isPair, but the error branch never reads it.
struct LineCase {
  const char* line;
  bool isPair;             // a pair, not a skipped line
  const char* error;       // part of the message for a refused line ("" when accepted)
  // Compared only for accepted pair rows; an empty string stands for an absent optional
  // control-point file or class.
  const char* id, *reference, *test, *control, *className;
};

// Accepted rows show three to five fields, trimming of blanks around fields, a trailing carriage
// return, an empty fourth field and absolute paths. Skipped rows are empty, blank, commented or
// the header naming the five columns. Refused rows have two or six fields, an empty required
// field, an id that is not a plain folder name, or a class holding other characters.
const LineCase kLines[] = {
    {"p1,a.png,b.png", true, "", "p1", "a.png", "b.png", "", ""},
    {"p1, a.png , b.png ,cp.txt", true, "", "p1", "a.png", "b.png", "cp.txt", ""},
    {"A01,A01_1.jpg,A01_2.jpg,control_points_A01_1_2.txt,A", true, "", "A01", "A01_1.jpg", "A01_2.jpg",
     "control_points_A01_1_2.txt", "A"},
    {"p2,/abs/a.png,/abs/b.png,,S", true, "", "p2", "/abs/a.png", "/abs/b.png", "", "S"},
    {"p3,a.png,b.png\r", true, "", "p3", "a.png", "b.png", "", ""},
    {"", false, "", "", "", "", "", ""},
    {"   ", false, "", "", "", "", "", ""},
    {"# a comment", false, "", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,control_points,class", false, "", "", "", "", "", ""},
    {"p1,a.png", true, "2 field(s)", "", "", "", "", ""},
    {"p1,a.png,b.png,c.txt,A,extra", true, "6 field(s)", "", "", "", "", ""},
    {",a.png,b.png", true, "pair_id is empty", "", "", "", "", ""},
    {"p1,,b.png", true, "reference_image is empty", "", "", "", "", ""},
    {"p1,a.png,", true, "test_image is empty", "", "", "", "", ""},
    {"../up,a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {"a/b,a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {".hidden,a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {"-rf,a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {"p 1,a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {"p$(reboot),a.png,b.png", true, "not a safe folder name", "", "", "", "", ""},
    {"p1,a.png,b.png,c.txt,A<b>", true, "class 'A<b>'", "", "", "", "", ""},
};

// For each row, a non-empty error string selects the refusal branch. Otherwise the return value is
// checked against isPair, and for pairs every field is checked along with the line number 7 passed
// in. Because ASSERT_EQ returns from the whole test, one wrong skip-or-pair answer ends the table
// there.
TEST(ManifestLineTest, AcceptsPairsSkipsCommentsAndRefusesMalformedLines) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.line);
    PairEntry entry;
    // Tests only the first character, so an empty error string means the line must be accepted.
    if (*c.error) {
      try {
        parseManifestLine(c.line, 7, "pairs.csv", entry);
        ADD_FAILURE() << "accepted";
      } catch (const InputError& error) {
        const std::string message = error.what();
        // Every refusal must carry the location as file:line:, built from the name and number
        // given to the call.
        EXPECT_NE(message.find("pairs.csv:7: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
      }
      // Skips the acceptance checks; without it the refused line would be parsed again outside the
      // try and its exception would escape the test.
      continue;
    }
    ASSERT_EQ(parseManifestLine(c.line, 7, "pairs.csv", entry), c.isPair);
    if (!c.isPair) continue;
    EXPECT_EQ(entry.id, c.id);
    EXPECT_EQ(entry.reference, c.reference);
    EXPECT_EQ(entry.test, c.test);
    EXPECT_EQ(entry.controlPoints, c.control);
    EXPECT_EQ(entry.className, c.className);
    // The entry keeps the line number it was given, which readManifest reports in its messages.
    EXPECT_EQ(entry.line, 7);
  }
}

// The manifest sits in lists/ and names its files with ../, so relative paths must be joined to
// the manifest's own folder. Pair two gives its test image as an absolute path under root, which
// must come through unchanged.
TEST(ManifestTest, ResolvesRelativePathsAgainstTheManifestFolderAndKeepsAbsoluteOnes) {
  const std::string root = scratchFolder("manifest_paths");
  writeImage(root + "/images/r.png", 1);
  writeImage(root + "/images/t.png", 2);
  writeImage(root + "/elsewhere/t2.png", 3);
  // Two rows of four numbers each, a shape the control-point checks accept.
  writeFile(root + "/images/cp.txt", "1 2 3 4\n5 6 7 8\n");
  writeFile(root + "/lists/pairs.csv", "pair_id,reference_image,test_image,control_points,class\n"
                                       "one,../images/r.png,../images/t.png,../images/cp.txt,A\n"
                                       "two,../images/r.png," + root + "/elsewhere/t2.png\n");
  // The manifest names only files written above, since readManifest refuses pairs whose files do
  // not exist.
  const std::vector<PairEntry> pairs = readManifest(root + "/lists/pairs.csv");
  ASSERT_EQ(pairs.size(), 2u);
  // The result is root/images/r.png, so the lists/.. step is normalised away rather than kept in
  // the path.
  EXPECT_EQ(pairs[0].reference, root + "/images/r.png");
  EXPECT_EQ(pairs[0].controlPoints, root + "/images/cp.txt");
  EXPECT_EQ(pairs[0].line, 2);
  EXPECT_EQ(pairs[1].test, root + "/elsewhere/t2.png");
  // Pair two has only three fields, so it gets no class.
  EXPECT_EQ(pairs[1].className, "");
}

TEST(ManifestTest, ListsEveryProblemWithItsLineAndPair) {
  const std::string root = scratchFolder("manifest_problems");
  writeImage(root + "/r.png", 1);
  writeImage(root + "/t.png", 2);
  writeFile(root + "/five_numbers.txt", "1 2 3 4\n5\n");
  writeFile(root + "/words.txt", "1 2 3 four\n");
  writeFile(root + "/pairs.csv", "ok,r.png,t.png\n"
                                 "ok,r.png,t.png\n"
                                 "gone,r.png,missing.png\n"
                                 "cp,r.png,t.png,five_numbers.txt\n"
                                 "cp2,r.png,t.png,words.txt\n"
                                 "cp3,r.png,t.png,nothing.txt\n");
  try {
    readManifest(root + "/pairs.csv");
    FAIL() << "accepted";
  } catch (const InputError& error) {
    const std::string message = error.what();
    // Some messages are matched in two pieces, for example the missing test image as "test image "
    // and "missing.png does not exist", because the full path between them contains the scratch
    // root.
    for (const char* expected : {":2: pair ok: the pair id was already given on line 1",
                                 ":3: pair gone: test image " , "missing.png does not exist",
                                 ":4: pair cp: control-point file", "not a multiple of 4",
                                 ":5: pair cp2: control-point file", "'four' is not a number",
                                 ":6: pair cp3: control-point file", "nothing.txt does not exist"})
      EXPECT_NE(message.find(expected), std::string::npos) << expected << "\n" << message;
  }
  // A manifest holding only its header yields no pairs and is refused; so is a manifest path that
  // does not exist.
  writeFile(root + "/empty.csv", "pair_id,reference_image,test_image\n");
  EXPECT_THROW(readManifest(root + "/empty.csv"), InputError);
  EXPECT_THROW(readManifest(root + "/no_such.csv"), InputError);
}

// Only names of the form letters, digits, then _1 or _2 with .jpg form pairs, and
// control_points_<id>_1_2.txt gives a pair its truth. Because the call does not throw, the odd
// names are ignored rather than treated as half pairs. These include a third image number, an
// empty or all-digit stem and a different extension. The class is the id's leading letters, and
// pairs come out sorted by id whatever the input order.
TEST(BenchmarkLayoutTest, PairsImagesByClassAndNumberWithTheirTruth) {
  const std::vector<PairEntry> pairs = layoutPairs(
      {"S02_2.jpg", "A01_1.jpg", "A01_2.jpg", "control_points_A01_1_2.txt", "S02_1.jpg", "P10_1.jpg",
       "P10_2.jpg", "control_points_P10_1_2.txt", "notes.txt", "mask.png", "X1_3.jpg", "_1_1.jpg", "Q5_1.j-g",
       "7_1.jpg"},
      "/data");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].id, "A01");
  EXPECT_EQ(pairs[0].className, "A");
  EXPECT_EQ(pairs[0].reference, "/data/A01_1.jpg");  // image _1 is the reference
  EXPECT_EQ(pairs[0].test, "/data/A01_2.jpg");
  EXPECT_EQ(pairs[0].controlPoints, "/data/control_points_A01_1_2.txt");
  EXPECT_EQ(pairs[1].id, "P10");
  EXPECT_EQ(pairs[2].id, "S02");
  EXPECT_EQ(pairs[2].controlPoints, "");  // no truth file: registered, not measured
}

// Each half pair must be refused with the full path of the image present and the bare name of its
// missing partner. The third case shows that a partner with another extension does not complete
// the pair, and a folder with no pairs at all, even an empty one, is refused.
TEST(BenchmarkLayoutTest, RefusesHalfPairsAndFoldersWithoutPairs) {
  struct Case {
    std::vector<std::string> names;
    const char* error;
  };
  const Case cases[] = {
      {{"A01_1.jpg"}, "/data/A01_1.jpg: its test image A01_2.jpg is missing"},
      {{"A01_1.jpg", "A01_2.jpg", "B03_2.jpg"}, "/data/B03_2.jpg: its reference image B03_1.jpg is missing"},
      {{"A01_1.jpg", "A01_2.png"}, "A01_2.jpg is missing"},
      {{"readme.txt"}, "no image pairs"},
      {{}, "no image pairs"},
  };
  // ADD_FAILURE rather than FAIL, so that the remaining cases still run after one is wrongly
  // accepted.
  for (const Case& c : cases) {
    try {
      layoutPairs(c.names, "/data");
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
}

// The first scan is given a trailing slash, and the expected paths show it does not double into
// root//A01_1.jpg.
TEST(BenchmarkLayoutTest, ScansAFolderAndChecksItsTruthFiles) {
  const std::string root = scratchFolder("layout_scan");
  for (const char* name : {"A01_1.jpg", "A01_2.jpg", "S07_1.jpg", "S07_2.jpg"}) writeImage(root + "/" + name, 1);
  writeFile(root + "/control_points_A01_1_2.txt", "1 2 3 4\n");
  const std::vector<PairEntry> pairs = scanBenchmarkFolder(root + "/");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].reference, root + "/A01_1.jpg");
  EXPECT_EQ(pairs[0].controlPoints, root + "/control_points_A01_1_2.txt");
  // Three numbers make S07's truth file invalid, so the same folder that scanned cleanly a moment
  // ago must now be refused, naming the pair.
  writeFile(root + "/control_points_S07_1_2.txt", "1 2 3\n");
  try {
    scanBenchmarkFolder(root);
    FAIL() << "accepted a truth file of three numbers";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("pair S07: control-point file"), std::string::npos) << error.what();
  }
  EXPECT_THROW(scanBenchmarkFolder(root + "/nothing"), InputError);
}

// For stage counts 0 to 2, with and without a random seed, the task configuration must keep the
// template's search words while setting the image folder, extension, test range, reference and
// outputs.
TEST(TemplateTest, TaskConfigurationKeepsTheSearchAndSetsWhereAndWhat) {
  for (int stages : {0, 1, 2}) {
    for (bool seed : {false, true}) {
      SCOPED_TRACE(std::to_string(stages) + (seed ? " stages with seed" : " stages"));
      const ConfigWords config = parseConfigWords(testing::configurationText(stages, seed), "t.cfg");
      EXPECT_EQ(config.stages, stages);
      EXPECT_EQ(config.hasRandomSeed, seed);
      const ConfigWords task = parseConfigWords(taskConfiguration(config, "jpg", 3, true), "task.cfg");
      using namespace config_value;
      EXPECT_EQ(task.words[kImageFolder], ".");
      EXPECT_EQ(task.words[kExtension], "jpg");
      EXPECT_EQ(task.words[kInitialTest], "1");
      EXPECT_EQ(task.words[kFinalTest], "3");
      EXPECT_EQ(task.words[kReference], "0");
      EXPECT_EQ(task.words[kOutputFolder], "out");
      // These words follow the per-stage words, so their index moves with the stage count and must
      // be found through afterStages; a fixed index would fit only one stage count.
      EXPECT_EQ(task.words[afterStages(task, kOutputProjectedImage)], "1");
      EXPECT_EQ(task.words[afterStages(task, kOutputControlPts)], "1");
      EXPECT_EQ(task.words[afterStages(task, kGenericFolderName)], "0");
      // The seed word exists only when the template has one, so it is checked only then.
      if (seed) {
        EXPECT_EQ(task.words[afterStages(task, kRandomSeed)], "7");
      }
      EXPECT_EQ(task.words[kSwarms], config.words[kSwarms]);
      // Every per-stage word, from kFirstStage up to where the stages end, must be copied from the
      // template unchanged.
      for (int k = kFirstStage; k < afterStages(config, 0); ++k) EXPECT_EQ(task.words[k], config.words[k]);
    }
  }
}

// Each bad template must be refused with a message naming the file and the problem. The problems
// are too few words for its stage count, too many, a value before the stage count is known, a
// stage count outside 0..10, or external masks.
TEST(TemplateTest, RefusesUnreadableMalformedAndUnsupportedTemplates) {
  const std::string root = scratchFolder("template");
  const std::string full = testing::configurationText(1);
  // Replaces the first occurrence; the searched text must be present, since a position of npos
  // makes std::string::replace throw.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {full.substr(0, full.rfind("genericFolderName")), "words; a configuration with 1 stage(s) has 79"},
      {full + "extra words here\n", "82 words"},
      {"imageFolder: data\n", "before the value of psoStages"},
      {replaced(full, "psoStages: 1", "psoStages: 11"), "psoStages 11 is outside 0..10"},
      {replaced(full, "externalMasks: 0", "externalMasks: 1"), "externalMasks: 1 needs files"},
  };
  for (const Case& c : cases) {
    // Every case reuses the same file name, so each message must mention t.cfg.
    writeFile(root + "/t.cfg", c.text);
    try {
      readTemplate(root + "/t.cfg");
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("t.cfg"), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(readTemplate(root + "/none.cfg"), InputError);
}

}  // namespace
}  // namespace veldor::batch
