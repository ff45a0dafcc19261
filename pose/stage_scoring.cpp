#include "pose/stage_scoring.h"

#include "gpu/stage_scorer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace veldor {

namespace {

// The search box as the device takes it: lower, upper bound of each parameter in turn.
void boxValues(const std::array<SearchRange, kPoseDimensions>& box, float values[2 * kPoseDimensions]) {
  for (int d = 0; d < kPoseDimensions; ++d) {
    values[2 * d] = box[d].lowerBound;
    values[2 * d + 1] = box[d].upperBound;
  }
}

// N x 4 continuous CV_32F points (x, y, z, 1) from N x 3 or N x 4 sensor points.
cv::Mat devicePoints(const cv::Mat& sensorPoints) {
  cv::Mat points;
  sensorPoints.convertTo(points, CV_32F);
  if (points.rows > 0 && points.cols == 3) cv::hconcat(points, cv::Mat::ones(points.rows, 1, CV_32F), points);
  if (points.rows > 0 && points.cols != 4) {
    throw std::invalid_argument("device scoring needs N x 3 or N x 4 sensor points, got " +
                                std::to_string(points.cols) + " columns");
  }
  return points.isContinuous() ? points : points.clone();
}

}  // namespace

StageScoring::StageScoring(const ObjectiveContext& context, ScoringBackend backend,
                           std::size_t emulatedFreeMemoryBytes)
    : m_context(context), m_backend(backend) {
  for (std::size_t k = 0; k < m_context.ranges.size(); ++k) {
    if (correspondenceCount(m_context, static_cast<int>(k)) > 0) m_someSwarmHasCorrespondences = true;
  }
  if (backend == ScoringBackend::Cpu) {
    prepareObjectiveContext(m_context);
    return;
  }
  m_scorer = std::make_unique<gpu::StageScorer>(
      backend == ScoringBackend::CudaDevice ? gpu::DeviceKind::Cuda : gpu::DeviceKind::Emulated,
      emulatedFreeMemoryBytes);
  for (std::size_t k = 0; k < m_context.ranges.size(); ++k) {
    m_referencePoints.push_back(devicePoints(m_context.referenceImages[k].sensorPoints));
    m_testPoints.push_back(devicePoints(m_context.testImages[k].sensorPoints));
    if (m_referencePoints[k].rows != m_testPoints[k].rows) {
      throw std::invalid_argument("device scoring: swarm " + std::to_string(k) + " has " +
                                  std::to_string(m_referencePoints[k].rows) + " reference but " +
                                  std::to_string(m_testPoints[k].rows) + " test points");
    }
  }
  if (m_context.ranges.size() == 1) {
    float values[2 * kPoseDimensions];
    boxValues(m_context.ranges[0], values);
    m_scorer->setRange(values);
  }
}

StageScoring::~StageScoring() = default;

void StageScoring::addNormalisedScores(int k, const Swarm& swarm, std::vector<float>& total) {
  const int n = correspondenceCount(m_context, k);
  // A swarm without correspondences says nothing about the shared eye: while another swarm of the
  // batch has some, it adds nothing, so one empty test image does not freeze the whole batch with NaN.
  if (n == 0 && m_someSwarmHasCorrespondences) return;
  const float keptFraction = m_context.options.keptFraction;
  float divisor = trimmedMeanDivisor(n, keptFraction);
  if (m_backend == ScoringBackend::Cpu) {
    scoreSwarmCpu(m_context, swarm.particles, k, m_scores);
  } else {
    if (m_context.ranges.size() > 1) {
      float values[2 * kPoseDimensions];
      boxValues(m_context.ranges[static_cast<std::size_t>(k)], values);
      m_scorer->setRange(values);
    }
    const auto count = swarm.particles.size();
    m_positions.resize(count * kPoseDimensions);
    for (std::size_t j = 0; j < count; ++j) {
      const auto& position = swarm.particles[j].position;
      std::copy(position.begin(), position.end(), m_positions.begin() + static_cast<std::ptrdiff_t>(j * kPoseDimensions));
    }
    m_scores.resize(count);
    const cv::Mat& camera = m_context.cameras[static_cast<std::size_t>(k)].centre;
    cv::Mat centre;
    camera.convertTo(centre, CV_32F);
    centre = centre.reshape(1, 1);
    const float cameraCentre[3] = {centre.at<float>(0, 0), centre.at<float>(0, 1), centre.at<float>(0, 2)};
    m_scorer->score(m_positions.data(), static_cast<int>(count), m_referencePoints[k].ptr<float>(),
                    m_testPoints[k].ptr<float>(), n, cameraCentre, keptFraction, m_scores.data());
    divisor = static_cast<float>(n);  // the device's trimmed sums are divided by N, not by the kept count
  }
  for (std::size_t j = 0; j < total.size(); ++j) total[j] += m_scores[j] / divisor;
}

}  // namespace veldor
