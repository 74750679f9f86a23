// The --xlsx workbook, read back with python3-openpyxl by
// tests/workbook_check.py against the JSON output of the same run: every cost
// is a live formula whose cached value is op-cost's figure, totals are SUMs,
// the plant sheet's figures are formulas on the class sheets, texts stay
// texts; recomputed from its inputs (after changing a price or the hours,
// too) the workbook gives op-cost's figures of a run at those inputs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace test {
namespace {

using Json = nlohmann::ordered_json;

// An entry with a rate of its own ("Rate" not 0), or one that takes it from
// a stream (rate 0).
Json Entry(const std::string& name, const std::string& basis, const Json& rate, const std::string& rateUnits,
           const Json& unitCost, const std::string& unitCostUnits, const std::string& stream = "NONE") {
  return {{"name", name},
          {"attributes",
           {{"Description", name},
            {"Specification Basis", basis},
            {"Process Stream", stream},
            {"Rate", {{"value", rate}, {"units", rateUnits}}},
            {"Rate Units", rateUnits},
            {"Unit Cost", {{"value", unitCost}, {"units", unitCostUnits}}},
            {"Unit Cost Units", unitCostUnits}}}};
}

Json Stream(const std::string& name, int streamClass, const Json& attributes) {
  return {{"name", name}, {"class", streamClass}, {"attributes", attributes}};
}

Json Flow(const Json& value, const std::string& units) { return {{"value", value}, {"units", units}}; }

Json Plant(const std::string& name, const std::vector<Json>& raw, const std::vector<Json>& products,
           const Json& streams = Json::array()) {
  return {{"project", {{"name", name}}},
          {"streams", streams},
          {"configurations", {{"1805", {{"entries", Json(raw)}}}, {"1905", {{"entries", Json(products)}}}}},
          {"databases", {{"COSTS", Json::object()}}}};
}

// A product that is plainly the main one, so that every plant has a margin
// and a break-even price.
Json MainProduct() { return Entry("Main", "Mass, Liquid", 1000, "KG/H", 2, "USD/KG"); }

class WorkbookCli : public CliTest {
 protected:
  // The Python that Debian's python3-openpyxl installs into; a python3 found
  // first on PATH (a pyenv, a venv) may not have it.
  static std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

  // Runs the checker; its report (empty when everything agrees) is what
  // differs. Status 3: python3-openpyxl is missing, which fails the test
  // with that said.
  std::string Check(const std::string& book, const std::string& json, const std::vector<std::string>& more = {}) {
    std::string command = ShellQuote(Python()) + " " +
                          ShellQuote((fs::path(__FILE__).parent_path() / "workbook_check.py").string()) + " " +
                          ShellQuote(Path(book)) + " " + ShellQuote(Path(json));
    for (const auto& arg : more) command += " " + ShellQuote(arg);
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot start the checker";
    std::string report;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.append(buffer, n);
    const int raw = pclose(pipe);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (status == 3) ADD_FAILURE() << "the workbook tests need python3-openpyxl: " << report;
    if (status != 0 && report.empty()) report = "the checker failed with status " + std::to_string(status);
    return status == 0 ? std::string() : report;
  }

  // op-cost ARGS --format json --xlsx BOOK, its JSON kept as JSON; returns
  // the run's status.
  int Write(std::vector<std::string> args, const std::string& book, const std::string& json) {
    args.insert(args.end(), {"--format", "json", "--xlsx", book});
    const CommandResult r = OpCost(args);
    ScratchDirTest::Write(json, r.out);
    EXPECT_TRUE(FileExists(Path(book))) << r.err;
    return r.status;
  }

