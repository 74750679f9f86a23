// Input built to mislead, given to the op-cost command: a name with a NUL
// byte, bytes after the document, system data that is a FIFO, and values
// for convert at and beyond the range of a double.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace test {
namespace {

// Two raw materials, "A" and one more, and a product, which asks for the
// system data.
std::string Plant(const std::string& secondName, const std::string& after = "") {
  return R"({"project": {"name": "Odd"}, "databases": {"COSTS": {}},
  "configurations": {"1805": {"entries": [
    {"name": "A", "attributes": {"Rate": {"value": 2, "units": "KG/H"}, "Unit Cost": {"value": 3, "units": "USD/KG"}}},
    {"name": ")" + secondName + R"(", "attributes": {"Rate": {"value": 5, "units": "KG/H"}, "Unit Cost": 7}}]},
    "1905": {"entries": [{"name": "P", "attributes": {"Rate": {"value": 1, "units": "KG/H"}, "Unit Cost": 1,
      "Rate Units": "KG/H"}}]}}})" +
         after;
}

using OddInputCli = CliTest;

// "A\u0000B" reached the module as "A": entry A was costed twice, the other
// not at all, with status 0. Such a file, like one with bytes after a NUL
// that follows the document, is refused whole: status 2, nothing written.
TEST_F(OddInputCli, ProjectFilesWithNulBytesAreRefusedWhole) {
  ASSERT_TRUE(fs::create_directory(Path("out")));
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {Plant(R"(A\u0000B)"), "a text holding a NUL byte (\\u0000) at /configurations/1805/entries/1/name"},
      {Plant("B", std::string("\0", 1) + "garbage"), ":6:33: a NUL byte, which JSON text cannot hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    Write("odd.json", c.text);
    const auto r = OpCost({"run", "odd.json", "--out", "out", "--save", "saved.json"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("op-cost: error: odd.json:", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_empty(Path("out")));
    EXPECT_FALSE(FileExists(Path("saved.json")));
  }
  // The same plant with a plain second name runs.
  Write("odd.json", Plant("B"));
  EXPECT_EQ(OpCost({"run", "odd.json", "--out", "out"}).status, 0);
}

// A FIFO as the system objects file waited for a writer for ever: it is
// refused, and the run goes on as without system data.
TEST_F(OddInputCli, SystemDataThatIsAFifoIsRefused) {
  Write("plant.json", Plant("B"));
  fs::create_directories(Path("system/QJPROP"));
  const std::string objects = Path("system/QJPROP/objects.json");
  ASSERT_EQ(mkfifo(objects.c_str(), 0600), 0);
  const auto r = OpCost({"run", "plant.json", "--out", Path(""), "--system-dir", Path("system")});
  EXPECT_NE(r.err.find(objects + ": is a FIFO, not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Raw materials"), std::string::npos) << r.out;
}

// One rule for VALUE: a number that rounds to a finite double. "inf" was
// taken and "1e309" refused; the largest double became inf with status 0.
TEST_F(OddInputCli, ConvertTakesAndGivesFiniteNumbersOnly) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // part of standard error
  } cases[] = {
      {{"1.7976931348623157e308", "KG", "T"}, 0, "1.7976931348623156e+305\n", ""},
      {{"1.7976931348623157e308", "T", "KG"}, 2, "", "1.7976931348623157e+308 T in KG is beyond the largest double"},
      {{"-1e306", "MMBTU", "J"}, 2, "", "-1e+306 MMBTU in J is beyond the largest double"},
      {{"1e309", "KG", "T"}, 2, "", "'1e309' is not a finite number"},
      {{"-1e309", "KG", "T"}, 2, "", "'-1e309' is not a finite number"},
      {{"inf", "KG", "KG"}, 2, "", "'inf' is not a finite number"},
      {{"-Infinity", "KG", "KG"}, 2, "", "'-Infinity' is not a finite number"},
      {{"nan", "KG", "KG"}, 2, "", "'nan' is not a finite number"},
      {{"1e-400", "KG", "T"}, 0, "0\n", ""},
      {{"4.9406564584124654e-324", "KG", "LB"}, 0, "9.8813129168249309e-324\n", ""},
      // a subnormal result, rounded once (twice it was 1.1724812423614132e-308)
      {{"0x1.29657a02f34a7p-1022", "LB", "KG"}, 0, "1.1724812423614127e-308\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " -> " + c.args[2]);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = OpCost(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.status != 0) {
      EXPECT_EQ(r.err.rfind("op-cost: error: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace test
