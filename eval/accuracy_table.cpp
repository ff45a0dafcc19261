/*
 * Turns suite CSV files into a Markdown report. readSuiteCsv parses each data line into a SuiteRow
 * and rejects a line with the wrong field count or a field that is not a number, naming the file
 * and line. suiteTable groups the rows by class and method, in the order each first appears. For
 * each group it builds a success curve from the PairErrors to get an AUC, and keeps those AUCs per
 * method for the mAUC section. It ends with a table that sets every pair's results side by side;
 * pairClassName supplies the readable class labels.
 */
#include "eval/accuracy_table.h"

namespace veldor::tools {

std::vector<SuiteRow> readSuiteCsv(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::vector<SuiteRow> rows;
  std::string line;
  // Counts physical lines, blank ones included, so error messages give the line number as it
  // appears in the file.
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (number == 1 || line.empty()) continue;  // the header
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    // Parses field i as a whole number with strtod, so "inf" and "nan" are accepted and come back
    // as infinity and NaN. An empty field, or one with trailing text such as "3px", throws with
    // the line number.
    auto real = [&](std::size_t i) {
      char* end = nullptr;
      const double value = std::strtod(fields[i].c_str(), &end);
      if (fields[i].empty() || *end != '\0')
        throw InputError(path + ":" + std::to_string(number) + ": '" + fields[i] + "' is not a number");
      return value;
    };
    // getline drops the empty piece after a trailing comma, so "...,0.5," would yield only 11
    // fields. Adding the empty one back makes a 12-field line with an empty k2 column count as 12.
    if (line.back() == ',') fields.emplace_back();  // an empty last field
    // Ten fields is the base layout; twelve adds the two lens columns. Any other count is rejected
    // before any field is read by index.
    if (fields.size() != 10 && fields.size() != 12)
      throw InputError(path + ":" + std::to_string(number) + ": expected 10 or 12 comma-separated fields, found " +
                       std::to_string(fields.size()));
    SuiteRow row;
    row.pairClass = fields[0];
    row.pair = fields[1];
    row.method = fields[2];
    // The found column is a flag: only exactly 1 counts as found, and any other number reads as
    // not found.
    row.errors.found = real(3) == 1.0;
    row.errors.points = static_cast<int>(real(4));
    row.errors.missing = static_cast<int>(real(5));
    row.errors.mean = real(6);
    row.errors.median = real(7);
    row.errors.max = real(8);
    row.seconds = real(9);
    // An empty lens field leaves the NaN default, which suiteTable treats as "no lens estimate"
    // through its isfinite checks.
    if (fields.size() == 12 && !fields[10].empty()) row.k1Error = real(10);
    if (fields.size() == 12 && !fields[11].empty()) row.k2Error = real(11);
    rows.push_back(row);
  }
  return rows;
}

std::string pairClassName(const std::string& letter) {
  if (letter == "S") return "S (large overlap)";
  if (letter == "P") return "P (small overlap)";
  if (letter == "A") return "A (anatomical change)";
  if (letter == "D") return "D (another device)";
  return letter;
}

