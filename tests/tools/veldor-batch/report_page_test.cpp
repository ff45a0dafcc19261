// The batch report: class AUCs and mAUC on hand-computed cases (a class without truth among them),
// the order of the pairs, the pair rows, and report.html, whose every image and link must resolve
// inside the plan folder, checked by parsing and by a headless browser at 1400 pixels that must decode
// every image and fit the page without scrolling sideways.

#include "tests/tools/veldor-batch/batch_fixture.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/batch_report.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/report_html.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <set>
#include <sstream>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

PairRow row(const std::string& id, const std::string& className, const std::string& status, double mean) {
  PairRow r;
  r.id = id;
  r.className = className;
  r.status = status;
  r.hasTruth = true;
  r.errors.points = 10;
  r.errors.mean = r.errors.median = r.errors.max = mean;
  r.errors.found = status == "ok" || status == "doubtful";
  return r;
}

TEST(BatchReportTest, ClassAucAndMeanAucOverTheClassesWithTruth) {
  // Class A: means 0.5 and 3.0 px, so 1 of 2 succeed at 1 and 2 px and both from 3 px on:
  // AUC (2 x 0.5 + 23 x 1) / 25 = 0.96. Class B: its one pair failed: AUC 0. Class C has no truth: no
  // curve, and it stays out of the mAUC, which is (0.96 + 0) / 2 = 0.48.
  PairRow unmeasured = row("c1", "C", "ok", 0.0);
  unmeasured.hasTruth = false;
  unmeasured.errors.found = false;
  const BatchReport report = makeReport({row("a1", "A", "ok", 0.5), row("a2", "A", "ok", 3.0),
                                         row("b1", "B", "failed", std::numeric_limits<double>::infinity()),
                                         unmeasured});
  ASSERT_EQ(report.classes.size(), 3u);
  EXPECT_EQ(report.classes[0].name, "A");
  EXPECT_NEAR(report.classes[0].auc, 0.96, 1e-12);
  EXPECT_EQ(report.classes[1].measured, 1);
  EXPECT_EQ(report.classes[1].ok, 0);
  EXPECT_NEAR(report.classes[1].auc, 0.0, 1e-12);
  EXPECT_EQ(report.classes[2].measured, 0);
  EXPECT_TRUE(report.classes[2].curve.empty());
  EXPECT_EQ(report.classesWithTruth, 2);
  EXPECT_NEAR(report.meanAuc, 0.48, 1e-12);
  // All four: 3 measured, 1/3 at 1 and 2 px, 2/3 from 3 px: (2 x 1/3 + 23 x 2/3) / 25 = 0.64.
  EXPECT_NEAR(report.overall.auc, 0.64, 1e-12);
  EXPECT_NE(reportText(report).find("b1: failed"), std::string::npos) << reportText(report);
  EXPECT_NE(reportText(report).find("Classes without truth have no AUC"), std::string::npos);
  EXPECT_EQ(reportStatus(report), 2);
}

TEST(BatchReportTest, DoubtfulNotRegisteredMissingAndUnmeasuredPairs) {
  // A doubtful pair has a result and is measured by its error; a not-registered or missing pair with
  // truth counts as a failure; a registered pair without truth is not measured.
  PairRow unmeasured = row("u", "", "ok", 0.0);
  unmeasured.hasTruth = false;
  unmeasured.errors.found = false;
  PairRow doubtful = row("d", "", "doubtful", 2.0);
  const BatchReport report = makeReport({row("m", "", "missing", 0.0), row("g", "", "ok", 1.0), unmeasured, doubtful,
                                         row("n", "", "not-registered", 0.0)});
  ASSERT_EQ(report.classes.size(), 1u);
  EXPECT_EQ(report.overall.measured, 4);
  EXPECT_EQ(report.overall.doubtful, 1);
  // At 1 px: g; from 2 px: g and d, out of four measured: (0.25 + 24 x 0.5) / 25.
  EXPECT_NEAR(report.overall.auc, (0.25 + 24 * 0.5) / 25, 1e-12);
  EXPECT_EQ(reportStatus(report), 2);
  EXPECT_EQ(reportStatus(makeReport({row("g", "", "ok", 1.0), doubtful})), 3) << "all have a result, one doubtful";
  EXPECT_EQ(reportStatus(makeReport({row("g", "", "ok", 1.0)})), 0);
}

