#pragma once
// VELDOR_WIDE_VECTORS marks a hot loop function for an AVX2 clone next to the baseline x86-64 one; the
// loader picks the clone the CPU supports. Without FMA both clones perform the same IEEE operations
// on every element, only more of them at a time.

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VELDOR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VELDOR_WIDE_VECTORS
#endif
