#pragma once
// What a run leaves behind for one batch and at its end: registered images, result lines, control
// points, the solution report and the execution time.

#include "io/run_config.h"
#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "imaging/image_set.h"
#include "pose/registration_verdict.h"

#include <cstdint>
#include <string>
#include <vector>

namespace veldor {

/// For each test image j of the batch: writes the registered test image and the reference image
/// through the solved eye (solutions[j]), appends its "results.txt" line, writes its control
/// points when outputControlPts is set, its pictures to check by eye when outputCheckPictures is (the
/// control points drawn on them when they were read from a file) and prints its solution report. Returns false when a result
/// line could not be written (the message is printed; the other outputs are still written).
/// `lensDistortion` holds the cameras' lenses per test image (empty: no distortion); the
/// registered images and the mapped control points are then drawn through them.
/// A test image whose `verdicts` entry is NotRegistered (empty: every image has a result) gets only its
/// results line, every number nan (unregisteredResultLine): nothing is drawn from a pose that is no result.
bool writeBatchResults(const RunConfig& config, const std::vector<EyePose>& solutions, const CameraModel& referenceCamera,
                       const std::vector<CameraModel>& testCameras, const std::vector<ImageSet>& referenceSets,
                       const std::vector<ImageSet>& testSets, const std::vector<PairLenses>& lensDistortion = {},
                       const std::vector<Verdict>& verdicts = {});

/// The control points of a test image in the reference image, pairwise: the reference points as read
/// or found, and the test points mapped through the solved eye (NaN where a ray missed the eye).
struct MappedControlPoints {
  std::vector<cv::Point2d> reference;
  std::vector<cv::Point2d> mapped;
};

/// Writes the control points of a test image solved as `solution`: reads them (outputControlPts 1) from imageFolder or
/// finds them (2), writes both 2D lists, then maps them onto the solved eye and into the reference
/// image; through the lenses each camera's points are undistorted before and the mapped ones distorted
/// by the reference camera's after. Returns the points given and mapped. Throws InputError when the
/// external control point file cannot be read.
MappedControlPoints writeControlPoints(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                        const CameraModel& testCamera, const RunConfig& config, const EyePose& solution,
                        const PairLenses& lens = {});

/// Maps `pixels` through the eye of the case (mapPointsThroughEye, eye points into `eyePoints`) and
/// writes the eye points to base + "_in_ellipsoid.txt" and, when isTest, the mapped pixels to
/// base + "_after_registration.txt". Returns the mapped pixels (N x 3, reference placement).
cv::Mat writePointsThroughEye(const RegistrationCase& registrationCase, const cv::Mat& pixels, const std::string& base,
                              bool isTest, cv::Mat& eyePoints);

/// Returns the case name of the reference image through the starting eye: "0" under
/// genericFolderName, else imageBodyName + ref + "_" + ref.
std::string referenceCaseName(const RunConfig& config);

/// Returns the case name of test image `test` registered onto the reference: "2" under
/// genericFolderName, else imageBodyName + ref + "_" + test.
std::string testCaseName(const RunConfig& config, int test);

/// Returns imageBodyName + ref + "_" + ref + "_registering_" + test: the reference image through the
/// eye solved for test image `test`.
std::string registeringCaseName(const RunConfig& config, int test);

/// Returns the solution report: "Solution image <test>:\n\tTranslation: [..]\n\tRotation: [..]\n\t
/// Radius: [..]\n\tEllipsoid Rotation: [..]\n\n".
std::string solutionReport(const EyePose& solution, int test);

/// Returns "Execution time: S.mmm seconds" for a duration in milliseconds (mmm with leading zeros).
std::string executionTimeMessage(std::int64_t milliseconds);

/// Returns the execution time in seconds as "%.3f" of the float milliseconds / 1000 (12005 → "12.005").
std::string executionTimeText(std::int64_t milliseconds);

/// Writes executionTimeText and a line end to outputFolder + "/execution_time.txt", replacing the
/// file. Returns false after printing "File Not Opened" when it cannot be opened.
bool writeExecutionTime(const RunConfig& config, std::int64_t milliseconds);

}  // namespace veldor
