#pragma once
// The command line of veldor-synth: its usage and the options it gives.

#include "synth/synth_options.h"
#include "tools/common/cli_arguments.h"

#include <string>

namespace veldor::tools {

constexpr int kMinimumSize = 256;
constexpr int kMaximumSize = 2912;

/// Returns the usage text of veldor-synth.
std::string synthUsage();

/// Returns the options of a veldor-synth command line. Throws InputError naming the option and the
/// problem for a missing --out, a size outside 256..2912, more poses than test images, a test index
/// equal to the reference, a non-positive radius, or a field of view outside 1..179 degrees.
SynthOptions parseSynthOptions(int argc, const char* const* argv);

/// Returns the realistic options of a command line: on with --realistic or any of --class,
/// --distortion, --overlap, --pair. Throws InputError naming the option for a class other than S, P, A,
/// a k1 outside [-0.08, -0.02] (0 is allowed: no distortion) or an overlap outside 0.3..0.9.
RealisticOptions parseRealisticOptions(const ParsedArguments& parsed);

}  // namespace veldor::tools
