/*
 * Splits CSV text into records that remember the line each starts on, and writes fields back in a
 * form the parser reads as given. readCsvFile loads a whole file in binary, so carriage returns
 * reach parseCsv, which strips them at line ends itself. parseCsv walks the text once with a
 * single cursor. It skips comment lines only where a record starts, reads fields until a line end
 * outside quotes, and counts line breaks inside quoted fields so that later records keep their
 * true line numbers. csvField quotes exactly the fields that reading would otherwise split, trim
 * or take as a comment.
 */
#include "tools/veldor-batch/csv_records.h"

#include "geometry/input_error.h"

#include <fstream>
#include <sstream>

namespace veldor::batch {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<CsvRecord> parseCsv(const std::string& text, const std::string& source) {
  std::vector<CsvRecord> records;
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte-order mark
  int line = 1;
  while (at < text.size()) {
    std::size_t first = at;
    while (first < text.size() && isBlank(text[first])) ++first;
    if (first < text.size() && text[first] == '#') {  // a comment line
      const std::size_t end = text.find('\n', first);
      at = end == std::string::npos ? text.size() : end + 1;
      ++line;
      continue;
    }
    CsvRecord record;
    record.line = line;
    bool endOfRecord = false;
    bool anyText = false;
    while (!endOfRecord) {
      // One field: skip leading blanks, then either a quoted field or plain text up to ',' or a line end.
      std::size_t start = at;
      while (at < text.size() && isBlank(text[at])) ++at;
      std::string field;
      if (at < text.size() && text[at] == '"') {
        // Kept so that an unclosed quote is reported at the line where it opened, not at the end
        // of the text.
        const int opened = line;
        ++at;
        for (;;) {
          if (at >= text.size())
            throw InputError(source + ":" + std::to_string(opened) + ": a double quote is opened and never closed");
          const char c = text[at++];
          if (c == '"') {
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        while (at < text.size() && isBlank(text[at])) ++at;
        // A CRLF line end after a closing quote: the '\r' is dropped here so that only the '\n'
        // ends the record.
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] != ',' && text[at] != '\n')
          throw InputError(source + ":" + std::to_string(line) +
                           ": text after a closing double quote (a quote inside a quoted field is written \"\")");
        anyText = true;
      } else {
        start = at;
        while (at < text.size() && text[at] != ',' && text[at] != '\n') ++at;
        std::string plain = text.substr(start, at - start);
        if (!plain.empty() && plain.back() == '\r') plain.pop_back();
        field = trimmed(plain);
        anyText = anyText || !field.empty();
      }
      record.fields.push_back(field);
      if (at >= text.size()) {
        endOfRecord = true;
      } else if (text[at] == ',') {
        ++at;
        if (at >= text.size()) {  // a trailing comma at the end of the text
          record.fields.push_back("");
          endOfRecord = true;
        }
      } else {  // '\n'
        ++at;
        ++line;
        endOfRecord = true;
      }
    }
    // A line of only blanks gives one empty field and is dropped. A line ",," keeps three empty
    // fields, and a line "" is kept as one empty field, because a quoted field counts as text.
    if (anyText || record.fields.size() > 1) records.push_back(record);
  }
  return records;
}

std::vector<CsvRecord> readCsvFile(const std::string& path) {
  // Binary mode keeps each '\r' as written, and parseCsv removes it at line ends.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(readErrorMessage(path));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw InputError(readErrorMessage(path));
  return parseCsv(text.str(), path);
}

std::string csvField(const std::string& field) {
  // A field starting with '#' or a byte-order mark is quoted too: at the start of a line or of the file
  // it would read as a comment or lose its mark.
  const bool quoted = field.find_first_of(",\"\r\n") != std::string::npos ||
                      (!field.empty() && (isBlank(field.front()) || isBlank(field.back()) || field.front() == '#')) ||
                      field.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (!quoted) return field;
  std::string text = "\"";
  // Each quote is doubled inside the added quotes, so a"b becomes "a""b".
  for (char c : field) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) line += (k ? "," : "") + csvField(fields[k]);
  return line;
}

}  // namespace veldor::batch
