// The plant figures of run and show: yearly costs, the margin, the main
// product's rate, raw materials per unit made and its break-even unit cost,
// on a small plant holding one situation each, and against the per-entry
// figures of the same output on a large generated plant.
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

using Json = nlohmann::json;

// Raw materials 50 per hour; products 160 (the main product, 80 KG/H at 2
// USD/KG) and 10: a margin of 120, a break-even price of 2 x 40/160 = 0.5
// and raw materials of 50/80 = 0.625 per KG made.
const char kPlant[] = R"({
  "project": {"name": "Figures"},
  "configurations": {
    "1805": {"entries": [
      {"name": "Feed", "attributes": {"Specification Basis": "Mass, Liquid", "Process Stream": "none",
        "Rate Units": "KG/H", "Rate": {"value": 100, "units": "KG/H"},
        "Unit Cost Units": "USD/KG", "Unit Cost": {"value": 0.5, "units": "USD/KG"}}}]},
    "1905": {"entries": [
      {"name": "Prod", "attributes": {"Description": "Product", "Specification Basis": "Mass, Liquid",
        "Process Stream": "none", "Rate Units": "KG/H", "Rate": {"value": 80, "units": "KG/H"},
        "Unit Cost Units": "USD/KG", "Unit Cost": {"value": 2, "units": "USD/KG"}}},
      {"name": "Side", "attributes": {"Specification Basis": "Mass, Liquid", "Process Stream": "none",
        "Rate Units": "KG/H", "Rate": {"value": 10, "units": "KG/H"},
        "Unit Cost Units": "USD/KG", "Unit Cost": {"value": 1, "units": "USD/KG"}}}]}
  },
  "databases": {"COSTS": {}}
})";

// Returns a reference into the project, so a case can change an entry's attributes in place before
// the run. The cases use only entry 0 of class 1805 and entries 0 and 1 of class 1905, which all
// exist in kPlant.
Json& Attributes(Json& project, const char* entryClass, int index) {
  return project["configurations"][entryClass]["entries"][index]["attributes"];
}
// Builds the same value-and-units shape kPlant uses for Rate and Unit Cost. That lets a case
// replace one, and lets a saved file be compared against it with EXPECT_EQ.
Json Amount(double value, const char* units) { return Json{{"value", value}, {"units", units}}; }

// Fixture for runs whose JSON output is read back; all runs go through OpCost in the fixture's
// folder.
class PlantFigures : public CliTest {
 protected:
  // Runs the project with args and gives the JSON output's "plant".
  Json Plant(const Json& project, std::vector<std::string> args, int* status = nullptr) {
    // Each call overwrites plant.json, so every run sees only the project it was given.
    Write("plant.json", project.dump());
    // The fixed arguments come first and the case's own arguments are appended. A case can
    // therefore add options but never drop JSON output.
    std::vector<std::string> all = {"run", "plant.json", "--format", "json", "--system-dir", ""};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = OpCost(all);
    if (status) *status = r.status;
    // Status 0 and status 1 both pass, so runs that finish with warnings can still be checked. A
    // higher status fails the case, but the output is still parsed.
    EXPECT_LE(r.status, 1) << r.err;
    // With nothing on standard output, an empty object is returned. The lookups that follow then
    // fail on their contains check instead of Json::parse throwing on an empty string.
    if (r.out.empty()) return Json::object();
    // Only the "plant" section is handed back; the per-class tables in the same document are
    // dropped.
    const Json doc = Json::parse(r.out);
    return doc["plant"];
  }
};

// Matches by substring, so a case needs to give only a telling part of a note. Each note must be a
// string, or get throws.
bool HasNote(const Json& plant, const std::string& text) {
  for (const auto& note : plant["notes"])
    if (note.get<std::string>().find(text) != std::string::npos) return true;
  // Reached when "notes" is empty or no note holds text.
  return false;
}

