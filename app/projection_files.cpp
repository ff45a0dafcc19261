/*
 * Projects a solved case's eye surface once and writes up to three files from that one projection:
 * the surface point list, the image splatted into the reference frame and the reference-frame
 * pixel list.
 */
#include "app/projection_files.h"

#include "app/run_files.h"
#include "io/output_file.h"
#include "io/point_files.h"
#include "geometry/projection_outputs.h"

namespace veldor {

bool writeProjectionOutputs(const RegistrationCase& registrationCase, const CameraModel& referenceCamera,
                            const RunConfig& config) {
  const OutputOptions& options = config.outputOptions;
  if (!options.outputProjectedImage && !options.outputSphereFloatPts && !options.outputImageFloatPts) return true;
  // Reference-frame pixels are computed only when the image or the pixel list needs them.
  const bool intoReference = options.outputProjectedImage || options.outputImageFloatPts;
  const ProjectedEye projected = projectEye(registrationCase, referenceCamera, config.angleStep, intoReference);
  const SampledColours& sampled = projected.sampled;

  const std::string& name = registrationCase.caseName;
  bool written = true;
  if (options.outputSphereFloatPts) {
    written = writePointList(projected.retina, 3, raytracingPath(config, name), sampled.colours,
                             sampled.maskValues);
  }
  if (options.outputProjectedImage) {
    // The write comes before "&& written", so every requested file is still tried after an earlier
    // failure, and one failure makes the result false.
    written = writePngFile(splatPoints(projected.pixelsInReference, sampled.maskValues, sampled.colours, referenceCamera),
                           projectedPath(config, name, ".png")) && written;
  }
  if (options.outputImageFloatPts) {
    written = writePointList(projected.pixelsInReference, 2, projectedPath(config, name, ".txt"), sampled.colours,
                             sampled.maskValues) && written;
  }
  return written;
}

}  // namespace veldor
