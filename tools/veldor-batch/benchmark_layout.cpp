/*
 * Turns the file names of a benchmark folder into registration pairs. scanBenchmarkFolder picks
 * the root, stepping up from an Images folder when a ground-truth folder sits beside it. It lists
 * the image, truth and mask folders into a LayoutListing and hands that to layoutPairs, which
 * matches each _1 image with its _2 partner and attaches control points and masks. parseImageName
 * does all name parsing, for images and for mask stems alike. An image without its partner is not
 * thrown at once: every such image is gathered and reported in one InputError.
 */
#include "tools/veldor-batch/benchmark_layout.h"

#include "geometry/input_error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// The parts of a benchmark image name "<letters><digits>_<1|2>.<letters or digits>".
struct ImageName {
  // The leading letters, e.g. "S" in "S01_1.jpg".
  std::string className;
  // The digits kept as text, so "01" stays "01" in the pair id.
  std::string number;
  // '1' for the reference image, '2' for the test image.
  char side = 0;
  // The extension without its dot.
  std::string extension;
};

bool parseImageName(const std::string& name, ImageName& parts);
std::string lowered(std::string text);
bool isImageFile(const std::string& name);
std::string listed(const std::vector<std::string>& ids);
std::map<std::string, std::string> perImageMasks(const std::vector<std::string>& masks);
std::string cameraMask(const std::vector<std::string>& masks);
std::vector<std::string> folderNames(const std::string& folder);
std::string subfolder(const std::string& root, const std::vector<std::string>& candidates);

}  // namespace

LayoutPairs layoutPairs(const LayoutListing& listing) {
  // Used to look up each image's partner by its exact name.
  const std::set<std::string> present(listing.images.begin(), listing.images.end());
  const std::set<std::string> truth(listing.truth.begin(), listing.truth.end());
  // Sorted so that pairs, problems and warning lists come in name order, whatever order the folder
  // listing had.
  std::vector<std::string> sorted(listing.images.begin(), listing.images.end());
  std::sort(sorted.begin(), sorted.end());
  const std::map<std::string, std::string> ownMasks = perImageMasks(listing.masks);
  const std::string sharedMask = cameraMask(listing.masks);
  LayoutPairs found;
  std::vector<std::string> withoutTruth, withoutMasks;
  std::ostringstream problems;
  for (const std::string& name : sorted) {
    ImageName parts;
    // Names that do not parse (a readme, a truth file in a flat folder) are skipped without a
    // word.
    if (!parseImageName(name, parts)) continue;
    const std::string id = parts.className + parts.number;
    const bool isReference = parts.side == '1';
    // The partner must have the same extension: for "S01_1.png" it is "S01_2.png", so a
    // "S01_2.jpg" beside it does not count and the image is reported.
    const std::string partner = id + (isReference ? "_2." : "_1.") + parts.extension;
    // Both sides of an incomplete pair report their missing partner; the messages are gathered so
    // one error names every such image.
    if (!present.count(partner)) {
      problems << listing.imageFolder << "/" << name << ": its " << (isReference ? "test image " : "reference image ")
               << partner << " is missing\n";
      continue;
    }
    // A test image only needs its partner checked; each pair is built once, from its reference
    // side.
    if (!isReference) continue;
    PairEntry pair;
    pair.id = id;
    pair.className = parts.className;
    pair.reference = listing.imageFolder + "/" + name;
    pair.test = listing.imageFolder + "/" + partner;
    const std::string truthName = "control_points_" + id + "_1_2.txt";
    if (truth.count(truthName)) pair.controlPoints = listing.truthFolder + "/" + truthName;
    else withoutTruth.push_back(id);
    // Own masks are keyed by image stem, e.g. "S01_1" and "S01_2".
    const auto referenceMask = ownMasks.find(id + "_1"), testMask = ownMasks.find(id + "_2");
    // Both own masks are needed; a pair with only one of them falls back to the camera's mask.
    if (referenceMask != ownMasks.end() && testMask != ownMasks.end()) {
      pair.referenceMask = listing.maskFolder + "/" + referenceMask->second;
      pair.testMask = listing.maskFolder + "/" + testMask->second;
    } else if (!sharedMask.empty()) {
      pair.referenceMask = pair.testMask = listing.maskFolder + "/" + sharedMask;
    } else if (!listing.maskFolder.empty()) {
      withoutMasks.push_back(id);
    }
    found.pairs.push_back(pair);
  }
  const std::string text = problems.str();
  // Drops the last message's trailing newline.
  if (!text.empty()) throw InputError(text.substr(0, text.size() - 1));
  // Checked after the partner problems, so an incomplete pair is reported before an empty result.
  if (found.pairs.empty())
    throw InputError(listing.imageFolder +
                     ": no image pairs <Class><NN>_1.<ext> and <Class><NN>_2.<ext> in the folder");
  // With no Ground Truth folder, the warning names the image folder as the place the truth files
  // were looked for.
  const std::string truthFolder = listing.truthFolder.empty() ? listing.imageFolder : listing.truthFolder;
  if (!withoutTruth.empty())
    found.warnings.push_back(
        std::to_string(withoutTruth.size()) + " of " + std::to_string(found.pairs.size()) +
        " pair(s) have no truth file (" + truthFolder + "/control_points_<pair>_1_2.txt): " + listed(withoutTruth) +
        "; they are registered but not measured, and a class without any stays out of the mAUC");
  if (!withoutMasks.empty())
    found.warnings.push_back(std::to_string(withoutMasks.size()) + " of " + std::to_string(found.pairs.size()) +
                             " pair(s) have no masks in " + listing.maskFolder + ": " + listed(withoutMasks) +
                             "; veldor finds their field of view in the images");
  return found;
}