  void WriteProject(const std::string& name, const Json& project) { ScratchDirTest::Write(name, project.dump(1)); }
};

// The plants of the table below, each read back and recomputed. Each costs
// a kind of entry whose formula must say what the module does with it.
TEST_F(WorkbookCli, EveryCostIsALiveFormulaWithOpCostsFigure) {
  const Json streams = Json::array(
      {Stream("FLOW", 3105, {{"LIQUID MASS FLOW", Flow(1200, "KG/H")}}),
       Stream("NOFLOW", 3105, {{"LIQUID MASS FLOW", Flow(0, "KG/H")}}),
       Stream("BACKFLOW", 3105, {{"LIQUID MASS FLOW", Flow(-50, "KG/H")}}),
       Stream("NANFLOW", 3105, {{"LIQUID MASS FLOW", Flow("NaN", "KG/H")}}),
       Stream("GAS", 3305, {{"VAPOR MASS FLOW", Flow(400, "KG/H")}, {"VAPOR MASS DENSITY", Flow(0.8, "KG/M3")}}),
       Stream("DUTY", 3205, {{"DUTY", Flow(-2.5, "MW")}})});
  const struct {
    const char* name;
    Json project;
    std::vector<std::string> args;
  } cases[] = {
      {"the example plant", Json::parse(ReadFile(FixturePath("../../examples/demo-plant.json"))), {}},
      {"zero rates",
       Plant("Zero",
             {Entry("no stream", "Mass, Liquid", 0, "KG/H", 1.5, "USD/KG"),
              Entry("no flow", "Mass, Liquid", 0, "KG/H", 1.5, "USD/KG", "NOFLOW"),
              Entry("back flow", "Mass, Liquid", 0, "KG/H", 1.5, "USD/KG", "BACKFLOW"),
              Entry("NaN flow", "Mass, Liquid", 0, "KG/H", 1.5, "USD/KG", "NANFLOW"),
              Entry("free", "Mass, Liquid", 0, "KG/H", 0, "USD/KG", "FLOW"),
              Entry("free, own rate", "Mass, Liquid", 7, "KG/H", 0, "USD/KG"),
              Entry("unknown basis", "Mass, Plasma", 0, "KG/H", 1.5, "USD/KG", "FLOW"),
              Entry("paid", "Mass, Liquid", 0, "KG/H", 0.25, "USD/KG", "FLOW")},
             {MainProduct()}, streams),
       {}},
      {"credits",
       Plant("Credits",
             {Entry("buy", "Mass, Liquid", 0, "KG/H", 0.5, "USD/KG", "FLOW"),
              Entry("waste credit", "Mass, Liquid", 0, "KG/H", -0.1, "USD/KG", "FLOW"),
              Entry("own rate, credit", "Mass, Liquid", 10, "KG/H", -3, "USD/KG"),
              Entry("negative own rate", "Mass, Liquid", -10, "KG/H", 3, "USD/KG")},
             {MainProduct(), Entry("by-product credit", "Mass, Liquid", 5, "KG/H", -1, "USD/KG")}, streams),
       {}},
      {"NaN unit costs",
       Plant("NaN",
             {Entry("derived, NaN price", "Mass, Liquid", 0, "KG/H", "NaN", "USD/KG", "FLOW"),
              Entry("zero rate, NaN price", "Mass, Liquid", 0, "KG/H", "NaN", "USD/KG", "NOFLOW"),
              Entry("own rate, NaN price", "Mass, Liquid", 3, "KG/H", "NaN", "USD/KG"),
              Entry("NaN own rate", "Mass, Liquid", "NaN", "KG/H", 2, "USD/KG"),
              Entry("infinite price, no flow", "Mass, Liquid", 0, "KG/H", "Infinity", "USD/KG", "NOFLOW")},
             {MainProduct()}, streams),
       {}},
      // The module brings a derived rate and its price to common units:
      // the factor is what makes rate x unit cost the hourly cost. A price
      // unit it cannot read is left as it is (factor 1 on that side).
      {"conversion factors",
       Plant("Units",
             {Entry("gas by volume, priced per gallon", "Volume, Gas", 0, "M3/H", 0.002, "USD/GAL", "GAS"),
              Entry("steam priced per kWh", "Energy", 0, "MMBTU/H", 0.03, "USD/KWH", "DUTY"),
              Entry("crude in t/d at a price per lb", "Mass, Liquid", 0, "T/D", 0.2, "USD/LB", "FLOW"),
              Entry("a price unit that is refused", "Mass, Liquid", 0, "KG/H", 16, "USD/MLB", "FLOW"),
              Entry("own rate: no conversion", "Mass, Liquid", 2, "T/D", 0.2, "USD/LB")},
             {MainProduct()}, streams),
       {"--allow-unit-warnings"}},
      // Texts are strings, never formulas, and read back as they were
      // written: a leading "=", "+", "-" or "@", control characters, a
      // literal escape sequence, characters beyond the BMP.
      {"texts that look like formulas",
       Plant("=HYPERLINK(\"http://x\",\"click\")",
             {Entry("=SUM(A1:A9)", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("+1+1", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("-2", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("@NOW()", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("tab\tline\nbell\x07 end", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("_x0041_ stays _X004a_", "Mass, Liquid", 1, "KG/H", 1, "USD/KG"),
              Entry("caf\xC3\xA9 \xF0\x9F\x9B\xA2", "Mass, Liquid", 1, "KG/H", 1, "=USD/KG")},
             {MainProduct()}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteProject("plant.json", c.project);
    std::vector<std::string> args = {"run", "plant.json", "--out", "."};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int status = Write(args, "book.xlsx", "run.json");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Check("book.xlsx", "run.json", {"--project", c.project["project"]["name"]}), "");
  }
}

// Opened in a spreadsheet, a new price or new hours recompute everything:
// the workbook recomputed after the change gives the figures of a run at
// that price and those hours (the break-even price gives a margin of 0).
TEST_F(WorkbookCli, ChangingAPriceOrTheHoursRecomputesLikeARun) {
  const std::string plant = FixturePath("../../examples/demo-plant.json");
  ASSERT_EQ(Write({"run", plant, "--out", "."}, "book.xlsx", "run.json"), 0);
  const struct {
    const char* name;
    std::vector<std::string> set;
    std::vector<std::string> runArgs;
  } cases[] = {
      {"the main product at its break-even price",
       {"Products!F3=0.8827276556211491"},
       {"--unit-cost", "Gasoline=0.8827276556211491"}},
      {"a derived raw material's price and the hours",
       {"Raw materials!F2=0.5", "Plant!B4=6000"},
       {"--unit-cost", "Crude=0.5", "--hours-per-year", "6000"}},
      {"a raw material with its own rate", {"Raw materials!F6=20"}, {"--unit-cost", "Catalyst=20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", plant, "--out", "."};
    args.insert(args.end(), c.runArgs.begin(), c.runArgs.end());
    ASSERT_EQ(Write(args, "other.xlsx", "other.json"), 0);
    std::vector<std::string> more;
    for (const auto& set : c.set) more.insert(more.end(), {"--set", set});
    more.insert(more.end(), {"--expect", Path("other.json")});
    EXPECT_EQ(Check("book.xlsx", "run.json", more), "");
  }
}

// Saved results (show, from a store), one class only, two currencies, and
// a text with bytes that are no UTF-8 (a store keeps what it is given).
TEST_F(WorkbookCli, SavedResultsOneClassAndTwoCurrencies) {
  ASSERT_EQ(OpCost({"import", FixturePath("../../examples/demo-plant.json"), "plant.db"}).status, 0);
  ASSERT_EQ(OpCost({"run", "plant.db", "--out", "."}).status, 0);
  // The description "LP steam" (length 8) becomes 11 bytes in the entry's
  // packed attributes.
  RunSql(Path("plant.db"),
         "UPDATE entries SET attributes = CAST(replace(CAST(attributes AS TEXT), CAST(X'0B4465736372697074696F6E01084C5020737465616D' AS TEXT), "
         "CAST(X'0B4465736372697074696F6E010B4C5020FF737465616DC35A' AS TEXT)) AS BLOB)");
  EXPECT_EQ(Write({"show", "plant.db"}, "saved.xlsx", "saved.json"), 0);
  EXPECT_EQ(Check("saved.xlsx", "saved.json"), "");
  EXPECT_NE(ReadFile(Path("saved.json")).find("LP \xEF\xBF\xBDsteam\xEF\xBF\xBDZ"), std::string::npos);

  EXPECT_EQ(Write({"run", "plant.db", "--class", "products", "--out", "."}, "products.xlsx", "products.json"), 0);
  EXPECT_EQ(Check("products.xlsx", "products.json"), "");

  Json twoCurrencies = Json::parse(ReadFile(FixturePath("../../examples/demo-plant.json")));
  for (auto& entry : twoCurrencies["configurations"]["1905"]["entries"]) {
    entry["attributes"]["Unit Cost Units"] = "EUR/KG";
    entry["attributes"]["Unit Cost"]["units"] = "EUR/KG";
  }
  WriteProject("euro.json", twoCurrencies);
  EXPECT_EQ(Write({"run", "euro.json", "--out", "."}, "euro.xlsx", "euro.json.out"), 0);
  EXPECT_EQ(Check("euro.xlsx", "euro.json.out"), "");
}

// 10,000 entries per class, generated (opcost::GenerateProject, through
// op-cost-generate, so that the valgrind pass does not build it under
// valgrind): every row checked and recomputed.
TEST_F(WorkbookCli, TenThousandEntriesPerClass) {
  ASSERT_EQ(std::system((ShellQuote(OP_COST_GENERATE_PATH) + " 10000 " + ShellQuote(Path("big.db")) + " --seed 7").c_str()),
            0);
  const int status = Write({"run", "big.db", "--class", "all", "--out", "."}, "big.xlsx", "big.json");
  EXPECT_TRUE(status == 0 || status == 1) << status;  // units the generator mixes may be refused
  EXPECT_EQ(Check("big.xlsx", "big.json"), "");
}

// The workbook is made in a private scratch folder, which goes whatever
// happens: after a workbook written and after one that cannot be (a text
// longer than a cell holds), nothing is left in the temporary folder, the
// target is not touched, and the run says so with status 1, its results
// kept.
TEST_F(WorkbookCli, ScratchFolderGoesAndAFailureIsReported) {
  fs::create_directory(Path("tmp"));
  WriteProject("plant.json", Plant("Long", {Entry(std::string(40000, 'x'), "Mass, Liquid", 1, "KG/H", 1, "USD/KG")},
                                   {MainProduct()}));
  ScratchDirTest::Write("book.xlsx", "the user's file\n");
  CommandResult r = OpCostShell("TMPDIR=" + ShellQuote(Path("tmp")) + " ",
                                {"run", "plant.json", "--out", ".", "--xlsx", "book.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("op-cost: warning: the workbook could not be written to book.xlsx: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("longer than a cell holds"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Path("book.xlsx")), "the user's file\n");
  EXPECT_TRUE(fs::is_empty(Path("tmp")));

  WriteProject("plant.json", Plant("Short", {Entry("x", "Mass, Liquid", 1, "KG/H", 1, "USD/KG")}, {MainProduct()}));
  r = OpCostShell("TMPDIR=" + ShellQuote(Path("tmp")) + " ", {"run", "plant.json", "--out", ".", "--xlsx", "book.xlsx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(Path("book.xlsx")).rfind("PK", 0), std::string::npos);
  EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

// A run stopped while it makes its workbook leaves no scratch folder behind
// and does not touch the target.
TEST_F(WorkbookCli, RunStoppedWhileMakingTheWorkbookLeavesNothing) {
  ASSERT_EQ(std::system((ShellQuote(OP_COST_GENERATE_PATH) + " 10000 " + ShellQuote(Path("big.db"))).c_str()), 0);
  fs::create_directory(Path("scratch"));
  ScratchDirTest::Write("book.xlsx", "the user's file\n");
  const auto making = [&] {
    for (const auto& item : fs::directory_iterator(Path("scratch")))
      if (item.path().filename().string().rfind("op-cost-xlsx-", 0) == 0) return true;
    return false;
  };
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const pid_t run = StartOpCost({"run", Path("big.db"), "--out", dir_, "--xlsx", Path("book.xlsx")}, "/dev/null",
                                  "/dev/null", {"TMPDIR=" + Path("scratch")});
    bool seen = false;
    for (int i = 0; i < 60000 && !(seen = making()); ++i) ::usleep(200);
    ::kill(run, signal);
    EXPECT_TRUE(seen) << "the workbook's scratch folder never appeared";
    EXPECT_EQ(WaitForExit(run), -signal);
    EXPECT_TRUE(fs::is_empty(Path("scratch")));
    EXPECT_EQ(ReadFile(Path("book.xlsx")), "the user's file\n");
  }
}

}  // namespace
}  // namespace test
