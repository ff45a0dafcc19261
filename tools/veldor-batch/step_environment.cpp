#include "tools/veldor-batch/step_environment.h"

#include <cstdlib>
#include <cstring>

namespace veldor::batch {

namespace {

constexpr const char* kTunables = "glibc.malloc.hugetlb=1";
constexpr const char* kMarker = "VELDOR_BATCH_TUNABLES";  // "1": the step's tunables were set for it

}  // namespace

std::vector<std::string> stepEnvironment() {
  const char* own = std::getenv("GLIBC_TUNABLES");
  if (own != nullptr) return {};  // the user's tunables stay as they are
  return {std::string("GLIBC_TUNABLES=") + kTunables, std::string(kMarker) + "=1"};
}

std::string stepEnvironmentScript() {
  return std::string("if [ -z \"${GLIBC_TUNABLES+set}\" ]; then export GLIBC_TUNABLES=") + kTunables + " " +
         kMarker + "=1; fi\n";
}

std::vector<std::string> registrationEnvironment(int threads) {
  std::vector<std::string> entries = {"OMP_NUM_THREADS=" + std::to_string(threads), "OMP_WAIT_POLICY=passive"};
  const char* marker = std::getenv(kMarker);
  // An empty GLIBC_TUNABLES sets no tunable, as an unset one.
  if (marker != nullptr && std::strcmp(marker, "1") == 0)
    entries.insert(entries.end(), {"GLIBC_TUNABLES=", std::string(kMarker) + "="});
  return entries;
}

}  // namespace veldor::batch
