#include "tools/veldor-batch/report_html.h"

#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/pair_step.h"
#include "tools/veldor-eval/eval_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace veldor::batch {

namespace {

constexpr int kEagerThumbnails = 100;  // rows whose thumbnails load with the page

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right;vertical-align:middle}"
    "td.text,th.text{text-align:left}tr.bad td{background:#fde8e8}img.thumb{display:block}";

std::string cell(const std::string& text, bool isText = false) {
  return std::string(isText ? "<td class=\"text\">" : "<td>") + text + "</td>";
}

std::string link(const std::string& path, const std::string& text) {
  return "<a href=\"" + htmlEscaped(urlPath(path)) + "\">" + htmlEscaped(text) + "</a>";
}

}  // namespace

std::string htmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string urlPath(const std::string& path) {
  std::string url;
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

std::vector<PairRow> worstFirst(std::vector<PairRow> rows) {
  auto rank = [](const PairRow& row) { return row.status != "ok" ? 0 : row.hasTruth ? 1 : 2; };
  auto error = [](const PairRow& row) { return std::isnan(row.errors.mean) ? INFINITY : row.errors.mean; };
  std::stable_sort(rows.begin(), rows.end(), [&](const PairRow& a, const PairRow& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 1 && error(a) != error(b)) return error(a) > error(b);
    return a.id < b.id;
  });
  return rows;
}

std::string reportHtml(const BatchReport& report) {
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>veldor batch report</title>"
       << "<style>" << kStyle << "</style></head><body>\n<h1>Registration report</h1>\n";
  page << "<p>" << report.overall.pairs << " pair(s), " << report.overall.ok << " registered, "
       << report.overall.measured << " with control points. Success: the mean control-point error is within the "
       << "threshold (1..25 reference pixels); AUC is the mean success rate over the thresholds.</p>\n";
  page << "<table><tr><th class=\"text\">class</th><th>pairs</th><th>registered</th><th>measured</th>"
       << "<th>AUC</th></tr>\n";
  for (const ClassSummary& summary : report.classes) {
    page << "<tr>" << cell(htmlEscaped(summary.name.empty() ? "(none)" : summary.name), true)
         << cell(std::to_string(summary.pairs)) << cell(std::to_string(summary.ok))
         << cell(std::to_string(summary.measured)) << cell(tools::formatNumber(summary.auc, 4)) << "</tr>\n";
  }
  if (report.classes.size() > 1)
    page << "<tr><th class=\"text\">mAUC</th><td></td><td></td><td></td><td>" << tools::formatNumber(report.meanAuc, 4)
         << "</td></tr>\n";
  page << "</table>\n<p><img src=\"report/success_curves.png\" alt=\"success curves per class\"></p>\n";

  const std::vector<PairRow> rows = worstFirst(report.rows);
  std::ostringstream failed;
  for (const PairRow& row : rows) {
    if (row.status == "ok") continue;
    failed << "<li>" << htmlEscaped(row.id) << ": " << htmlEscaped(row.status);
    if (row.status != "missing") failed << " (exit status " << row.exitStatus << ")";
    if (!row.log.empty()) failed << ", " << link(row.log, "log");
    failed << "</li>\n";
  }
  if (!failed.str().empty()) page << "<h2>Failed and missing pairs</h2>\n<ul>\n" << failed.str() << "</ul>\n";

  page << "<h2>Pairs, worst first</h2>\n<table><tr><th class=\"text\">pair</th><th class=\"text\">class</th>"
       << "<th class=\"text\">status</th><th>mean px</th><th>median px</th><th>max px</th><th>time s</th>"
       << "<th class=\"text\">checkerboard</th><th class=\"text\">files</th></tr>\n";
  int shown = 0;
  for (const PairRow& row : rows) {
    // Thumbnails far down a long page load as they scroll into view.
    const char* loading = ++shown > kEagerThumbnails ? " loading=\"lazy\"" : "";
    const bool measured = row.status == "ok" && row.hasTruth;
    page << "<tr" << (row.status == "ok" ? "" : " class=\"bad\"") << ">" << cell(htmlEscaped(row.id), true)
         << cell(htmlEscaped(row.className), true) << cell(htmlEscaped(row.status), true)
         << cell(measured ? tools::formatNumber(row.errors.mean, 3) : "")
         << cell(measured ? tools::formatNumber(row.errors.median, 3) : "")
         << cell(measured ? tools::formatNumber(row.errors.max, 3) : "")
         << cell(row.status == "missing" ? "" : tools::formatNumber(row.seconds, 1));
    if (row.hasCheckerboard) {
      const std::string folder = "pairs/" + row.id;
      page << "<td class=\"text\"><a href=\"" << htmlEscaped(urlPath(folder + "/checkerboard.jpg"))
           << "\"><img class=\"thumb\"" << loading << " src=\""
           << htmlEscaped(urlPath(folder + "/checkerboard_thumb.jpg")) << "\" width=\"" << kThumbnailWidth
           << "\" alt=\"checkerboard of " << htmlEscaped(row.id) << "\"></a></td>";
    } else {
      page << cell("", true);
    }
    std::string files;
    if (!row.runFolder.empty()) files += link(row.runFolder + "/", "run folder");
    if (!row.log.empty()) files += (files.empty() ? "" : " &middot; ") + link(row.log, "log");
    page << cell(files, true) << "</tr>\n";
  }
  page << "</table>\n</body></html>\n";
  return page.str();
}

}  // namespace veldor::batch
