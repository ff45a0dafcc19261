#pragma once
// The environments of the pair step and of the veldor runs it starts. A step touches a few hundred MB
// of fresh picture memory per pair; in 4 KB pages that costs tens of thousands of page faults, which
// on virtual machines take as long as drawing the pictures. A step therefore asks the C library for
// transparent huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) when the user has not set tunables
// of their own, and gives veldor the user's environment back, so that veldor runs as it would by hand.

#include <string>
#include <vector>

namespace veldor::batch {

/// Returns the entries (NAME=VALUE) added to a step's environment by whoever starts it.
std::vector<std::string> stepEnvironment();

/// Returns the lines of a batch script that set stepEnvironment() in the shell's environment.
std::string stepEnvironmentScript();

/// Returns the entries added to the environment of a veldor run a step starts: `threads` OpenMP
/// threads that sleep when idle, and the user's own GLIBC_TUNABLES (none) when the step set it.
std::vector<std::string> registrationEnvironment(int threads);

}  // namespace veldor::batch
