#pragma once
// What one veldor run of a task wrote: the paths of its run folder's files, named by veldor's own
// naming (app/run_files) for the body and reference every task uses ("img", 0), and the verdict,
// result, lens and control-point lines of one test image read from them.

#include "io/verdict_file.h"

#include <optional>
#include <string>
#include <vector>

namespace veldor::batch {

/// The files of a run folder.
struct RunOutputs {
  std::string folder;
  std::string verdicts;       // <body><ref>_verdict.txt
  std::string results;        // <body><ref>_results.txt
  std::string distortion;     // <body><ref>_distortion.txt
  std::string executionTime;  // written last: the run is complete
  std::string configuration;  // config_parameters.cfg
};

/// Returns the files of the run folder `folder` of a task's run.
RunOutputs runOutputs(const std::string& folder);

/// Returns the path of the control points of test image `test` mapped into the reference image.
std::string mappedControlPointsPath(const RunOutputs& run, int test);

/// Returns the path of a picture veldor drew for test image `test` ("checkerboard", "blend", either with
/// "_thumb") under outputCheckPictures.
std::string checkPicturePath(const RunOutputs& run, int test, const std::string& picture);

/// Returns the verdict lines of the run, in file order; empty when the file is missing. Throws
/// InputError naming the file and line for a line that is not a verdict line.
std::vector<TestVerdict> runVerdicts(const RunOutputs& run);

/// Returns the lens coefficients behind test image `test`'s result: every number after its index on
/// its last line of the distortion file ("test-index k1 [k2 ...]"); empty when there is none.
std::vector<double> lensCoefficients(const RunOutputs& run, int test);

}  // namespace veldor::batch
