/*
 * Writes what each batch of solved test images leaves behind, plus the run's closing execution
 * time. writeBatchResults walks the batch by index j, pairing solutions[j], testCameras[j],
 * referenceSets[j] and testSets[j] with the optional lens and verdict entries. For each image it
 * writes two projection cases (the registered test image, and the reference image through the
 * solved eye) and appends its result line. It can also hand the pair to writeControlPoints and
 * writeCheckPictures. writeControlPoints undistorts the given points, moves the test points into
 * the reference camera, then maps both through the eye with writePointsThroughEye. The case-name
 * helpers give the names the projection files are keyed by.
 */
#include "app/result_writers.h"

#include "app/check_pictures.h"
#include "app/projection_files.h"
#include "app/run_lines.h"
#include "app/run_files.h"

#include "geometry/lens_distortion.h"
#include "geometry/matrix_text.h"
#include "io/output_file.h"
#include "io/point_files.h"
#include "geometry/point_transfer.h"
#include "imaging/correspondences.h"

#include <cstdio>
#include <iostream>
#include <utility>

namespace veldor {

namespace {

RegistrationCase makeCase(const CameraModel& camera, const EyePose& pose,
                          const ImageSet& imageSet, const std::string& caseName);
std::vector<cv::Point2d> pointList(const cv::Mat& points);

}  // namespace

bool writeBatchResults(const RunConfig& config, const std::vector<EyePose>& solutions, const CameraModel& referenceCamera,
                       const std::vector<CameraModel>& testCameras, const std::vector<ImageSet>& referenceSets,
                       const std::vector<ImageSet>& testSets, const std::vector<PairLenses>& lensDistortion,
                       const std::vector<Verdict>& verdicts) {
  // Once any result line fails this stays false, while the loop still writes every later image's
  // outputs.
  bool allLinesWritten = true;
  // The batch size is testSets.size(), and solutions, testCameras and referenceSets are indexed by
  // the same j. Only verdicts and lensDistortion are bounds-checked, so they may be shorter or
  // empty.
  for (std::size_t j = 0; j < testSets.size(); ++j) {
    const EyePose& solution = solutions[j];
    const int test = testSets[j].imageNumber;
    // An image with no verdict entry counts as registered and gets every output.
    if (j < verdicts.size() && verdicts[j] == Verdict::NotRegistered) {
      // The append sits before "&& allLinesWritten" so it still runs after an earlier failure; in
      // the other order the short circuit would skip every later line.
      allLinesWritten = appendWhole(resultFilePath("results.txt", config), unregisteredResultLine(test)) &&
                        allLinesWritten;
      continue;
    }
    // A missing lens entry falls back to a default PairLenses, which the header treats as no
    // distortion.
    const PairLenses lens = j < lensDistortion.size() ? lensDistortion[j] : PairLenses{};

    // The test camera, moved by the solution, over the test image; it carries both lenses because
    // the drawing lands in reference pixels.
    RegistrationCase testCase = makeCase(testCameras[j], solution, testSets[j], testCaseName(config, test));
    testCase.lensDistortion = lens.test;
    testCase.referenceLensDistortion = lens.reference;
    writeProjectionOutputs(testCase, referenceCamera, config);
    allLinesWritten = appendResultLine("results.txt", solution, test, config) && allLinesWritten;

    // The reference image seen through the solved eye, from the reference camera's own place.
    const cv::Mat zero = cv::Mat::zeros(1, 3, CV_32F);
    // Translation and rotation are zeroed so the reference camera stays in place, and only the
    // solved eye's radii and orientation are kept.
    const EyePose eyeOnly = makeEyePose(zero, zero, solution.radii, solution.ellipsoidRotation, 0.0, 0.0f);
    RegistrationCase referenceCase =
        makeCase(referenceCamera, eyeOnly, referenceSets[j], registeringCaseName(config, test));
    referenceCase.lensDistortion = lens.reference;
    // Both lenses are the reference's, since the same camera both sees and draws this case.
    referenceCase.referenceLensDistortion = lens.reference;
    writeProjectionOutputs(referenceCase, referenceCamera, config);

    MappedControlPoints controlPoints;
    // outputControlPts 0 writes none, 1 reads them from imageFolder, 2 finds them automatically;
    // with 2 the returned points are still ignored by the pictures below.
    if (config.outputOptions.outputControlPts != 0) {
      controlPoints =
          writeControlPoints(referenceSets[j], testSets[j], referenceCamera, testCameras[j], config, solution, lens);
    }
    if (config.outputCheckPictures) {
      PairPictureInputs pictures;
      pictures.reference = referenceSets[j].image;
      pictures.referenceMask = referenceSets[j].mask;
      pictures.test = testSets[j].image;
      pictures.testMask = testSets[j].mask;
      pictures.referenceCamera = referenceCamera;
      pictures.testCamera = testCameras[j];
      pictures.pose = solution;
      pictures.lens = lens;
      // Points found automatically are no truth to measure the registration by.
      if (config.outputOptions.outputControlPts == 1) {
        pictures.truth = controlPoints.reference;
        pictures.mapped = controlPoints.mapped;
      }
      writeCheckPictures(config, test, pictures);
    }
    // The report is printed after the image's files are written; std::cout is flushed once, after
    // the whole batch.
    std::cout << solutionReport(solution, test);
  }
  std::cout.flush();
  return allLinesWritten;
}

MappedControlPoints writeControlPoints(const ImageSet& referenceSet, const ImageSet& testSet,
                                       const CameraModel& referenceCamera, const CameraModel& testCamera,
                                       const RunConfig& config, const EyePose& solution, const PairLenses& lens) {
  // For controlPts "cp", imageBodyName "img", reference 1 and test 3 this gives
  // outputFolder/cp_img1_3, the stem of all five point files below.
  const std::string base = controlPointsOutputStem(config, testSet.imageNumber);

  // Empty N x 2 float lists, so any other outputControlPts value still writes the two 2D files
  // with no points and maps nothing.
  cv::Mat referencePoints(0, 2, CV_32F);
  cv::Mat testPoints(0, 2, CV_32F);
  if (config.outputOptions.outputControlPts == 1) {
    PointPairs pairs = readPointPairs(externalControlPointsPath(config, testSet.imageNumber));
    referencePoints = pairs.first;
    testPoints = pairs.second;
  } else if (config.outputOptions.outputControlPts == 2) {
    cv::Mat drawing;
    // findControlPoints also fills `drawing`, saved as the "_control.png" picture beside the
    // lists.
    std::tie(referencePoints, testPoints) = findControlPoints(referenceSet, testSet, &drawing);
    writePngFile(drawing, base + "_control.png");
  }
  writePoints2D(referencePoints, base + "_reference_image.txt");
  writePoints2D(testPoints, base + "_test_image.txt");
  MappedControlPoints given;
  // Taken before undistortion, so `reference` holds the pixels exactly as read or found,
  // comparable with `mapped` in the reference image.
  given.reference = pointList(referencePoints);

  // Through the lens, the cameras' rays pass their pinhole pixels.
  referencePoints = undistortPixels(referencePoints, lens.reference, distortionFrame(referenceCamera));
  testPoints = undistortPixels(testPoints, lens.test, distortionFrame(testCamera));

  // The test points are re-imaged with the reference camera's intrinsics through the initial eye.
  testPoints = transferPointsBetweenCameras(referenceCamera, testPoints, testCamera, config.initialEyeRadii);

  // Out argument of both mappings; each call writes its own eye points to its "_in_ellipsoid.txt"
  // file before the next call reuses it.
  cv::Mat eyePoints;
  // The transferred points are pixels of the reference camera's frame, so they are cast and drawn with
  // the reference camera (moved by the solution) and land in reference pixels even where the two
  // cameras' focal lengths differ (another field of view, or masks of another extent).
  RegistrationCase testCase = makeCase(referenceCamera, solution, referenceSet, "Whatever");
  testCase.lensDistortion = lens.reference;
  testCase.referenceLensDistortion = lens.reference;
  // isTest true: the mapped pixels also go to "_after_registration.txt" and become the returned
  // list (x, y of the N x 3 result).
  given.mapped = pointList(writePointsThroughEye(testCase, testPoints, base + "_test_image", true, eyePoints));
  RegistrationCase referenceCase = makeCase(referenceCamera, solution, referenceSet, "Whatever");
  referenceCase.lensDistortion = lens.reference;
  referenceCase.referenceLensDistortion = lens.reference;
  // The reference points only yield their eye points; the pixels this call returns are not kept.
  writePointsThroughEye(referenceCase, referencePoints, base + "_reference_image", false, eyePoints);
  return given;
}

cv::Mat writePointsThroughEye(const RegistrationCase& registrationCase, const cv::Mat& pixels, const std::string& base,
                              bool isTest, cv::Mat& eyePoints) {
  const cv::Mat pixelsInReference = mapPointsThroughEye(registrationCase, pixels, isTest, eyePoints);
  // The two empty Mats pass no extra columns to the list writer.
  writePointList(eyePoints, 3, base + "_in_ellipsoid.txt", cv::Mat(), cv::Mat());
  if (isTest) writePoints2D(pixelsInReference, base + "_after_registration.txt");
  return pixelsInReference;
}

std::string referenceCaseName(const RunConfig& config) {
  // genericFolderName gives fixed names ("0" here, "2" for the test case) that do not depend on
  // the image numbers.
  if (config.genericFolderName) return "0";
  return referenceTag(config) + "_" + std::to_string(config.referenceImage);
}

std::string testCaseName(const RunConfig& config, int test) {
  if (config.genericFolderName) return "2";
  // With imageBodyName "img", reference 1 and test 3 this returns "img1_3"; registeringCaseName
  // returns "img1_1_registering_3" and has no generic form.
  return referenceTag(config) + "_" + std::to_string(test);
}

std::string registeringCaseName(const RunConfig& config, int test) {
  return referenceTag(config) + "_" + std::to_string(config.referenceImage) + "_registering_" + std::to_string(test);
}

std::string solutionReport(const EyePose& solution, int test) {
  return "Solution image " + std::to_string(test) + ":\n\tTranslation: " + matrixText(solution.translation) +
         "\n\tRotation: " + matrixText(solution.rotation) + "\n\tRadius: " + matrixText(solution.radii) +
         "\n\tEllipsoid Rotation: " + matrixText(solution.ellipsoidRotation) + "\n\n";
}

std::string executionTimeMessage(std::int64_t milliseconds) {
  char millisecondDigits[8];
  // The buffer holds three digits and the terminator. For 12005 ms, 12005 % 1000 = 5 is padded to
  // "005", giving "Execution time: 12.005 seconds".
  std::snprintf(millisecondDigits, sizeof millisecondDigits, "%03d", static_cast<int>(milliseconds % 1000));
  return "Execution time: " + std::to_string(milliseconds / 1000) + "." + millisecondDigits + " seconds";
}

std::string executionTimeText(std::int64_t milliseconds) {
  // The division is done in float, so durations long enough to need more than about seven
  // significant digits round in the last printed decimals.
  const float seconds = static_cast<float>(milliseconds) / 1000.0f;
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(seconds));
  return text;
}

bool writeExecutionTime(const RunConfig& config, std::int64_t milliseconds) {
  // Written last by the run, so its presence marks a finished run folder.
  return writeTextFile(executionTimeText(milliseconds), executionTimePath(config));
}

namespace {

// A case over one image set: its image and mask.
RegistrationCase makeCase(const CameraModel& camera, const EyePose& pose,
                          const ImageSet& imageSet, const std::string& caseName) {
  // The case draws the set's own image under its mask.
  return makeRegistrationCase(camera, pose, imageSet.image, imageSet.mask, caseName);
}

// The points of the first two columns (x, y) of an N x >=2 list.
std::vector<cv::Point2d> pointList(const cv::Mat& points) {
  cv::Mat values;
  // Converting to CV_64F lets at<double> read lists of any depth (the callers pass CV_32F); every
  // row needs at least two columns.
  points.convertTo(values, CV_64F);
  std::vector<cv::Point2d> list;
  for (int i = 0; i < values.rows; ++i) list.emplace_back(values.at<double>(i, 0), values.at<double>(i, 1));
  return list;
}

}  // namespace
}  // namespace veldor
