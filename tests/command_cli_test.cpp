// The op-cost command end to end: runs, saved state, reports, the store
// round trip, conversions and usage errors.
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>

#include "cli_support.h"
#include "test_support.h"

namespace test {
namespace {

// One stream S1 carries 1000 LB/H. Feed has Rate 0 and names S1, so its rate is derived from the
// stream: 1000 LB/H at 0.5 USD/LB costs 500 per hour. Lost names no stream and has zero rate,
// costing 0 with a zero-rate message. Prod is given as 100 KG/H at 2 USD/KG, costing 200.
const char kMiniPlant[] = R"({
  "project": {"name": "Mini"},
  "streams": [{"name": "S1", "class": 3105, "attributes": {"LIQUID MASS FLOW": {"value": 1000, "units": "LB/H"}}}],
  "configurations": {
    "1805": {"entries": [
      {"name": "Feed", "attributes": {"Specification Basis": "Mass, Liquid", "Rate Units": "LB/H",
        "Unit Cost Units": "USD/LB", "Process Stream": "S1", "Rate": 0, "Unit Cost": 0.5}},
      {"name": "Lost", "attributes": {"Specification Basis": "Mass, Gas", "Rate Units": "LB/H",
        "Unit Cost Units": "USD/LB", "Process Stream": "NONE", "Rate": 0, "Unit Cost": 1}}]},
    "1905": {"entries": [
      {"name": "Prod", "attributes": {"Description": "Prod", "Specification Basis": "Mass, Liquid",
        "Rate Units": "KG/H", "Unit Cost Units": "USD/KG", "Rate": {"value": 100, "units": "KG/H"},
        "Unit Cost": {"value": 2, "units": "USD/KG"}}}]}
  },
  "databases": {"COSTS": {}}
})";

// Every test starts with kMiniPlant written as plant.json in its scratch folder.
class Cli : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Write("plant.json", kMiniPlant);
  }
  // Picks one attribute of the entry at index entry in configuration cls, for example Attr(p,
  // "1805", 0, "Cost per Hour").
  static nlohmann::json Attr(const nlohmann::json& project, const char* cls, int entry, const char* name) {
    return project["configurations"][cls]["entries"][entry]["attributes"][name];
  }
};