LayoutPairs scanBenchmarkFolder(const std::string& folder) {
  std::error_code error;
  // The error code is not checked here; a folder that cannot be resolved fails the is_directory
  // test below.
  fs::path normal = fs::absolute(folder, error).lexically_normal();
  // "/data/bench/" normalizes to a path with an empty file name; its parent path is "/data/bench".
  if (!normal.has_filename()) normal = normal.parent_path();  // a trailing '/'
  if (!fs::is_directory(normal, error)) throw InputError(readErrorMessage(folder) + ": it is not a folder");
  std::string root = normal.string();
  std::vector<std::string> notes;
  // Given the benchmark's Images folder itself, read the root above it, which holds the truth.
  if (lowered(normal.filename().string()) == "images" &&
      !subfolder(normal.parent_path().string(), {"ground truth", "groundtruth", "ground_truth"}).empty()) {
    root = normal.parent_path().string();
    notes.push_back(folder + " is the benchmark's Images folder: reading the benchmark root " + root +
                    " (Images, Ground Truth, Masks)");
  }
  LayoutListing listing;
  listing.imageFolder = subfolder(root, {"images"});
  // In a flat folder the truth names are the same listing as the images, and there is no mask
  // folder.
  if (listing.imageFolder.empty()) {  // a flat folder
    listing.imageFolder = listing.truthFolder = root;
    listing.images = listing.truth = folderNames(root);
  } else {
    listing.images = folderNames(listing.imageFolder);
    listing.truthFolder = subfolder(root, {"ground truth", "groundtruth", "ground_truth"});
    if (!listing.truthFolder.empty()) listing.truth = folderNames(listing.truthFolder);
    listing.maskFolder = subfolder(root, {"masks", "mask"});
    if (!listing.maskFolder.empty()) listing.masks = folderNames(listing.maskFolder);
    if (listing.truthFolder.empty())
      notes.push_back(root + " has no Ground Truth folder: no pair can be measured");
  }
  LayoutPairs found = layoutPairs(listing);
  checkPairs(found.pairs, folder);
  // The folder notes go first, before the warnings about the pairs.
  found.warnings.insert(found.warnings.begin(), notes.begin(), notes.end());
  return found;
}