// Makes one pass to collect the distinct classes and methods in first-seen order, then scans all
// rows once per class and method pair. The cost grows with classes × methods × rows.
std::string suiteTable(const std::vector<SuiteRow>& rows) {
  std::vector<std::string> classes, methods;
  for (const SuiteRow& row : rows) {
    if (std::find(classes.begin(), classes.end(), row.pairClass) == classes.end()) classes.push_back(row.pairClass);
    if (std::find(methods.begin(), methods.end(), row.method) == methods.end()) methods.push_back(row.method);
  }
  std::ostringstream text;
  text << "| class | method | pairs | AUC | mean error (px) | worst pair (px) | largest point error (px) | failed | "
          "time per pair (s) | lens: largest k1 / k2 error |\n|---|---|---|---|---|---|---|---|---|---|\n";
  std::map<std::string, std::vector<double>> aucs;
  for (const std::string& pairClass : classes) {
    for (const std::string& method : methods) {
      std::vector<PairErrors> pairs;
      // The lens errors start at -1, below any absolute value, so -1 means no finite lens error
      // was seen and the lens column prints "-".
      double sum = 0.0, worst = 0.0, largest = 0.0, seconds = 0.0, k1Error = -1.0, k2Error = -1.0;
      int registered = 0;
      for (const SuiteRow& row : rows) {
        if (row.pairClass != pairClass || row.method != method) continue;
        pairs.push_back(row.errors);
        seconds += row.seconds;
        // The lens maxima and the time come from every row of the group, unregistered ones
        // included. The error statistics below skip rows that were not found or have a non-finite
        // mean.
        if (std::isfinite(row.k1Error)) k1Error = std::max(k1Error, std::abs(row.k1Error));
        if (std::isfinite(row.k2Error)) k2Error = std::max(k2Error, std::abs(row.k2Error));
        // A pair with a missing control point has an infinite mean, so it lands here and is
        // counted as failed even though found is true.
        if (!row.errors.found || !std::isfinite(row.errors.mean)) continue;
        ++registered;
        sum += row.errors.mean;
        worst = std::max(worst, row.errors.mean);
        largest = std::max(largest, row.errors.max);
      }
      // A class and method with no rows gets no table line and adds no AUC, so it does not pull
      // that method's mAUC down.
      if (pairs.empty()) continue;
      // The curve uses every pair of the group, failed ones included. Failures count as misses at
      // every threshold and so lower the AUC.
      const double auc = areaUnderCurve(successCurve(pairs));
      aucs[method].push_back(auc);
      // Example: 5 rows, of which 3 are found with a finite mean, give failed = 2. The mean column
      // then averages over the 3 registered pairs only.
      const int failed = static_cast<int>(pairs.size()) - registered;
      text << "| " << pairClassName(pairClass) << " | " << method << " | " << pairs.size() << " | "
           << formatNumber(auc, 3) << " | " << (registered ? formatNumber(sum / registered, 2) : "-") << " | "
           << (registered ? formatNumber(worst, 2) : "-") << " | " << (registered ? formatNumber(largest, 2) : "-")
           << " | " << failed << " | " << formatNumber(seconds / pairs.size(), 1) << " | "
           << (k1Error >= 0.0 ? formatNumber(k1Error, 4) + " / " + formatNumber(k2Error, 4) : "-") << " |\n";
    }
  }
  // mAUC weights each class equally, whatever its number of pairs. Two class AUCs of 0.9 and 0.5
  // give 0.700.
  text << "\n| method | mAUC (mean of the class AUCs) |\n|---|---|\n";
  for (const std::string& method : methods) {
    double sum = 0.0;
    for (double auc : aucs[method]) sum += auc;
    // A method with no AUCs prints 0 rather than dividing by zero. That cannot happen for a method
    // taken from the rows, since each row adds one AUC to its own method.
    text << "| " << method << " | " << formatNumber(aucs[method].empty() ? 0.0 : sum / aucs[method].size(), 3)
         << " |\n";
  }
  text << "\n| pair |";
  for (const std::string& method : methods) text << " " << method << " mean / max (px) | " << method << " time (s) |";
  text << "\n|---|";
  for (std::size_t m = 0; m < methods.size(); ++m) text << "---|---|";
  text << "\n";
  std::vector<std::string> pairNames;
  // Pair names keep their first-seen order, giving one table row per distinct pair whatever its
  // method or class.
  for (const SuiteRow& row : rows)
    if (std::find(pairNames.begin(), pairNames.end(), row.pair) == pairNames.end()) pairNames.push_back(row.pair);
  for (const std::string& pair : pairNames) {
    text << "| " << pair << " |";
    for (const std::string& method : methods) {
      // Takes the first row with this pair name and method, whatever its class.
      const auto found = std::find_if(rows.begin(), rows.end(),
                                      [&](const SuiteRow& row) { return row.pair == pair && row.method == method; });
      // A pair absent for this method prints "-" for its time. A pair present but not found still
      // shows its recorded time.
      if (found == rows.end() || !found->errors.found) {
        text << " failed | " << (found == rows.end() ? "-" : formatNumber(found->seconds, 1)) << " |";
        continue;
      }
      text << " " << formatNumber(found->errors.mean, 2) << " / " << formatNumber(found->errors.max, 2) << " | "
           << formatNumber(found->seconds, 1) << " |";
    }
    text << "\n";
  }
  return text.str();
}

}  // namespace veldor::tools
