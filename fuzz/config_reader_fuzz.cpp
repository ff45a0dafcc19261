// Feeds arbitrary bytes to the configuration reader and the checks that follow it. A rejected file
// (InputError) is an expected outcome; a crash, an out-of-bounds access, undefined behaviour or a
// hang is a fault.

#include "app/config_check.h"
#include "app/config_reader.h"
#include "geometry/input_error.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream echo;
  veldor::RunConfig config;
  try {
    veldor::readConfigurationStream(in, "fuzz.cfg", config, echo, "2017-06-30 14.05.09");
    // A file the reader accepts never claims more stages than the record holds.
    if (config.psoStages > veldor::kMaxPsoStages) __builtin_trap();
    veldor::validateConfiguration(config, "fuzz.cfg");
  } catch (const veldor::InputError&) {
  }
  return 0;
}
