// The batch report: class AUCs and mAUC on a hand-computed three-pair case, the order of the pairs,
// and report.html, whose every image and link must resolve inside the plan folder, checked by parsing
// and by a headless browser that must decode every image.

#include "tests/batch/batch_fixture.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/batch_report.h"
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
  r.errors.found = status == "ok";
  return r;
}

TEST(BatchReportTest, ClassAucAndMeanAucOnThreePairs) {
  // Class A: means 0.5 and 3.0 px, so 1 of 2 succeed at 1 and 2 px and both from 3 px on:
  // AUC (2 x 0.5 + 23 x 1) / 25 = 0.96. Class B: its one pair failed: AUC 0. mAUC 0.48.
  // All three: 1/3 at 1 and 2 px, 2/3 from 3 px: (2 x 1/3 + 23 x 2/3) / 25 = 0.64.
  const BatchReport report = makeReport({row("a1", "A", "ok", 0.5), row("a2", "A", "ok", 3.0),
                                         row("b1", "B", "failed", std::numeric_limits<double>::infinity())});
  ASSERT_EQ(report.classes.size(), 2u);
  EXPECT_EQ(report.classes[0].name, "A");
  EXPECT_NEAR(report.classes[0].auc, 0.96, 1e-12);
  EXPECT_EQ(report.classes[1].measured, 1);
  EXPECT_EQ(report.classes[1].ok, 0);
  EXPECT_NEAR(report.classes[1].auc, 0.0, 1e-12);
  EXPECT_NEAR(report.meanAuc, 0.48, 1e-12);
  EXPECT_NEAR(report.overall.auc, 0.64, 1e-12);
  EXPECT_NE(reportText(report).find("b1: failed"), std::string::npos) << reportText(report);
}

TEST(BatchReportTest, MissingAndUnmeasuredPairs) {
  // A missing pair with truth counts as a failure; a registered pair without truth is not measured.
  PairRow unmeasured = row("u", "", "ok", 0.0);
  unmeasured.hasTruth = false;
  const BatchReport report = makeReport({row("m", "", "missing", 0.0), row("g", "", "ok", 1.0), unmeasured});
  ASSERT_EQ(report.classes.size(), 1u);
  EXPECT_EQ(report.overall.measured, 2);
  EXPECT_NEAR(report.overall.auc, 0.5, 1e-12);
  EXPECT_NEAR(report.meanAuc, 0.5, 1e-12);
}

TEST(BatchReportTest, WorstPairsComeFirst) {
  PairRow unmeasured = row("u", "", "ok", 0.0);
  unmeasured.hasTruth = false;
  const std::vector<PairRow> sorted = worstFirst(
      {row("good", "", "ok", 0.2), unmeasured, row("bad", "", "ok", 9.0), row("t", "", "timeout", 0.0),
       row("inf", "", "ok", std::numeric_limits<double>::infinity()), row("c", "", "crashed", 0.0)});
  std::vector<std::string> ids;
  for (const PairRow& r : sorted) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "t", "inf", "bad", "good", "u"}));
}

