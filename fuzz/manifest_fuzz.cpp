// libFuzzer target: any byte sequence given as a batch manifest either yields pairs whose ids are safe
// folder names and whose images are named, or is refused with an InputError; and every record of the
// CSV reader, written back as CSV, reads back as the same fields. Nothing else may happen.

#include "geometry/input_error.h"
#include "tools/veldor-batch/csv_records.h"
#include "tools/veldor-batch/pair_manifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    for (const veldor::batch::PairEntry& pair : veldor::batch::parseManifest(text, "fuzz input")) {
      if (!veldor::batch::isSafeName(pair.id) || pair.reference.empty() || pair.test.empty()) std::abort();
      if (pair.referenceMask.empty() != pair.testMask.empty()) std::abort();
    }
  } catch (const veldor::InputError&) {
    // A refusal with a message is a valid outcome.
  }
  try {
    for (const veldor::batch::CsvRecord& record : veldor::batch::parseCsv(text, "fuzz input")) {
      const auto again = veldor::batch::parseCsv(veldor::batch::csvLine(record.fields) + "\n", "written");
      // A record of one empty field is a blank line, which the reader skips.
      if (record.fields.size() == 1 && record.fields[0].empty()) continue;
      if (again.size() != 1 || again[0].fields != record.fields) std::abort();
    }
  } catch (const veldor::InputError&) {
  }
  return 0;
}
