// op-cost check end to end: every finding code on a small plant holding
// that one mistake, the example plant, ignored findings, and a check that
// reads its input only.
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <set>

#include "cli_support.h"
#include "test_support.h"

namespace test {
namespace {

using Json = nlohmann::json;

// A plant that checks clean: a raw material costed from a stream and a
// product with a rate of its own.
const char kCleanPlant[] = R"({
  "project": {"name": "Check"},
  "streams": [{"name": "S1", "class": 3105, "attributes": {
    "LIQUID MASS FLOW": {"value": 1000, "units": "KG/H"}, "LIQUID MASS DENSITY": {"value": 800, "units": "KG/M3"}}}],
  "configurations": {
    "1805": {"entries": [
      {"name": "Feed", "attributes": {"Specification Basis": "Mass, Liquid", "Rate Units": "KG/H",
        "Unit Cost Units": "USD/KG", "Process Stream": "S1", "Rate": {"value": 0, "units": "KG/H"},
        "Unit Cost": {"value": 0.5, "units": "USD/KG"}}}]},
    "1905": {"entries": [
      {"name": "Prod", "attributes": {"Description": "Product", "Specification Basis": "Mass, Liquid",
        "Rate Units": "KG/H", "Unit Cost Units": "USD/KG", "Rate": {"value": 100, "units": "KG/H"},
        "Unit Cost": {"value": 2, "units": "USD/KG"}}}]}
  },
  "databases": {"COSTS": {}}
})";

// Accessors into the first raw-material entry, the first product entry and stream S1 of a parsed
// plant; indexing a non-const json creates missing keys, so they suit plants shaped like
// kCleanPlant.
Json& Feed(Json& p) { return p["configurations"]["1805"]["entries"][0]["attributes"]; }
Json& Prod(Json& p) { return p["configurations"]["1905"]["entries"][0]["attributes"]; }
Json& S1(Json& p) { return p["streams"][0]["attributes"]; }
// Builds the value-and-units object the plant format uses for every amount.
Json Amount(double value, const char* units) { return Json{{"value", value}, {"units", units}}; }

// One finding that still counts; entry is JSON null when the finding is about a whole class.
struct Finding {
  std::string severity, code;
  Json entry;
};

class Check : public CliTest {
 protected:
  // Runs check on the project, as JSON; the findings that count.
  std::vector<Finding> Findings(const Json& project, int* status, const std::vector<std::string>& more = {}) {
    // Each call rewrites plant.json, so one case's project never reaches the next.
    Write("plant.json", project.dump());
    // Extra arguments, such as --ignore code:entry, follow the fixed ones.
    std::vector<std::string> args = {"check", "plant.json", "--format", "json"};
    args.insert(args.end(), more.begin(), more.end());
    const auto r = OpCost(args);
    *status = r.status;
    EXPECT_EQ(r.err, "") << "the module's messages become findings";
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["format"], "op-cost/1");
    std::vector<Finding> findings;
    // Findings marked ignored are dropped here; the exit status is still returned through status.
    for (const auto& f : doc["findings"])
      if (!f["ignored"].get<bool>()) findings.push_back({f["severity"], f["code"], f["entry"]});
    return findings;
  }
};

