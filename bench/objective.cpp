// Correspondence evaluations per second of the objective: the fast prepared form that the optimiser
// uses, and the plain matrix form (one RegistrationCase and backProjectCorrespondences per particle),
// both over all cores with OpenMP (argument 0) and on one thread (argument 1, a comparison that other
// load on the machine disturbs less), on N = 300 correspondences and 2000 particles. The "BesideBusyProcess"
// runs score the same swarm while a child process spins on one core, as another user's job would:
// the scoring as it is, and the same loop with every thread and a static schedule for comparison.

#include "pose/objective.h"
#include "pose/objective_reference.h"
#include "synth/synthetic_case.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCorrespondences = 300;
constexpr int kParticles = 2000;

struct Workload {
  veldor::ObjectiveContext context;
  std::vector<veldor::Particle> particles;
};

const Workload& workload() {
  static const Workload w = [] {
    const veldor::PoseParameters truth{0.4f, -0.3f, 0.6f, 2.0f, -3.0f, 1.5f, 12.2f, 11.8f, 12.1f, 4.0f, -2.0f, 3.0f};
    Workload result;
    result.context = veldor::testing::makeSyntheticCase(kCorrespondences, truth,
                                                        veldor::testing::symmetricBox(1.0f, 5.0f, 0.5f, 5.0f),
                                                        0.9f, 7)
                         .context;
    veldor::prepareObjectiveContext(result.context);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    result.particles.resize(kParticles);
    for (auto& particle : result.particles) {
      for (float& x : particle.position) x = unit(rng);
    }
    return result;
  }();
  return w;
}

// The argument is the thread count; 0 uses every core.
void setThreads(const benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
}

void setRate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kParticles} * kCorrespondences);
  state.counters["threads"] = omp_get_max_threads();
}

void BM_ObjectiveFast(benchmark::State& state) {
  const Workload& w = workload();
  setThreads(state);
  std::vector<float> scores;
  for (auto _ : state) {
    veldor::scoreSwarmCpu(w.context, w.particles, 0, scores);
    benchmark::DoNotOptimize(scores.data());
  }
  setRate(state);
}

void BM_ObjectivePlain(benchmark::State& state) {
  const Workload& w = workload();
  setThreads(state);
  std::vector<float> scores(kParticles);
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int j = 0; j < kParticles; ++j) {
      scores[j] = veldor::evaluateParticleReference(w.context, w.particles[j].position.data(), 0);
    }
    benchmark::DoNotOptimize(scores.data());
  }
  setRate(state);
}

}  // namespace

// A child process that spins on one core for as long as the object lives.
class BusyProcess {
 public:
  BusyProcess() : m_pid(fork()) {
    if (m_pid == 0) {
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
  }
  ~BusyProcess() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  BusyProcess(const BusyProcess&) = delete;
  BusyProcess& operator=(const BusyProcess&) = delete;

 private:
  pid_t m_pid;
};

void BM_ObjectiveFastBesideBusyProcess(benchmark::State& state) {
  const Workload& w = workload();
  setThreads(state);
  std::vector<float> scores;
  const BusyProcess busy;
  for (auto _ : state) {
    veldor::scoreSwarmCpu(w.context, w.particles, 0, scores);
    benchmark::DoNotOptimize(scores.data());
  }
  setRate(state);
}

// The scoring loop before it shared the cores: every thread, a static schedule.
void BM_ObjectiveStaticAllThreadsBesideBusyProcess(benchmark::State& state) {
  const Workload& w = workload();
  setThreads(state);
  std::vector<float> scores(kParticles);
  const BusyProcess busy;
  for (auto _ : state) {
#pragma omp parallel
    {
      veldor::ObjectiveScratch scratch;
#pragma omp for schedule(static)
      for (int j = 0; j < kParticles; ++j) {
        scores[j] = veldor::evaluateParticle(w.context, w.particles[j].position.data(), 0, scratch);
      }
    }
    benchmark::DoNotOptimize(scores.data());
  }
  setRate(state);
}

BENCHMARK(BM_ObjectiveFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectivePlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ObjectiveFastBesideBusyProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectiveStaticAllThreadsBesideBusyProcess)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
