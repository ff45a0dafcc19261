#pragma once
// One synthetic data set as a record: the common camera and mask, the reference image, and per test
// image its true pose, its image, its true registration point pairs and its ten control points.

#include "synth/true_correspondences.h"
#include "synth/true_optics.h"
#include "synth/visit_look.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor::tools {

/// One test image with its exact truth.
struct SyntheticView {
  int index = 0;
  EyePose pose;           // true pose of the test camera on the true eye
  cv::Mat image;          // CV_8UC3 BGR
  TruePairs registration; // dense true correspondences (reference, test)
  TruePairs control;      // ten well-spread control points (reference, test)
  VisitLook look;         // realistic pairs: how the test visit looks
  double overlap = 1.0;   // realistic pairs: fraction of the reference field of view the test camera sees
};

/// A whole data set: the common camera and mask, the reference image and the test views.
struct SyntheticDataSet {
  cv::Mat mask;
  CameraModel camera;
  EyePose referencePose;
  cv::Mat referenceImage;
  std::vector<SyntheticView> views;
  TrueOptics optics;      // realistic pairs: the optics both cameras look through (all zero otherwise)
  VisitLook referenceLook;
};

constexpr int kControlPointCount = 10;

}  // namespace veldor::tools