// Each case starts from a fresh clean plant, applies one mistake and needs exactly one finding
// with that code, severity and entry. Errors must give status 1, warnings and notes 0, and
// ignoring the code, with ":entry" when it names one, must bring status back to 0.
TEST_F(Check, EveryCodeOnAPlantWithThatOneMistake) {
  struct Case {
    const char* code;
    const char* severity;
    const char* entry;  // null: about the class
    std::function<void(Json&)> mistake;
  };
  const Case cases[] = {
      {"basis", "error", "Feed", [](Json& p) { Feed(p)["Specification Basis"] = "Mass,Liquid"; }},
      {"rate-units", "error", "Feed", [](Json& p) { Feed(p)["Rate Units"] = "KG"; }},
      {"rate-units", "error", "Prod", [](Json& p) { Prod(p)["Rate Units"] = "KGG/H"; Prod(p)["Rate"] = Amount(100, "KGG/H"); }},
      {"unit-cost-units", "error", "Feed", [](Json& p) {
         // Units text and amount change together, so the amount and the text agree and only the
         // unreadable price unit is found.
         Feed(p)["Unit Cost Units"] = "USD/GAL"; Feed(p)["Unit Cost"] = Amount(0.5, "USD/GAL"); }},
      {"unit-cost-units", "error", "Prod", [](Json& p) {
         Prod(p)["Unit Cost Units"] = "USD/GAL"; Prod(p)["Unit Cost"] = Amount(2, "USD/GAL"); }},
      {"given-rate-units", "error", "Prod", [](Json& p) { Prod(p)["Rate"] = Amount(500, "LB/H"); }},
      {"given-rate-unit-cost", "error", "Prod", [](Json& p) {
         Prod(p)["Unit Cost Units"] = "USD/T"; Prod(p)["Unit Cost"] = Amount(2, "USD/T"); }},
      {"given-rate-unit-cost", "error", "Prod", [](Json& p) {  // a cost per second
         Prod(p)["Rate Units"] = "KG/S"; Prod(p)["Rate"] = Amount(100, "KG/S"); }},
      {"given-rate-unit-cost", "error", "Prod", [](Json& p) {  // a given rate priced in cents
         Prod(p)["Unit Cost Units"] = "CENTS/KG"; Prod(p)["Unit Cost"] = Amount(200, "CENTS/KG"); }},
      {"units-disagree", "error", "Feed", [](Json& p) { Feed(p)["Unit Cost"] = Amount(0.648, "USD/LB"); }},
      {"unknown-attribute", "warning", "Feed", [](Json& p) { Feed(p)["Unit cost"] = Amount(0.5, "USD/KG"); }},
      {"number-as-text", "error", "Feed", [](Json& p) { Feed(p)["Unit Cost"] = "0.45"; }},
      {"number-as-text", "error", "Prod", [](Json& p) { Prod(p)["Rate"] = "100"; }},
      {"stream-missing", "error", "Feed", [](Json& p) { Feed(p)["Process Stream"] = "S9"; }},
      {"stream-attribute", "error", "Feed", [](Json& p) { S1(p)["LIQUID MASS FLOW"] = "1000"; }},
      {"stream-attribute", "error", "Feed", [](Json& p) { S1(p).erase("LIQUID MASS FLOW"); }},
      {"stream-units", "error", "Feed", [](Json& p) { S1(p)["LIQUID MASS FLOW"] = Amount(1000, "KG"); }},
      {"density", "error", "Feed", [](Json& p) {
         // Switching to a volume basis needs rate, price and price units all in volumes so that
         // the zero density is the only mistake left.
         Feed(p)["Specification Basis"] = "Volume, Liquid"; Feed(p)["Rate Units"] = "M3/H";
         Feed(p)["Unit Cost Units"] = "USD/M3"; Feed(p)["Unit Cost"] = Amount(0.5, "USD/M3");
         S1(p)["LIQUID MASS DENSITY"] = Amount(0, "KG/M3"); }},
      {"zero-rate", "error", "Feed", [](Json& p) { S1(p)["LIQUID MASS FLOW"] = Amount(0, "KG/H"); }},
      {"zero-rate", "error", "Feed", [](Json& p) { Feed(p)["Process Stream"] = "none"; }},
      {"mixed-currency", "error", "Prod", [](Json& p) {
         Prod(p)["Unit Cost Units"] = "EUR/KG"; Prod(p)["Unit Cost"] = Amount(2, "EUR/KG"); }},
      {"production-basis", "warning", "Prod", [](Json& p) { Prod(p)["Rate Units"] = "kg/h"; Prod(p)["Rate"] = Amount(100, "kg/h"); }},
      {"configuration", "warning", nullptr, [](Json& p) { p["configurations"]["1905"]["valid"] = false; }},
      {"entry-missing", "note", "Ghost", [](Json& p) {
         p["configurations"]["1805"]["entries"].push_back({{"name", "Ghost"}, {"exists", false}}); }},
  };
  // Status starts at -1 so a call that never writes it fails the comparison. The unchanged plant
  // must give no findings and status 0.
  int status = -1;
  EXPECT_TRUE(Findings(Json::parse(kCleanPlant), &status).empty());
  EXPECT_EQ(status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " on " + (c.entry ? c.entry : "the class"));
    Json project = Json::parse(kCleanPlant);
    c.mistake(project);
    const auto findings = Findings(project, &status);
    // On failure the message shows how many findings there were and the first code, to tell a
    // missing finding from an extra one.
    ASSERT_EQ(findings.size(), 1u) << "the one mistake, once: " << findings.size() << " findings, first "
                                   << (findings.empty() ? "" : findings[0].code);
    EXPECT_EQ(findings[0].code, c.code);
    EXPECT_EQ(findings[0].severity, c.severity);
    EXPECT_EQ(findings[0].entry, c.entry ? Json(c.entry) : Json(nullptr));
    EXPECT_EQ(status, std::string(c.severity) == "error" ? 1 : 0);
    // Accepted, it no longer counts.
    Findings(project, &status, {"--ignore", std::string(c.code) + (c.entry ? std::string(":") + c.entry : "")});
    EXPECT_EQ(status, 0);
  }
}