TEST(BatchReportTest, WorstPairsComeFirst) {
  PairRow unmeasured = row("u", "", "ok", 0.0);
  unmeasured.hasTruth = false;
  unmeasured.errors.found = false;
  const std::vector<PairRow> sorted = worstFirst(
      {row("good", "", "ok", 0.2), unmeasured, row("bad", "", "ok", 9.0), row("t", "", "timeout", 0.0),
       row("nr", "", "not-registered", 0.0), row("d", "", "doubtful", 0.1), row("c", "", "crashed", 0.0)});
  std::vector<std::string> ids;
  for (const PairRow& r : sorted) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "t", "nr", "d", "bad", "good", "u"}));
}

TEST(PairRowTest, RowsReadBackAndOlderRowsStillRead) {
  PairRow written = row("p,1", "A", "doubtful", 1.25);
  written.id = "p1";
  written.verdict = "doubtful";
  written.correspondences = 12;
  written.inliers = 9;
  written.reprojectionMedianPx = 4.5;
  written.refined = 1;
  written.lens = {-0.03, 0.004};
  written.reason = "median error 4.5 px, \"quoted\", with commas";
  written.runFolder = "tasks/00001/attempt-1/out/2026-01-02 03.04.05 150 400";
  written.runIndex = 2;
  const std::vector<PairRow> read = parsePairRows(pairRowHeader() + "\n" + formatPairRow(written) + "\n", "row.csv");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].reason, written.reason);
  EXPECT_EQ(read[0].lens, written.lens);
  EXPECT_EQ(read[0].inliers, 9);
  EXPECT_DOUBLE_EQ(read[0].errors.mean, 1.25);
  EXPECT_TRUE(read[0].errors.found);
  EXPECT_EQ(read[0].runIndex, 2);
  // An unmeasured pair's errors are empty fields, never "inf".
  PairRow failed = row("f", "A", "failed", std::numeric_limits<double>::infinity());
  failed.errors.found = false;
  EXPECT_EQ(formatPairRow(failed).find("inf"), std::string::npos) << formatPairRow(failed);
  // A row of the earlier format (without verdict and evidence) reads with its values.
  const std::vector<PairRow> old = parsePairRows(
      "pair_id,class,status,exit_status,truth,points,missing_points,mean_px,median_px,max_px,seconds,checkerboard,"
      "run_folder,log\nq,S,ok,0,1,10,0,0.4,0.3,0.9,3.5,1,tasks/00001/attempt-1/run,tasks/00001/attempt-1.log\n",
      "old.csv");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].status, "ok");
  EXPECT_EQ(old[0].verdict, "");
  EXPECT_DOUBLE_EQ(old[0].errors.mean, 0.4);
  EXPECT_EQ(old[0].correspondences, -1);
}

// A plan folder with pairs ok (one with a run folder whose name has blanks and a '#'), doubtful,
// failed, never run, and one without truth in a class of its own.
std::string reportFixture(const std::string& name) {
  const std::string plan = scratchFolder(name) + "/plan";
  const std::string data = fs::path(plan).parent_path().string() + "/data";
  const char* ids[] = {"good", "worse", "unsure", "failed", "never", "untested"};
  const char* classes[] = {"A", "A", "A", "B", "B", "C"};
  std::vector<PairEntry> pairs;
  writeImage(data + "/r.png", 9);
  writeFile(data + "/cp.txt", "1 2 3 4\n");
  for (int k = 0; k < 6; ++k) {
    writeImage(data + "/t" + std::to_string(k) + ".png", k);
    pairs.push_back({ids[k], data + "/r.png", data + "/t" + std::to_string(k) + ".png", k < 5 ? data + "/cp.txt" : "",
                     classes[k], "", "", "", k + 1, ""});
  }
  writeFile(plan + "/../template.cfg", testing::configurationText(1));
  writePlan(plan, groupPairs(pairs, false, 1), readTemplate(plan + "/../template.cfg", false));
  const double means[] = {0.4, 7.5, 2.5};
  for (int k : {0, 1, 2, 3, 5}) {
    PairRow r = row(ids[k], classes[k], k == 2 ? "doubtful" : k == 3 ? "failed" : "ok", k < 3 ? means[k] : 0.0);
    r.log = "tasks/0000" + std::to_string(k + 1) + "/attempt-1.log";
    r.hasTruth = k < 5;
    r.errors.found = k < 3;
    writeFile(plan + "/" + r.log, "log\n");
    if (k != 3) {
      r.runFolder = "tasks/0000" + std::to_string(k + 1) + "/attempt-1/out/2026-01-02 03.04.05 20 30 #" +
                    std::to_string(k);
      r.runIndex = 1;
      writeFile(plan + "/" + r.runFolder + "/execution_time.txt", "1\n");
      if (k == 2) {
        r.verdict = "doubtful";
        r.reason = "median error 6.5 px";
        writeFile(plan + "/" + r.runFolder + "/img0_verdict.txt", "1 doubtful 5 4 6.5 1 median error 6.5 px\n");
      }
      r.hasCheckerboard = true;
      for (const char* picture : {"checkerboard", "checkerboard_thumb", "blend", "blend_thumb"})
        writeImage(pairFolder(plan, ids[k]) + "/" + picture + ".jpg", k);
    }
    writePairRow(plan, r);
  }
  writeReport(plan, gatherReport(plan));
  return plan;
}

