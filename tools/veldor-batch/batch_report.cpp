#include "tools/veldor-batch/batch_report.h"

#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/class_curves.h"
#include "tools/veldor-batch/report_html.h"
#include "tools/veldor-eval/eval_report.h"

#include <opencv2/imgcodecs.hpp>

#include <map>
#include <sstream>

namespace veldor::batch {

ClassSummary summarise(const std::string& name, const std::vector<PairRow>& rows) {
  ClassSummary summary;
  summary.name = name;
  std::vector<tools::PairErrors> measured;
  for (const PairRow& row : rows) {
    ++summary.pairs;
    if (row.status == "ok") ++summary.ok;
    if (!row.hasTruth) continue;
    tools::PairErrors errors = row.errors;
    errors.found = row.status == "ok";
    measured.push_back(errors);
  }
  summary.measured = static_cast<int>(measured.size());
  summary.curve = tools::successCurve(measured);
  summary.auc = tools::areaUnderCurve(summary.curve);
  return summary;
}

BatchReport makeReport(const std::vector<PairRow>& rows) {
  BatchReport report;
  report.rows = rows;
  std::map<std::string, std::vector<PairRow>> byClass;
  for (const PairRow& row : rows) byClass[row.className].push_back(row);
  double sum = 0.0;
  for (const auto& [name, members] : byClass) {
    report.classes.push_back(summarise(name, members));
    sum += report.classes.back().auc;
  }
  report.overall = summarise("all", rows);
  report.meanAuc = report.classes.empty() ? 0.0 : sum / static_cast<double>(report.classes.size());
  return report;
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
      row.hasTruth = !pair.entry.controlPoints.empty();
    }
    row.className = pair.entry.className;
    rows.push_back(row);
  }
  return makeReport(rows);
}

std::string reportText(const BatchReport& report) {
  std::ostringstream text;
  text << "class        pairs     ok  measured     AUC\n";
  auto line = [&](const ClassSummary& summary) {
    char row[160];
    std::snprintf(row, sizeof row, "%-10s %7d %6d %9d  %6s\n", summary.name.empty() ? "(none)" : summary.name.c_str(),
                  summary.pairs, summary.ok, summary.measured, tools::formatNumber(summary.auc, 4).c_str());
    text << row;
  };
  for (const ClassSummary& summary : report.classes) line(summary);
  if (report.classes.size() > 1) {
    line(report.overall);
    text << "mAUC (mean of the classes' AUC over 1..25 px): " << tools::formatNumber(report.meanAuc, 4) << "\n";
  } else {
    text << "AUC over 1..25 px: " << tools::formatNumber(report.overall.auc, 4) << "\n";
  }
  int shown = 0;
  for (const PairRow& row : report.rows) {
    if (row.status == "ok") continue;
    if (shown++ == 0) text << "Pairs not registered:\n";
    if (shown > 50) continue;
    text << "  " << row.id << ": " << row.status;
    if (row.status != "missing") text << " (exit status " << row.exitStatus << ", log " << row.log << ")";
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
  classes << "class,pairs,ok,measured,auc\n";
  for (const ClassSummary& summary : report.classes)
    classes << summary.name << "," << summary.pairs << "," << summary.ok << "," << summary.measured << ","
            << tools::formatNumber(summary.auc, 6) << "\n";
  classes << "all," << report.overall.pairs << "," << report.overall.ok << "," << report.overall.measured << ","
          << tools::formatNumber(report.overall.auc, 6) << "\n";
  if (report.classes.size() > 1) classes << "mAUC,,,," << tools::formatNumber(report.meanAuc, 6) << "\n";
  tools::writeWholeFile(planFolder + "/report/classes.csv", classes.str());

  const std::string curves = planFolder + "/report/success_curves.png";
  if (!cv::imwrite(curves, classCurvesPicture(report.classes))) throw InputError(writeErrorMessage(curves));
  tools::writeWholeFile(planFolder + "/report.html", reportHtml(report));
}

}  // namespace veldor::batch
