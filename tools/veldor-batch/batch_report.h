#pragma once
// The report of a batch, gathered from the pairs' rows only: per class the success curve over
// 1..25 px and its AUC, their mean (mAUC) over the classes with truth, and every pair with its
// status, veldor's evidence and its pictures.

#include "tools/veldor-batch/pair_row.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// One class of pairs (the whole data set when the plan has no classes). Only pairs with control
/// points are measured: a measured pair counts by its mean error when it has a result (ok or
/// doubtful), as a failure otherwise (not registered, failed, missing). A class without measured
/// pairs has no curve and no AUC.
struct ClassSummary {
  std::string name;
  int pairs = 0;
  int ok = 0;
  int doubtful = 0;
  int measured = 0;              // pairs with control points
  std::vector<double> curve;     // success rate at 1..25 px over the measured pairs; empty when none
  double auc = 0.0;
};

/// Everything the report shows.
struct BatchReport {
  std::vector<PairRow> rows;            // plan order; pairs without a row are "missing"
  std::vector<ClassSummary> classes;    // by class name; one unnamed class when the plan has none
  ClassSummary overall;                 // every pair
  double meanAuc = 0.0;                 // mean of the AUCs of the classes with measured pairs (mAUC)
  int classesWithTruth = 0;             // the classes the mAUC is taken over
};

/// Returns the summary of `rows` as one class called `name`.
ClassSummary summarise(const std::string& name, const std::vector<PairRow>& rows);

/// Returns the report of `rows` (rows of pairs not run have status "missing").
BatchReport makeReport(const std::vector<PairRow>& rows);

/// Returns the exit status the report and a run end with: 0 when every pair is ok, 3 when every pair
/// has a result and some are doubtful, 2 otherwise.
int reportStatus(const BatchReport& report);

/// Returns the report of the plan in `planFolder` from its pairs' rows. Throws InputError naming the
/// file for a malformed plan or row.
BatchReport gatherReport(const std::string& planFolder);

/// Returns the text summary: the class table, mAUC and the pairs that are not ok.
std::string reportText(const BatchReport& report);

/// Writes report/pairs.csv, report/classes.csv, report/success_curves.png and report.html into the
/// plan folder. Throws InputError naming a file that cannot be written.
void writeReport(const std::string& planFolder, const BatchReport& report);

}  // namespace veldor::batch
