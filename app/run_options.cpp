/*
 * Turns a RunConfig into the option records the search and registration modules read, field by
 * field. registrationOptions takes its kept fraction and progress flag from searchOptions, so both
 * records follow one rule.
 */
#include "app/run_options.h"

namespace veldor {

SearchOptions searchOptions(const RunConfig& config) {
  SearchOptions options;
  options.keptFraction = config.objFuncPercentage;
  // Progress lines are printed only when genericFolderName is false; a run with genericFolderName
  // 0 prints them.
  options.printProgress = !config.genericFolderName;
  return options;
}

RegistrationOptions registrationOptions(const RunConfig& config, const PsoSettings& settings, std::ostream* progress) {
  RegistrationOptions options;
  options.initialEyeRadii = config.initialEyeRadii;
  options.ransac.enabled = config.ransacInitialization;
  options.ransac.initialEyeRadii = config.initialEyeRadii;
  options.ransac.keptFraction = config.objFuncPercentage;
  const SearchOptions search = searchOptions(config);
  options.search.keptFraction = search.keptFraction;
  options.search.printProgress = search.printProgress;
  options.search.swarms = config.swarms;
  // One stage record is built per configured stage, indexing psoGenerations, psoParticles and
  // searchSpaceRange from 0 to psoStages-1. Each of them must therefore hold at least psoStages
  // entries, and with psoStages 0 the list stays empty.
  for (int s = 0; s < config.psoStages; ++s) {
    const std::size_t stage = static_cast<std::size_t>(s);
    options.search.stages.push_back({config.psoGenerations[stage], config.psoParticles[stage],
                                     config.searchSpaceRange[stage]});
  }
  options.refinement.enabled = config.poseRefinement;
  options.refinement.ranges = config.searchSpaceRange[0];
  options.lens.known = config.hasLensDistortion;
  options.lens.knownLens = knownLens(config);
  options.lens.coefficients = config.lensCoefficients;
  options.lens.perCamera = config.lensPerCamera;
  options.lens.choosePerCamera = config.chooseLensPerCamera;
  if (config.hasRandomSeed) options.seed = config.randomSeed;
  options.pso = settings;
  options.progress = progress;
  return options;
}

}  // namespace veldor
