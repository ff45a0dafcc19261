#pragma once
// The fundus camera model and the record by which one registration reaches the geometry.

#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// The side of one sensor pixel (sensor units): the scale between image pixels and the sensor.
constexpr float kPixelSize = 0.001f;

/// One pinhole camera. Lengths are in eye units (nominal eye radius 12); sensor units for the focal
/// length and pixel size. `centre` and `rotation` are 1x3 CV_32F.
struct CameraModel {
  float fovDegrees = 0.0f;
  float lensToCorneaDistance = 0.0f;
  float pixelSize = kPixelSize;
  float fovRadiusOnSensor = 0.0f;
  float focalLength = 0.0f;
  cv::Mat centre;    // (0, 0, -(lensToCorneaDistance + 12)) in its reference placement
  cv::Mat rotation;  // always (0, 0, 0), degrees
  int rows = 0;
  int cols = 0;
  cv::Point2d principalShift;  // principal point minus the image centre (cols/2, rows/2 in integer halves), pixels
};

/// One reference/test registration as the geometry sees it. Matrices share storage with the caller's.
struct RegistrationCase {
  EyePose pose;
  cv::Mat image;                  // CV_8UC3, BGR: the image of `camera`
  cv::Mat mask;                   // CV_8UC1 field-of-view mask, may be empty
  cv::Mat referenceSensorPoints;  // N x 4 CV_32F, lifted to the image plane
  cv::Mat testSensorPoints;       // N x 4 CV_32F
  CameraModel camera;
  std::string caseName;
  Lens lensDistortion;           // the lens of `camera`: its pixels are observed distorted
  Lens referenceLensDistortion;  // the lens of the reference camera, for what is drawn into its pixels
};

/// Returns the camera of an image: focal length (sensor units) from the field of view and the mask's
/// field-of-view extent, centre (0, 0, -(lensToCorneaDistance + 12)), rotation zero, rows and cols of
/// `image`. Throws InputError naming `imageName` when the mask has no pixel equal to 255.
CameraModel buildCameraModel(float fovDegrees, float lensToCorneaDistance, float pixelSize,
                             const cv::Mat& image, const cv::Mat& mask, const std::string& imageName = "");

/// Sets the camera's field of view to `extent` pixels across (the disc's diameter) and its focal length
/// (sensor units) to match, as buildCameraModel does from the mask's extent.
void setFieldOfViewExtent(CameraModel& camera, float extent);

/// Returns the principal point of the camera (pixels): the image centre (cols/2, rows/2 in integer halves)
/// moved by its principal shift.
cv::Point2d principalPoint(const CameraModel& camera);

/// Puts the camera's principal point at `centre` (pixels), the centre of its field-of-view disc. A centre
/// within half a pixel of the image centre in both directions leaves it at the image centre: the disc is
/// taken as centred, and the camera is the same as one built without a disc.
void placePrincipalPoint(CameraModel& camera, const cv::Point2d& centre);

/// Returns the frame in which the camera's lens acts: its principal point, half its image width, and the
/// radius of its field of view (half the mask's extent) in half widths.
DistortionFrame distortionFrame(const CameraModel& camera);

/// Returns a case named `caseName` over `image` and its `mask` seen by `camera` at `pose`; the sensor
/// point lists stay empty.
RegistrationCase makeRegistrationCase(const CameraModel& camera, const EyePose& pose, const cv::Mat& image,
                                      const cv::Mat& mask, const std::string& caseName);

/// Returns the larger side (pixels) of the bounding box of all mask pixels equal to 255; 0 or less
/// when there is none.
int fieldOfViewExtent(const cv::Mat& mask);

}  // namespace veldor
