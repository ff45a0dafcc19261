#pragma once
// VELDOR_WIDE_VECTORS marks a hot loop function for AVX-512 and AVX2 clones next to the baseline x86-64
// one; the loader picks the widest clone the CPU supports. The files that use it are built without
// contracted multiply-adds, so every clone performs the same IEEE operations on every element, only
// more of them at a time (sums may group their lanes differently).

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define VELDOR_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VELDOR_WIDE_VECTORS
#endif