// Returns "%XX"-decoded `url`.
std::string urlDecoded(const std::string& url) {
  std::string text;
  for (std::size_t k = 0; k < url.size(); ++k) {
    if (url[k] == '%' && k + 2 < url.size()) {
      text += static_cast<char>(std::stoi(url.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      text += url[k];
    }
  }
  return text;
}

// Returns every (attribute, value) of src="..." and href="..." in the page, in order.
std::vector<std::pair<std::string, std::string>> linkAttributes(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> found;
  for (std::size_t at = 0; at < html.size(); ++at) {
    for (const std::string attribute : {"src", "href"}) {
      const std::string opening = attribute + "=\"";
      if (html.compare(at, opening.size(), opening) != 0) continue;
      if (at > 0 && std::isalnum(static_cast<unsigned char>(html[at - 1]))) continue;
      const std::size_t start = at + opening.size(), end = html.find('"', start);
      if (end == std::string::npos) break;
      found.emplace_back(attribute, html.substr(start, end - start));
      at = end;
      break;
    }
  }
  return found;
}

// Returns the text with every "&amp;" turned back into "&".
std::string unescapedAmpersands(std::string text) {
  for (std::size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1)) {
    text.replace(at, 5, "&");
  }
  return text;
}

TEST(ReportPageTest, EveryImageAndLinkResolvesInsideThePlanFolder) {
  const std::string plan = reportFixture("page_links");
  const std::string html = readFile(plan + "/report.html");
  ASSERT_FALSE(html.empty());
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos);
  std::set<std::string> targets;
  int images = 0;
  for (const auto& [attribute, url] : linkAttributes(html)) {
    SCOPED_TRACE(url);
    if (attribute == "src") ++images;
    ASSERT_FALSE(url.empty());
    if (url[0] == '#') {  // a link to a pair's section on the page
      EXPECT_NE(html.find("id=\"" + url.substr(1) + "\""), std::string::npos);
      continue;
    }
    EXPECT_NE(url[0], '/');
    EXPECT_EQ(url.find(':'), std::string::npos);
    const std::string path = urlDecoded(unescapedAmpersands(url));
    const fs::path resolved = (fs::path(plan) / path).lexically_normal();
    EXPECT_EQ(resolved.string().rfind(plan + "/", 0), 0u) << resolved;
    EXPECT_TRUE(fs::exists(resolved)) << resolved;
    targets.insert(path);
  }
  EXPECT_EQ(images, 9);  // the curves and two thumbnails of each of the four drawn pairs
  EXPECT_TRUE(targets.count("pairs/good/checkerboard.jpg"));
  EXPECT_TRUE(targets.count("pairs/unsure/blend.jpg"));
  EXPECT_TRUE(targets.count("tasks/00001/attempt-1/out/2026-01-02 03.04.05 20 30 #0/"));
  EXPECT_TRUE(targets.count("tasks/00004/attempt-1.log"));
  // Worst first: the failed and the never-run pair, the doubtful one, then 7.5 px before 0.4 px.
  const auto at = [&](const char* id) { return html.find("<section class=\"pair\" id=\"pair-" + std::string(id)); };
  EXPECT_LT(at("failed"), at("unsure"));
  EXPECT_LT(at("never"), at("unsure"));
  EXPECT_LT(at("unsure"), at("worse"));
  EXPECT_LT(at("worse"), at("good"));
  EXPECT_NE(html.find("median error 6.5 px"), std::string::npos) << "the reason veldor gave";
  EXPECT_NE(html.find("stay out of the mAUC"), std::string::npos);
  EXPECT_NE(readFile(plan + "/report/classes.csv").find("mAUC"), std::string::npos);
  EXPECT_NE(readFile(plan + "/report/classes.csv").find("C,1,1,0,0,\n"), std::string::npos)
      << readFile(plan + "/report/classes.csv");
  EXPECT_NE(readFile(plan + "/report/pairs.csv").find("never,B,missing"), std::string::npos);
}

