// The class report files.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "op_cost_steps.h"
#include "test_support.h"

namespace test {
namespace {

const std::string kHeader =
    "\"Description\",\"Specification Basis\", \"Rate per Hour\", \"Units\",\"Rate Units\",\"Cost per Hour\"";
const std::string kProductsHead = "\n\n\n\"Product Information\"\n\n\n" + kHeader + "\n\n";
const std::string kRawHead = "\n\n\n\"Raw Material Information\"\n\n\n" + kHeader + "\n\n";

class CostReport : public HostTest {
 protected:
  // A number as glibc's "%f" prints it. (mingw's printf drops the sign of
  // a negative NaN; the report keeps it on every platform.)
  static std::string Fixed(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    std::string text(std::snprintf(nullptr, 0, "%f", value) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.pop_back();
    return text;
  }
  static std::string Row(const std::string& name, double rate, double cost) {
    return "\"" + name + "\", \"Mass, Gas\",  " + Fixed(rate) + ", \"KG\", \"KG/H\", " + Fixed(cost) + "\n";
  }
};

TEST_F(CostReport, RawMaterialsListedInConfigurationOrder) {
  AddGivenEntry(kRaw, "Crude", 10, 2);
  Config(kRaw).names.emplace_back(std::nullopt);
  Config(kRaw).names.emplace_back("Dangling");
  AddGivenEntry(kRaw, "Locked", 1, 1);
  Config(kRaw).entries.at("Locked").valid = false;
  AddGivenEntry(kRaw, "Water", 1, 0.5);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead + Row("Crude", 10, 20) + Row("Water", 1, 0.5));
}

TEST_F(CostReport, EmptyConfigurationHasNoRows) {
  Config(kRaw);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead);
}

TEST_F(CostReport, MainProductLeadsWhenItsDescriptionIsItsName) {
  AddGivenEntry(kProducts, "A", 1, 1, "A");
  AddGivenEntry(kProducts, "B", 1, 5, "B");
  AddGivenEntry(kProducts, "C", 1, 2, "C");
  ASSERT_EQ(Run(kProducts), 1);
  EXPECT_EQ(ReadReport("ProdRes.txt"), kProductsHead + Row("B", 1, 5) + Row("A", 1, 1) + Row("C", 1, 2));
}

TEST_F(CostReport, OrderStaysWhenTheMainNameMatchesNoEntry) {
  for (const char* description : {"", "Product B"}) {
    Config(kProducts) = {};
    AddGivenEntry(kProducts, "A", 1, 1, "A-desc");
    AddGivenEntry(kProducts, "B", 1, 5, description);
    ASSERT_EQ(Run(kProducts), 1);
    EXPECT_EQ(ReadReport("ProdRes.txt"), kProductsHead + Row("A", 1, 1) + Row("B", 1, 5)) << description;
  }
}

TEST_F(CostReport, ZeroRateRowShowsNoCost) {
  auto& lost = AddDerivedEntry(kRaw, "Lost", "Mass, Gas", "KG/H", "USD/KG", 2, "NONE");
  SetNumber(lost, "Cost per Hour", 99);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead + Row("Lost", 0, 0));
}

TEST_F(CostReport, DisplayNamesReplaceEntryNamesWhenNotBlank) {
  AddGivenEntry(kRaw, "A", 1, 1);
  AddGivenEntry(kRaw, "B", 1, 1);
  AddGivenEntry(kRaw, "C", 1, 1);
  AddGivenEntry(kRaw, "D", 1, 1);
  auto& sim = Data().simulatorCase;
  sim.present = true;
  sim.texts[0] = "PROC";
  sim.texts[1] = "BASE";
  sim.objects["A"].displayName = "Feed A";
  sim.objects["B"].displayName = "  ";
  sim.objects["C"] = {706, "wrong type"};
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead + Row("Feed A", 1, 1) + Row("B", 1, 1) + Row("C", 1, 1) + Row("D", 1, 1));
  // Without a simulator case every row shows its entry name.
  sim.present = false;
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt").find("Feed A"), std::string::npos);
}

TEST_F(CostReport, UnitsColumnIsThePartAfterTheFirstSlash) {
  const struct {
    const char* units;
    const char* column;
  } cases[] = {{"USD/LB", "LB"}, {"USD/", ""}, {"KG", "KG"}, {" USD / KG ", "KG"}, {"A/B/C", "B/C"},
               {"", ""}, {"/", ""}, {"$/BBL", "BBL"}};
  for (const auto& c : cases) {
    char text[OP_COST_TEXT] = {};
    std::snprintf(text, sizeof text, "%s", c.units);
    op_cost_cost_units_column(text);
    EXPECT_STREQ(text, c.column) << c.units;
  }
}

TEST_F(CostReport, EachRunReplacesTheFile) {
  auto& crude = AddGivenEntry(kRaw, "Crude", 10, 2);
  ASSERT_EQ(Run(kRaw), 1);
  SetNumber(crude, "Rate", 3, "KG/H");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead + Row("Crude", 3, 6));
}

TEST_F(CostReport, LongTextsAndNumbersAreWrittenWhole) {
  const std::string name(1000, 'n');
  const std::string oddName = "50% \"off\" \xC3\xA9";
  AddGivenEntry(kRaw, name, 1e300, 1);
  AddGivenEntry(kRaw, oddName, 1, 1);
  ASSERT_EQ(Run(kRaw), 1);
  const std::string report = ReadReport("RawRes.txt");
  EXPECT_GT(report.size(), kRawHead.size() + 1280);
  EXPECT_EQ(report, kRawHead + Row(name, 1e300, 1e300) + Row(oddName, 1, 1));
}

