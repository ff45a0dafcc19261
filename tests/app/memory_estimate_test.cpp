// The memory a run needs, estimated before any work: a run that cannot fit is refused with the value
// of its setting that fits, and that value does fit.

#include "app/memory_estimate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace veldor {
namespace {

RunConfig exampleConfig() {
  RunConfig config;
  config.simultaneousTestImages = 1;
  config.angleStep = 0.089f;
  config.psoStages = 2;
  config.psoParticles = {200, 400};
  config.outputOptions.outputProjectedImage = true;
  return config;
}

// The number after `label` in `message`.
double valueAfter(const std::string& message, const std::string& label) {
  const std::size_t at = message.find(label);
  EXPECT_NE(at, std::string::npos) << message;
  return at == std::string::npos ? 0.0 : std::atof(message.c_str() + at + label.size());
}

TEST(MemoryEstimate, CountsTheHemisphereSamples) {
  EXPECT_EQ(hemisphereSampleCount(1.0), 181 * 181);
  EXPECT_EQ(hemisphereSampleCount(0.005f), 36001LL * 36001LL);
  EXPECT_EQ(hemisphereSampleCount(0.0), 0);
}

TEST(MemoryEstimate, UsualRunsFit) {
  const ImageSizes large{2912 * 2912, 2912 * 2912};
  const MemoryEstimate estimate = estimateRunMemory(exampleConfig(), large);
  EXPECT_GT(estimate.featureBytes, estimate.rayTracedBytes);  // automatic correspondences dominate
  EXPECT_LT(estimate.peakBytes(), 5e9);  // measured: 3.6 GB at its peak
  EXPECT_EQ(memoryShortfall(estimate, exampleConfig(), large, 8e9), "");
  // Unknown available memory refuses nothing.
  EXPECT_EQ(memoryShortfall(estimate, exampleConfig(), large, 0.0), "");
}

TEST(MemoryEstimate, RefusesWithTheValueThatFits) {
  const ImageSizes small{256 * 256, 256 * 256};
  const double available = 16e9;
  struct Case {
    const char* name;
    void (*spoil)(RunConfig&);
    const char* label;  // the suggested value follows it
    void (*apply)(RunConfig&, double);
  };
  const Case cases[] = {
      {"angleStep", [](RunConfig& c) { c.angleStep = 0.005f; }, "the smallest angleStep that fits is ",
       [](RunConfig& c, double v) { c.angleStep = static_cast<float>(v); }},
      {"particles", [](RunConfig& c) { c.psoParticles[1] = 2000000000; }, "the largest psoParticles2 that fits is ",
       [](RunConfig& c, double v) { c.psoParticles[1] = static_cast<int>(v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunConfig config = exampleConfig();
    config.externalRegistrPts = true;
    c.spoil(config);
    const std::string message = memoryShortfall(estimateRunMemory(config, small), config, small, available);
    ASSERT_EQ(message.rfind("Not enough memory for this run: ", 0), 0u) << message;
    EXPECT_NE(message.find("16.0 GB are available"), std::string::npos) << message;
    const double fitting = valueAfter(message, c.label);
    c.apply(config, fitting);
    EXPECT_EQ(memoryShortfall(estimateRunMemory(config, small), config, small, available), "") << fitting;
  }
  RunConfig config = exampleConfig();
  config.angleStep = 0.005f;
  EXPECT_EQ(memoryShortfall(estimateRunMemory(config, small), config, small, available).rfind(
                "Not enough memory for this run: angleStep 0.005 samples the eye surface at 1296072001 points for "
                "the registered images, about 145.3 GB in all, and 16.0 GB are available; the smallest angleStep "
                "that fits is ",
                0),
            0u);
  // Without ray-traced outputs angleStep costs nothing.
  config.outputOptions.outputProjectedImage = false;
  EXPECT_EQ(memoryShortfall(estimateRunMemory(config, small), config, small, available), "");
}

// Images too large name themselves, not a setting whose value could not help: with automatic
// correspondences the feature search needs most, and with a point file and registered images the images
// alone do not fit, whatever angleStep is.
TEST(MemoryEstimate, HugeImagesNameThemselves) {
  const ImageSizes large{20000LL * 20000, 20000LL * 20000};
  std::string message = memoryShortfall(estimateRunMemory(exampleConfig(), large), exampleConfig(), large, 16e9);
  EXPECT_EQ(message.rfind("Not enough memory for this run: finding the correspondences of the reference image "
                          "(400000000 pixels)",
                          0),
            0u)
      << message;
  RunConfig pointFile = exampleConfig();
  pointFile.externalRegistrPts = true;
  const ImageSizes huge{256 * 256, 100000LL * 100000};
  message = memoryShortfall(estimateRunMemory(pointFile, huge), pointFile, huge, 16e9);
  EXPECT_EQ(message, "Not enough memory for this run: the reference image (65536 pixels) and 1 test image (up to "
                     "10000000000 pixels) with their masks need about 80.6 GB in all, and 16.0 GB are available; the "
                     "images are too large for this machine");
}

TEST(MemoryEstimate, TheMachineHasSomeMemory) { EXPECT_GT(availableMemoryBytes(), 0.0); }

}  // namespace
}  // namespace veldor
