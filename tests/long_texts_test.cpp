// Long and odd texts through both class runs and the report. The module
// reads texts into fixed buffers: 511 characters in the run, 255 in the
// summary and the report. The host never cuts a text to fit: a text that
// does not fit fails its read and counts as empty, and a number whose units
// text does not fit still counts, with empty units. Entry and stream names
// are never held in fixed buffers, at any length.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli_support.h"
#include "test_support.h"

namespace test {
namespace {

// What a buffer of size bytes (with its NUL) holds after a text is read
// into it.
std::string Read(const std::string& text, std::size_t size) { return text.size() < size ? text : std::string(); }

constexpr std::size_t kRunBuffer = 512;
constexpr std::size_t kReportBuffer = 256;

std::string Row(const std::string& description, const std::string& basis, const char* rate, const std::string& units,
                const std::string& rateUnits, const char* cost) {
  return "\"" + description + "\", \"" + basis + "\",  " + rate + ", \"" + units + "\", \"" + rateUnits + "\", " +
         cost + "\n";
}

class LongTexts : public HostTest {};

// Per length, in each class: entry A, a given rate whose every text is
// long; entry B, its rate derived from a stream with a long name that
// another stream's name shares all but its last byte of; entry C, a
// derived rate whose long basis names none. The three names share all but
// their last byte.
TEST_F(LongTexts, ThroughBothRunsAndTheReport) {
  for (std::size_t length : {255, 256, 511, 512, 5000}) {
    SCOPED_TRACE(length);
    const std::string nameA = OddText(length, 'A'), nameB = OddText(length, 'B'), nameC = OddText(length, 'C');
    const std::string rateUnits = OddText(length, 'R');
    const std::string costUnitsTail = OddText(length - 4, 'U');
    const std::string costUnits = "USD/" + costUnitsTail;
    const std::string basis = OddText(length, 'S');
    const std::string description = OddText(length, 'D');
    const std::string decoyStream = OddText(length, 'X'), stream = OddText(length, 'Y');

    Data().streamClasses.clear();
    Data().configurations.clear();
    SetNumber(AddStream(3105, decoyStream).attributes, "LIQUID MASS FLOW", 100, "KG/H");
    SetNumber(AddStream(3105, stream).attributes, "LIQUID MASS FLOW", 200, "KG/H");
    for (uint32_t entryClass : {kRaw, kProducts}) {
      auto& a = AddEntry(entryClass, nameA);
      SetText(a, "Specification Basis", basis);
      SetText(a, "Rate Units", rateUnits);
      SetText(a, "Unit Cost Units", costUnits);
      SetText(a, "Description", description);
      SetText(a, "Process Stream", "NONE");
      SetNumber(a, "Rate", 10, rateUnits);
      SetNumber(a, "Unit Cost", 100, costUnits);
      AddDerivedEntry(entryClass, nameB, "Mass, Liquid", "KG/H", "USD/KG", 3, stream);
      AddDerivedEntry(entryClass, nameC, basis, "KG/H", "USD/KG", 3, decoyStream);
    }

    for (uint32_t entryClass : {kRaw, kProducts}) {
      SCOPED_TRACE(entryClass);
      messages_.clear();
      ASSERT_EQ(Run(entryClass), 1);
      const std::string zero =
          "Rate for " + nameC + " is zero. Please check specification basis (" + Read(basis, kRunBuffer) + ")";
      EXPECT_EQ(messages_, std::vector<std::string>{zero});
      EXPECT_TRUE(zohost::TakeUnitWarnings().empty());

      const auto& a = Entry(entryClass, nameA);
      EXPECT_EQ(Number(a, "Rate per Hour"), 10);
      EXPECT_EQ(Units(a, "Rate per Hour"), Read(rateUnits, kRunBuffer));
      EXPECT_EQ(Number(a, "Cost per Hour"), 1000);
      const auto& b = Entry(entryClass, nameB);
      EXPECT_EQ(Number(b, "Rate per Hour"), 200) << "B's own stream, not the decoy";
      EXPECT_NEAR(Number(b, "Cost per Hour"), 600, 1e-9);
      EXPECT_EQ(Number(Entry(entryClass, nameC), "Cost per Hour"), 0);
      EXPECT_NEAR(Number(Summary(entryClass), "Cost per Hour"), 1600, 1e-9);

      // The "Units" column shows what follows the "/" of the units read.
      const std::string unitsColumn = Read(costUnits, kReportBuffer).empty() ? "" : costUnitsTail;
      const std::string rows =
          Row(nameA, Read(basis, kReportBuffer), "10.000000", unitsColumn, Read(rateUnits, kReportBuffer),
              "1000.000000") +
          Row(nameB, "Mass, Liquid", "200.000000", "KG", "KG/H", "600.000000") +
          Row(nameC, Read(basis, kReportBuffer), "0.000000", "KG", "KG/H", "0.000000");
      const std::string report = ReadReport(entryClass == kRaw ? "RawRes.txt" : "ProdRes.txt");
      ASSERT_GE(report.size(), rows.size());
      EXPECT_TRUE(report.compare(report.size() - rows.size(), rows.size(), rows) == 0)
          << "the rows, whole and in order, end the report";

      if (entryClass == kProducts) {
        const auto& summary = Summary(kProducts);
        EXPECT_EQ(Text(summary, "Main Product Name"), Read(description, kReportBuffer));
        EXPECT_EQ(Number(summary, "Main Product Rate"), 10);
        EXPECT_EQ(Text(summary, "Main Product Rate Units"), Read(rateUnits, kReportBuffer));
        EXPECT_EQ(Number(summary, "Main Product Unit Cost"), 100);
        EXPECT_EQ(Text(summary, "Main Product Unit Cost Units"), Read(costUnits, kReportBuffer));
        EXPECT_EQ(Text(summary, "Main Product Production Basis"), "");
      }
    }
  }
}

// Products whose names share their first 255 or 511 bytes are told apart
// by the main-product pick too: the later of two equal costs wins, and a
// larger cost wins whatever its place.
TEST_F(LongTexts, MainProductAmongNamesThatShareAPrefix) {
  for (std::size_t length : {256, 512, 5000}) {
    SCOPED_TRACE(length);
    Data().configurations.clear();
    const struct {
      char tag;
      double unitCost;
    } products[] = {{'1', 2}, {'2', 5}, {'3', 5}, {'4', 1}};
    for (const auto& p : products) {
      auto& entry = AddEntry(kProducts, OddText(length, p.tag));
      SetText(entry, "Description", std::string("product ") + p.tag);
      SetNumber(entry, "Rate", 10, "KG/H");
      SetNumber(entry, "Unit Cost", p.unitCost, "USD/KG");
    }
    ASSERT_EQ(Run(kProducts), 1);
    EXPECT_EQ(Text(Summary(kProducts), "Main Product Name"), "product 3");
    for (const auto& p : products)
      EXPECT_EQ(Number(Entry(kProducts, OddText(length, p.tag)), "Cost per Hour"), 10 * p.unitCost);
  }
}

}  // namespace
}  // namespace test
