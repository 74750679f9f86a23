// The HTML report as a browser shows it: rendered by headless Chromium
// (scripts/install-deps.sh browser installs it) to its DOM and to a PNG.
// The DOM must hold the tables and charts, bars as long as the costs that
// `op-cost run --format json` prints, and every text from the project as
// text. One Chromium start per test, each bounded in time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "markup_support.h"

namespace fs = std::filesystem;

namespace {

// Chromium: $OP_COST_CHROMIUM, else chromium or chromium-browser on PATH;
// empty when that is no program.
std::string FindChromium() {
  if (const char* named = std::getenv("OP_COST_CHROMIUM"); named && *named)
    return access(named, X_OK) == 0 ? named : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

class HtmlReportBrowser : public test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    chromium_ = FindChromium();
    ASSERT_FALSE(chromium_.empty()) << "headless Chromium is needed to render the HTML report and was not found "
                                       "(neither $OP_COST_CHROMIUM nor chromium on PATH); "
                                       "scripts/install-deps.sh browser installs it";
  }

  // Chromium on page with the given arguments, its standard output kept.
  // As root Chromium runs only without its sandbox; a page of ours runs no
  // script and fetches nothing, which its content policy enforces too.
  std::string Chromium(const std::string& page, const std::vector<std::string>& args) {
    std::string command = "timeout -k 10 150 " + test::ShellQuote(chromium_) +
                          " --headless --no-sandbox --disable-gpu --no-first-run --disable-dev-shm-usage"
                          " --disable-extensions --user-data-dir=" + test::ShellQuote(Path("chromium-profile"));
    for (const auto& arg : args) command += " " + test::ShellQuote(arg);
    command += " " + test::ShellQuote("file://" + page) + " >" + test::ShellQuote(Path("chromium.out")) + " 2>" +
               test::ShellQuote(Path("chromium.err"));
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << "\n" << test::ReadFile(Path("chromium.err"));
    return test::ReadFile(Path("chromium.out"));
  }
  std::string Dom(const std::string& page) {
    const std::string dom = Chromium(page, {"--dump-dom"});
    EXPECT_NE(dom.find("</html>"), std::string::npos) << "no document from Chromium";
    return dom;
  }

  // Runs the project with --html and --format json: the report's path and
  // the results.
  nlohmann::json RunWithReport(const std::string& project, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"run", project, "--out", dir_, "--format", "json", "--html", Path("report.html")};
    args.insert(args.end(), more.begin(), more.end());
    const test::CommandResult run = OpCost(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out);
  }

  std::string chromium_;
};

std::string Example() { return test::FixturePath("../../examples/demo-plant.json"); }

// The part of the DOM from the section of class entryClass to the next
// section (or the end).
std::string Section(const std::string& dom, int entryClass) {
  const std::size_t start = dom.find("<section class=\"class\" id=\"class-" + std::to_string(entryClass) + "\"");
  if (start == std::string::npos) return {};
  return dom.substr(start, dom.find("</section>", start) - start);
}

// The costs a class's chart must draw, in its order: the 20 largest by
// size (ties in entry order), then the sum of the rest at or above 0, then
// the sum of the rest below 0.
std::vector<double> ExpectedBars(const nlohmann::json& klass) {
  std::vector<double> costs;
  for (const auto& entry : klass["entries"])
    if (entry["costPerHour"].is_number()) costs.push_back(entry["costPerHour"].get<double>());
  std::stable_sort(costs.begin(), costs.end(), [](double a, double b) { return std::fabs(a) > std::fabs(b); });
  if (costs.size() <= 20) return costs;
  double above = 0, below = 0;
  bool anyAbove = false, anyBelow = false;
  for (std::size_t i = 20; i < costs.size(); ++i) {
    (costs[i] < 0 ? below : above) += costs[i];
    (costs[i] < 0 ? anyBelow : anyAbove) = true;
  }
  costs.resize(20);
  if (anyAbove) costs.push_back(above);
  if (anyBelow) costs.push_back(below);
  return costs;
}

// The chart in section draws expected: each bar's width its cost's size on
// one scale, from the axis rightwards at or above 0, leftwards below.
void ExpectChartOfCosts(const std::string& section, const std::vector<double>& expected) {
  const auto charts = test::WithClasses(test::Elements(section, "svg"), "chart bars");
  ASSERT_EQ(charts.size(), 1u);
  const auto bars = test::WithClasses(test::Elements(section, "rect"), "bar");
  const auto axes = test::WithClasses(test::Elements(section, "line"), "axis");
  ASSERT_EQ(axes.size(), 1u);
  ASSERT_EQ(bars.size(), expected.size());
  const double axis = axes[0].Number("x1");
  double largest = 0, largestWidth = 0;
  for (std::size_t i = 0; i < bars.size(); ++i)
    if (std::fabs(expected[i]) > largest) {
      largest = std::fabs(expected[i]);
      largestWidth = bars[i].Number("width");
    }
  ASSERT_GT(largestWidth, 100);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE("bar " + std::to_string(i) + ", cost " + std::to_string(expected[i]));
    const double x = bars[i].Number("x"), width = bars[i].Number("width");
    EXPECT_NEAR(width, std::fabs(expected[i]) / largest * largestWidth, 0.02);
    EXPECT_NEAR(expected[i] < 0 ? x + width : x, axis, 0.011);
  }
}

