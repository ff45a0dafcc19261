#pragma once
// Comma-separated files as spreadsheets write them (RFC 4180): fields in double quotes may hold
// commas, line breaks and doubled quotes; a byte-order mark at the start is skipped. The manifest,
// plan.csv and the pair rows are read and written through these.

#include <string>
#include <vector>

namespace veldor::batch {

/// One record of a CSV file and the line it starts on (from 1).
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

/// Returns the records of `text`. Fields outside quotes are trimmed of blanks; a quoted field keeps
/// its blanks, may have blanks around its quotes, and reads "" as one quote. Blank lines and lines
/// starting with '#' (comments) are skipped. Throws InputError "<source>:<line>: ..." for a quote that is never closed or text
/// between a closing quote and the next comma.
std::vector<CsvRecord> parseCsv(const std::string& text, const std::string& source);

/// Returns the records of the file at `path`. Throws InputError naming it when it cannot be read.
std::vector<CsvRecord> readCsvFile(const std::string& path);

/// Returns `field` as a CSV field: in double quotes (quotes doubled) when it holds a comma, a quote, a
/// line break, blanks at its ends, a leading '#' or a leading byte-order mark; as it stands otherwise.
std::string csvField(const std::string& field);

/// Returns the fields as one CSV line, without a line end.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace veldor::batch
