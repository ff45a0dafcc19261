// Feeds arbitrary bytes to the configuration reader and the checks that follow it. A rejected file
// (InputError) is an expected outcome; a crash, an out-of-bounds access, undefined behaviour or a
// hang is a fault.

#include "app/config_check.h"
#include "io/config_reader.h"
#include "geometry/input_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
    // Every real the reader accepts is a finite number, and the optional entries keep their ranges.
    const float reals[] = {config.camera1FOV, config.camera2FOV, config.lensToCorneaDistRefImg, config.angleStep,
                           config.objFuncPercentage, config.lensDistortion};
    for (float value : reals) {
      if (!std::isfinite(value)) __builtin_trap();
    }
    if (!config.hasLensDistortion && config.lensDistortion != 0.0f) __builtin_trap();
    if (config.lensDistortion < -0.5f || config.lensDistortion > 0.5f) __builtin_trap();
    if (!config.hasRandomSeed && config.randomSeed != 0) __builtin_trap();
    veldor::validateConfiguration(config, "fuzz.cfg");
    // A configuration that passes the checks can be run: its values lie in their ranges.
    if (config.swarms < 1 || !(config.objFuncPercentage > 0.0f && config.objFuncPercentage <= 1.0f) ||
        !(config.camera1FOV > 0.0f && config.camera1FOV < 180.0f) || !(config.lensToCorneaDistRefImg > 0.0f)) {
      __builtin_trap();
    }
    // ... every batch has an image, every index it reads fits an int, the control-point mode is known ...
    const veldor::OutputOptions& options = config.outputOptions;
    const std::int64_t first = std::min(config.initialTestImage, config.finalTestImage);
    const std::int64_t lastRead =
        std::max<std::int64_t>(config.initialTestImage, config.finalTestImage) + config.simultaneousTestImages - 1;
    if (config.simultaneousTestImages < 1 || lastRead > INT_MAX || options.outputControlPts < 0 ||
        options.outputControlPts > 2) {
      __builtin_trap();
    }
    // ... registered images get at least ten samples across the field of view ...
    const bool drawn = options.outputProjectedImage || options.outputSphereFloatPts || options.outputImageFloatPts;
    if (drawn && !(config.angleStep <= config.camera1FOV / 10.0f)) __builtin_trap();
    // ... and the shared folder never holds two test images' fixed names or one point file for several.
    if (config.genericFolderName && lastRead > first && (config.externalRegistrPts || drawn)) __builtin_trap();
  } catch (const veldor::InputError&) {
  }
  return 0;
}