// Each case changes one thing in kPlant and checks the plant figures it touches, plus an optional
// note.
TEST_F(PlantFigures, EachSituation) {
  // Equals the hours the "both classes" case expects with hoursPerYearFrom "default", that is, the
  // hours used when neither the option nor the project gives any.
  const double kYear = 8000;
  struct Case {
    const char* name;
    // Left null, the case runs kPlant unchanged.
    std::function<void(Json&)> change;
    std::vector<std::string> args;
    // JSON pointer into "plant" and the value wanted there (null: not
    // defined).
    std::vector<std::pair<const char*, Json>> want;
    const char* note;  // part of a note that must be there, if any
  };
  // Base figures: raw 100 × 0.5 = 50; products 80 × 2 + 10 × 1 = 170; margin 120; break-even 2 ×
  // (160 − 120) / 160 = 0.5. In the last case Side costs 10 × 10 = 100, so products are 260, the
  // margin is 210, and the break-even is 2 × (160 − 210) / 160 = −0.625.
  const Case cases[] = {
      {"both classes", nullptr, {},
       {{"/hoursPerYear", kYear}, {"/hoursPerYearFrom", "default"}, {"/currency", "USD"},
        {"/rawMaterialsPerHour", 50.0}, {"/rawMaterialsPerYear", 50 * kYear}, {"/productsPerHour", 170.0},
        {"/productsPerYear", 170 * kYear}, {"/marginPerHour", 120.0}, {"/marginPerYear", 120 * kYear},
        {"/mainProduct/entry", "Prod"}, {"/mainProduct/description", "Product"}, {"/mainProduct/amountUnits", "KG"},
        {"/mainProduct/ratePerHour", 80.0}, {"/mainProduct/ratePerYear", 80 * kYear},
        {"/mainProduct/costPerHour", 160.0}, {"/mainProduct/rawMaterialCostPerUnit", 0.625},
        {"/mainProduct/rawMaterialCostPerUnitUnits", "USD/KG"}, {"/mainProduct/breakEvenUnitCost", 0.5},
        {"/notes", Json::array()}},
       nullptr},
      {"hours from the option", nullptr, {"--hours-per-year", "8760"},
       {{"/hoursPerYear", 8760.0}, {"/hoursPerYearFrom", "option"}, {"/marginPerYear", 120 * 8760.0}}, nullptr},
      {"hours from the project", [](Json& p) { p["economics"] = {{"hoursPerYear", 7000}}; }, {},
       {{"/hoursPerYear", 7000.0}, {"/hoursPerYearFrom", "project"}, {"/rawMaterialsPerYear", 350000.0}}, nullptr},
      {"the option wins over the project", [](Json& p) { p["economics"] = {{"hoursPerYear", 7000}}; },
       {"--hours-per-year=0.5"}, {{"/hoursPerYear", 0.5}, {"/hoursPerYearFrom", "option"}}, nullptr},
      {"raw materials only", nullptr, {"--class", "raw"},
       {{"/rawMaterialsPerHour", 50.0}, {"/productsPerHour", nullptr}, {"/productsPerYear", nullptr},
        {"/marginPerHour", nullptr}, {"/mainProduct", nullptr}},
       "products were not run"},
      {"products only", nullptr, {"--class", "products"},
       {{"/rawMaterialsPerHour", nullptr}, {"/marginPerYear", nullptr}, {"/mainProduct/ratePerHour", 80.0},
        {"/mainProduct/rawMaterialCostPerUnit", nullptr}, {"/mainProduct/breakEvenUnitCost", nullptr}},
       "raw materials were not run"},
      {"no main product (only credits)",
       [](Json& p) {
         // With both products priced negative, products come to −160 − 10 = −170, and the margin
         // is −170 − 50 = −220.
         Attributes(p, "1905", 0)["Unit Cost"] = Amount(-2, "USD/KG");
         Attributes(p, "1905", 1)["Unit Cost"] = Amount(-1, "USD/KG");
       },
       {}, {{"/marginPerHour", -220.0}, {"/mainProduct", nullptr}}, "the module chose no main product"},
      {"a main product with a zero rate",
       [](Json& p) {
         // Both product rates are 0. The case then expects Side as the main product, with no
         // per-unit figures because there is nothing to divide by.
         Attributes(p, "1905", 0)["Rate"] = Amount(0, "KG/H");
         Attributes(p, "1905", 1)["Rate"] = Amount(0, "KG/H");
       },
       {}, {{"/mainProduct/entry", "Side"}, {"/mainProduct/ratePerHour", 0.0}, {"/mainProduct/rawMaterialCostPerUnit", nullptr},
            {"/mainProduct/breakEvenUnitCost", nullptr}},
       "the main product's rate is 0"},
      {"mixed currencies",
       [](Json& p) {
         // Only the raw material moves to EUR. Its own sum stays 50, while every figure that mixes
         // the two classes becomes null.
         Attributes(p, "1805", 0)["Unit Cost Units"] = "EUR/KG";
         Attributes(p, "1805", 0)["Unit Cost"] = Amount(0.5, "EUR/KG");
       },
       {}, {{"/currency", nullptr}, {"/rawMaterialsPerHour", 50.0}, {"/marginPerHour", nullptr},
            {"/marginPerYear", nullptr}, {"/mainProduct/rawMaterialCostPerUnit", nullptr},
            {"/mainProduct/breakEvenUnitCost", nullptr}},
       "raw materials in EUR, products in USD"},
      {"cents count as the generic currency",
       [](Json& p) {
         // The rate times the price as they stand gives 100 × 50 = 5000, reported under currency
         // USD.
         Attributes(p, "1805", 0)["Unit Cost Units"] = "CENTS/KG";
         Attributes(p, "1805", 0)["Unit Cost"] = Amount(50, "CENTS/KG");
       },
       // (a given rate is multiplied by its price as they stand: check says
       // that a price in cents makes that cost one in cents)
       {}, {{"/currency", "USD"}, {"/rawMaterialsPerHour", 5000.0}}, nullptr},
      {"a NaN cost",
       [](Json& p) { Attributes(p, "1805", 0)["Unit Cost"] = Json{{"value", "NaN"}, {"units", "USD/KG"}}; },
       {}, {{"/rawMaterialsPerHour", nullptr}, {"/rawMaterialsPerYear", nullptr}, {"/marginPerHour", nullptr},
            {"/productsPerHour", 170.0}},
       "not a finite number"},
      {"a rate per day",
       [](Json& p) {
         // 1920 KG per day over 24 hours is 80 KG per hour. The cost as given is 1920 × 2 = 3840,
         // the margin 3840 + 10 − 50 = 3800, and the break-even 2 × (3840 − 3800) / 3840.
         Attributes(p, "1905", 0)["Rate Units"] = "KG/D";
         Attributes(p, "1905", 0)["Rate"] = Amount(1920, "KG/D");
       },
       // (given, 1920 x 2 = 3840 per hour as they stand: C = 3840, margin 3800)
       {}, {{"/mainProduct/rateUnits", "KG/D"}, {"/mainProduct/rate", 1920.0}, {"/mainProduct/ratePerHour", 80.0},
            {"/mainProduct/amountUnits", "KG"}, {"/mainProduct/breakEvenUnitCost", 2 * 40 / 3840.0}},
       nullptr},
      {"a power",
       [](Json& p) {
         // An energy product: 80 KW for one hour is 80 KWH, so cost and break-even match the base
         // case (160, 0.5) in KWH units.
         Json& prod = Attributes(p, "1905", 0);
         prod["Specification Basis"] = "Energy";
         prod["Rate Units"] = "KW";
         prod["Rate"] = Amount(80, "KW");
         prod["Unit Cost Units"] = "USD/KWH";
         prod["Unit Cost"] = Amount(2, "USD/KWH");
       },
       {}, {{"/mainProduct/ratePerHour", 80.0}, {"/mainProduct/amountUnits", "KWH"},
            {"/mainProduct/rawMaterialCostPerUnitUnits", "USD/KWH"}, {"/mainProduct/breakEvenUnitCost", 0.5}},
       nullptr},
      {"a rate that is no rate",
       [](Json& p) {
         // A bare amount has no time basis, so the per-hour and per-year rates are null.
         // --allow-unit-warnings lets the run go on despite the unit warning.
         Attributes(p, "1905", 0)["Rate Units"] = "KG";
         Attributes(p, "1905", 0)["Rate"] = Amount(80, "KG");
       },
       {"--allow-unit-warnings"}, {{"/mainProduct/ratePerHour", nullptr}, {"/mainProduct/ratePerYear", nullptr}},
       "\"KG\" is not an amount per time"},
      {"a break-even price below 0",
       [](Json& p) { Attributes(p, "1905", 1)["Unit Cost"] = Amount(10, "USD/KG"); },
       {}, {{"/marginPerHour", 210.0}, {"/mainProduct/entry", "Prod"},
            {"/mainProduct/breakEvenUnitCost", 2 * (160 - 210) / 160.0}},
       "below 0"},
  };
  // Every case parses kPlant afresh, so no case's change carries into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json project = Json::parse(kPlant);
    if (c.change) c.change(project);
    const Json plant = Plant(project, c.args);
    for (const auto& [pointer, value] : c.want) {
      // Pointers such as "/mainProduct/entry" reach nested figures of the "plant" object.
      const Json::json_pointer at(pointer);
      // ASSERT stops this case at the first missing key, rather than reading a value that is
      // absent.
      ASSERT_TRUE(plant.contains(at)) << pointer;
      const Json& got = plant.at(at);
      // Numbers are compared with a relative tolerance of 1e-12 × |wanted|. For a wanted 0 (a zero
      // rate) this is an exact match. A number wanted where null came falls to EXPECT_EQ and
      // fails.
      if (value.is_number() && got.is_number())
        EXPECT_NEAR(got.get<double>(), value.get<double>(), 1e-12 * std::fabs(value.get<double>())) << pointer;
      else
        EXPECT_EQ(got, value) << pointer << " in " << plant.dump(1);
    }
    // Cases without a note do not check the notes; only "both classes" requires them to be empty,
    // through its "/notes" pointer.
    if (c.note) {
      EXPECT_TRUE(HasNote(plant, c.note)) << plant["notes"].dump();
    }
  }
}