namespace {

// Returns whether `name` is a benchmark image name, filling `parts`.
bool parseImageName(const std::string& name, ImageName& parts) {
  // The casts to unsigned char keep isalpha and isdigit defined for characters with the high bit
  // set.
  auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t k = 0;
  while (k < name.size() && isLetter(name[k])) ++k;
  const std::size_t digitsStart = k;
  while (k < name.size() && isDigit(name[k])) ++k;
  // Needs letters, then digits, then room for "_N.". For "S01_1.jpg": letters end at 1, digits at
  // 3, and 3 + 3 <= 9, so name[3..5] can be read safely below.
  if (digitsStart == 0 || k == digitsStart || k + 3 > name.size()) return false;
  if (name[k] != '_' || (name[k + 1] != '1' && name[k + 1] != '2') || name[k + 2] != '.') return false;
  const std::string extension = name.substr(k + 3);
  const auto isWordCharacter = [&](char c) { return isLetter(c) || isDigit(c); };
  // "S01_1." has an empty extension and "S01_1.tar.gz" has a dot in its extension; both are
  // rejected.
  if (extension.empty() || !std::all_of(extension.begin(), extension.end(), isWordCharacter)) return false;
  parts = {name.substr(0, digitsStart), name.substr(digitsStart, k - digitsStart), name[k + 1], extension};
  return true;
}

std::string lowered(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isImageFile(const std::string& name) {
  // Compared in lower case, so "S01_1.JPG" counts as an image.
  const std::string extension = lowered(fs::path(name).extension().string());
  for (const char* known : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".ppm", ".pgm", ".webp"})
    if (extension == known) return true;
  return false;
}

// The first ten ids, and how many more.
std::string listed(const std::vector<std::string>& ids) {
  std::string text;
  // For twelve ids the text is the first ten, then " and 2 more".
  for (std::size_t k = 0; k < ids.size() && k < 10; ++k) text += (k ? ", " : "") + ids[k];
  if (ids.size() > 10) text += " and " + std::to_string(ids.size() - 10) + " more";
  return text;
}

// Masks of single images by the image's stem ("S01_1"): named as the image, or with a "_mask" suffix
// or a "mask_" prefix.
std::map<std::string, std::string> perImageMasks(const std::vector<std::string>& masks) {
  std::map<std::string, std::string> found;
  for (const std::string& name : masks) {
    if (!isImageFile(name)) continue;
    std::string stem = fs::path(name).stem().string();
    // "S01_1_mask" loses its suffix; the length test keeps a bare "_mask" stem from being emptied.
    if (stem.size() > 5 && lowered(stem.substr(stem.size() - 5)) == "_mask") stem.erase(stem.size() - 5);
    if (stem.size() > 5 && lowered(stem.substr(0, 5)) == "mask_") stem.erase(0, 5);
    ImageName parts;
    // parseImageName requires an extension, so ".x" is appended to test the stem alone. A later
    // name with the same stem replaces an earlier one.
    if (parseImageName(stem + ".x", parts)) found[stem] = name;
  }
  return found;
}

// The camera's mask for every image: mask.<ext>, else the folder's only image; "" when neither.
std::string cameraMask(const std::vector<std::string>& masks) {
  std::vector<std::string> images;
  for (const std::string& name : masks) {
    if (!isImageFile(name)) continue;
    // The first "mask.<ext>" in listing order wins, in any letter case.
    if (lowered(fs::path(name).stem().string()) == "mask") return name;
    images.push_back(name);
  }
  ImageName parts;
  // A lone image counts only when it is not itself a per-image mask, so a folder holding just
  // "S01_1.png" has no camera mask.
  if (images.size() == 1 && perImageMasks(images).empty()) return images.front();
  return "";
}

std::vector<std::string> folderNames(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> names;
  fs::directory_iterator it(folder, error);
  if (error) throw InputError(readErrorMessage(folder) + ": " + error.message());
  // Every entry is listed, subfolders and non-image files included; callers filter by name.
  for (const fs::directory_entry& entry : it) names.push_back(entry.path().filename().string());
  return names;
}

// The path of the subfolder of `root` whose lower-case name is one of `candidates`; "" when none.
std::string subfolder(const std::string& root, const std::vector<std::string>& candidates) {
  std::error_code error;
  // A folder that cannot be read ends the scan with no match. Names are compared in lower case, so
  // "Ground Truth" matches "ground truth"; the first match in listing order is taken.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = lowered(it->path().filename().string());
    if (std::find(candidates.begin(), candidates.end(), name) != candidates.end() && it->is_directory(error))
      return it->path().string();
  }
  return "";
}

}  // namespace

}  // namespace veldor::batch