// The example plant must give exactly one error, about its cooling water entry, with status 1.
TEST_F(Check, ExamplePlantChecksCleanButForItsCoolingWater) {
  const std::string plant = ReadFile(FixturePath("../../examples/demo-plant.json"));
  int status = -1;
  const auto findings = Findings(Json::parse(plant), &status);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].code, "stream-attribute");
  EXPECT_EQ(findings[0].entry, "Cooling water");
  EXPECT_EQ(status, 1);
  // Ignoring that code on that entry clears it and status returns to 0.
  EXPECT_TRUE(Findings(Json::parse(plant), &status, {"--ignore", "stream-attribute:Cooling water"}).empty());
  EXPECT_EQ(status, 0);
  // Ignoring another entry's finding of that code does not accept this one.
  Findings(Json::parse(plant), &status, {"--ignore=stream-attribute:Crude"});
  EXPECT_EQ(status, 1);

  // A price per gallon on a mass entry: named in the text output.
  Json gallons = Json::parse(plant);
  // The first raw-material entry of the example plant is Crude, as the expected text line shows.
  gallons["configurations"]["1805"]["entries"][0]["attributes"]["Unit Cost Units"] = "USD/GAL";
  gallons["configurations"]["1805"]["entries"][0]["attributes"]["Unit Cost"] = Amount(0.45, "USD/GAL");
  Write("gallons.json", gallons.dump());
  const auto r = OpCost({"check", "gallons.json", "--ignore", "stream-attribute:Cooling water"});
  EXPECT_EQ(r.status, 1);
  // Text lines take the form "class entry: severity code: ", and the summary counts ignored
  // findings apart from errors, warnings and notes.
  EXPECT_NE(r.out.find("1805 Crude: error unit-cost-units: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 error, 0 warnings, 0 notes; 1 ignored\n"), std::string::npos) << r.out;
}

// Prices as price lists write them check clean; the price units refused on
// purpose are named with what to write instead.
TEST_F(Check, PriceListUnits) {
  Json project = Json::parse(kCleanPlant);
  Feed(project)["Unit Cost Units"] = "CENTS/KG";  // the generic currency's cent meets USD
  Feed(project)["Unit Cost"] = Amount(50, "CENTS/KG");
  // The product's rate 0.1 per 1000 KG/H is 100 KG/H and its price 2000 USD/1000KG is 2 USD/KG,
  // the same amounts as the clean plant in price-list units.
  Prod(project)["Rate Units"] = "1000KG/H";
  Prod(project)["Rate"] = Amount(0.1, "1000KG/H");
  Prod(project)["Unit Cost Units"] = "USD/1000KG";
  Prod(project)["Unit Cost"] = Amount(2000, "USD/1000KG");
  int status = -1;
  // Production-basis findings are ignored, so every other code must be absent.
  EXPECT_TRUE(Findings(project, &status, {"--ignore", "production-basis"}).empty());
  EXPECT_EQ(status, 0);

  const struct {
    const char* units;
    const char* advice;
  } refused[] = {
      {"USD/MLB", "write USD/KLB or USD/1000LB"},
      {"USD/MSCF", "MSCF is a standard volume, an amount of gas at reference conditions that differ between users, "
                   "not a volume; price per mass (KG, LB) with the gas's density, or per MMBTU with its heating value"},
      {"USD/THERM", "there is more than one therm"},
  };
  // Each refused unit must fail with status 1, be named as unknown, and come with its advice in
  // the text output.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.units);
    Json priced = Json::parse(kCleanPlant);
    Feed(priced)["Unit Cost Units"] = c.units;
    Feed(priced)["Unit Cost"] = Amount(0.5, c.units);
    Write("priced.json", priced.dump());
    const auto r = OpCost({"check", "priced.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("1805 Feed: error unit-cost-units: \"Unit Cost Units\" \"" + std::string(c.units) +
                         "\" cannot be read: Unknown unit"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.advice), std::string::npos) << r.out;
  }
}