TEST(ReportPageTest, AHeadlessBrowserShowsThePageIn1400PixelsWithEveryImageDecoded) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no headless browser: " << chromium << " is not installed (apt-get install chromium)";
  const std::string plan = reportFixture("page_browser");
  // The page itself runs no script; a copy beside it adds one that reports the page's width, and each
  // image's decoded and drawn width, once everything (lazy pictures too) has loaded.
  std::string html = readFile(plan + "/report.html");
  for (std::size_t at = html.find(" loading=\"lazy\""); at != std::string::npos; at = html.find(" loading=\"lazy\""))
    html.erase(at, 15);
  const std::string probe =
      "<script>window.addEventListener('load', function () {"
      "  var lines = ['page ' + document.documentElement.scrollWidth + ' ' + window.innerWidth];"
      "  for (var i = 0; i < document.images.length; i++) {"
      "    var img = document.images[i];"
      "    lines.push('decoded ' + img.naturalWidth + ' ' + Math.round(img.getBoundingClientRect().width) + ' ' +"
      "               img.getAttribute('src')); }"
      "  var pre = document.createElement('pre'); pre.id = 'probe';"
      "  pre.textContent = lines.join('\\n') + '\\nprobe end';"
      "  document.body.appendChild(pre); });</script>";
  html.insert(html.rfind("</body>"), probe);
  writeFile(plan + "/probe.html", html);
  const std::string profile = fs::path(plan).parent_path().string() + "/browser-profile";
  const std::string dump = fs::path(plan).parent_path().string() + "/dom.html";
  const pid_t pid = startProcess({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--window-size=1400,900",
                                  "--hide-scrollbars", "--disable-background-networking", "--disable-component-update",
                                  "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
                                  "--virtual-time-budget=5000", "--dump-dom", "file://" + plan + "/probe.html"},
                                 "", {}, dump);
  const ProcessEnd end = waitForProcess(pid, 90);
  ASSERT_EQ(end.status, 0) << readFile(dump);
  const std::string dom = readFile(dump);
  ASSERT_NE(dom.find("probe end"), std::string::npos) << dom;
  const std::size_t pageAt = dom.find("<pre id=\"probe\">page ");
  ASSERT_NE(pageAt, std::string::npos) << dom;
  int scrollWidth = 0, windowWidth = 0;
  std::istringstream(dom.substr(pageAt + 21)) >> scrollWidth >> windowWidth;
  EXPECT_EQ(windowWidth, 1400);
  EXPECT_LE(scrollWidth, windowWidth) << "the page scrolls sideways";
  int images = 0, thumbnails = 0;
  for (std::size_t at = dom.find("decoded "); at != std::string::npos; at = dom.find("decoded ", at + 1)) {
    std::istringstream fields(dom.substr(at + 8, dom.find('\n', at) - at - 8));
    int width = 0, shown = 0;
    std::string source;
    if (!(fields >> width >> shown >> source)) continue;  // the probe's own script text, not one of its lines
    ++images;
    EXPECT_GT(width, 0) << "not decoded: " << source;
    if (source.find("_thumb.jpg") == std::string::npos) continue;
    ++thumbnails;
    EXPECT_GE(shown, 768) << "a thumbnail too small to judge vessels: " << source;
  }
  EXPECT_EQ(images, 9) << dom;
  EXPECT_EQ(thumbnails, 8);
}

}  // namespace
}  // namespace veldor::batch
