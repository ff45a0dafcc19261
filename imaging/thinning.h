#pragma once
// Zhang–Suen thinning of a binary image to a one-pixel-wide skeleton.

#include <opencv2/core.hpp>

namespace veldor {

/// Thins img (CV_8UC1, 0/255) in place, keeping its buffer, to a one-pixel-wide skeleton (0/255): the
/// result of repeating thinningPass 0 and 1 until an iteration changes nothing. Pixels of 128 and more
/// count as set. The outermost rows and columns never change. Each sub-iteration judges only the
/// pixels next to one removed since they were last judged (at the start, every set pixel with at most
/// six set neighbours): the others keep their verdict.
void thinSkeleton(cv::Mat& img);

/// One Zhang–Suen sub-iteration (pass 0 or 1) on img (CV_8UC1, 0/1), in place: removes every interior
/// pixel with exactly one 0→1 transition around it, 2..6 set neighbours, and (pass 0) p2·p4·p6 = 0 and
/// p4·p6·p8 = 0, or (pass 1) p2·p4·p8 = 0 and p2·p6·p8 = 0, all judged on img as it was before the pass.
void thinningPass(cv::Mat& img, int pass);

}  // namespace veldor
