// veldor-eval: control-point accuracy of a veldor run against ground truth, with pictures.

#include "eval/accuracy_table.h"
#include "eval/eval_pictures.h"
#include "eval/run_evaluation.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-eval/eval_arguments.h"

#include <iostream>

namespace {

using namespace veldor;
using namespace veldor::tools;

// The suite mode: `veldor-eval --table SUITE.csv [--markdown FILE]` prints (and writes) the table.
int writeSuiteTable(int argc, char** argv) {
  // Only --table and --markdown are recognised in this mode.
  const ParsedArguments parsed = parseArguments(argc, argv, {"table", "markdown"}, {});
  const std::string table = suiteTable(readSuiteCsv(optionText(parsed, "table", "")));
  // The table is printed before the Markdown file is written, so it reaches stdout even if the
  // write then throws.
  std::cout << table;
  const std::string markdown = optionText(parsed, "markdown", "");
  if (!markdown.empty()) writeWholeFile(markdown, table);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("veldor-eval", evalUsage(), argc, argv, [&] {
    // --table anywhere on the line switches to suite mode before the run options are parsed, so
    // the run options are not needed in that mode.
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == "--table") return writeSuiteTable(argc, argv);
    const EvalOptions options = parseEvalOptions(argc, argv);
    const std::string runFolder = resolveRunFolder(options);
    const std::vector<PairErrors> pairs = evaluateRun(options, runFolder, std::cout);
    std::cout << textReport(pairs, runFolder);
    if (!options.csvPath.empty()) {
      writeWholeFile(options.csvPath, pairsCsv(pairs));
      // The success-curve CSV goes beside the per-pair one: out/eval.csv gives
      // out/eval_success.csv.
      writeWholeFile(successCsvPath(options.csvPath), successCsv(pairs));
      std::cout << "CSV: " << options.csvPath << " and " << successCsvPath(options.csvPath) << "\n";
    }
    // Pictures are written only when a plots folder is given, after the report and the CSVs.
    if (!options.plotsFolder.empty()) writeEvalPictures(options, runFolder, pairs, std::cout);
    return 0;
  });
}