TEST_F(HtmlReportBrowser, ExamplePlantHasItsTablesAndChartsToScale) {
  const nlohmann::json results = RunWithReport(Example());
  const std::string dom = Dom(Path("report.html"));
  EXPECT_NE(dom.find("<h1>Demo plant</h1>"), std::string::npos);
  EXPECT_NE(dom.find("8000 (the default)"), std::string::npos);
  EXPECT_EQ(test::WithClasses(test::Elements(dom, "table"), "entries").size(), 2u);
  EXPECT_EQ(test::WithClasses(test::Elements(dom, "table"), "figures").size(), 1u);
  for (const auto& klass : results["classes"]) {
    const int entryClass = klass["class"];
    SCOPED_TRACE(entryClass);
    const std::string section = Section(dom, entryClass);
    ASSERT_FALSE(section.empty());
    // A head row, a row per entry, the total.
    EXPECT_EQ(test::Occurrences(section, "<tr"), klass["entries"].size() + 2);
    for (const auto& entry : klass["entries"])
      EXPECT_NE(section.find(">" + entry["description"].get<std::string>() + "<"), std::string::npos)
          << entry["description"];
    ExpectChartOfCosts(section, ExpectedBars(klass));
  }
  // The entry with a zero rate is marked and its warning listed.
  EXPECT_EQ(test::Occurrences(dom, "class=\"warned\""), 1u);
  EXPECT_NE(dom.find("<code>zero-rate</code>"), std::string::npos);

  // The waterfall: products up, raw materials down, the margin left, on
  // one scale.
  const nlohmann::json& plant = results["plant"];
  const auto rects = test::Elements(dom, "rect");
  const auto products = test::WithClasses(rects, "step products"), raw = test::WithClasses(rects, "step raw"),
             margin = test::WithClasses(rects, "step margin");
  ASSERT_EQ(products.size() + raw.size() + margin.size(), 3u);
  const double scale = products[0].Number("height") / plant["productsPerHour"].get<double>();
  EXPECT_NEAR(raw[0].Number("height"), plant["rawMaterialsPerHour"].get<double>() * scale, 0.02);
  EXPECT_NEAR(margin[0].Number("height"), plant["marginPerHour"].get<double>() * scale, 0.02);
  EXPECT_NEAR(raw[0].Number("y"), products[0].Number("y"), 0.011);
}

