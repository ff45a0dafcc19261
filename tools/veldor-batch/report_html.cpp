/*
 * Builds the batch report as one self-contained HTML page. The page holds, in order: summary
 * counts, the class table, the success-curve picture if its file exists, a list of pairs that are
 * not ok, a table of every pair, and one section per pair with its thumbnails. The list, table and
 * sections all use the worstFirst order. Text is passed through htmlEscaped, and file paths
 * through urlPath and then htmlEscaped. A pair's thumbnails are linked only when the thumbnail
 * file exists under the plan folder.
 */
#include "tools/veldor-batch/report_html.h"

#include "eval/eval_report.h"
#include "imaging/pair_pictures.h"
#include "tools/veldor-batch/batch_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace veldor::batch {

namespace {

constexpr int kEagerPictures = 20;  // pairs whose pictures load with the page; the rest as they scroll in

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em;color:#222;max-width:1560px}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em;font-size:90%}"
    "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right;vertical-align:middle}"
    "td.text,th.text{text-align:left}tr.bad td{background:#fde8e8}tr.doubtful td{background:#fdf5dc}"
    ".wide{overflow-x:auto;max-width:100%}p.note{color:#555;max-width:72em}"
    "img{max-width:100%;height:auto}section.pair{border-top:1px solid #ccc;padding-top:0.5em;margin-top:1em}"
    ".pictures{display:flex;flex-wrap:wrap;gap:12px}figure{margin:0}figcaption{color:#555;font-size:90%}";

// Does not escape; callers pass text that is already escaped or is their own markup.
std::string cell(const std::string& text, bool isText = false) {
  return std::string(isText ? "<td class=\"text\">" : "<td>") + text + "</td>";
}

// The path is percent-encoded first and then escaped for the attribute; the text is escaped for
// element content.
std::string link(const std::string& path, const std::string& text) {
  return "<a href=\"" + htmlEscaped(urlPath(path)) + "\">" + htmlEscaped(text) + "</a>";
}

}  // namespace

// Both quote kinds are escaped, so the result fits inside double-quoted or single-quoted
// attributes as well as element content.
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
  // Using unsigned char makes bytes of 0x80 and above print as two hex digits. '/' stays plain so
  // that folder separators still work; for example, a space becomes %20 and '#' becomes %23.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      // Four bytes hold '%', two hex digits and the terminating NUL.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

// Ranks: 0 covers any status other than ok, doubtful or not-registered (missing included), then 1
// not-registered, 2 doubtful, 3 ok with control-point errors, 4 ok without them. Ties break by id,
// and the stable sort keeps the rest in input order.
std::vector<PairRow> worstFirst(std::vector<PairRow> rows) {
  auto rank = [](const PairRow& row) {
    if (row.status == "not-registered") return 1;
    if (row.status == "doubtful") return 2;
    if (row.status != "ok") return 0;
    return row.errors.found ? 3 : 4;
  };
  // A non-finite mean counts as infinitely bad. For example, means NaN and 2.5 compare as INFINITY
  // and 2.5, so the NaN row comes first. Two infinite means fall through to the id.
  auto error = [](const PairRow& row) { return std::isfinite(row.errors.mean) ? row.errors.mean : INFINITY; };
  std::stable_sort(rows.begin(), rows.end(), [&](const PairRow& a, const PairRow& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    // Among measured ok pairs, the larger mean error comes first.
    if (rank(a) == 3 && error(a) != error(b)) return error(a) > error(b);
    return a.id < b.id;
  });
  return rows;
}

