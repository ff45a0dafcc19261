#pragma once
// The environments of the pair step of a batch script and of the veldor runs a step starts. A script's
// step asks the C library for transparent huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) when the
// user has not set tunables of their own, and gives veldor the user's environment back, so that veldor
// runs as it would by hand.

#include <string>
#include <vector>

namespace veldor::batch {

/// Returns the lines of a batch script that set a step's tunables in the shell's environment.
std::string stepEnvironmentScript();

/// Returns the entries added to the environment of a veldor run a step starts: `threads` OpenMP
/// threads that sleep when idle, and the user's own GLIBC_TUNABLES (none) when the step set it.
std::vector<std::string> registrationEnvironment(int threads);

}  // namespace veldor::batch