// The break-even unit cost, fed back as the main product's price, gives a
// margin of 0, on a rate given with the entry and on one derived from its
// stream (the example's main product).
TEST_F(PlantFigures, BreakEvenPriceFedBackGivesNoMargin) {
  // Runs on kPlant, whose main product's rate is given, and on the example plant, whose rate is
  // derived from its stream.
  for (const std::string& source : {std::string(kPlant), ReadFile(FixturePath("../../examples/demo-plant.json"))}) {
    const Json project = Json::parse(source);
    const Json before = Plant(project, {});
    const std::string entry = before["mainProduct"]["entry"];
    SCOPED_TRACE(entry);
    // %.17g prints enough digits for the double to read back as the same value. The price fed back
    // is then exactly the break-even figure.
    char value[64];
    std::snprintf(value, sizeof value, "%.17g", before["mainProduct"]["breakEvenUnitCost"].get<double>());
    const Json after = Plant(project, {"--unit-cost", entry + "=" + value});
    EXPECT_EQ(after["mainProduct"]["entry"], entry);
    // The tolerance scales with productsPerHour, because a margin near 0 cannot carry a tolerance
    // relative to itself.
    EXPECT_NEAR(after["marginPerHour"].get<double>(), 0, 1e-9 * after["productsPerHour"].get<double>());
    EXPECT_NEAR(after["mainProduct"]["breakEvenUnitCost"].get<double>(), after["mainProduct"]["unitCost"].get<double>(),
                1e-9 * after["mainProduct"]["unitCost"].get<double>());
  }
}