namespace {

// A non-finite value becomes an empty cell rather than "nan".
std::string number(double value, int decimals) {
  return std::isfinite(value) ? tools::formatNumber(value, decimals) : std::string();
}

std::string lensText(const PairRow& row) {
  std::string text;
  for (std::size_t k = 0; k < row.lens.size(); ++k)
    text += (k ? ", " : "") + std::string("k") + std::to_string(k + 1) + " " + tools::formatNumber(row.lens[k], 4);
  return text;
}

// One line of veldor's evidence for a pair: correspondences, inliers, median error, refinement, lens.
std::string evidenceText(const PairRow& row) {
  std::string text;
  // Negative counts mean veldor reported none. Each item is added only when it is known.
  if (row.correspondences >= 0) text += std::to_string(row.correspondences) + " correspondences";
  if (row.inliers >= 0) text += ", " + std::to_string(row.inliers) + " inliers";
  if (std::isfinite(row.reprojectionMedianPx))
    text += ", median reprojection error " + tools::formatNumber(row.reprojectionMedianPx, 2) + " px";
  // refined has three states: negative for unknown, 0 for no, anything else for yes.
  if (row.refined >= 0) text += row.refined ? ", refined" : ", not refined";
  if (!row.lens.empty()) text += ", lens " + lensText(row);
  return text.empty() ? "no evidence from veldor" : text;
}

// The class names match kStyle: doubtful rows are yellow, and every other status that is not ok is
// red.
std::string rowClass(const PairRow& row) {
  if (row.status == "ok") return "";
  return row.status == "doubtful" ? " class=\"doubtful\"" : " class=\"bad\"";
}

void classTable(std::ostringstream& page, const BatchReport& report) {
  page << "<table><tr><th class=\"text\">class</th><th>pairs</th><th>ok</th><th>doubtful</th>"
       << "<th>measured</th><th>AUC</th></tr>\n";
  for (const ClassSummary& summary : report.classes) {
    page << "<tr>" << cell(htmlEscaped(summary.name.empty() ? "(none)" : summary.name), true)
         << cell(std::to_string(summary.pairs)) << cell(std::to_string(summary.ok))
         << cell(std::to_string(summary.doubtful)) << cell(std::to_string(summary.measured))
         << cell(summary.measured > 0 ? tools::formatNumber(summary.auc, 4) : "no truth") << "</tr>\n";
  }
  // The mAUC row is shown only when there is more than one class and at least one class has truth.
  if (report.classes.size() > 1 && report.classesWithTruth > 0)
    page << "<tr><th class=\"text\">mAUC</th><td></td><td></td><td></td><td></td><td>"
         << tools::formatNumber(report.meanAuc, 4) << "</td></tr>\n";
  page << "</table>\n";
  if (static_cast<int>(report.classes.size()) > report.classesWithTruth)
    page << "<p class=\"note\">Classes without control points (no truth) have no curve and stay out of the "
         << "mAUC, which is the mean over the " << report.classesWithTruth << " class(es) with truth.</p>\n";
}

void pairTable(std::ostringstream& page, const std::vector<PairRow>& rows) {
  page << "<div class=\"wide\"><table><tr><th class=\"text\">pair</th><th class=\"text\">class</th>"
       << "<th class=\"text\">status</th><th>corr.</th><th>inliers</th><th>median reproj. px</th>"
       << "<th>refined</th><th>lens k1</th><th>lens k2</th><th>mean px</th><th>median px</th><th>max px</th>"
       << "<th>time s</th></tr>\n";
  for (const PairRow& row : rows) {
    const bool measured = row.errors.found;
    // The table shows only k1 and k2; further coefficients appear only in the section's evidence
    // line.
    auto lens = [&](std::size_t k) { return k < row.lens.size() ? tools::formatNumber(row.lens[k], 4) : ""; };
    page << "<tr" << rowClass(row) << ">"
         << cell("<a href=\"#pair-" + htmlEscaped(row.id) + "\">" + htmlEscaped(row.id) + "</a>", true)
         << cell(htmlEscaped(row.className), true) << cell(htmlEscaped(row.status), true)
         << cell(row.correspondences >= 0 ? std::to_string(row.correspondences) : "")
         << cell(row.inliers >= 0 ? std::to_string(row.inliers) : "") << cell(number(row.reprojectionMedianPx, 2))
         << cell(row.refined < 0 ? "" : row.refined ? "yes" : "no") << cell(lens(0)) << cell(lens(1))
         << cell(measured ? number(row.errors.mean, 3) : "") << cell(measured ? number(row.errors.median, 3) : "")
         << cell(measured ? number(row.errors.max, 3) : "")
         << cell(row.status == "missing" ? "" : tools::formatNumber(row.seconds, 1)) << "</tr>\n";
  }
  page << "</table></div>\n";
}

// One pair's section: its status, evidence and errors, its two pictures, and links to its files.
void pairSection(std::ostringstream& page, const PairRow& row, const std::string& planFolder, bool eager) {
  page << "<section class=\"pair\" id=\"pair-" << htmlEscaped(row.id) << "\"><h3>" << htmlEscaped(row.id)
       << (row.className.empty() ? "" : " (class " + htmlEscaped(row.className) + ")") << ": "
       << htmlEscaped(row.status) << "</h3>\n<p>";
  if (row.status != "missing") page << htmlEscaped(evidenceText(row));
  if (row.errors.found)
    page << "; control-point error mean " << number(row.errors.mean, 2) << " px, median "
         << number(row.errors.median, 2) << " px, max " << number(row.errors.max, 2) << " px";
  if (row.status != "missing") page << "; " << tools::formatNumber(row.seconds, 1) << " s";
  if (!row.reason.empty()) page << "<br>" << htmlEscaped(row.reason);
  std::string files;
  if (!row.runFolder.empty()) files += link(row.runFolder + "/", "run folder");
  if (!row.log.empty()) files += (files.empty() ? "" : " &middot; ") + link(row.log, "log");
  if (!files.empty()) page << "<br>" << files;
  page << "</p>\n";
  // Each picture is expected as pairs/<id>/<name>.jpg with a <name>_thumb.jpg beside it. Only the
  // thumbnail is checked, and a filesystem error counts as absent instead of throwing.
  const std::string folder = "pairs/" + row.id;
  std::string pictures;
  for (const char* name : {"checkerboard", "blend"}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(planFolder + "/" + folder + "/" + name + "_thumb.jpg", error)) continue;
    pictures += "<figure><a href=\"" + htmlEscaped(urlPath(folder + "/" + name + ".jpg")) + "\"><img src=\"" +
                htmlEscaped(urlPath(folder + "/" + name + "_thumb.jpg")) + "\" width=\"" +
                std::to_string(kThumbnailWidth) + "\"" + (eager ? "" : " loading=\"lazy\"") + " alt=\"" + name +
                " of " + htmlEscaped(row.id) + "\"></a><figcaption>" + name +
                (std::string(name) == "blend" ? " (reference green, registered test magenta)" : "") +
                "; full size on click</figcaption></figure>";
  }
  if (!pictures.empty()) {
    page << "<div class=\"pictures\">" << pictures << "</div>\n";
  } else if (row.status == "not-registered" || !isFinishedStatus(row.status)) {
    page << "<p class=\"note\">No pictures: there is no registration to draw.</p>\n";
  }
  page << "</section>\n";
}

}  // namespace

