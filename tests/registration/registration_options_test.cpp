// The options of a registration: the checks that refuse what cannot run, and the lens coefficients a
// test image's verdict counts among its unknowns.
#include "registration/registration_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace veldor {
namespace {

// Options that validate to the empty string: three initial eye radii and one search stage, which
// every stage case below needs to index.
RegistrationOptions runnable() {
  RegistrationOptions options;
  options.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12, 12, 12);
  options.search.stages.push_back({10, 20, {}});
  return options;
}

TEST(RegistrationOptions, RefusesWhatCannotRunAndSaysWhy) {
  // An empty message means runnable; any other text says why the options are refused.
  EXPECT_EQ(runnable().validate(), "");
  struct Case {
    std::function<void(RegistrationOptions&)> spoil;
    std::string expected;
  };
  const Case cases[] = {
      {[](RegistrationOptions& o) { o.initialEyeRadii = cv::Mat(); }, "the initial eye needs three radii"},
      {[](RegistrationOptions& o) { o.search.swarms = 0; }, "at least one swarm run"},
      {[](RegistrationOptions& o) { o.search.stages[0].particles = 0; }, "stage 1 needs at least one particle"},
      {[](RegistrationOptions& o) { o.search.stages[0].generations = -1; }, "stage 1 cannot run a negative"},
      {[](RegistrationOptions& o) { o.search.keptFraction = 0.0f; }, "the kept fraction"},
      {[](RegistrationOptions& o) { o.search.keptFraction = std::numeric_limits<float>::quiet_NaN(); }, "the kept fraction"},
      {[](RegistrationOptions& o) { o.refinement.inlierScales = 0.0; }, "inlier distance"},
      {[](RegistrationOptions& o) { o.lens.coefficients = 3; }, "1 or 2 estimated coefficients, not 3"},
      {[](RegistrationOptions& o) { o.lens.passes = 0; }, "at least one search pass"},
      {[](RegistrationOptions& o) {
         o.lens.known = true;
         o.lens.knownLens.k1 = std::numeric_limits<double>::infinity();
       },
       "the known lens must be finite"},
  };
  // Each case spoils a fresh copy, so exactly one fault is present and the message found is that
  // fault's; `find` makes `expected` a substring, not the whole message.
  for (const Case& c : cases) {
    RegistrationOptions options = runnable();
    c.spoil(options);
    EXPECT_NE(options.validate().find(c.expected), std::string::npos) << options.validate();
  }
}

// Each estimated lens's k1 (and k2 with two coefficients): the reference camera's unless known, the test
// camera's own with a lens per camera; none without refinement.
TEST(RegistrationOptions, CountsTheEstimatedLensCoefficients) {
  struct Case {
    bool refinement, known;
    int coefficients;
    bool perCamera;
    int expected;
  };
  // Rows are refinement, known, coefficients, perCamera, expected. For example, {true, false, 2,
  // true, 4} counts the reference camera's k1 and k2 plus the test camera's k1 and k2, while
  // {true, true, 1, true, 1} counts only the test camera's k1. With refinement off the count is 0
  // whatever else is set.
  const Case cases[] = {
      {false, false, 2, false, 0}, {true, false, 1, false, 1}, {true, false, 2, false, 2}, {true, true, 2, false, 0},
      {true, false, 2, true, 4},   {true, false, 1, true, 2},  {true, true, 2, true, 2},   {true, true, 1, true, 1},
  };
  for (const Case& c : cases) {
    RegistrationOptions options = runnable();
    options.refinement.enabled = c.refinement;
    options.lens.known = c.known;
    options.lens.coefficients = c.coefficients;
    EXPECT_EQ(options.estimatedLensCoefficients(c.perCamera), c.expected)
        << c.refinement << c.known << c.coefficients << c.perCamera;
    // `estimatedLensCoefficients` took perCamera as an argument; `estimatesLens` reads the field,
    // so it is set only now.
    options.lens.perCamera = c.perCamera;
    EXPECT_EQ(options.estimatesLens(), c.refinement && (!c.known || c.perCamera));
  }
}

}  // namespace
}  // namespace veldor
