// A megabyte entry name through the command: run, report, printed results
// and saved project hold it whole.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli_support.h"
#include "test_support.h"

namespace test {
namespace {

class LongTextsCli : public CliTest {};

// A 1 MB entry name is a valid project: it runs, and the report, the
// printed results and the saved project hold it whole.
TEST_F(LongTextsCli, MegabyteEntryName) {
  const std::string name = OddText(1 << 20, 'Z');
  auto project = nlohmann::json::parse(R"({
    "project": {"name": "Long"},
    "streams": [{"name": "S1", "class": 3105, "attributes": {"LIQUID MASS FLOW": {"value": 1000, "units": "LB/H"}}}],
    "configurations": {"1805": {"entries": [{"name": "", "attributes": {"Specification Basis": "Mass, Liquid",
      "Rate Units": "LB/H", "Unit Cost Units": "USD/LB", "Process Stream": "S1", "Rate": 0, "Unit Cost": 0.5}}]}},
    "databases": {"COSTS": {}}
  })");
  project["configurations"]["1805"]["entries"][0]["name"] = name;
  Write("long.json", project.dump());
  std::filesystem::create_directory(Path("out"));
  const auto r = OpCost({"run", "long.json", "--out", "out", "--save", "after.json", "--hours-per-year", "8000"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(r.err, "") << "hours given: no note";
  EXPECT_NE(r.out.find(name), std::string::npos);
  const std::string row = "\n\"" + name + "\", \"Mass, Liquid\",  1000.000000, \"LB\", \"LB/H\", 500.000000\n";
  EXPECT_NE(ReadFile(Path("out/RawRes.txt")).find(row), std::string::npos);
  const auto after = nlohmann::json::parse(ReadFile(Path("after.json")));
  const auto& entry = after["configurations"]["1805"]["entries"][0];
  EXPECT_TRUE(entry["name"] == name);
  EXPECT_EQ(entry["attributes"]["Cost per Hour"], 500);
}

}  // namespace
}  // namespace test