// The example in docs/json-output.md is what the program prints for the
// example plant with a price per gallon on its crude.
TEST_F(Check, JsonShapeIsTheDocumentedOne) {
  const std::string doc = ReadFile(FixturePath("../../docs/json-output.md"));
  // The documented example is the first fenced json block; 8 skips the opening fence and its
  // newline, and the block ends at the next fence.
  const std::size_t start = doc.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = doc.find("```", start + 8);
  const Json documented = Json::parse(doc.substr(start + 8, end - start - 8));

  Json plant = Json::parse(ReadFile(FixturePath("../../examples/demo-plant.json")));
  Json& crude = plant["configurations"]["1805"]["entries"][0]["attributes"];
  crude["Unit Cost Units"] = "USD/GAL";
  crude["Unit Cost"] = Amount(0.45, "USD/GAL");
  Write("plant.json", plant.dump());
  const auto r = OpCost({"check", "plant.json", "--format", "json", "--ignore", "stream-attribute:Cooling water"});
  EXPECT_EQ(r.status, 1);
  const Json printed = Json::parse(r.out);
  // The whole printed document must equal the documented one, field for field.
  EXPECT_EQ(printed, documented) << printed.dump(2);
}

TEST_F(Check, ReadsItsInputOnlyAndRefusesWhatItCannotRead) {
  Json project = Json::parse(kCleanPlant);
  // The price units change but the amount stays USD/KG, so both inputs carry the same
  // unit-cost-units error.
  Feed(project)["Unit Cost Units"] = "USD/GAL";
  Write("plant.json", project.dump());
  // Import builds the store that check must read the same way as the JSON.
  ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
  const std::string store = ReadFile(Path("plant.db"));
  for (const char* input : {"plant.json", "plant.db"}) {
    SCOPED_TRACE(input);
    const auto r = OpCost({"check", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Feed: error unit-cost-units"), std::string::npos) << r.out;
  }
  // The store's bytes must be unchanged by both checks.
  EXPECT_EQ(ReadFile(Path("plant.db")), store);
  std::set<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(dir_)) files.insert(item.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"plant.json", "plant.db"})) << "no report, no journal";

  // Status 2 marks input or arguments that cannot be used: a missing file, an unknown code to
  // ignore, --ignore with no value, or an unknown format.
  EXPECT_EQ(OpCost({"check", "missing.json"}).status, 2);
  EXPECT_EQ(OpCost({"check", "plant.json", "--ignore", "no-such-code"}).status, 2);
  EXPECT_EQ(OpCost({"check", "plant.json", "--ignore"}).status, 2);
  EXPECT_EQ(OpCost({"check", "plant.json", "--format", "xml"}).status, 2);
}

// Another writer holding the store's write lock does not keep check from
// reading it, nor does check wait for it.
TEST_F(Check, TakesNoWriteLockOnAStore) {
  Write("plant.json", kCleanPlant);
  ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Path("plant.db").c_str(), &db), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's reserved lock, so any writer would be refused; check must still
  // read and finish while it is held.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto r = OpCost({"check", "plant.db"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The clean plant checked from the store prints only the summary line.
  EXPECT_EQ(r.out, "0 errors, 0 warnings, 0 notes\n");
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(Check, ProjectTextsAreEscapedInTextOutput) {
  Json project = Json::parse(kCleanPlant);
  // The entry name carries an escape sequence and the stream name a newline; the stream does not
  // exist, so the error quotes both texts.
  project["configurations"]["1805"]["entries"][0]["name"] = "Feed\x1b[2J";
  Feed(project)["Process Stream"] = "S\n9";
  Write("plant.json", project.dump());
  const auto r = OpCost({"check", "plant.json"});
  EXPECT_EQ(r.status, 1);
  // No raw escape byte may reach the output; both texts appear written out as \x1b and \n.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1805 Feed\\x1b[2J [stream S\\n9]: error stream-missing"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace test