// A plan folder with two pairs done (one with a run folder whose name has blanks and a '#'), one
// failed and one never run.
std::string reportFixture(const std::string& name) {
  const std::string plan = scratchFolder(name) + "/plan";
  const std::string data = fs::path(plan).parent_path().string() + "/data";
  for (int k = 0; k < 4; ++k) writeImage(data + "/t" + std::to_string(k) + ".png", k);
  writeImage(data + "/r.png", 9);
  writeFile(data + "/cp.txt", "1 2 3 4\n");
  std::vector<PairEntry> pairs;
  const char* ids[] = {"good", "worse", "failed", "never"};
  for (int k = 0; k < 4; ++k)
    pairs.push_back({ids[k], data + "/r.png", data + "/t" + std::to_string(k) + ".png", data + "/cp.txt",
                     k < 2 ? "A" : "B", k + 1});
  writeFile(plan + "/../template.cfg", testing::configurationText(1));
  writePlan(plan, groupPairs(pairs, false, 1), parseConfigWords(testing::configurationText(1), "t"),
            plan + "/../template.cfg");
  for (int k = 0; k < 3; ++k) {
    PairRow r = row(ids[k], k < 2 ? "A" : "B", k < 2 ? "ok" : "failed", k == 0 ? 0.4 : 7.5);
    r.log = "tasks/0000" + std::to_string(k + 1) + "/attempt-1.log";
    writeFile(plan + "/" + r.log, "log\n");
    if (k < 2) {
      r.runFolder = "tasks/0000" + std::to_string(k + 1) + "/attempt-1/2026-01-02 03.04.05 20 30 #" + std::to_string(k);
      writeFile(plan + "/" + r.runFolder + "/execution_time.txt", "1\n");
      r.hasCheckerboard = true;
      writeImage(pairFolder(plan, ids[k]) + "/checkerboard.jpg", k);
      writeImage(pairFolder(plan, ids[k]) + "/checkerboard_thumb.jpg", k);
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
    EXPECT_NE(url[0], '/');
    EXPECT_EQ(url.find(':'), std::string::npos);
    const std::string path = urlDecoded(unescapedAmpersands(url));
    const fs::path resolved = (fs::path(plan) / path).lexically_normal();
    EXPECT_EQ(resolved.string().rfind(plan + "/", 0), 0u) << resolved;
    EXPECT_TRUE(fs::exists(resolved)) << resolved;
    targets.insert(path);
  }
  EXPECT_EQ(images, 3);  // the curves and two thumbnails
  EXPECT_TRUE(targets.count("pairs/good/checkerboard.jpg"));
  EXPECT_TRUE(targets.count("tasks/00001/attempt-1/2026-01-02 03.04.05 20 30 #0/"));
  EXPECT_TRUE(targets.count("tasks/00003/attempt-1.log"));
  // Worst first: the failed and the never-run pair, then 7.5 px before 0.4 px.
  const auto at = [&](const char* text) { return html.find(text); };
  EXPECT_LT(at("<td class=\"text\">failed</td>"), at("<td class=\"text\">worse</td>"));
  EXPECT_LT(at("<td class=\"text\">worse</td>"), at("<td class=\"text\">good</td>"));
  EXPECT_NE(at("<li>never: missing</li>"), std::string::npos);
  EXPECT_NE(readFile(plan + "/report/classes.csv").find("mAUC"), std::string::npos);
  EXPECT_NE(readFile(plan + "/report/pairs.csv").find("never,B,missing"), std::string::npos);
}

TEST(ReportPageTest, AHeadlessBrowserDecodesEveryImageFromTheFileSystem) {
  const std::string chromium = "/usr/bin/chromium";
  if (access(chromium.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no headless browser: " << chromium << " is not installed (apt-get install chromium)";
  const std::string plan = reportFixture("page_browser");
  // The page itself runs no script; a copy beside it adds one that lists each image's decoded width.
  std::string html = readFile(plan + "/report.html");
  const std::string probe =
      "<script>window.addEventListener('load', function () {"
      "  var lines = []; for (var i = 0; i < document.images.length; i++) {"
      "    var img = document.images[i]; lines.push('decoded ' + img.naturalWidth + ' ' + img.getAttribute('src')); }"
      "  var pre = document.createElement('pre'); pre.id = 'probe';"
      "  pre.textContent = lines.join('\\n') + '\\nprobe end';"
      "  document.body.appendChild(pre); });</script>";
  html.insert(html.rfind("</body>"), probe);
  writeFile(plan + "/probe.html", html);
  const std::string profile = fs::path(plan).parent_path().string() + "/browser-profile";
  const std::string dump = fs::path(plan).parent_path().string() + "/dom.html";
  const pid_t pid = startProcess({chromium, "--headless", "--no-sandbox", "--disable-gpu",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                  "--no-first-run", "--user-data-dir=" + profile, "--virtual-time-budget=5000",
                                  "--dump-dom", "file://" + plan + "/probe.html"},
                                 "", {}, dump);
  const ProcessEnd end = waitForProcess(pid, 90);
  ASSERT_EQ(end.status, 0) << readFile(dump);
  const std::string dom = readFile(dump);
  ASSERT_NE(dom.find("probe end"), std::string::npos) << dom;
  int images = 0;
  for (std::size_t at = dom.find("decoded "); at != std::string::npos; at = dom.find("decoded ", at + 1)) {
    std::istringstream fields(dom.substr(at + 8, dom.find('\n', at) - at - 8));
    int width = 0;
    std::string source;
    if (!(fields >> width >> source)) continue;  // the probe's own script text, not one of its lines
    ++images;
    EXPECT_GT(width, 0) << "not decoded: " << source;
  }
  EXPECT_EQ(images, 3) << dom;
}

}  // namespace
}  // namespace veldor::batch
