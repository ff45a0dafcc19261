#pragma once
// The lens file of a data set: the lens calibrated for each camera, its spread and the pairs behind it,
// written by the calibration and read back to register every pair of a camera with its known lens
// (lensDistortion k1, lensDistortionK2 k2). Text, one block per camera:
//
//   camera fundus-a
//   k1 -0.0823
//   k2 0.0291
//   spread 0.0008 0.0011         (standard deviations over the pairs of their own k1 and k2; nan with one pair)
//   median_error_px 0.61         (over the pairs used, at the calibrated lens)
//   used S01 S02 P01             (pair names, as many lines as needed)
//   left_out P03 4.21 its registration failed: ...   (name, median error in px, the reason)
//
// Blank lines and lines starting with '#' are skipped; names hold no blanks.

#include "pose/lens_calibration.h"

#include <string>
#include <vector>

namespace veldor {

/// Returns the text of the lens file of `calibrations` (solved ones only; those not solved are named in a
/// comment, with the pairs they left out), numbers with nine significant digits.
std::string lensFileText(const std::vector<LensCalibration>& calibrations);

/// Writes lensFileText to `path` whole or not at all. Returns false after printing writeErrorMessage(path)
/// when it cannot be written.
bool writeLensFile(const std::vector<LensCalibration>& calibrations, const std::string& path);

/// Returns the calibrations of a lens file, in its order, each marked solved. Throws InputError naming
/// the file and line for a line it cannot read (an unknown word, a number that is not one, an entry
/// before the first camera or given twice, a camera without k1 or k2, a camera named twice), and
/// readErrorMessage(path) when the file cannot be read.
std::vector<LensCalibration> readLensFile(const std::string& path);

/// Returns the calibration of `camera` among `calibrations`; InputError naming `path` when there is none.
const LensCalibration& lensOfCamera(const std::vector<LensCalibration>& calibrations, const std::string& camera,
                                    const std::string& path);

}  // namespace veldor
