/*
 * Builds a batch report from the pairs' result rows and writes it out as text, CSV, a picture and
 * HTML. gatherReport reads the plan and loads each pair's row. It marks absent rows missing, and
 * finished rows whose run folder lacks the result as failed. makeReport then groups rows by the
 * plan's class name and calls summarise for each class and once for all rows. reportText and
 * writeReport format the same BatchReport, and reportStatus turns it into an exit status.
 */
#include "tools/veldor-batch/batch_report.h"

#include "eval/eval_report.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/class_curves.h"
#include "tools/veldor-batch/csv_records.h"
#include "tools/veldor-batch/report_html.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <map>
#include <sstream>

namespace veldor::batch {

// Counts every row, but puts only rows with truth on the curve. A measured row counts as found
// only when its status is ok or doubtful and its errors say found. Example: three rows with truth,
// one of them failed, give measured 3 with one forced miss.
ClassSummary summarise(const std::string& name, const std::vector<PairRow>& rows) {
  ClassSummary summary;
  summary.name = name;
  std::vector<tools::PairErrors> measured;
  for (const PairRow& row : rows) {
    ++summary.pairs;
    if (row.status == "ok") ++summary.ok;
    if (row.status == "doubtful") ++summary.doubtful;
    if (!row.hasTruth) continue;
    tools::PairErrors errors = row.errors;
    errors.found = (row.status == "ok" || row.status == "doubtful") && row.errors.found;
    measured.push_back(errors);
  }
  summary.measured = static_cast<int>(measured.size());
  if (!measured.empty()) {
    summary.curve = tools::successCurve(measured);
    summary.auc = tools::areaUnderCurve(summary.curve);
  }
  return summary;
}

// std::map orders the classes by name, so an empty class name comes first. Example mAUC: class a
// with AUC 0.8, b with 0.6 and c without truth give 0.7 over two classes.
BatchReport makeReport(const std::vector<PairRow>& rows) {
  BatchReport report;
  report.rows = rows;
  std::map<std::string, std::vector<PairRow>> byClass;
  for (const PairRow& row : rows) byClass[row.className].push_back(row);
  double sum = 0.0;
  for (const auto& [name, members] : byClass) {
    report.classes.push_back(summarise(name, members));
    if (report.classes.back().measured == 0) continue;
    sum += report.classes.back().auc;
    ++report.classesWithTruth;
  }
  report.overall = summarise("all", rows);
  report.meanAuc = report.classesWithTruth == 0 ? 0.0 : sum / report.classesWithTruth;
  return report;
}

// Example: 8 ok and 2 doubtful of 10 give 3, while 8 ok, 1 doubtful and 1 failed give 2. A report
// with no rows gives 0.
int reportStatus(const BatchReport& report) {
  if (report.overall.ok == report.overall.pairs) return 0;
  return report.overall.ok + report.overall.doubtful == report.overall.pairs ? 3 : 2;
}

BatchReport gatherReport(const std::string& planFolder) {
  const Plan plan = readPlan(planFolder);
  std::vector<PairRow> rows;
  rows.reserve(plan.pairs.size());
  for (const PlannedPair& pair : plan.pairs) {
    PairRow row;
    if (!readPairRow(planFolder, pair.entry.id, row)) {
      row.id = pair.entry.id;
      row.status = "missing";
      // A missing pair with control points is still measured, and it counts as a miss because its
      // status is neither ok nor doubtful.
      row.hasTruth = !pair.entry.controlPoints.empty();
    } else if (isFinishedStatus(row.status) && !pairDone(planFolder, row.id)) {
      row.status = "failed";  // its run folder is gone or does not hold the verdict
      row.reason = "its run folder " + row.runFolder + " does not hold its result";
      row.errors.found = false;
    }
    // The class always comes from the plan, not from the stored row.
    row.className = pair.entry.className;
    rows.push_back(row);
  }
  return makeReport(rows);
}

std::string reportText(const BatchReport& report) {
  std::ostringstream text;
  text << "class        pairs     ok doubtful  measured     AUC\n";
  auto line = [&](const ClassSummary& summary) {
    char row[200];
    // An empty class name prints as "(none)", and a class without measured pairs prints "-" for
    // its AUC.
    std::snprintf(row, sizeof row, "%-10s %7d %6d %8d %9d  %6s\n", summary.name.empty() ? "(none)" : summary.name.c_str(),
                  summary.pairs, summary.ok, summary.doubtful, summary.measured,
                  summary.measured > 0 ? tools::formatNumber(summary.auc, 4).c_str() : "-");
    text << row;
  };
  for (const ClassSummary& summary : report.classes) line(summary);
  // The overall line and the mAUC appear only with several classes, because a single class already
  // is the whole batch.
  if (report.classes.size() > 1) {
    line(report.overall);
    if (report.classesWithTruth > 0)
      text << "mAUC (mean of the AUC over 1..25 px of the " << report.classesWithTruth
           << " class(es) with truth): " << tools::formatNumber(report.meanAuc, 4) << "\n";
  } else if (report.overall.measured > 0) {
    text << "AUC over 1..25 px: " << tools::formatNumber(report.overall.auc, 4) << "\n";
  }
  if (static_cast<int>(report.classes.size()) > report.classesWithTruth)
    text << "Classes without truth have no AUC and stay out of the mAUC.\n";
  // Every non-ok row is counted but only the first 50 are listed. Example: 53 such rows print 50
  // lines and "... and 3 more".
  int shown = 0;
  for (const PairRow& row : report.rows) {
    if (row.status == "ok") continue;
    if (shown++ == 0) text << "Pairs not ok:\n";
    if (shown > 50) continue;
    text << "  " << row.id << ": " << row.status;
    if (row.status != "missing") text << " (exit status " << row.exitStatus << ", log " << row.log << ")";
    if (!row.reason.empty()) text << ": " << row.reason;
    text << "\n";
  }
  if (shown > 50) text << "  ... and " << shown - 50 << " more (report/pairs.csv lists them all)\n";
  return text.str();
}

void writeReport(const std::string& planFolder, const BatchReport& report) {
  std::ostringstream pairs;
  pairs << pairRowHeader() << "\n";
  for (const PairRow& row : report.rows) pairs << formatPairRow(row) << "\n";
  tools::writeWholeFile(planFolder + "/report/pairs.csv", pairs.str());

  std::ostringstream classes;
  classes << "class,pairs,ok,doubtful,measured,auc\n";
  const auto classLine = [&](const ClassSummary& summary) {
    classes << csvLine({summary.name, std::to_string(summary.pairs), std::to_string(summary.ok),
                        std::to_string(summary.doubtful), std::to_string(summary.measured),
                        summary.measured > 0 ? tools::formatNumber(summary.auc, 6) : ""})
            << "\n";
  };
  for (const ClassSummary& summary : report.classes) classLine(summary);
  // The overall summary is always written under the name "all".
  ClassSummary all = report.overall;
  all.name = "all";
  classLine(all);
  if (report.classes.size() > 1 && report.classesWithTruth > 0)
    classes << "mAUC,,,,," << tools::formatNumber(report.meanAuc, 6) << "\n";
  tools::writeWholeFile(planFolder + "/report/classes.csv", classes.str());

  const std::string curves = planFolder + "/report/success_curves.png";
  std::error_code error;
  // Any earlier picture is removed first, so a report without measured pairs leaves no stale
  // curves behind.
  std::filesystem::remove(curves, error);
  if (report.overall.measured > 0 && !cv::imwrite(curves, classCurvesPicture(report.classes)))
    throw InputError(writeErrorMessage(curves));
  tools::writeWholeFile(planFolder + "/report.html", reportHtml(report, planFolder));
}

}  // namespace veldor::batch
