// op-cost-generate as a process: the project it writes, as a file or a
// store, and the arguments it refuses.
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

class GeneratorCommand : public CliTest {
 protected:
  CommandResult Generate(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir_ + "' && '" + OP_COST_GENERATE_PATH + "'";
    for (const auto& arg : args) command += " '" + arg + "'";  // no argument here holds a quote
    command += " >.stdout 2>.stderr </dev/null";
    const int raw = std::system(command.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFile(Path(".stdout"));
    result.err = ReadFile(Path(".stderr"));
    return result;
  }
};

// The program writes the library's project, as a file or a store, and
// op-cost runs it without a unit warning: every derived rate resolves, only
// the missing streams give zero rates, and the main product stands out.
TEST_F(GeneratorCommand, WritesAProjectThatRunsCleanly) {
  const std::string expected = opcost::ProjectToJson(*opcost::GenerateProject(120, 3));
  ASSERT_EQ(Generate({"120", "plant.json", "--seed", "3"}).status, 0);
  EXPECT_EQ(ReadFile(Path("plant.json")), expected);
  ASSERT_EQ(Generate({"--seed=3", "120", "plant.db"}).status, 0);
  EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(Path("plant.db"))), expected);

  const auto r = OpCost({"run", "plant.db", "--class", "all", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["classes"].size(), 2u);
  std::size_t zeroRates = 0;
  for (const auto& result : doc["classes"]) {
    double mainCost = 0, otherMax = 0;
    for (const auto& entry : result["entries"]) {
      const std::string name = entry["name"];
      if (entry["ratePerHour"] == 0) {
        ++zeroRates;
        EXPECT_NE(r.err.find("Rate for " + name + " is zero"), std::string::npos) << name;
      }
      const double cost = entry["costPerHour"];
      if (name == opcost::kGeneratedMainProduct)
        mainCost = cost;
      else
        otherMax = std::max(otherMax, cost);
    }
    if (result["class"] == 1905) {
      EXPECT_GT(mainCost, 10 * otherMax);
      EXPECT_EQ(result["mainProduct"]["name"], "Main product");
    }
  }
  EXPECT_EQ(zeroRates, 4u);  // positions 3 and 100 of each class
}

TEST_F(GeneratorCommand, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"10"},
      {"10", "a.json", "b.json"},
      {"ten", "a.json"},
      {"-1", "a.json"},
      {"1000001", "a.json"},
      {"10", "a.json", "--seed"},
      {"10", "a.json", "--seed", "4294967296"},
      {"10", "a.json", "--seed", "x"},
      {"10", "a.json", "--colour"},
      {"10", "no-such-folder/a.json"},
  };
  for (const auto& args : cases) {
    const auto r = Generate(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err.rfind("op-cost-generate: ", 0), 0u) << r.err;
    EXPECT_FALSE(FileExists(Path("a.json")));
  }
}

}  // namespace
}  // namespace test
