#include "tools/veldor-batch/pair_pictures.h"

#include <filesystem>
#include <system_error>

namespace veldor::batch {

std::string gatherPairPictures(const RunOutputs& run, int test, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder, error);
  for (const char* name : {"checkerboard", "blend", "checkerboard_thumb", "blend_thumb"}) {
    const std::string drawn = checkPicturePath(run, test, name), gathered = folder + "/" + name + ".jpg";
    if (!fs::is_regular_file(drawn, error)) return "veldor drew no " + drawn;
    fs::remove(gathered, error);
    fs::create_hard_link(drawn, gathered, error);
    if (error) fs::copy_file(drawn, gathered, fs::copy_options::overwrite_existing, error);
    if (error) return "cannot write " + gathered + ": " + error.message();
  }
  return "";
}

}  // namespace veldor::batch
