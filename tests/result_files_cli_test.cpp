// The result files of run and show as outputs (checked up front, refused
// when they are an input or another output) and the CSV's rows read back
// against the JSON output of the same run.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "cli_support.h"
#include "test_support.h"

namespace test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// RFC 4180 records: fields split at commas, quoted fields with doubled
// quotes and line breaks, records ending in CR LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, two quotes in a row stand for one literal quote. The index skips the second
      // quote so it is not read as the closing one: "x""y" yields x"y.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Commas, CR and LF inside quotes stay in the field, so a description with a line break is
        // still one field.
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(rows.back().empty() && field.empty()) << "the last record ends in CR LF";
  rows.pop_back();
  return rows;
}

class ResultFiles : public CliTest {};

TEST_F(ResultFiles, CsvReadsBackAsTheJsonOutput) {
  Json plant = Json::parse(ReadFile(FixturePath("../../examples/demo-plant.json")));
  auto& entries = plant["configurations"]["1805"]["entries"];
  // The fixture is edited to test CSV quoting: one field has a comma, quotes and a line break, one
  // name starts with '=', and one unit value draws a row warning.
  entries[0]["attributes"]["Description"] = "Crude, \"sweet\"\nfrom tank 3";
  entries[1]["name"] = "=HYPERLINK(\"http://x\")";
  entries[2]["attributes"]["Unit Cost Units"] = "USD/MLB";  // a row warning
  Write("plant.json", plant.dump());
  // One run writes JSON to stdout and CSV to results.csv, so each CSV row can be compared with the
  // JSON entry it came from.
  const auto r = OpCost({"run", "plant.json", "--format", "json", "--csv", "results.csv", "--allow-unit-warnings",
                         "--hours-per-year", "8100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const auto rows = ParseCsv(ReadFile(Path("results.csv")));
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string> header = {"class",    "name",          "description", "basis",
                                           "ratePerHour", "rateUnits",  "unitCost",    "unitCostUnits",
                                           "costPerHour", "costPerYear", "warnings"};
  EXPECT_EQ(rows[0], header);
  // CSV rows must follow the JSON order, class by class and entry by entry, after the header. row
  // ends equal to rows.size() only if there are no extra or missing rows.
  std::size_t row = 1;
  for (const Json& result : doc["classes"]) {
    for (const Json& entry : result["entries"]) {
      SCOPED_TRACE(entry["name"].get<std::string>());
      ASSERT_LT(row, rows.size());
      const auto& fields = rows[row++];
      ASSERT_EQ(fields.size(), header.size());
      EXPECT_EQ(fields[0], std::to_string(result["class"].get<int>()));
      // Columns 1 up to the next-to-last are looked up in the entry by header name. Strings must
      // match exactly and null must be an empty field. Numbers are parsed with strtod and must
      // equal the JSON double exactly, whatever their text form.
      for (std::size_t i = 1; i < header.size() - 1; ++i) {
        const Json& value = entry[header[i]];
        if (value.is_string()) {
          EXPECT_EQ(fields[i], value.get<std::string>()) << header[i];
        } else if (value.is_null()) {
          EXPECT_EQ(fields[i], "") << header[i];
        } else {
          EXPECT_EQ(std::strtod(fields[i].c_str(), nullptr), value.get<double>()) << header[i] << " " << fields[i];
        }
      }
      std::string warnings;
      for (const Json& w : entry["warnings"])
        warnings += (warnings.empty() ? "" : "\n") + w["code"].get<std::string>() + ": " + w["message"].get<std::string>();
      EXPECT_EQ(fields.back(), warnings);
    }
  }
  EXPECT_EQ(row, rows.size());
  // The edited values come back unchanged: the description as one field, and the formula-like name
  // with no prefix or quote added.
  EXPECT_EQ(rows[1][2], "Crude, \"sweet\"\nfrom tank 3");
  EXPECT_EQ(rows[2][1], "=HYPERLINK(\"http://x\")") << "data stays data";
}

// Saved results carry no record of their run: show marks the rows with
// what check finds, and prints the results as saved.
TEST_F(ResultFiles, ShowMarksTheRowsWithWhatCheckFinds) {
  Write("plant.json", ReadFile(FixturePath("../../examples/demo-plant.json")));
  ASSERT_EQ(OpCost({"run", "plant.json", "--save", "saved.db"}).status, 0);
  const std::string store = ReadFile(Path("saved.db"));
  const auto shown = OpCost({"show", "saved.db", "--csv", "shown.csv"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, OpCost({"show", "saved.db"}).out);
  EXPECT_EQ(ReadFile(Path("saved.db")), store);
  const auto rows = ParseCsv(ReadFile(Path("shown.csv")));
  bool marked = false;
  for (const auto& fields : rows)
    if (fields[1] == "Cooling water") marked = fields.back().rfind("stream-attribute: ", 0) == 0;
  EXPECT_TRUE(marked);
}

// Every result file is checked with the other outputs before anything is
// written.
TEST_F(ResultFiles, RefusedUpFront) {
  Write("plant.json", ReadFile(FixturePath("../../examples/demo-plant.json")));
  fs::create_directory(Path("out"));
  // In every case a result file is invalid; each must exit with status 2, name the problem on
  // stderr and print nothing.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"run", "plant.json", "--csv", "plant.json"}, "is the project"},
      {{"run", "plant.json", "--csv", "r.csv", "--html", "r.csv"}, "r.csv"},
      {{"run", "plant.json", "--out", "out", "--html", "out/RawRes.txt"}, "out/RawRes.txt"},
      {{"run", "plant.json", "--xlsx", "missing/r.xlsx"}, "missing"},
      {{"run", "plant.json", "--csv", "out"}, "out"},
      {{"run", "plant.json", "--csv", ""}, "--csv needs a file name"},
      {{"show", "plant.json", "--html", "plant.json"}, "is the project"},
      {{"show", "plant.json", "--csv", "missing/r.csv"}, "missing"},
  };
  for (const auto& c : cases) {
    // args[3] is the first output option's value, which labels the case in failure output.
    SCOPED_TRACE(c.args[3]);
    const auto r = OpCost(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Only plant.json and the out folder may remain, and out must be empty, showing no case wrote
  // anything before it was refused.
  std::size_t files = 0;
  for (const auto& item : fs::directory_iterator(dir_)) files += item.path().filename() != "out" ? 1 : 0;
  EXPECT_EQ(files, 1u) << "nothing but the project";
  EXPECT_TRUE(fs::is_empty(Path("out")));
}

}  // namespace
}  // namespace test