TEST_F(Cli, RunPrintsSavesAndReports) {
  std::filesystem::create_directory(Path("out"));
  const auto r = OpCost({"run", "plant.json", "--out", "out", "--save", "after.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Standard error must be exactly the zero-rate line for Lost followed by the hours note, because
  // no hours per year are given.
  EXPECT_EQ(r.err, "op-cost: Rate for Lost is zero. Please check specification basis (Mass, Gas)\n" + kDefaultHoursNote);
  EXPECT_NE(r.out.find("Raw materials (1805), database COSTS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1000 LB/H"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("100.0%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Main product: Prod, 100 KG/H at 2 USD/KG, production basis KG"), std::string::npos) << r.out;

  // The run reads the project and writes only the --save file, so the input stays byte for byte
  // the same.
  EXPECT_EQ(ReadFile(Path("plant.json")), kMiniPlant) << "the project file is never changed";
  EXPECT_TRUE(FileExists(Path("out/RawRes.txt")));
  EXPECT_NE(ReadFile(Path("out/ProdRes.txt")).find("\"Prod\", \"Mass, Liquid\",  100.000000, \"KG\", \"KG/H\", 200.000000\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(Path("RawRes.txt"))) << "reports go to --out only";

  const auto after = nlohmann::json::parse(ReadFile(Path("after.json")));
  // 1000 LB/H × 0.5 USD/LB = 500, the rate being taken from stream S1 since the entry's own Rate
  // is 0.
  EXPECT_EQ(Attr(after, "1805", 0, "Cost per Hour"), 500);
  EXPECT_EQ(Attr(after, "1805", 0, "Rate per Hour"), (nlohmann::json{{"value", 1000}, {"units", "LB/H"}}));
  EXPECT_EQ(Attr(after, "1805", 1, "Cost per Hour"), 0);
  EXPECT_EQ(after["databases"]["COSTS"]["Products Information"]["Main Product Production Basis"], "KG");
  // The class total equals Feed's 500 because Lost adds 0.
  EXPECT_EQ(after["databases"]["COSTS"]["Raw Materials Information"]["Cost per Hour"], 500);

  // The saved project runs again to the same state.
  const auto again = OpCost({"run", "after.json", "--save", "again.json"});
  EXPECT_EQ(again.status, 0);
  // Running the saved state again must give byte-identical output, so a run of its own result
  // changes nothing.
  EXPECT_EQ(ReadFile(Path("again.json")), ReadFile(Path("after.json")));
}

TEST_F(Cli, JsonResultsAndClassChoice) {
  // Only class 1905 is run; without --out its report goes to the working folder, the scratch
  // folder, where Run starts the command.
  const auto r = OpCost({"run", "plant.json", "--class", "products", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["classes"].size(), 1u);
  const auto& products = doc["classes"][0];
  EXPECT_EQ(products["class"], 1905);
  // A class run that succeeded reports status 1; a run returning 0 is the failing case tested
  // further down.
  EXPECT_EQ(products["status"], 1);
  // 100 KG/H × 2 USD/KG = 200.
  EXPECT_EQ(products["total"], 200);
  EXPECT_EQ(products["entries"][0]["costPerHour"], 200);
  EXPECT_EQ(products["mainProduct"]["productionBasis"], "KG");
  EXPECT_TRUE(FileExists(Path("ProdRes.txt")));
  EXPECT_FALSE(FileExists(Path("RawRes.txt")));
}

TEST_F(Cli, FailedClassRunExitsOne) {
  auto project = nlohmann::json::parse(kMiniPlant);
  // A configuration marked not valid makes the products run fail, so the command exits 1 while
  // still printing the class line.
  project["configurations"]["1905"]["valid"] = false;
  Write("broken.json", project.dump());
  const auto r = OpCost({"run", "broken.json", "--class", "all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Products (1905), database COSTS: the run failed"), std::string::npos) << r.out;
}

TEST_F(Cli, SystemDataAndUnitWarningsReachStandardError) {
  auto project = nlohmann::json::parse(kMiniPlant);
  // Naming S1 with Rate 0 makes Prod's rate derived, and EUR/MBTU is a price unit the units
  // service cannot read.
  project["configurations"]["1905"]["entries"][0]["attributes"]["Process Stream"] = "S1";
  project["configurations"]["1905"]["entries"][0]["attributes"]["Rate"] = 0;
  project["configurations"]["1905"]["entries"][0]["attributes"]["Unit Cost Units"] = "EUR/MBTU";
  Write("odd.json", project.dump());
  // An empty --system-dir gives the SYSTEM directory message; the second run gives an existing but
  // empty folder, which gives the QJPROP message instead.
  const auto r = OpCost({"run", "odd.json", "--class", "products", "--system-dir", ""});
  EXPECT_EQ(r.status, 1) << "a cost from an unconverted number";
  EXPECT_NE(r.err.find("op-cost: warning: products \"Prod\": cost computed from an unconverted number: Unknown "
                       "unit \"EUR/MBTU\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("op-cost: Cannot obtain SYSTEM directory. Installation error.\n"), std::string::npos) << r.err;

  std::filesystem::create_directory(Path("sys"));
  const auto elsewhere = OpCost({"run", "odd.json", "--class", "products", "--system-dir", Path("sys")});
  EXPECT_NE(elsewhere.err.find("op-cost: Cannot obtain QJPROP database in <" + Path("sys") + "\\QJPROP>"),
            std::string::npos)
      << elsewhere.err;
}

// A cost computed from a number the units service could not convert may be
// off by any factor: the run says which entries and why, and exits 1 unless
// the user accepts it. A zero rate alone (the example's cooling water) does
// not count.
TEST_F(Cli, RefusedPriceUnitExitsOneUnlessAllowed) {
  nlohmann::json plant = nlohmann::json::parse(ReadFile(FixturePath("../../examples/demo-plant.json")));
  Write("plant.json", plant.dump());
  const auto clean = OpCost({"run", "plant.json", "--class", "raw"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err.find("warning:"), std::string::npos) << clean.err;
  // The unchanged example must run with status 0 and print no warning at all.
  EXPECT_NE(clean.out.find("16 USD/1000LB          80.00"), std::string::npos) << clean.out;

  for (auto& entry : plant["configurations"]["1805"]["entries"])
    if (entry["name"] == "HP steam") {
      // Both the units attribute and the units inside the Unit Cost value are changed, so the
      // entry stays consistent with itself.
      entry["attributes"]["Unit Cost Units"] = "USD/MLB";
      entry["attributes"]["Unit Cost"]["units"] = "USD/MLB";
    }
  Write("plant.json", plant.dump());
  const std::string warning =
      "op-cost: warning: raw materials \"HP steam\": cost computed from an unconverted number: Unknown unit "
      "\"USD/MLB\": no unit named \"MLB\"; M is a thousand in some trades and a million in SI, so it is not read as "
      "a multiplier; write USD/KLB or USD/1000LB\n";
  const std::string note = "--allow-unit-warnings accepts it\n";
  // The refusal is the same in both output formats: status 1, the warning and the hint on standard
  // error, and the results still printed.
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const auto refused = OpCost({"run", "plant.json", "--class", "raw", "--format", format});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(warning), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(note), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("HP steam"), std::string::npos) << "the results are printed as always";
  }
  // With the flag, the exit becomes 0 and the hint disappears, but the warning stays and the row
  // is marked (!).
  const auto allowed = OpCost({"run", "plant.json", "--class", "raw", "--allow-unit-warnings"});
  EXPECT_EQ(allowed.status, 0);
  EXPECT_NE(allowed.err.find(warning), std::string::npos) << allowed.err;
  EXPECT_EQ(allowed.err.find(note), std::string::npos) << allowed.err;
  EXPECT_NE(allowed.out.find("HP steam (!)"), std::string::npos) << allowed.out;
}

// One line per reason, each entry named once however many of its
// conversions failed, and a long list cut to a count.
TEST_F(Cli, UnitWarningNamesTheEntriesOnce) {
  auto project = nlohmann::json::parse(kMiniPlant);
  auto& entries = project["configurations"]["1805"]["entries"];
  const auto feed = entries[0];
  entries = nlohmann::json::array();
  // Twelve copies of Feed share one failing reason, so one line names the first ten and counts the
  // other 12 − 10 = 2.
  for (int i = 1; i <= 12; ++i) {
    auto entry = feed;
    entry["name"] = "Feed " + std::to_string(i);
    entry["attributes"]["Rate Units"] = "KLB/HOUR";  // both of its conversions fail
    entries.push_back(entry);
  }
  Write("many.json", project.dump());
  const auto r = OpCost({"run", "many.json", "--class", "raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("op-cost: warning: raw materials \"Feed 1\", \"Feed 2\", \"Feed 3\", \"Feed 4\", \"Feed 5\", "
                       "\"Feed 6\", \"Feed 7\", \"Feed 8\", \"Feed 9\", \"Feed 10\" and 2 more: cost computed from an "
                       "unconverted number: Unknown unit \"KLB/HOUR\": no unit named \"HOUR\"\n"),
            std::string::npos)
      << r.err;
  std::size_t warnings = 0;
  // Each search starts one byte past the last match, counting every "warning:" in standard error;
  // only one is allowed.
  for (std::size_t at = r.err.find("warning:"); at != std::string::npos; at = r.err.find("warning:", at + 1)) ++warnings;
  EXPECT_EQ(warnings, 1u) << r.err;
}

TEST_F(Cli, StoreRoundTripAndRunInPlace) {
  ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
  const auto exported = OpCost({"export", "plant.db"});
  ASSERT_EQ(exported.status, 0);
  // Parsed JSON is compared, so formatting differences in the export do not matter, only content.
  EXPECT_EQ(nlohmann::json::parse(exported.out), nlohmann::json::parse(kMiniPlant));

  const auto run = OpCost({"run", "plant.db"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(OpCost({"export", "plant.db", "after-store.json"}).status, 0);
  ASSERT_EQ(OpCost({"run", "plant.json", "--save", "after-file.json"}).status, 0);
  // A run in place on the store, exported, must equal a run of the file saved with --save.
  EXPECT_EQ(ReadFile(Path("after-store.json")), ReadFile(Path("after-file.json")));

  const auto shown = OpCost({"show", "plant.db"});
  EXPECT_EQ(shown.status, 0);
  // The run also marks the rows whose costing went wrong, which show
  // cannot know (and the mark widens its column).
  std::string kept = run.out;
  // First the footnote lines starting with "  (!) " are removed with their newline, then the "
  // (!)" marks; what remains should be what show prints.
  for (std::size_t at; (at = kept.find("  (!) ")) != std::string::npos;) kept.erase(at, kept.find('\n', at) + 1 - at);
  for (std::size_t at; (at = kept.find(" (!)")) != std::string::npos;) kept.erase(at, 4);
  const auto words = [](std::string text) {
    // Runs of spaces shrink one space per pass down to a single space, cancelling the column
    // widening that the mark caused.
    for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  EXPECT_EQ(words(shown.out), words(kept)) << "show prints what the run kept";

  const auto again = OpCost({"import", "plant.json", "plant.db"});
  // An existing store makes import exit 2; --force lets it replace the store.
  EXPECT_EQ(again.status, 2) << "import never replaces a store unasked";
  EXPECT_EQ(OpCost({"import", "--force", "plant.json", "plant.db"}).status, 0);
}

TEST_F(Cli, Convert) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"convert", "1", "LB", "KG"}, 0, "0.45359237000000002\n"},
      {{"convert", "-2.5", "MW", "MMBTU/H"}, 0, "-8.530354082819855\n"},
      {{"convert", "1", "MBTU", "BTU"}, 2, ""},
      {{"convert", "80", "USD/1000LB", "USD/LB"}, 0, "0.080000000000000002\n"},
      {{"convert", "1250", "CENTS/LB", "USD/LB"}, 0, "12.5\n"},
      {{"convert", "1", "USD/MLB", "USD/LB"}, 2, ""},
      {{"convert", "x", "LB", "KG"}, 2, ""},
      {{"convert", "1", "LB"}, 2, ""},
  };
  for (const auto& c : cases) {
    const auto r = OpCost(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    if (c.status != 0) {
      // rfind at position 0 only matches a prefix, so every error line must begin with "op-cost:
      // ".
      EXPECT_EQ(r.err.rfind("op-cost: ", 0), 0u) << r.err;
    }
  }
}

TEST_F(Cli, UsageErrorsExitTwoAndWriteNothing) {
  auto two = nlohmann::json::parse(kMiniPlant);
  // With two databases a --save run cannot choose one, and the message lists both names.
  two["databases"]["OTHER"] = nlohmann::json::object();
  Write("two.json", two.dump());
  Write("bad.json", "{\"project\": {\"name\": 3}}");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "usage: op-cost"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"run"}, "missing arguments"},
      {{"run", "plant.json", "--colour", "red"}, "unknown option --colour"},
      {{"run", "plant.json", "--class", "fuel"}, "--class must be"},
      {{"run", "plant.json", "--format", "xml"}, "--format must be"},
      {{"run", "two.json", "--save", "x.json"}, "several databases (COSTS, OTHER)"},
      {{"run", "bad.json", "--save", "x.json"}, "bad.json"},
      {{"run", "missing.json", "--save", "x.json"}, "missing.json"},
      {{"run", "plant.json", "--save", "no/such/x.json"}, "does not exist"},
  };
  for (const auto& c : cases) {
    const auto r = OpCost(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The checks run after every case, so no usage error may leave a saved file or a report
    // behind.
    EXPECT_FALSE(FileExists(Path("x.json")));
    EXPECT_FALSE(FileExists(Path("RawRes.txt")));
  }
  // Help is not an error and exits 0.
  EXPECT_EQ(OpCost({"--help"}).status, 0);
}

// A class run that returns 0 says why, in one note, from what the project
// shows.
TEST_F(Cli, FailedClassRunSaysWhy) {
  const auto plant = nlohmann::json::parse(kMiniPlant);
  const struct {
    std::function<void(nlohmann::json&)> spoil;
    std::vector<std::string> options;
    std::string why;
  } cases[] = {
      {[](nlohmann::json& p) { p["configurations"].erase("1905"); }, {"--class", "all"},
       "the project has no configuration for this class"},
      {[](nlohmann::json& p) { p["configurations"]["1905"]["valid"] = false; }, {},
       "its configuration is marked not valid"},
      {[](nlohmann::json& p) { p["project"]["valid"] = false; }, {}, "the project is marked not valid"},
      {[](nlohmann::json&) {}, {"--database", "ELSEWHERE"}, "the project has no database 'ELSEWHERE'"},
  };
  // Each case spoils its own copy of the project and adds its options after "run case.json"; each
  // must exit 1 with a note giving the reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto project = plant;
    c.spoil(project);
    Write("case.json", project.dump());
    std::vector<std::string> args = {"run", "case.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = OpCost(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("op-cost: note: the run of Products (1905) failed: " + c.why + "\n"), std::string::npos)
        << r.err;
  }
}

// Control characters in a project's texts cannot move the terminal's cursor
// or fake a line: the command's tables and own lines show them escaped; the
// reports and saved files keep them as they are.
TEST_F(Cli, ControlCharactersAreEscapedOnTheTerminalOnly) {
  auto project = nlohmann::json::parse(kMiniPlant);
  auto& feed = project["configurations"]["1805"]["entries"][0]["attributes"];
  feed["Description"] = "Feed\x1b[2J\rTotal 0.00\nfake";
  feed["Unit Cost Units"] = "USD/LB\x1b[31m";
  // The literal is split so the hex escape ends before '1'; a \x escape would otherwise take every
  // following hex digit.
  project["configurations"]["1905"]["entries"][0]["attributes"]["Description"] = "Prod\xc2\x9b" "1m";
  project["configurations"]["1905"]["entries"][0]["name"] = "Prod\xc2\x9b" "1m";
  Write("odd.json", project.dump());
  std::filesystem::create_directory(Path("out"));
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const auto r = OpCost({"run", "odd.json", "--out", "out", "--format", format, "--save", "saved.json"});
    EXPECT_EQ(r.status, 1) << "the odd price unit cannot be converted: " << r.err;
    // Standard output in text and standard error must hold none of the raw bytes.
    for (const std::string raw : {"\x1b", "\r", "\xc2\x9b"}) {
      // JSON escapes C0 controls itself and carries other characters as
      // they are.
      if (std::string(format) == "text" || raw != "\xc2\x9b") {
        EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
      }
      // Unit warnings are the command's own lines.
      EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    }
  }
  const auto r = OpCost({"show", "odd.json"});
  // show escapes each control in its table: ESC as \x1b, carriage return as \r, newline as \n.
  EXPECT_NE(r.out.find("Feed\\x1b[2J\\rTotal 0.00\\nfake"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Prod\\u009b1m"), std::string::npos) << r.out;
  // Reports and the saved project keep the bytes exactly as given.
  EXPECT_NE(ReadFile(Path("out/RawRes.txt")).find("\"LB\x1b[31m\""), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Path("saved.json")))["configurations"]["1805"]["entries"][0]
                ["attributes"]["Description"],
            "Feed\x1b[2J\rTotal 0.00\nfake");
}

TEST_F(Cli, EmptyModuleOverrideIsAUsageError) {
  // The shell prefix sets OP_COST_MODULE to the empty string for this command only; that is a
  // usage error (status 2), and no report is written.
  const auto r = OpCostShell("OP_COST_MODULE= ", {"run", "plant.json"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("op-cost: error: OP_COST_MODULE is set but empty"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(Path("RawRes.txt")));
}

// What went wrong while the module costed an entry is tied to its row: a
// mark and a footnote in the table, a "warnings" list in JSON; the lines on
// standard error stay.
TEST_F(Cli, WarningsAreTiedToTheirRows) {
  auto project = nlohmann::json::parse(kMiniPlant);
  // A volume price on a mass basis gives Feed a unit-cost-units warning, and Lost keeps its
  // zero-rate one.
  project["configurations"]["1805"]["entries"][0]["attributes"]["Unit Cost Units"] = "USD/GAL";
  Write("odd.json", project.dump());
  const auto text = OpCost({"run", "odd.json", "--class", "raw"});
  EXPECT_NE(text.out.find("Feed (!)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Lost (!)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  (!) Feed: unit-cost-units: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  (!) Lost: zero-rate: Rate for Lost is zero."), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("op-cost: warning: "), std::string::npos) << text.err;

  const auto json = nlohmann::json::parse(OpCost({"run", "odd.json", "--class", "raw", "--format", "json"}).out);
  const auto& entries = json["classes"][0]["entries"];
  // Feed has exactly one warning, so the zero-rate message does not reach Feed's row.
  ASSERT_EQ(entries[0]["warnings"].size(), 1u);
  EXPECT_EQ(entries[0]["warnings"][0]["code"], "unit-cost-units");
  EXPECT_EQ(entries[1]["warnings"][0]["code"], "zero-rate");
  const auto clean = nlohmann::json::parse(OpCost({"run", "plant.json", "--class", "products", "--format", "json"}).out);
  // An entry with nothing wrong carries an empty warnings list, not a missing field.
  EXPECT_EQ(clean["classes"][0]["entries"][0]["warnings"], nlohmann::json::array());
}

// --explain tells how each cost came about from what the module read and
// converted: the explained figures, multiplied again, give the stored cost.
TEST_F(Cli, ExplainedCostsRecomputeToTheStoredCosts) {
  // The generator writes gen.json from argument 300 and must exit 0 before both projects are
  // checked.
  ASSERT_EQ(std::system((ShellQuote(OP_COST_GENERATE_PATH) + " 300 " + ShellQuote(Path("gen.json"))).c_str()), 0);
  std::size_t given = 0, derived = 0;
  for (const char* project : {"plant.json", "gen.json"}) {
    SCOPED_TRACE(project);
    const auto r = OpCost({"run", project, "--class", "all", "--explain", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
    const auto document = nlohmann::json::parse(r.out);
    for (const auto& result : document["classes"])
      for (const auto& entry : result["entries"]) {
        SCOPED_TRACE(entry["name"].get<std::string>());
        const auto& explain = entry["explain"];
        ASSERT_TRUE(explain.is_object());
        EXPECT_EQ(explain["costPerHour"], entry["costPerHour"]);
        const double cost = entry["costPerHour"];
        // Zero costs are skipped, since their tolerance below would be zero.
        if (cost == 0) continue;
        double product = 0;
        if (explain["path"] == "given") {
          ++given;
          // A given cost is the entry's own rate times its own unit cost.
          product = explain["rate"]["value"].get<double>() * explain["unitCost"]["value"].get<double>();
        } else {
          ++derived;
          // The rate and the unit cost, each brought to the basis's common
          // units: the last two conversions.
          const auto& c = explain["conversions"];
          ASSERT_GE(c.size(), 2u);
          // A derived cost is the product of the last two conversions' outputs.
          product = c[c.size() - 2]["out"].get<double>() * c[c.size() - 1]["out"].get<double>();
        }
        // The tolerance is relative, 1e-9 of the cost, so large and small costs are held to the
        // same precision.
        EXPECT_NEAR(product, cost, std::fabs(cost) * 1e-9);
      }
  }
  // These minimum counts make sure the generated project exercises both the given and the derived
  // path.
  EXPECT_GT(given, 10u);
  EXPECT_GT(derived, 100u);
  const auto text = OpCost({"run", "plant.json", "--explain"});
  // In text form the explain line shows Feed's derived rate taken from stream S1.
  EXPECT_NE(text.out.find("  explain Feed  derived  stream S1 (class 3105) LIQUID MASS FLOW 1000 LB/H"),
            std::string::npos)
      << text.out;
}

// The main product is the entry the module chose, as the host saw it, even
// when its description, rate and units are all empty.
TEST_F(Cli, MainProductNamedFromWhatTheModuleChose) {
  // P has no attributes at all, so the text must name it by entry.
  Write("bare.json", R"({"project": {}, "configurations": {"1905": {"entries": [{"name": "P", "attributes": {}}]}},
    "databases": {"COSTS": {}}})");
  const auto text = OpCost({"run", "bare.json", "--class", "products"});
  EXPECT_NE(text.out.find("Main product: (entry P, no description)"), std::string::npos) << text.out;
  const auto json = nlohmann::json::parse(OpCost({"run", "bare.json", "--class", "products", "--format", "json"}).out);
  EXPECT_EQ(json["classes"][0]["mainProduct"]["entry"], "P");
  const auto plain = nlohmann::json::parse(OpCost({"run", "plant.json", "--format", "json"}).out);
  // In the default run the products class is the second entry of classes.
  EXPECT_EQ(plain["classes"][1]["mainProduct"]["entry"], "Prod");
}

// The run's JSON shape is written once, with an example, in
// docs/json-output.md: the program prints that example.
TEST_F(Cli, RunJsonShapeIsTheDocumentedOne) {
  const std::string doc = ReadFile(FixturePath("../../docs/json-output.md"));
  const std::size_t section = doc.find("## `run` and `show`");
  ASSERT_NE(section, std::string::npos);
  const std::size_t start = doc.find("```json\n", section);
  // 8 is the length of "```json\n", so the JSON starts 8 bytes after the opening fence and ends at
  // the next fence.
  const std::size_t end = doc.find("```", start + 8);
  ASSERT_NE(start, std::string::npos);
  const auto documented = nlohmann::json::parse(doc.substr(start + 8, end - start - 8));
  std::filesystem::create_directory(Path("out"));
  const auto r = OpCost({"run", FixturePath("../../examples/demo-plant.json"), "--class", "products", "--format",
                         "json", "--out", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out), documented) << r.out;

  // The plant figures of the whole example.
  const std::size_t plantStart = doc.find("```json\n", doc.find("The plant of the whole example", end));
  ASSERT_NE(plantStart, std::string::npos);
  const std::size_t plantEnd = doc.find("```", plantStart + 8);
  const auto documentedPlant = nlohmann::json::parse(doc.substr(plantStart + 8, plantEnd - plantStart - 8));
  const auto whole = OpCost({"run", FixturePath("../../examples/demo-plant.json"), "--format", "json", "--out", "out"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Only the plant member of the printed output is compared, wrapped in an object as in the docs.
  const nlohmann::json printedPlant = {{"plant", nlohmann::json::parse(whole.out)["plant"]}};
  EXPECT_EQ(printedPlant, documentedPlant) << whole.out;
}

}  // namespace
}  // namespace test