// --unit-cost prices an entry for one run: the project file stays, a saved
// project and a store keep the new price with the results it gave.
TEST_F(PlantFigures, WhatIfPrices) {
  Json project = Json::parse(kPlant);
  Json side = project["configurations"]["1905"]["entries"][1];
  // Adds a copy of the product Side to raw materials, leaving raw entries Feed, Side and a=b at
  // indices 0, 1 and 2.
  project["configurations"]["1805"]["entries"].push_back(side);  // "Side" in both classes
  Json equals = project["configurations"]["1805"]["entries"][0];
  // A name holding '=' checks how NAME=VALUE is split. "a=b=0.25" must price the entry a=b.
  equals["name"] = "a=b";
  project["configurations"]["1805"]["entries"].push_back(equals);
  Write("plant.json", project.dump());
  const std::string original = ReadFile(Path("plant.json"));

  // Expected costs: Feed 0.7 × 100 = 70; product Side 3 × 10 = 30; a=b 0.25 × 100 = 25.
  const auto r = OpCost({"run", "plant.json", "--format", "json", "--unit-cost", "Feed=0.7", "--unit-cost",
                         "1905:Side=3", "--unit-cost", "a=b=0.25", "--save", "saved.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["classes"][0]["entries"][0]["costPerHour"], 70.0);
  EXPECT_EQ(doc["classes"][0]["entries"][2]["costPerHour"], 25.0);
  EXPECT_EQ(doc["classes"][1]["entries"][1]["costPerHour"], 30.0);
  // The class prefix 1905: priced only the product, so the raw Side stays at 1 × 10.
  EXPECT_EQ(doc["classes"][0]["entries"][1]["costPerHour"], 10.0) << "the raw material Side keeps its price";
  // The run prices entries for itself only; the bytes of the project file must not change.
  EXPECT_EQ(ReadFile(Path("plant.json")), original);
  const Json saved = Json::parse(ReadFile(Path("saved.json")));
  EXPECT_EQ(saved["configurations"]["1805"]["entries"][0]["attributes"]["Unit Cost"], Amount(0.7, "USD/KG"));

  // On a store, the price and the results it gave are kept together.
  ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
  // A store is run in place, so the new price and its result are written back into it.
  ASSERT_EQ(OpCost({"run", "plant.db", "--unit-cost", "Feed=0.9"}).status, 0);
  const Json stored = Json::parse(OpCost({"export", "plant.db"}).out);
  const Json& feed = stored["configurations"]["1805"]["entries"][0]["attributes"];
  EXPECT_EQ(feed["Unit Cost"], Amount(0.9, "USD/KG"));
  // The stored cost per hour, 0.9 × 100 = 90, was computed with the stored price.
  EXPECT_EQ(feed["Cost per Hour"], 90.0);

  const struct {
    std::string option;
    const char* message;
  } refused[] = {
      {"Side=1", "'Side' is an entry of both raw materials and products; write 1805:NAME=VALUE or 1905:NAME=VALUE"},
      {"Ghost=1", "no entry 'Ghost' in raw materials (1805) or products (1905)"},
      {"1905:Feed=1", "no entry 'Feed' in class 1905"},
      {"Feed=", "'' is not a finite number"},
      {"Feed=cheap", "'cheap' is not a finite number"},
      {"Feed=nan", "'nan' is not a finite number"},
      {"Feed=1e999", "'1e999' is not a finite number"},
      {"Feed", "--unit-cost takes NAME=VALUE or CLASS:NAME=VALUE"},
      {"=3", "--unit-cost takes NAME=VALUE or CLASS:NAME=VALUE"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.option);
    // plant.db was imported after Side was added to both classes, so an unprefixed "Side" is
    // ambiguous there.
    const auto bad = OpCost({"run", "plant.db", "--unit-cost", c.option});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  // stored was exported after the 0.9 run; an equal export shows the refused runs left the store
  // untouched.
  EXPECT_EQ(Json::parse(OpCost({"export", "plant.db"}).out), stored) << "a refused run changes nothing";
}

TEST_F(PlantFigures, HoursPerYearInRange) {
  Write("plant.json", kPlant);
  // Each value fails the rule above 0 and at most 8784 (24 × 366), by range, by not being finite,
  // by being empty, or by trailing text.
  for (const char* hours : {"0", "-1", "8784.01", "1e9", "nan", "inf", "", "8000h"}) {
    SCOPED_TRACE(hours);
    for (const char* command : {"run", "show"}) {
      const auto r = OpCost({command, "plant.json", "--hours-per-year", hours});
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("--hours-per-year must be a number of hours above 0 and at most 8784"), std::string::npos)
          << r.err;
    }
  }
  // Given to a run, the hours are kept like its other inputs: in a store
  // run in place and in a saved project; show reads them back.
  ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
  ASSERT_EQ(OpCost({"run", "plant.db", "--hours-per-year", "7500"}).status, 0);
  // A run given the option writes the hours into the store's "economics". show then reports them
  // as coming from the project.
  EXPECT_EQ(Json::parse(OpCost({"export", "plant.db"}).out)["economics"]["hoursPerYear"], 7500.0);
  const auto shown = Json::parse(OpCost({"show", "plant.db", "--format", "json"}).out);
  EXPECT_EQ(shown["plant"]["hoursPerYear"], 7500.0);
  EXPECT_EQ(shown["plant"]["hoursPerYearFrom"], "project");
  ASSERT_EQ(OpCost({"run", "plant.json", "--hours-per-year", "7000", "--save", "saved.json"}).status, 0);
  EXPECT_EQ(Json::parse(ReadFile(Path("saved.json")))["economics"]["hoursPerYear"], 7000.0);
  // plant.json has no "economics" even after a run with --hours-per-year 7000 and --save, so only
  // saved.json holds the hours.
  EXPECT_EQ(Json::parse(ReadFile(Path("plant.json"))).count("economics"), 0u) << "the project file is never changed";

  // 8784 is accepted as the upper bound. Yearly figures: 50 × 8784 = 439200, 170 × 8784 = 1493280,
  // 120 × 8784 = 1054080, 80 × 8784 = 702720 KG.
  const auto leap = OpCost({"run", "plant.json", "--hours-per-year", "8784"});
  EXPECT_EQ(leap.status, 0) << leap.err;
  EXPECT_NE(leap.out.find("Plant: 8784 hours per year (--hours-per-year), in USD\n"
                          "  Raw materials   50.00 per hour   439200.00 per year\n"
                          "  Products       170.00 per hour  1493280.00 per year\n"
                          "  Margin         120.00 per hour  1054080.00 per year\n"
                          "  Main product Product: 80 KG per hour, 702720 KG per year\n"
                          "  Raw materials per unit of main product: 0.625 USD/KG\n"
                          "  Break-even unit cost of the main product: 0.5 USD/KG (now 2 USD/KG)\n"),
            std::string::npos)
      << leap.out;
}

// Figures that are not defined show as "-" with the reason under them.
TEST_F(PlantFigures, TextSaysWhyAFigureIsMissing) {
  Json project = Json::parse(kPlant);
  Attributes(project, "1805", 0)["Unit Cost Units"] = "EUR/KG";
  Attributes(project, "1805", 0)["Unit Cost"] = Amount(0.5, "EUR/KG");
  Write("plant.json", project.dump());
  const auto r = OpCost({"run", "plant.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The note about default hours goes to standard error, while the figures go to standard output.
  EXPECT_NE(r.err.find(kDefaultHoursNote), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Plant: 8000 hours per year (the default)\n"), std::string::npos) << r.out;
  // An undefined margin prints as "-", padded to the same columns as a number. The line after it
  // names the figures and the reason.
  EXPECT_NE(r.out.find("  Margin              - per hour           - per year\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  - currency, marginPerHour, marginPerYear: raw materials in EUR, products in USD\n"),
            std::string::npos)
      << r.out;
  // One class: no plant figures under the table.
  EXPECT_EQ(OpCost({"run", "plant.json", "--class", "raw"}).out.find("Plant:"), std::string::npos);
}

// On 10,000 entries per class the plant figures are the sums of the
// entries' figures in the same output.
TEST_F(PlantFigures, AgreeWithTheEntriesOnALargePlant) {
  Write("large.json", opcost::ProjectToJson(*opcost::GenerateProject(10000, 7)));
  // A fractional hour count checks that yearly figures are hourly figures times the hours given,
  // not rounded.
  const auto r = OpCost({"run", "large.json", "--format", "json", "--system-dir", "", "--hours-per-year", "8322.5",
                         "--allow-unit-warnings"});
  const Json doc = Json::parse(r.out);
  const Json& plant = doc["plant"];
  // The tolerance is relative to the larger magnitude, so two zeros count as equal.
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); };
  double sums[2] = {0, 0};
  for (const Json& result : doc["classes"]) {
    double& sum = sums[result["class"] == 1805 ? 0 : 1];
    for (const Json& entry : result["entries"]) {
      // Entries without a cost are skipped, just as the plant sums leave them out.
      if (entry["costPerHour"].is_null()) continue;
      sum += entry["costPerHour"].get<double>();
      // Checks each entry on its own that its yearly cost is its hourly cost times 8322.5.
      ASSERT_TRUE(near(entry["costPerYear"].get<double>(), entry["costPerHour"].get<double>() * 8322.5));
    }
  }
  EXPECT_TRUE(near(plant["rawMaterialsPerHour"].get<double>(), sums[0])) << plant.dump(1);
  EXPECT_TRUE(near(plant["productsPerHour"].get<double>(), sums[1])) << plant.dump(1);
  EXPECT_TRUE(near(plant["rawMaterialsPerYear"].get<double>(), sums[0] * 8322.5));
  EXPECT_TRUE(near(plant["marginPerYear"].get<double>(), (sums[1] - sums[0]) * 8322.5)) << plant.dump(1);
  EXPECT_EQ(plant["mainProduct"]["entry"], opcost::kGeneratedMainProduct);
  // With C as the main product's cost per hour, break-even is unitCost × (C − margin) / C. For
  // kPlant that is 2 × (160 − 120) / 160 = 0.5.
  const double c = plant["mainProduct"]["costPerHour"].get<double>();
  EXPECT_TRUE(near(plant["mainProduct"]["breakEvenUnitCost"].get<double>(),
                   plant["mainProduct"]["unitCost"].get<double>() * (c - (sums[1] - sums[0])) / c));
}

}  // namespace
}  // namespace test
