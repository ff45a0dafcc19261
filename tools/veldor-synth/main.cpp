// veldor-synth: synthetic fundus pairs with exact truth, imaged through veldor's own eye model.

#include "synth/data_set_files.h"
#include "synth/failed_views.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-synth/synth_arguments.h"

#include <chrono>
#include <iostream>

int main(int argc, char** argv) {
  using namespace veldor::tools;
  return runTool("veldor-synth", synthUsage(), argc, argv, [&] {
    const auto start = std::chrono::steady_clock::now();
    // Options are parsed inside the callback given to runTool, so the InputErrors they throw
    // propagate out to runTool.
    const SynthOptions options = parseSynthOptions(argc, argv);
    // Each index is compared with its predecessor plus one; tests 1,2,4 print the note, while 1..4
    // passes silently.
    for (std::size_t k = 1; k < options.tests.size(); ++k)
      if (options.tests[k] != options.tests[k - 1] + 1)
        std::cout << "note: the test images are not consecutive; the written configurations register "
                  << options.tests.front() << ".." << options.tests.back() << "\n";
    SyntheticDataSet data = generateDataSet(options);
    // Runs between generation and writing, so the images writeDataSet stores are the ones
    // replaceTestImages leaves in data.
    replaceTestImages(data, options.failedTests, options.seed);
    writeDataSet(data, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count adds one to the test views for the reference image.
    std::cout << "Wrote " << data.views.size() + 1 << " images of " << options.size << "x" << options.size << " to "
              << options.outputFolder << " in " << seconds << " s\n";
    // One block per test view; the overlap is reported only for realistic data sets.
    for (const SyntheticView& view : data.views)
      std::cout << "\ttest " << view.index << ": " << truePoseLine(view) << "\n\t\t" << view.registration.reference.rows
                << " true point pairs, " << view.control.reference.rows << " control points"
                << (options.realistic.enabled ? ", overlap " + std::to_string(view.overlap) : std::string()) << "\n";
    std::cout << "Register with: veldor " << options.outputFolder << "/veldor.cfg (true point pairs) or "
              << options.outputFolder << "/veldor_automatic.cfg (automatic correspondences)\n";
    return 0;
  });
}
