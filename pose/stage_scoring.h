#pragma once
// Scoring of every swarm of one PSO stage on the chosen backend: the OpenMP objective, or the GPU
// objective on the CUDA device or its CPU emulation.

#include "pose/objective.h"
#include "pose/swarm.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace veldor {

namespace gpu {
class StageScorer;
}

/// Where the particles are scored.
enum class ScoringBackend { Cpu, CudaDevice, EmulatedDevice };

/// The scoring of one stage. A device backend owns the device and its work buffers for the stage,
/// uploads the search box once when there is one swarm, and before each swarm when there are more.
class StageScoring {
 public:
  /// Prepares the context's correspondences for `backend`; emulatedFreeMemoryBytes is the free
  /// memory the emulated device reports.
  StageScoring(const ObjectiveContext& context, ScoringBackend backend, std::size_t emulatedFreeMemoryBytes);
  ~StageScoring();
  StageScoring(const StageScoring&) = delete;
  StageScoring& operator=(const StageScoring&) = delete;

  /// Scores swarm k's particles and adds each normalised score to total[j]: on the CPU the trimmed sum
  /// divided by ceilf(N_k · keptFraction) (the mean of the kept distances), on a device divided
  /// by N_k. NaN scores stay NaN. A swarm without correspondences adds nothing while another swarm
  /// of the stage has some (with none anywhere, every total becomes NaN and the start poses stay).
  void addNormalisedScores(int k, const Swarm& swarm, std::vector<float>& total);

 private:
  ObjectiveContext m_context;
  ScoringBackend m_backend;
  bool m_someSwarmHasCorrespondences = false;
  std::unique_ptr<gpu::StageScorer> m_scorer;
  std::vector<cv::Mat> m_referencePoints;  // per swarm, N x 4 continuous CV_32F (device backends)
  std::vector<cv::Mat> m_testPoints;
  std::vector<float> m_positions;  // particles x 12, gathered per swarm and generation
  std::vector<float> m_scores;
};

}  // namespace veldor
