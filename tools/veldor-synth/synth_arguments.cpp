/*
 * Turns the veldor-synth command line into SynthOptions. parseSynthOptions reads every option from
 * one parseArguments result, range-checks each value and throws InputError naming the option at
 * the first problem; --pair then overrides the body, reference and test indices. The same parsed
 * arguments go on to parseRealisticOptions, and each test image gets either its given --pose or a
 * default one, so poses and posesGiven hold one entry per test.
 */
#include "tools/veldor-synth/synth_arguments.h"

namespace veldor::tools {

std::string synthUsage() {
  return "usage: veldor-synth --out DIR [--size 512] [--seed 1] [--body img] [--reference 0] [--tests 1]\n"
         "                    [--pose \"tx ty tz rx ry rz\"]... [--eye \"A B C ex ey ez\"] [--fov 45]\n"
         "                    [--lens 10] [--noise 2] [--image-folder TEXT]\n"
         "                    [--realistic] [--class S|P|A|D] [--distortion K1[,K2]] [--disc-offset F]\n"
         "                    [--overlap F] [--pair NAME] [--failed-test noise|black]\n"
         "  --tests takes an index, a range 1..4 or a comma list; --pose is given once per test image in\n"
         "  order (missing ones get default poses); --image-folder is the imageFolder written into the\n"
         "  veldor configurations (default: DIR as given).\n"
         "  --realistic renders through optics veldor's model lacks (lens distortion k1 in [-0.10, -0.03]\n"
         "  and k2 in [0, 0.05] shared by both cameras, about a field-of-view disc off the image centre by up\n"
         "  to 3 % of the width, retinal bulges up to 3 %, the eye's own ray bending), with the test\n"
         "  camera swung about the pupil to an overlap of 30..90 %, different illumination per visit,\n"
         "  vessel calibre changes and lesions, noise, and JPEG images of quality 90. --class S (overlap\n"
         "  70..90 %), P (30..55 %), A (70..90 % with anatomical change) or D (70..90 %, the test image\n"
         "  taken by another device: a lens of its own), --distortion fixes k1 (and k2; k2 0 when only k1\n"
         "  is given), --disc-offset the disc centre's distance from the image centre over the width (0 for\n"
         "  a centred disc), --overlap the overlap (0.3..0.9); each implies --realistic. --pair S01 names\n"
         "  the files as the\n"
         "  public fundus registration benchmark does: S01_1.jpg (reference), S01_2.jpg (test),\n"
         "  control_points_S01_1_2.txt. --failed-test writes every test image as uniform noise or black\n"
         "  instead (a pair no method can register; its truth files describe the rendered view).\n";
}

SynthOptions parseSynthOptions(int argc, const char* const* argv) {
  // The first list holds the options that take a value, the second the flags; --pose may be given
  // several times, so its values are read as a list below.
  const ParsedArguments parsed = parseArguments(
      argc, argv,
      {"out", "size", "seed", "body", "reference", "tests", "pose", "eye", "fov", "lens", "noise", "image-folder", "class",
       "distortion", "disc-offset", "overlap", "pair", "failed-test"},
      {"realistic"});
  SynthOptions options;
  options.outputFolder = optionText(parsed, "out", "");
  if (options.outputFolder.empty()) throw InputError("option --out DIR is required");
  // Read as long and range-checked before narrowing to int, so an oversized value cannot wrap.
  const long size = parseInteger(optionText(parsed, "size", "512"), "--size");
  if (size < kMinimumSize || size > kMaximumSize)
    throw InputError("--size: " + std::to_string(size) + " is outside " + std::to_string(kMinimumSize) + ".." +
                     std::to_string(kMaximumSize));
  options.size = static_cast<int>(size);
  const long seed = parseInteger(optionText(parsed, "seed", "1"), "--seed");
  // Checked while still a long, so a negative seed is refused instead of wrapping in the unsigned
  // cast.
  if (seed < 0 || seed > 4294967295L) throw InputError("--seed: must be between 0 and 4294967295");
  options.seed = static_cast<unsigned>(seed);
  options.body = optionText(parsed, "body", "img");
  // Refuses blanks, newlines, double quotes and '/'; the same set is refused for --pair below.
  if (options.body.empty() || options.body.find_first_of(" \t\n/\"") != std::string::npos)
    throw InputError("--body: '" + options.body + "' must be a non-empty word without blanks, quotes or '/'");
  const long reference = parseInteger(optionText(parsed, "reference", "0"), "--reference");
  if (reference < 0) throw InputError("--reference: image indices are non-negative");
  options.reference = static_cast<int>(reference);
  options.tests = parseIndexList(optionText(parsed, "tests", "1"), "--tests");
  // --pair replaces body, reference and tests, so giving any of them as well is an error rather
  // than a silent override. For example --pair S01 yields body "S01_", reference 1 and tests {2},
  // the S01_1 and S01_2 names of the usage text.
  if (parsed.values.count("pair")) {
    const std::string name = optionText(parsed, "pair", "");
    for (const char* taken : {"body", "reference", "tests"})
      if (parsed.values.count(taken))
        throw InputError("--pair names the body, the reference (1) and the test image (2); do not give --" +
                         std::string(taken) + " with it");
    if (name.empty() || name.find_first_of(" \t\n/\"") != std::string::npos)
      throw InputError("--pair: '" + name + "' must be a non-empty word without blanks, quotes or '/'");
    options.body = name + "_";
    options.reference = 1;
    options.tests = {2};
  }
  // Parsed after the --pair block; --pair also switches realistic rendering on there.
  options.realistic = parseRealisticOptions(parsed);
  options.failedTests = optionText(parsed, "failed-test", "");
  if (!options.failedTests.empty() && options.failedTests != "noise" && options.failedTests != "black")
    throw InputError("--failed-test: '" + options.failedTests + "' is not noise or black");
  // Checked after the --pair override, so it tests the final indices; with --pair it cannot fail,
  // since 1 differs from 2.
  for (int test : options.tests)
    if (test == options.reference)
      throw InputError("--tests: test image " + std::to_string(test) + " is the reference image");

  const auto givenPoses = parsed.values.find("pose");
  const std::size_t poseCount = givenPoses == parsed.values.end() ? 0 : givenPoses->second.size();
  // Fewer poses than tests is allowed; the rest get default poses.
  if (poseCount > options.tests.size())
    throw InputError("--pose: " + std::to_string(poseCount) + " poses given for " +
                     std::to_string(options.tests.size()) + " test images");
  for (std::size_t k = 0; k < options.tests.size(); ++k) {
    // posesGiven and poses grow together, one entry per test in --tests order.
    options.posesGiven.push_back(k < poseCount);
    if (k < poseCount) {
      const std::vector<double> v = parseRealList(givenPoses->second[k], 6, "--pose");
      options.poses.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    } else {
      // Default poses are keyed by position k, not by the test index: with --tests 3..5 and one
      // --pose, tests 4 and 5 get defaultPose(1, seed) and defaultPose(2, seed).
      options.poses.push_back(defaultPose(k, options.seed));
    }
  }
  // Without --eye the default eye shape in SynthOptions stays; only the three radii are
  // range-checked, the three rotation values are taken as given.
  if (parsed.values.count("eye")) {
    const std::vector<double> v = parseRealList(optionText(parsed, "eye", ""), 6, "--eye");
    if (v[0] <= 0.0 || v[1] <= 0.0 || v[2] <= 0.0) throw InputError("--eye: the radii A B C must be positive");
    options.eye = {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  // Only whole degrees are read, and 1..179 keeps the field of view below a half turn.
  const long fov = parseInteger(optionText(parsed, "fov", "45"), "--fov (whole degrees)");
  if (fov < 1 || fov > 179) throw InputError("--fov: " + std::to_string(fov) + " is outside 1..179 degrees");
  options.fovDegrees = static_cast<int>(fov);
  options.lensToCorneaDistance = parseReal(optionText(parsed, "lens", "10"), "--lens");
  if (options.lensToCorneaDistance <= 0.0) throw InputError("--lens: the lens-to-cornea distance must be positive");
  options.noiseSigma = parseReal(optionText(parsed, "noise", "2"), "--noise");
  if (options.noiseSigma < 0.0) throw InputError("--noise: the noise level must not be negative");
  // Defaults to --out exactly as typed; unlike --body, '/' is allowed because this is a folder,
  // but blanks and quotes are refused since the text goes into the veldor configurations.
  options.configImageFolder = optionText(parsed, "image-folder", options.outputFolder);
  if (options.configImageFolder.empty() ||
      options.configImageFolder.find_first_of(" \t\n\"") != std::string::npos)
    throw InputError("--image-folder: '" + options.configImageFolder +
                     "' cannot be written into a veldor configuration (it must be non-empty, without blanks or "
                     "quotes); choose another folder or pass --image-folder");
  return options;
}

RealisticOptions parseRealisticOptions(const ParsedArguments& parsed) {
  RealisticOptions realistic;
  // Any of the five options in the loop below switches realistic rendering on even without the
  // flag.
  realistic.enabled = hasFlag(parsed, "realistic");
  for (const char* implied : {"class", "distortion", "disc-offset", "overlap", "pair"})
    if (parsed.values.count(implied)) realistic.enabled = true;
  if (parsed.values.count("class")) {
    const std::string text = optionText(parsed, "class", "");
    if (text != "S" && text != "P" && text != "A" && text != "D")
      throw InputError("--class: '" + text +
                       "' is not S (large overlap), P (small overlap), A (anatomical change) or D (another device)");
    // text[0] is safe here: text is one of four one-letter strings.
    realistic.pairClass = text[0];
  } else if (parsed.values.count("pair")) {
    // Without --class, the first letter of the pair name gives the class when it is S, P, A or D:
    // --pair P07 yields 'P', --pair X1 leaves the default class. An empty name reads the
    // terminating null character and sets nothing.
    const char first = optionText(parsed, "pair", "").c_str()[0];
    if (first == 'S' || first == 'P' || first == 'A' || first == 'D') realistic.pairClass = first;
  }
  if (parsed.values.count("distortion")) {
    const std::string text = optionText(parsed, "distortion", "");
    // k2 is optional: "-0.05" gives k1 -0.05 and k2 0, "-0.05,0.02" gives both; substr(0, npos)
    // takes the whole text when there is no comma.
    const std::size_t comma = text.find(',');
    realistic.k1 = parseReal(text.substr(0, comma), "--distortion");
    realistic.k2 = comma == std::string::npos ? 0.0 : parseReal(text.substr(comma + 1), "--distortion");
    // k1 of exactly 0 means no distortion and skips the range check; k2 has no such exception, but
    // 0 lies inside its range.
    if (realistic.k1 != 0.0 && (realistic.k1 < kMinDistortion || realistic.k1 > kMaxDistortion))
      throw InputError("--distortion: k1 " + text.substr(0, comma) + " is outside [-0.10, -0.03] (or 0 for none)");
    if (realistic.k2 < 0.0 || realistic.k2 > kMaxDistortionK2)
      throw InputError("--distortion: k2 " + text.substr(comma + 1) + " is outside [0, 0.05]");
  }
  if (parsed.values.count("disc-offset")) {
    realistic.discOffset = parseReal(optionText(parsed, "disc-offset", ""), "--disc-offset");
    // The negated test also refuses a NaN offset.
    if (!(realistic.discOffset >= 0.0 && realistic.discOffset <= kMaxDiscOffset))
      throw InputError("--disc-offset: " + optionText(parsed, "disc-offset", "") + " is outside 0..0.03");
  }
  if (parsed.values.count("overlap")) {
    realistic.overlap = parseReal(optionText(parsed, "overlap", ""), "--overlap");
    // Both ends are included: 0.3 and 0.9 are accepted.
    if (realistic.overlap < 0.3 || realistic.overlap > 0.9)
      throw InputError("--overlap: " + optionText(parsed, "overlap", "") + " is outside 0.3..0.9");
  }
  return realistic;
}

}  // namespace veldor::tools