TEST_F(HtmlReportBrowser, ExamplePlantRendersToAPicture) {
  RunWithReport(Example());
  Chromium(Path("report.html"),
           {"--hide-scrollbars", "--window-size=1000,1600", "--screenshot=" + Path("report.png")});
  const std::string png = test::ReadFile(Path("report.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1000u);  // the IHDR's width and height
  EXPECT_EQ(be32(20), 1600u);
  // A blank page of that size compresses to a few kilobytes; text, tables
  // and charts do not.
  EXPECT_GT(png.size(), 40000u);
}

TEST_F(HtmlReportBrowser, ProjectTextsAreTextNotMarkup) {
  const std::string attack = "<img src=x onerror=alert(1)>";
  const nlohmann::json project = {
      {"project", {{"name", attack}, {"userInstance", 1}, {"valid", true}}},
      {"databases", {{"COSTS", nlohmann::json::object()}}},
      {"configurations",
       {{"1805",
         {{"entries",
           {{{"name", attack},
             {"attributes",
              {{"Specification Basis", "Mass, Solid"}, {"Process Stream", "NONE"},
               {"Rate", {{"value", 2}, {"units", "KG/H"}}}, {"Rate Units", "KG/H"},
               {"Unit Cost", {{"value", 15}, {"units", "USD/KG"}}}, {"Unit Cost Units", "USD/KG"}}}},
            // A credit: a cost below 0.
            {{"name", "Credit"},
             {"attributes",
              {{"Description", "Spent catalyst \" onmouseover=\"alert(2)"}, {"Specification Basis", "Mass, Solid"},
               {"Process Stream", "NONE"}, {"Rate", {{"value", 1}, {"units", "KG/H"}}}, {"Rate Units", "KG/H"},
               {"Unit Cost", {{"value", -4}, {"units", "USD/KG"}}}, {"Unit Cost Units", "USD/KG"}}}}}}}},
        {"1905",
         {{"entries",
           {{{"name", "Product"},
             {"attributes",
              {{"Description", "</style><script>document.body.remove()</script>"},
               {"Specification Basis", "Mass, Solid' onload='alert(4)"}, {"Process Stream", "NONE"},
               {"Rate", {{"value", 10}, {"units", "KG/H"}}}, {"Rate Units", "KG/H"},
               {"Unit Cost", {{"value", 5}, {"units", "USD/KG"}}}, {"Unit Cost Units", "USD/KG"}}}}}}}}}}};
  Write("attack.json", project.dump());
  const nlohmann::json results = RunWithReport(Path("attack.json"));
  const std::string dom = Dom(Path("report.html"));
  // No element came from a text; every text is there as text: the name in
  // the page's title, its heading, the table, the chart's label and its
  // tooltip, and the warnings-free rest likewise.
  EXPECT_EQ(test::Elements(dom, "img").size(), 0u);
  EXPECT_EQ(test::Elements(dom, "script").size(), 0u);
  for (const char* handler : {"onerror", "onmouseover", "onload"})
    for (const char* tag : {"td", "text", "title", "rect", "span", "h1", "dd", "svg", "tr", "g"})
      for (const auto& element : test::Elements(dom, tag)) EXPECT_EQ(element.Attribute(handler), "") << tag;
  const std::string shown = "&lt;img src=x onerror=alert(1)&gt;";
  EXPECT_NE(dom.find("<h1>" + shown + "</h1>"), std::string::npos);
  EXPECT_NE(dom.find("<title>" + shown + " - op-cost report</title>"), std::string::npos);
  EXPECT_GE(test::Occurrences(Section(dom, 1805), shown), 3u);  // table, chart label, chart tooltip
  EXPECT_NE(dom.find("&lt;/style&gt;&lt;script&gt;document.body.remove()&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(dom.find("Spent catalyst \" onmouseover=\"alert(2)"), std::string::npos);
  // The page's own style survived the "</style>" in a text.
  EXPECT_EQ(test::Occurrences(dom, "<style>"), 1u);
  // The credit is drawn to the left of the axis.
  ExpectChartOfCosts(Section(dom, 1805), ExpectedBars(results["classes"][0]));
  EXPECT_EQ(test::WithClasses(test::Elements(Section(dom, 1805), "rect"), "bar below").size(), 1u);
}

TEST_F(HtmlReportBrowser, ProjectOfOneEntry) {
  const nlohmann::json project = {
      {"project", {{"name", "One"}, {"userInstance", 1}, {"valid", true}}},
      {"databases", {{"COSTS", nlohmann::json::object()}}},
      {"configurations",
       {{"1805",
         {{"entries",
           {{{"name", "Feed"},
             {"attributes",
              {{"Specification Basis", "Mass, Solid"}, {"Process Stream", "NONE"},
               {"Rate", {{"value", 3}, {"units", "KG/H"}}}, {"Rate Units", "KG/H"},
               {"Unit Cost", {{"value", 7}, {"units", "USD/KG"}}}, {"Unit Cost Units", "USD/KG"}}}}}}}}}}};
  Write("one.json", project.dump());
  const nlohmann::json results = RunWithReport(Path("one.json"));
  const std::string dom = Dom(Path("report.html"));
  const std::string section = Section(dom, 1805);
  EXPECT_EQ(test::Occurrences(section, "<tr"), 3u);
  ExpectChartOfCosts(section, {21});
  // Products were not run: no margin, its reason in the notes, no chart.
  EXPECT_EQ(test::Elements(dom, "svg").size(), 1u);
  EXPECT_NE(dom.find("products were not run"), std::string::npos);
}

TEST_F(HtmlReportBrowser, TenThousandEntriesPerClass) {
  const std::string generate =
      test::ShellQuote(OP_COST_GENERATE_PATH) + " 10000 " + test::ShellQuote(Path("big.json")) + " >/dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const nlohmann::json results = RunWithReport(Path("big.json"), {"--class", "all"});
  const std::string dom = Dom(Path("report.html"));
  ASSERT_EQ(results["classes"].size(), 2u);
  for (const auto& klass : results["classes"]) {
    const int entryClass = klass["class"];
    SCOPED_TRACE(entryClass);
    ASSERT_EQ(klass["entries"].size(), 10000u);
    const std::string section = Section(dom, entryClass);
    EXPECT_EQ(test::Occurrences(section, "<tr"), 10002u);
    const std::vector<double> expected = ExpectedBars(klass);
    EXPECT_GT(expected.size(), 20u);
    ExpectChartOfCosts(section, expected);
    // The others bars say what they sum.
    EXPECT_NE(section.find("Others ("), std::string::npos);
  }
}

}  // namespace
