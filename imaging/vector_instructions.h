#pragma once
// Which vector instructions the hand-written image kernels use: the widest the machine has, or a
// narrower set named by the environment variable VELDOR_INSTRUCTIONS ("avx2" or "plain"), so that the
// paths machines without the widest registers take can be run and checked on any machine.

namespace veldor {

enum class VectorInstructions { Plain = 0, Avx2 = 1, Avx512 = 2 };

/// Returns the widest set the kernels may use: the machine's (AVX-512F; AVX2 with FMA; else plain),
/// lowered to VELDOR_INSTRUCTIONS when that names a narrower one. Read once per process.
VectorInstructions vectorInstructions();

/// Returns whether the kernels may use `set` (it is no wider than vectorInstructions()).
bool mayUse(VectorInstructions set);

}  // namespace veldor
