// One lens for both cameras or a lens per camera, chosen from one pair's correspondences: pairs of one
// camera keep one lens, pairs of two devices get a lens per camera close to each camera's own, with the
// reference camera's lens estimated or known.

#include "pose/lens_model_choice.h"

#include "tests/pose/observed_pair_fixture.h"

#include <gtest/gtest.h>

namespace veldor {
namespace {

const Lens kReference{-0.08, 0.03};
const Lens kOtherDevice{-0.04, 0.005};

TEST(LensModelChoice, OneLensForOneCameraALensPerCameraForTwoDevices) {
  struct Case {
    const char* name;
    Lens referenceLens;   // the true lens of the reference camera
    Lens testLens;        // and of the test camera
    bool referenceKnown;  // the reference camera's lens is given (a calibrated camera), not estimated
    bool estimateK2;
    bool lensPerCamera;   // the expected choice
    int extraCoefficients;
  };
  const Case cases[] = {
      {"one camera", kReference, kReference, false, true, false, 2},
      {"two devices", kReference, kOtherDevice, false, true, true, 2},
      {"two devices, k1 alone", Lens{-0.08, 0.0}, Lens{-0.03, 0.0}, false, false, true, 1},
      {"one calibrated camera", kReference, kReference, true, true, false, 2},
      {"a calibrated camera and another device", kReference, kOtherDevice, true, true, true, 2},
  };
  const PoseParameters truth = test::moderatePose(0.3f, -0.2f, 2.0f, -3.0f, 12.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefinementProblem problem = test::observedPair("choice", truth, PairLenses(c.referenceLens, c.testLens), 11, 0.5);
    problem.start = poseFromParameters(truth, 0.0, 0.0f);
    problem.box = test::boxAbout(truth);
    problem.lens = c.referenceKnown ? c.referenceLens : Lens{};
    problem.estimateDistortion = !c.referenceKnown;
    problem.estimateK2 = c.estimateK2;
    // The registration with one lens for both cameras, as a run leaves it.
    const RefinementResult shared = refinePose(problem);
    ASSERT_TRUE(shared.solved);
    const LensModelChoice choice = chooseLensModel(problem, shared.pose, shared.lens.reference);
    ASSERT_TRUE(choice.perCamera.solved);
    EXPECT_EQ(choice.lensPerCamera, c.lensPerCamera)
        << "robust cost " << choice.sharedCost << " -> " << choice.perCameraCost << ", threshold " << choice.threshold;
    EXPECT_EQ(choice.extraCoefficients, c.extraCoefficients);
    EXPECT_NEAR(choice.threshold, 0.5 * c.extraCoefficients * std::log(problem.referencePixels.rows), 1e-9);
    EXPECT_LE(choice.perCameraCost, choice.sharedCost + 1e-6);
    if (c.referenceKnown) {
      EXPECT_EQ(choice.perCamera.lens.reference, c.referenceLens);
    }
    if (!c.lensPerCamera) continue;
    // Each camera's own lens, and the pixels explained to their noise.
    EXPECT_NEAR(choice.perCamera.lens.reference.k1, c.referenceLens.k1, 0.005);
    EXPECT_NEAR(choice.perCamera.lens.test.k1, c.testLens.k1, 0.005);
    if (c.estimateK2) {
      EXPECT_NEAR(choice.perCamera.lens.reference.k2, c.referenceLens.k2, 0.01);
      EXPECT_NEAR(choice.perCamera.lens.test.k2, c.testLens.k2, 0.01);
    }
    EXPECT_LT(choice.perCamera.medianErrorAfter, 0.8);
    EXPECT_GT(shared.medianErrorAfter, 1.3 * choice.perCamera.medianErrorAfter);
  }
}

}  // namespace
}  // namespace veldor
