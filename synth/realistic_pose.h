#pragma once
// Where the test camera of a realistic pair stands: a fundus camera swings about a pivot in front of
// the eye (near the pupil) to look at another part of the retina, so its pose is a rotation about that
// pivot with a little translation. The swing is chosen to give a wanted overlap, measured through the
// true optics.

#include "synth/true_optics.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace veldor::tools {

/// A swing of the camera: its direction around the optical axis (radians), the roll about the axis
/// (degrees), the pivot's distance in front of the eye centre (eye units), and a small extra translation.
struct CameraSwing {
  double azimuth = 0.0;
  double roll = 0.0;
  double pivotDepth = 6.0;
  cv::Vec3d shift{0.0, 0.0, 0.0};
};

constexpr double kMaxRotationDegrees = 20.0;

/// Returns the test camera pose (veldor's translation and rotation in degrees) of `swing` tilted by
/// `tilt` degrees: rotation angles (tilt·sin azimuth, tilt·cos azimuth, roll) = R, and the translation
/// (R - I)·P + shift that keeps the pivot P = (0, 0, -pivotDepth) in place.
CameraPose swingPose(const CameraSwing& swing, double tilt);

/// Returns the angle (degrees) of the rotation of a pose's rotation angles.
double rotationAngleDegrees(const CameraPose& pose);

/// Returns whether the pixel (x, y) lies within the camera's image.
bool insideImage(double x, double y, const PosedCamera& camera);

/// Returns the overlap of a pair: the fraction of a grid of reference field-of-view pixels (spacing
/// size/48, within the image) whose retina points the test camera sees within its field of view `rim`
/// pixels wide about its principal point and within its image.
double pairOverlap(const PosedCamera& reference, const PosedCamera& test, const EyeQuadric& eye,
                   const TrueOptics& optics, int size, double rim);

/// Returns the pose of `swing` whose overlap with the reference camera is `overlap` (to 0.005): the
/// tilt is found by bisection up to a whole rotation of 20 degrees; where even that overlaps too much,
/// the pivot moves forward (up to 11 eye units in front of the centre) so the same tilt reaches
/// further. `swing` returns the pivot used.
CameraPose poseForOverlap(double overlap, CameraSwing& swing, const CameraModel& camera, const EyeShape& shape,
                          const TrueOptics& optics, int size, double rim);

}  // namespace veldor::tools
