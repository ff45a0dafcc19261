#pragma once
// The command line of veldor-eval: its usage and the options it gives.

#include "eval/eval_options.h"
#include "tools/common/cli_arguments.h"

#include <string>

namespace veldor::tools {

/// Returns the usage text of veldor-eval.
std::string evalUsage();

/// Returns the options of a veldor-eval command line. Throws InputError naming the option and the
/// problem for a missing --run or --truth or a bad index.
EvalOptions parseEvalOptions(int argc, const char* const* argv);

}  // namespace veldor::tools
