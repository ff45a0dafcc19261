/*
 * Picks the kernels' vector instruction set once per process: machineInstructions probes the CPU,
 * chosenInstructions lowers that when VELDOR_INSTRUCTIONS names a narrower set, and
 * vectorInstructions caches the outcome.
 */
#include "imaging/vector_instructions.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace veldor {

namespace {

VectorInstructions machineInstructions() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512f")) return VectorInstructions::Avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorInstructions::Avx2;
#endif
  return VectorInstructions::Plain;
}

VectorInstructions chosenInstructions() {
  const VectorInstructions machine = machineInstructions();
  const char* named = std::getenv("VELDOR_INSTRUCTIONS");
  if (named == nullptr) return machine;
  const std::string name(named);
  if (name == "plain") return VectorInstructions::Plain;
  // std::min relies on the enumerator order Plain < Avx2 < Avx512, so "avx2" on a plain-only
  // machine still gives Plain.
  if (name == "avx2") return std::min(machine, VectorInstructions::Avx2);
  // Any other value, "avx512" or a misspelling included, keeps the machine's set.
  return machine;
}

}  // namespace

VectorInstructions vectorInstructions() {
  static const VectorInstructions chosen = chosenInstructions();
  return chosen;
}

bool mayUse(VectorInstructions set) { return static_cast<int>(set) <= static_cast<int>(vectorInstructions()); }

}  // namespace veldor
