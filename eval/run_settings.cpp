#include "eval/run_settings.h"

namespace veldor::tools {

std::optional<RunSettings> readRunSettings(const std::string& runFolder) {
  std::ifstream file(runFolder + "/config_parameters.cfg");
  if (!file) return std::nullopt;
  std::vector<std::string> words{std::istream_iterator<std::string>(file), {}};
  if (words.size() < 38) return std::nullopt;
  auto text = [&words](std::size_t i) {
    std::string word = words[i];
    std::string unquoted;
    for (char c : word)
      if (c != '"') unquoted += c;
    return unquoted;
  };
  auto real = [&words](std::size_t i) { return static_cast<float>(std::strtod(words[i].c_str(), nullptr)); };
  RunSettings settings;
  settings.imageExtension = text(5);
  settings.externalMasks = std::strtol(words[15].c_str(), nullptr, 10) == 1;
  settings.mask = text(17);
  settings.camera1Fov = real(29);
  settings.camera2Fov = real(31);
  settings.lensToCorneaDistance = real(37);
  return settings;
}

std::optional<EyePose> readSolvedPose(const std::string& resultsPath, int test) {
  std::ifstream file(resultsPath);
  if (!file) return std::nullopt;
  std::optional<EyePose> found;
  std::string line;
  while (std::getline(file, line)) {
    for (char& c : line)
      if (c == '[' || c == ']' || c == ',') c = ' ';
    std::istringstream numbers(line);
    int index = -1;
    float v[kPoseDimensions];
    if (!(numbers >> index) || index != test) continue;
    bool complete = true;
    for (float& value : v) complete = complete && static_cast<bool>(numbers >> value);
    if (!complete) continue;
    auto vector3 = [&v](int k) { return cv::Mat((cv::Mat_<float>(1, 3) << v[k], v[k + 1], v[k + 2])); };
    found = makeEyePose(vector3(0), vector3(3), vector3(6), vector3(9), 0.0, 0.0f);
  }
  return found;
}

}  // namespace veldor::tools
