#pragma once
// The report of a batch, gathered from the pairs' rows only: per class the success curve over
// 1..25 px and its AUC, their mean (mAUC), and every pair with its status.

#include "tools/veldor-batch/pair_row.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// One class of pairs (the whole data set when the plan has no classes). Pairs without control
/// points are counted but not measured; measured pairs that failed or are missing count as failures.
struct ClassSummary {
  std::string name;
  int pairs = 0;
  int ok = 0;
  int measured = 0;              // pairs with control points
  std::vector<double> curve;     // success rate at 1..25 px over the measured pairs
  double auc = 0.0;
};

/// Everything the report shows.
struct BatchReport {
  std::vector<PairRow> rows;            // plan order; pairs without a row are "missing"
  std::vector<ClassSummary> classes;    // by class name; one unnamed class when the plan has none
  ClassSummary overall;                 // every pair
  double meanAuc = 0.0;                 // mean of the classes' AUCs (mAUC)
};

/// Returns the summary of `rows` as one class called `name`.
ClassSummary summarise(const std::string& name, const std::vector<PairRow>& rows);

/// Returns the report of `rows` (rows of pairs not run have status "missing").
BatchReport makeReport(const std::vector<PairRow>& rows);

/// Returns the report of the plan in `planFolder` from its pairs' rows. Throws InputError naming the
/// file for a malformed plan or row.
BatchReport gatherReport(const std::string& planFolder);

/// Returns the text summary: the class table, mAUC and the pairs that are not ok.
std::string reportText(const BatchReport& report);

/// Writes report/pairs.csv, report/classes.csv, report/success_curves.png and report.html into the
/// plan folder. Throws InputError naming a file that cannot be written.
void writeReport(const std::string& planFolder, const BatchReport& report);

}  // namespace veldor::batch