TEST_F(CostReport, NumbersPrintAsFixedWithSixDecimals) {
  const double inf = std::numeric_limits<double>::infinity();
  const double rates[] = {std::nan(""), -std::nan(""), inf, -inf, 1e-7, 5e-7, 0.1, -1.5e300, 123456789.0000005};
  std::string expected = kRawHead;
  int n = 0;
  for (double rate : rates) {
    const std::string name = "E" + std::to_string(n++);
    AddGivenEntry(kRaw, name, rate, 1);
    expected += Row(name, rate, rate);
  }
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), expected);
}

// Rows are written through their own fixed-notation formatter: it must
// agree with "%f" where rounding is hardest. Halfway cases go to the even
// digit, a carry runs into the whole part, a negative number that rounds
// to 0 keeps its sign, and the largest numbers take another path.
TEST_F(CostReport, FixedNotationAgreesWithPrintfAtTheEdges) {
  std::vector<double> costs = {
      0.0078125, 0.0234375, -0.0078125, 0.9999995, 999999.9999995, 0.0000005, 4.9406564584124654e-324,
      -1e-9, -2.2250738585072014e-308, 9007199254740993.0, 4503599627370495.5, 9223372036854774784.0,
      9223372036854775808.0, 18446744073709551616.0, -0.5, 1e15 + 0.3, 0.1 + 0.2};
  // And a spread of magnitudes from 2^-60 to 2^70, both signs.
  for (int i = 0; i < 200; ++i)
    costs.push_back((i % 2 ? -1 : 1) * std::ldexp(1 + i * 0.123456789, i % 131 - 60));
  std::string expected = kRawHead;
  int n = 0;
  for (double cost : costs) {
    const std::string name = "F" + std::to_string(n++);
    AddGivenEntry(kRaw, name, 1, cost);
    expected += Row(name, 1, cost);
  }
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), expected);
}

TEST_F(CostReport, RefusedArgumentsTouchNoFile) {
  AddGivenEntry(kRaw, "Crude", 1, 1);
  CzoGenericObject summary(Project().UserInstance(), kDatabase, "Raw Materials Information", 1, nullptr, 0);
  EXPECT_EQ(op_cost_write_report(nullptr, &summary, kRaw, "RawRes.txt"), 0);
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, nullptr), 0);
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, ""), 0);
  Data().valid = false;
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, "RawRes.txt"), 0);
  EXPECT_FALSE(FileExists("RawRes.txt"));
}

TEST_F(CostReport, FileErrorsEndTheReportNotTheRun) {
  AddGivenEntry(kRaw, "Crude", 1, 1);
  CzoGenericObject summary(Project().UserInstance(), kDatabase, "Raw Materials Information", 1, nullptr, 0);
  // Creating fails: a folder stands where the file should be.
  std::filesystem::create_directory("RawRes.txt");
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, "RawRes.txt"), 0);
  EXPECT_EQ(Run(kRaw), 1);
  EXPECT_DOUBLE_EQ(Number(Entry(kRaw, "Crude"), "Cost per Hour"), 1);
#ifndef _WIN32
  // Writing fails when the data reaches the device (Linux has one).
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, "/dev/full"), 0);
  EXPECT_EQ(op_cost_write_report_rows(&Project(), &summary, kRaw, "/dev/full"), 0);
#endif
  // The rows cannot open their file: the report itself went through.
  EXPECT_EQ(op_cost_write_report_rows(&Project(), &summary, kRaw, "no-such-dir/RawRes.txt"), 0);
}

TEST_F(CostReport, InvalidConfigurationWritesTheHeadOnly) {
  AddGivenEntry(kRaw, "Crude", 1, 1);
  Config(kRaw).valid = false;
  CzoGenericObject summary(Project().UserInstance(), kDatabase, "Raw Materials Information", 1, nullptr, 0);
  EXPECT_EQ(op_cost_write_report(&Project(), &summary, kRaw, "RawRes.txt"), 1);
  EXPECT_EQ(ReadReport("RawRes.txt"), kRawHead);
  EXPECT_EQ(op_cost_write_report_rows(&Project(), &summary, kRaw, "RawRes.txt"), 0);
}

// A report that cannot be written whole is told once, by the module's
// message for it, whatever stage the file failed at; the result of the
// report stays as it was.
TEST_F(CostReport, FileErrorsAreToldOnce) {
  AddGivenEntry(kRaw, "Feed", 1, 1);
  const struct {
    const char* file;
    int result;
  } cases[] = {
      {"/nonexistent-folder/RawRes.txt", 0},  // cannot be created
#ifndef _WIN32
      {"/dev/full", 0},                       // nothing written reaches it
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    messages_.clear();
    EXPECT_EQ(op_cost_write_report(&Project(), nullptr, kRaw, c.file), c.result);
    const std::string told = std::string("Cannot write the report file ") + c.file + ". The report is not complete.";
    EXPECT_EQ(messages_, std::vector<std::string>{told});
  }
  messages_.clear();
  EXPECT_EQ(op_cost_write_report(&Project(), nullptr, kRaw, "RawRes.txt"), 1);
  EXPECT_TRUE(messages_.empty()) << "a whole report is not mentioned";
}

}  // namespace
}  // namespace test