std::string reportHtml(const BatchReport& report, const std::string& planFolder) {
  const ClassSummary& all = report.overall;
  // The failed count is the remainder. For example, 10 pairs with 6 ok, 1 doubtful, 1 not
  // registered and 1 missing gives 1 failed.
  int notRegistered = 0, missing = 0;
  for (const PairRow& row : report.rows) {
    notRegistered += row.status == "not-registered" ? 1 : 0;
    missing += row.status == "missing" ? 1 : 0;
  }
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width\"><title>veldor batch report</title>"
       << "<style>" << kStyle << "</style></head><body>\n<h1>Registration report</h1>\n";
  page << "<p>" << all.pairs << " pair(s): " << all.ok << " ok, " << all.doubtful << " doubtful, " << notRegistered
       << " not registered, " << all.pairs - all.ok - all.doubtful - notRegistered - missing
       << " failed (refused, crashed, out of time or without a verdict), " << missing
       << " not run; " << all.measured << " with control points (truth).</p>\n"
       << "<p class=\"note\">The status is veldor's own verdict. <b>ok</b>: registered. <b>doubtful</b>: veldor "
       << "found a result, but its own evidence (few correspondences or inliers, a large median reprojection "
       << "error for the image size, or no refinement) says it is unlikely to be right; it is drawn and measured "
       << "like any result, so check it by eye. <b>not-registered</b>: veldor gave no result; a pair with truth "
       << "counts as a failure. Success at a threshold: the mean control-point error is within it (1..25 reference "
       << "pixels); AUC is the mean success rate over the thresholds.</p>\n";
  classTable(page, report);
  std::error_code error;
  // The page uses a relative link, so the curve shows only when the report sits in the plan
  // folder.
  if (std::filesystem::is_regular_file(planFolder + "/report/success_curves.png", error))
    page << "<p><img src=\"report/success_curves.png\" alt=\"success curves per class\"></p>\n";

  const std::vector<PairRow> rows = worstFirst(report.rows);
  std::ostringstream failed;
  // Every pair that is not ok is listed, worst first; missing pairs have no exit status to show.
  for (const PairRow& row : rows) {
    if (row.status == "ok") continue;
    failed << "<li><a href=\"#pair-" << htmlEscaped(row.id) << "\">" << htmlEscaped(row.id) << "</a>: "
           << htmlEscaped(row.status);
    if (row.status != "missing") failed << " (exit status " << row.exitStatus << ")";
    if (!row.reason.empty()) failed << ": " << htmlEscaped(row.reason);
    if (!row.log.empty()) failed << ", " << link(row.log, "log");
    failed << "</li>\n";
  }
  // The heading appears only when at least one pair is not ok.
  if (!failed.str().empty()) page << "<h2>Pairs not ok</h2>\n<ul>\n" << failed.str() << "</ul>\n";

  page << "<h2>Every pair, worst first</h2>\n";
  pairTable(page, rows);
  page << "<h2>Pictures, worst first</h2>\n<p class=\"note\">Drawn from each registration's solved mapping: "
       << "in the checkerboard, vessels must run on straight across the square borders; in the blend, misplaced "
       << "vessels show as green and magenta fringes. Pixels the test image does not cover are hatched grey. "
       << "Control points: circle = truth, line = error drawn ten times longer.</p>\n";
  int shown = 0;
  // The prefix increment makes sections 1 to 20 load their pictures with the page; from the 21st
  // on they carry loading="lazy".
  for (const PairRow& row : rows) pairSection(page, row, planFolder, ++shown <= kEagerPictures);
  page << "</body></html>\n";
  return page.str();
}

}  // namespace veldor::batch
