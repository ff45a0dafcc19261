#include "app/projection_files.h"

#include "geometry/output_file.h"
#include "geometry/point_files.h"
#include "geometry/projection_outputs.h"

namespace veldor {

bool writeProjectionOutputs(const RegistrationCase& registrationCase, const CameraModel& referenceCamera,
                            const RunConfig& config) {
  const OutputOptions& options = config.outputOptions;
  if (!options.outputProjectedImage && !options.outputSphereFloatPts && !options.outputImageFloatPts) return true;
  const bool intoReference = options.outputProjectedImage || options.outputImageFloatPts;
  const ProjectedEye projected = projectEye(registrationCase, referenceCamera, config.angleStep, intoReference);
  const SampledColours& sampled = projected.sampled;

  const std::string& folder = config.outputFolder;
  const std::string& name = registrationCase.caseName;
  bool written = true;
  if (options.outputSphereFloatPts) {
    written = writePointList(projected.retina, 3, folder + "/Raytracing_" + name + ".txt", sampled.colours,
                             sampled.maskValues);
  }
  if (options.outputProjectedImage) {
    written = writePngFile(splatPoints(projected.pixelsInReference, sampled.maskValues, sampled.colours, referenceCamera),
                           folder + "/Projected_" + name + ".png") && written;
  }
  if (options.outputImageFloatPts) {
    written = writePointList(projected.pixelsInReference, 2, folder + "/Projected_" + name + ".txt", sampled.colours,
                             sampled.maskValues) && written;
  }
  return written;
}

}  // namespace veldor
