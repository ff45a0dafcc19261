// veldor-batch inputs: manifest lines, whole manifests with their problems, the benchmark folder
// layout, and the template configuration.

#include "tests/tools/veldor-batch/batch_fixture.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/benchmark_layout.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/csv_records.h"
#include "tools/veldor-batch/pair_manifest.h"

#include <gtest/gtest.h>

namespace veldor::batch {
namespace {

// One row of the manifest table: a non-empty error makes it a case that must be refused, and
// otherwise the text must yield exactly one pair whose fields equal the remaining members.
struct LineCase {
  const char* text;        // a whole manifest
  const char* error;       // part of the message for a refused manifest ("" when accepted)
  // The expected fields of the single accepted pair, with "" for a field that must come out empty;
  // the loop never reads them for a refused case.
  const char* id, *reference, *test, *control, *className, *referenceMask, *testMask, *fov;
  const char* camera = "";  // the device that took the pair ("": the data set's one camera, "default")
};

// Rows without an explicit camera take its default "", so only the camera rows spell it out.
// Positional lines run id, reference, test, control points, class, mask, fov:
// "p1,a.png,b.png,,,m.png,45" gives no control points and no class, m.png as both masks and fov
// 45. Three to seven fields are accepted: two fields or eight are refused. A header's lone mask
// column also fills both masks, while a header with reference_mask and no test_mask is refused.
const LineCase kManifests[] = {
    {"p1,a.png,b.png", "", "p1", "a.png", "b.png", "", "", "", "", ""},
    {"p1, a.png , b.png ,cp.txt", "", "p1", "a.png", "b.png", "cp.txt", "", "", "", ""},
    {"A01,A01_1.jpg,A01_2.jpg,control_points_A01_1_2.txt,A", "", "A01", "A01_1.jpg", "A01_2.jpg",
     "control_points_A01_1_2.txt", "A", "", "", ""},
    {"p2,/abs/a.png,/abs/b.png,,S", "", "p2", "/abs/a.png", "/abs/b.png", "", "S", "", "", ""},
    {"p3,a.png,b.png\r\n", "", "p3", "a.png", "b.png", "", "", "", "", ""},
    {"# a comment\n\n   \np1,a.png,b.png", "", "p1", "a.png", "b.png", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,control_points,class\np1,a.png,b.png", "", "p1", "a.png", "b.png", "", "",
     "", "", ""},
    // Spreadsheets: a byte-order mark, quoted fields with commas, blanks and doubled quotes, CRLF.
    {"\xEF\xBB\xBFpair_id,reference_image,test_image\r\np1,a.png,b.png\r\n", "", "p1", "a.png", "b.png", "", "", "",
     "", ""},
    {"\xEF\xBB\xBFp1,a.png,b.png", "", "p1", "a.png", "b.png", "", "", "", "", ""},
    {"p1,\"my scans/a 1.png\",\"b,2.png\", \"c\"\"q\"\".txt\" ", "", "p1", "my scans/a 1.png", "b,2.png", "c\"q\".txt",
     "", "", "", ""},
    // Columns by the header's names, in any order, with masks and a field of view per pair.
    {"test_image,pair_id,fov,mask,reference_image\nb.png,p1,50,m.png,a.png", "", "p1", "a.png", "b.png", "", "",
     "m.png", "m.png", "50"},
    {"pair_id,reference_image,test_image,reference_mask,test_mask\np1,a.png,b.png,ma.png,mb.png", "", "p1", "a.png",
     "b.png", "", "", "ma.png", "mb.png", ""},
    {"p1,a.png,b.png,,,m.png,45", "", "p1", "a.png", "b.png", "", "", "m.png", "m.png", "45"},
    {"p1,a.png", "2 field(s)", "", "", "", "", "", "", "", ""},
    {"p1,a.png,b.png,c.txt,A,m.png,45,extra", "8 field(s)", "", "", "", "", "", "", "", ""},
    {",a.png,b.png", "pair_id is empty", "", "", "", "", "", "", "", ""},
    {"p1,,b.png", "reference_image is empty", "", "", "", "", "", "", "", ""},
    {"p1,a.png,", "test_image is empty", "", "", "", "", "", "", "", ""},
    {"../up,a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {"a/b,a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {".hidden,a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {"-rf,a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {"p 1,a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {"p$(reboot),a.png,b.png", "not a safe folder name", "", "", "", "", "", "", "", ""},
    {"p1,a.png,b.png,c.txt,A<b>", "class 'A<b>'", "", "", "", "", "", "", "", ""},
    {"p1,\"a.png,b.png", "a double quote is opened and never closed", "", "", "", "", "", "", "", ""},
    {"p1,\"a\"x,b.png", "text after a closing double quote", "", "", "", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,mask_file\np1,a,b,c", "unknown column 'mask_file'", "", "", "", "", "", "", "",
     ""},
    {"pair_id,test_image\np1,b", "the header has no column reference_image", "", "", "", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,reference_mask\np1,a,b,m", "a mask is given for the reference image only",
     "", "", "", "", "", "", "", ""},
    {"p1,a.png,b.png,,,m.png,45.5", "fov '45.5'", "", "", "", "", "", "", "", ""},
    {"p1,a.png,b.png,,,m.png,180", "fov '180'", "", "", "", "", "", "", "", ""},
    {"pair_id,reference_image,test_image\n", "no pairs", "", "", "", "", "", "", "", ""},
    // The camera column names the device of each pair: pairs of one camera share a lens.
    {"pair_id,reference_image,test_image,camera\np1,a.png,b.png,fundus-2", "", "p1", "a.png", "b.png", "", "", "", "",
     "", "fundus-2"},
    {"camera,pair_id,reference_image,test_image\n,p1,a.png,b.png", "", "p1", "a.png", "b.png", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,camera\np1,a.png,b.png,my camera", "camera 'my camera' is not a safe name", "",
     "", "", "", "", "", "", ""},
    {"pair_id,reference_image,test_image,camera,camera\np1,a.png,b.png,x,y", "column 'camera' is given twice", "", "", "",
     "", "", "", "", ""},
};

// Every row runs through one loop, so an ASSERT failure on one accepted row ends the whole test
// before the later rows are checked.
TEST(ManifestTest, ReadsSpreadsheetCsvAndRefusesMalformedLinesNamingThem) {
  for (const LineCase& c : kManifests) {
    // Labels each failure with the manifest text, because every case shares this one loop.
    SCOPED_TRACE(c.text);
    // *c.error is true exactly when the expected fragment is non-empty, that is, when this row
    // must be refused.
    if (*c.error) {
      try {
        // No file is written: the text is parsed directly, and "pairs.csv" is only the name the
        // messages must carry.
        parseManifest(c.text, "pairs.csv");
        ADD_FAILURE() << "accepted";
      } catch (const InputError& error) {
        const std::string message = error.what();
        // A refusal must name the manifest and hold the row's fragment; the rest of the message is
        // free.
        EXPECT_NE(message.find("pairs.csv"), std::string::npos) << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
      }
      continue;
    }
    const std::vector<PairEntry> pairs = parseManifest(c.text, "pairs.csv");
    // An accepted manifest in this table always has one data line, after any comment, blank or
    // header lines.
    ASSERT_EQ(pairs.size(), 1u);
    const PairEntry& entry = pairs.front();
    EXPECT_EQ(entry.id, c.id);
    EXPECT_EQ(entry.reference, c.reference);
    EXPECT_EQ(entry.test, c.test);
    EXPECT_EQ(entry.controlPoints, c.control);
    EXPECT_EQ(entry.className, c.className);
    EXPECT_EQ(entry.referenceMask, c.referenceMask);
    EXPECT_EQ(entry.testMask, c.testMask);
    EXPECT_EQ(entry.fov, c.fov);
    EXPECT_EQ(entry.camera, c.camera);
    // An empty camera is shown as "default", and a named camera is kept as written.
    EXPECT_EQ(cameraName(entry.camera), *c.camera ? c.camera : "default");
  }
}

// Tasks (one configuration each, and with it one known lens) never mix cameras.
TEST(ManifestTest, PairsOfAnotherCameraGoToAnotherTask) {
  // Three pairs over two cameras in the order x, y, x.
  const std::vector<PairEntry> pairs =
      parseManifest("pair_id,reference_image,test_image,camera\np1,a.png,b.png,x\np2,a.png,c.png,y\n"
                    "p3,a.png,d.png,x\n",
                    "pairs.csv");
  const Plan plan = groupPairs(pairs, true, 8);
  // Two tasks: camera x, met first, is expected in task 1 with both p1 and p3, and y is expected
  // in task 2, although p2 lies between them.
  EXPECT_EQ(plan.tasks, 2);
  for (const PlannedPair& pair : plan.pairs) EXPECT_EQ(pair.task, pair.entry.camera == "x" ? 1 : 2) << pair.entry.id;
}

// Each field needs quoting or is easy to lose: a leading #, a comma, quotes, outer spaces, a line
// break, and an empty last field.
TEST(CsvTest, FieldsWrittenAreReadBackAsTheyWere) {
  const std::vector<std::string> fields = {"#not a comment", "with,comma", "with \"quotes\"", " padded ", "two\nlines",
                                           ""};
  // Two records are written with csvLine and read back with parseCsv, so the round trip must keep
  // the first record's fields exactly.
  const std::vector<CsvRecord> records = parseCsv(csvLine(fields) + "\n" + csvLine({"a", "b"}) + "\n", "t.csv");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fields, fields);
  EXPECT_EQ(records[1].line, 3) << "the record after a quoted line break starts on line 3";
}

TEST(ManifestTest, ResolvesRelativePathsAgainstTheManifestFolderAndKeepsAbsoluteOnes) {
  const std::string root = scratchFolder("manifest_paths");
  writeImage(root + "/images/r.png", 1);
  writeImage(root + "/images/t.png", 2);
  writeImage(root + "/elsewhere/t2.png", 3);
  // Two lines of four numbers; the problems test shows that a count which is not a multiple of 4
  // is refused.
  writeFile(root + "/images/cp.txt", "1 2 3 4\n5 6 7 8\n");
  // The manifest sits in lists/, so "../images/r.png" must resolve against that folder and not
  // against the working folder. Pair two has only three fields, so it has no class and no control
  // points, and its test image is absolute.
  writeFile(root + "/lists/pairs.csv", "pair_id,reference_image,test_image,control_points,class\n"
                                       "one,../images/r.png,../images/t.png,../images/cp.txt,A\n"
                                       "two,../images/r.png," + root + "/elsewhere/t2.png\n");
  const std::vector<PairEntry> pairs = readManifest(root + "/lists/pairs.csv");
  ASSERT_EQ(pairs.size(), 2u);
  // root/lists/../images/r.png is expected with the ".." step collapsed, giving root/images/r.png.
  EXPECT_EQ(pairs[0].reference, root + "/images/r.png");
  EXPECT_EQ(pairs[0].controlPoints, root + "/images/cp.txt");
  EXPECT_EQ(pairs[0].line, 2);
  EXPECT_EQ(pairs[1].test, root + "/elsewhere/t2.png");
  // An omitted class field gives an empty class, and no error.
  EXPECT_EQ(pairs[1].className, "");
}

// One manifest holding several faults must be refused with all of them in one message, each
// prefixed ":<line>: pair <id>:".
TEST(ManifestTest, ListsEveryProblemWithItsLineAndPair) {
  const std::string root = scratchFolder("manifest_problems");
  writeImage(root + "/r.png", 1);
  writeImage(root + "/t.png", 2);
  // Five numbers, which is not a multiple of 4.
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
    // Fragments are searched one by one, so the order of the problems in the message and any extra
    // text do not matter. Only the line prefix ties each problem to its pair.
    for (const char* expected : {":2: pair ok: the pair id was already given on line 1",
                                 ":3: pair gone: test image " , "missing.png does not exist",
                                 ":4: pair cp: control-point file", "not a multiple of 4",
                                 ":5: pair cp2: control-point file", "'four' is not a number",
                                 ":6: pair cp3: control-point file", "nothing.txt does not exist"})
      EXPECT_NE(message.find(expected), std::string::npos) << expected << "\n" << message;
  }
  // A header with no pairs is refused, as "no pairs" is in the line table.
  writeFile(root + "/empty.csv", "pair_id,reference_image,test_image\n");
  EXPECT_THROW(readManifest(root + "/empty.csv"), InputError);
  EXPECT_THROW(readManifest(root + "/no_such.csv"), InputError);
}

// Beside three whole pairs, the listing holds names that must neither form a pair nor count as
// half of one: notes.txt, mask.png, an image numbered 3, a name with nothing before the number, an
// odd extension, and an id without letters. The listing still yields three pairs and no error.
TEST(BenchmarkLayoutTest, PairsImagesByClassAndNumberWithTheirTruth) {
  const std::vector<std::string> names = {
      "S02_2.jpg", "A01_1.jpg", "A01_2.jpg", "control_points_A01_1_2.txt", "S02_1.jpg", "P10_1.jpg", "P10_2.jpg",
      "control_points_P10_1_2.txt", "notes.txt", "mask.png", "X1_3.jpg", "_1_1.jpg", "Q5_1.j-g", "7_1.jpg"};
  LayoutListing flat;
  // One folder for both images and truth, so truth files are looked up among the same names.
  flat.imageFolder = flat.truthFolder = "/data";
  // layoutPairs works from the listed names only; nothing is written to disk here.
  flat.images = flat.truth = names;
  const LayoutPairs found = layoutPairs(flat);
  const std::vector<PairEntry>& pairs = found.pairs;
  // Pairs come out in id order (A01, P10, S02), not in listing order, where S02 came first.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].id, "A01");
  EXPECT_EQ(pairs[0].className, "A");
  EXPECT_EQ(pairs[0].reference, "/data/A01_1.jpg");  // image _1 is the reference
  EXPECT_EQ(pairs[0].test, "/data/A01_2.jpg");
  EXPECT_EQ(pairs[0].controlPoints, "/data/control_points_A01_1_2.txt");
  EXPECT_EQ(pairs[0].referenceMask, "") << "a flat folder has no mask folder";
  EXPECT_EQ(pairs[1].id, "P10");
  EXPECT_EQ(pairs[2].id, "S02");
  EXPECT_EQ(pairs[2].controlPoints, "");  // no truth file: registered, not measured, and said so
  // All pairs lacking truth share one warning, which gives the count out of the total and the ids.
  ASSERT_EQ(found.warnings.size(), 1u);
  EXPECT_NE(found.warnings[0].find("1 of 3 pair(s) have no truth file"), std::string::npos) << found.warnings[0];
  EXPECT_NE(found.warnings[0].find("S02"), std::string::npos) << found.warnings[0];
}

TEST(BenchmarkLayoutTest, RefusesHalfPairsAndFoldersWithoutPairs) {
  struct Case {
    std::vector<std::string> names;
    const char* error;
  };
  // Case by case: a lone _1 image lacks its test image, a lone _2 image lacks its reference, and a
  // different extension does not complete the pair. A folder with no images, or with nothing at
  // all, has no pairs.
  const Case cases[] = {
      {{"A01_1.jpg"}, "/data/A01_1.jpg: its test image A01_2.jpg is missing"},
      {{"A01_1.jpg", "A01_2.jpg", "B03_2.jpg"}, "/data/B03_2.jpg: its reference image B03_1.jpg is missing"},
      {{"A01_1.jpg", "A01_2.png"}, "A01_2.jpg is missing"},
      {{"readme.txt"}, "no image pairs"},
      {{}, "no image pairs"},
  };
  for (const Case& c : cases) {
    LayoutListing listing;
    // Only images are listed: these refusals come from the image names alone.
    listing.imageFolder = "/data";
    listing.images = c.names;
    try {
      layoutPairs(listing);
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const InputError& error) {
      // The fragment includes the folder path, so a refusal names the offending file in full and
      // the one missing beside it.
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
}

// The benchmark's root as it is published, and variants: truth or masks missing for some pairs, one
// mask for the camera or one per image, the Images folder given instead of the root.
TEST(BenchmarkLayoutTest, ReadsTheBenchmarkRootWithItsTruthAndMasks) {
  struct Case {
    const char* name;
    // Each listed id gets a truth file named control_points_<id>_1_2.txt.
    std::vector<std::string> truth;  // pairs with a truth file; empty: no Ground Truth folder
    std::vector<std::string> masks;  // files in Masks/; empty: no Masks folder
    const char* given;               // the folder given to --layout, under the root
    // Expected relative to the root, so the loop can prefix it.
    const char* s01Mask;             // the reference mask S01 gets ("" none)
    const char* s02Mask;
    std::vector<std::string> warnings;
  };
  // In "complete", one mask.png serves both pairs and feature_mask.png is not taken as a pair's
  // mask. "per image" accepts both the <id>_1.png and the <id>_1_mask.png naming. "some missing"
  // expects one warning per kind of gap, each naming S02.
  const Case cases[] = {
      {"complete", {"S01", "S02"}, {"mask.png", "feature_mask.png"}, "", "Masks/mask.png", "Masks/mask.png", {}},
      {"per image", {"S01", "S02"}, {"S01_1.png", "S01_2.png", "S02_1_mask.png", "S02_2_mask.png"}, "",
       "Masks/S01_1.png", "Masks/S02_1_mask.png", {}},
      {"some missing", {"S01"}, {"S01_1.png", "S01_2.png"}, "", "Masks/S01_1.png", "",
       {"1 of 2 pair(s) have no truth file", "S02", "1 of 2 pair(s) have no masks", "Masks: S02"}},
      {"images only", {}, {}, "", "", "",
       {"has no Ground Truth folder: no pair can be measured", "2 of 2 pair(s) have no truth file"}},
      {"Images folder given", {"S01", "S02"}, {"mask.png"}, "/Images", "Masks/mask.png", "Masks/mask.png",
       {"is the benchmark's Images folder: reading the benchmark root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root path contains a space, as "Ground Truth" does, so paths with spaces are part of the
    // check.
    const std::string root = scratchFolder("layout_root") + "/benchmark like";
    for (const char* image : {"S01_1.jpg", "S01_2.jpg", "S02_1.jpg", "S02_2.jpg"})
      writeImage(root + "/Images/" + image, 1);
    for (const std::string& id : c.truth) writeFile(root + "/Ground Truth/control_points_" + id + "_1_2.txt", "1 2 3 4\n");
    for (const std::string& mask : c.masks) writeImage(root + "/Masks/" + mask, 2);
    // given is "" for the root or "/Images" for the image folder. The latter is expected to be
    // read as its root, with a warning.
    const LayoutPairs found = scanBenchmarkFolder(root + c.given);
    // S01 sorts before S02, so pairs[0] is S01.
    ASSERT_EQ(found.pairs.size(), 2u);
    const PairEntry& s01 = found.pairs[0];
    EXPECT_EQ(s01.reference, root + "/Images/S01_1.jpg");
    EXPECT_EQ(s01.controlPoints, c.truth.empty() ? "" : root + "/Ground Truth/control_points_S01_1_2.txt");
    EXPECT_EQ(s01.referenceMask, *c.s01Mask ? root + "/" + c.s01Mask : "");
    EXPECT_EQ(found.pairs[1].referenceMask, *c.s02Mask ? root + "/" + c.s02Mask : "");
    // A pair gets a test mask exactly when it gets a reference mask.
    EXPECT_EQ(s01.testMask.empty(), s01.referenceMask.empty());
    std::string all;
    for (const std::string& warning : found.warnings) all += warning + "\n";
    for (const std::string& expected : c.warnings) EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    // A case without expected warnings must produce none at all, not merely none of the listed
    // ones.
    if (c.warnings.empty()) {
      EXPECT_EQ(all, "");
    }
  }
}

TEST(BenchmarkLayoutTest, ScansAFlatFolderAndChecksItsTruthFiles) {
  const std::string root = scratchFolder("layout_scan");
  for (const char* name : {"A01_1.jpg", "A01_2.jpg", "S07_1.jpg", "S07_2.jpg"}) writeImage(root + "/" + name, 1);
  writeFile(root + "/control_points_A01_1_2.txt", "1 2 3 4\n");
  const std::vector<PairEntry> pairs = scanBenchmarkFolder(root + "/").pairs;
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].reference, root + "/A01_1.jpg");
  EXPECT_EQ(pairs[0].controlPoints, root + "/control_points_A01_1_2.txt");
  writeFile(root + "/control_points_S07_1_2.txt", "1 2 3\n");
  try {
    scanBenchmarkFolder(root);
    FAIL() << "accepted a truth file of three numbers";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("pair S07: control-point file"), std::string::npos) << error.what();
  }
  EXPECT_THROW(scanBenchmarkFolder(root + "/nothing"), InputError);
}

// Every configuration veldor runs is a template: the examples, files with 0 to 2 stages and with each
// optional entry. A task sets only where the images are, which are registered and what the pair has
// (control points, masks, field of view); every search setting and optional entry stays as it was.
TEST(TemplateTest, EveryConfigurationIsATemplateAndTasksKeepItsSettings) {
  const std::string root = scratchFolder("template_table");
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> cases;
  // The shipped example configurations are read from the source tree, so they stay valid
  // templates.
  for (const char* example : {"example.cfg", "real-45deg.cfg"})
    cases.push_back({example, readFile(std::string(VELDOR_SOURCE_DIR) + "/examples/" + example)});
  for (int stages : {0, 1, 2}) cases.push_back({std::to_string(stages) + " stages", testing::configurationText(stages)});
  cases.push_back({"seed", testing::configurationText(1, true)});
  // 4294967295 is the largest unsigned 32-bit value, so a seed at the top of the range must
  // survive the rewrite.
  cases.push_back({"every optional entry, in another order",
                   testing::configurationText(2) + "lensDistortion: -0.0321\nrandomSeed: 4294967295\nposeRefinement: 1\n"});
  cases.push_back({"optional entries off", testing::configurationText(1) + "poseRefinement: 0\noutputCheckPictures: 0\n"});
  cases.push_back({"the lens entries", testing::configurationText(1) +
                                           "poseRefinement: 1\nlensDistortion: -0.07\nlensDistortionK2: 0.02\n"
                                           "lensCoefficients: 2\nlensPerCamera: 1\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    writeFile(root + "/t.cfg", c.text);
    // false: the ray-traced outputs are not kept; the next test shows that true keeps
    // outputProjectedImage on.
    const BatchTemplate batchTemplate = readTemplate(root + "/t.cfg", false);
    const RunConfig& given = batchTemplate.config;
    // Each template yields two tasks: a bare pair, and a pair with control points, masks, a field
    // of view and a known lens.
    for (bool controlPoints : {false, true}) {
      TaskSettings settings;
      settings.extension = "jpg";
      settings.tests = 3;
      settings.controlPoints = controlPoints;
      settings.masks = controlPoints;
      settings.fov = controlPoints ? "50" : "";
      settings.hasLens = controlPoints;  // a calibrated lens of the task's camera
      // The lens is always filled in, but hasLens decides whether the task uses it.
      settings.lens = Lens{-0.085, 0.0312};
      // The task text is written and read back, so the check covers what is written to the file
      // and not an in-memory record.
      writeFile(root + "/task.cfg", taskConfiguration(batchTemplate, settings));
      const RunConfig task = readConfigurationFile(root + "/task.cfg");
      // These entries are fixed for every task whatever the template says; test images run 1 to
      // settings.tests (3), with the reference at 0.
      EXPECT_EQ(task.imageFolder, ".");
      EXPECT_EQ(task.imageBodyName, "img");
      EXPECT_EQ(task.imageExtension, "jpg");
      EXPECT_EQ(task.initialTestImage, 1);
      EXPECT_EQ(task.finalTestImage, 3);
      EXPECT_EQ(task.simultaneousTestImages, 1);
      EXPECT_EQ(task.referenceImage, 0);
      EXPECT_EQ(task.outputFolderName, "out");
      EXPECT_FALSE(task.genericFolderName);
      EXPECT_FALSE(task.outputOptions.outputProjectedImage) << "the batch turns the ray-traced outputs off";
      // With control points the value is 1. Otherwise a template's 2 is kept, and any other
      // template value becomes 0.
      EXPECT_EQ(task.outputOptions.outputControlPts, controlPoints ? 1 : given.outputOptions.outputControlPts == 2 ? 2 : 0);
      EXPECT_EQ(task.externalMasks, controlPoints);
      // fov "50" sets both cameras to 50.0f; without a fov the template's values stay.
      EXPECT_EQ(task.camera1FOV, controlPoints ? 50.0f : given.camera1FOV);
      EXPECT_EQ(task.camera2FOV, controlPoints ? 50.0f : given.camera2FOV);
      // The search and the optional entries, value for value.
      EXPECT_EQ(task.angleStep, given.angleStep);
      EXPECT_EQ(task.lensToCorneaDistRefImg, given.lensToCorneaDistRefImg);
      // A zero norm of the difference means every radius is equal.
      EXPECT_EQ(cv::norm(task.initialEyeRadii, given.initialEyeRadii), 0.0);
      EXPECT_EQ(task.swarms, given.swarms);
      EXPECT_EQ(task.ransacInitialization, given.ransacInitialization);
      // ASSERT, because the loop below indexes both configurations by given.psoStages.
      ASSERT_EQ(task.psoStages, given.psoStages);
      for (int stage = 0; stage < given.psoStages; ++stage) {
        EXPECT_EQ(task.psoGenerations[stage], given.psoGenerations[stage]);
        EXPECT_EQ(task.psoParticles[stage], given.psoParticles[stage]);
        for (int d = 0; d < kPoseDimensions; ++d) {
          EXPECT_EQ(task.searchSpaceRange[stage][d].lowerBound, given.searchSpaceRange[stage][d].lowerBound);
          EXPECT_EQ(task.searchSpaceRange[stage][d].upperBound, given.searchSpaceRange[stage][d].upperBound);
        }
      }
      EXPECT_EQ(task.objFuncPercentage, given.objFuncPercentage);
      EXPECT_EQ(task.outputOptions.outputIntermStuff, given.outputOptions.outputIntermStuff);
      EXPECT_EQ(task.poseRefinement, given.poseRefinement);
      EXPECT_EQ(task.hasRandomSeed, given.hasRandomSeed);
      EXPECT_EQ(task.randomSeed, given.randomSeed);
      EXPECT_EQ(task.lensCoefficients, given.lensCoefficients);
      EXPECT_EQ(task.hasLensPerCamera, given.hasLensPerCamera);
      EXPECT_EQ(task.lensPerCamera, given.lensPerCamera);
      // With a known lens, the distortion entries become the lens values (-0.085, 0.0312);
      // otherwise the template's entries, or their absence, are kept.
      EXPECT_EQ(task.hasLensDistortion, controlPoints || given.hasLensDistortion);
      EXPECT_EQ(task.lensDistortion, controlPoints ? -0.085f : given.lensDistortion);
      EXPECT_EQ(task.lensDistortionK2, controlPoints ? 0.0312f : given.lensDistortionK2);
      EXPECT_EQ(task.outputCheckPictures, given.hasOutputCheckPictures ? given.outputCheckPictures : true)
          << "the batch has veldor draw the pictures unless the template says";
    }
  }
}

TEST(TemplateTest, SaysWhatTasksChangeAndKeepsRayTracedOutputsWhenAsked) {
  const std::string root = scratchFolder("template_notes");
  writeFile(root + "/example.cfg", readFile(std::string(VELDOR_SOURCE_DIR) + "/examples/example.cfg"));
  // The notes list what tasks will change in the template, for the user to read.
  const BatchTemplate plain = readTemplate(root + "/example.cfg", false);
  std::string notes;
  for (const std::string& note : plain.notes) notes += note + "\n";
  EXPECT_NE(notes.find("outputProjectedImage"), std::string::npos) << notes;
  EXPECT_NE(notes.find("externalMasks 1 (mask mask.png) is replaced per pair"), std::string::npos) << notes;
  EXPECT_NE(notes.find("outputCheckPictures is turned on"), std::string::npos) << notes;
  const BatchTemplate kept = readTemplate(root + "/example.cfg", true);
  // With keep=true, outputProjectedImage stays on even for default task settings, and no note
  // mentions it.
  EXPECT_TRUE(taskRecord(kept, TaskSettings{}).outputOptions.outputProjectedImage);
  for (const std::string& note : kept.notes) EXPECT_EQ(note.find("outputProjectedImage"), std::string::npos) << note;

  // A setting the template holds but the task's configuration would lose is refused, never dropped.
  BatchTemplate unknown = plain;
  // The entry is added to the text after reading, so the parsed configuration lacks an entry the
  // text holds, and taskConfiguration must refuse naming it.
  unknown.text += "\nlensDistortion: -0.04\n";
  try {
    taskConfiguration(unknown, TaskSettings{});
    ADD_FAILURE() << "a lost entry was accepted";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("lensDistortion"), std::string::npos) << error.what();
  }
}

TEST(TemplateTest, RefusesWhatVeldorRefusesAndWhatABatchCannotGive) {
  const std::string root = scratchFolder("template");
  const std::string full = testing::configurationText(1);
  // Replaces the first occurrence of from.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    std::string text;
    const char* error;
  };
  // Refusals cover a text cut before a value, a file that stops after one entry, values out of
  // range, and a repeated entry. The expected "expected ransacInitialization, found swarms:" shows
  // entries are read in a fixed order. The last two are point-pair and feature-mask inputs a batch
  // cannot supply.
  const Case cases[] = {
      {full.substr(0, full.rfind("genericFolderName")), "ends before the value of genericFolderName"},
      {"imageFolder: data\n", "ends before the value of imageBodyName"},
      {replaced(full, "psoStages: 1", "psoStages: 11"), "psoStages"},
      {replaced(full, "camera1FOV: 45", "camera1FOV: 190"), "camera1FOV"},
      {replaced(full, "swarms: 1\n", "swarms: 1\nswarms: 2\n"), "expected ransacInitialization, found swarms:"},
      {replaced(full, "externalRegistrPts: 0", "externalRegistrPts: 1"), "externalRegistrPts 1 reads a point-pair file"},
      {replaced(full, "externalFeaturesMasks: 0", "externalFeaturesMasks: 1"), "externalFeaturesMasks 1"},
  };
  for (const Case& c : cases) {
    writeFile(root + "/t.cfg", c.text);
    try {
      readTemplate(root + "/t.cfg", false);
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      // Every refusal also names the template file.
      EXPECT_NE(std::string(error.what()).find("t.cfg"), std::string::npos) << error.what();
    }
  }
  // A template that does not exist is refused the same way.
  EXPECT_THROW(readTemplate(root + "/none.cfg", false), InputError);
}

}  // namespace
}  // namespace veldor::batch
