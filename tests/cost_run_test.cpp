// The cost run: its checks, the entry loop, the given path and the total.
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "test_support.h"
#include "unit32.h"
#include "zohost/services.h"

namespace test {
namespace {

// Adds nothing to HostTest: each test builds entries through the fixture helpers, runs one class
// with Run, and treats 1 as a finished run and 0 as a refusal.
class CostRun : public HostTest {};

TEST_F(CostRun, ProjectNullOrNotValidIsRefusedWithTheMessage) {
  AddGivenEntry(kRaw, "Crude", 10, 1);
  // Calling the export directly with a null project is refused with 0, like the invalid project
  // below.
  EXPECT_EQ(api_op_cost_calc_total_cost_init(nullptr, 0, kDatabase, kRaw), 0);
  Data().valid = false;
  EXPECT_EQ(Run(kRaw), 0);
  // Each of the two refusals posts the same message once, so two identical lines are expected.
  EXPECT_EQ(messages_, (std::vector<std::string>{"Project is not proper. Please restart.",
                                                 "Project is not proper. Please restart."}));
  // A refused run writes nothing: no rate on the entry, no summary object in the database, no
  // report file.
  EXPECT_FALSE(Has(Entry(kRaw, "Crude"), "Rate per Hour"));
  EXPECT_TRUE(Data().databases.at(kDatabase).objects.empty());
  EXPECT_FALSE(FileExists("RawRes.txt"));
}

// These refusals return 0 without any message, unlike the project checks above.
TEST_F(CostRun, SilentRefusalsTouchNothing) {
  AddGivenEntry(kRaw, "Crude", 10, 1);
  // With the database closed to new objects the summary cannot be created, and the run stops
  // before touching any entry.
  Data().databases.at(kDatabase).acceptsNewObjects = false;
  EXPECT_EQ(Run(kRaw), 0) << "summary object cannot be created";
  Data().databases.at(kDatabase).acceptsNewObjects = true;
  EXPECT_EQ(Run(kRaw, "NO SUCH DB"), 0) << "database missing";
  EXPECT_EQ(Run(kRaw, nullptr), 0) << "no database name";
  EXPECT_EQ(Run(1705), 0) << "entry class other than 1805 and 1905";
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(Data().databases.at(kDatabase).objects.empty());
  EXPECT_FALSE(Has(Entry(kRaw, "Crude"), "Rate per Hour"));
  EXPECT_FALSE(FileExists("RawRes.txt"));
  EXPECT_FALSE(FileExists("ProdRes.txt"));
}

// The given path multiplies rate by unit cost with no unit conversion: 1000 × 0.45 = 450, 3 × 2 =
// 6, −50 × 2 = −100, for a total of 356.
TEST_F(CostRun, GivenRatesMultiplyAsReadAndAddUp) {
  AddGivenEntry(kRaw, "Crude", 1000, 0.45);
  auto& odd = AddGivenEntry(kRaw, "Odd units", 3, 2);  // units say nothing to the given path
  SetText(odd, "Rate Units", "BTU/H");
  SetText(odd, "Unit Cost Units", "EUR/GAL");
  AddGivenEntry(kRaw, "Credit", -50, 2);  // a negative rate gives a negative cost
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_DOUBLE_EQ(Number(Entry(kRaw, "Crude"), "Cost per Hour"), 450);
  // The entry's own Rate Units text is copied onto Rate per Hour unchanged.
  EXPECT_EQ(Units(odd, "Rate per Hour"), "BTU/H");
  EXPECT_DOUBLE_EQ(Number(odd, "Cost per Hour"), 6);
  EXPECT_DOUBLE_EQ(Number(Entry(kRaw, "Credit"), "Cost per Hour"), -100);
  EXPECT_DOUBLE_EQ(Number(Summary(kRaw), "Cost per Hour"), 450 + 6 - 100);
  EXPECT_EQ(Units(Summary(kRaw), "Cost per Hour"), "");
}

// The raw-material summary holds exactly one attribute; the main product fields checked at 315
// belong to the products class only.
TEST_F(CostRun, RawMaterialsNeverTouchTheMainProduct) {
  AddGivenEntry(kRaw, "Crude", 1, 1);
  ASSERT_EQ(Run(kRaw), 1);
  const auto& summary = Summary(kRaw);
  EXPECT_EQ(summary.Size(), 1u);
  EXPECT_TRUE(Has(summary, "Cost per Hour"));
}

// Config alone creates an empty list, which still yields a summary whose total is 0.
TEST_F(CostRun, EmptyConfigurationTotalsZero) {
  Config(kRaw);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(Number(Summary(kRaw), "Cost per Hour"), 0);
}

// An invalid configuration makes the run return 0, but the summary is still reset (cost 0, main
// product texts blank) and the report is written with its head only.
TEST_F(CostRun, InvalidConfigurationStillResetsAndReports) {
  AddGivenEntry(kProducts, "Gasoline", 10, 1);
  Config(kProducts).valid = false;
  auto& summary = Summary(kProducts);
  SetText(summary, "Main Product Name", "old");
  EXPECT_EQ(Run(kProducts), 0);
  EXPECT_FALSE(Has(Entry(kProducts, "Gasoline"), "Rate per Hour"));
  EXPECT_EQ(Number(summary, "Cost per Hour"), 0);
  EXPECT_EQ(Text(summary, "Main Product Name"), "");
  EXPECT_EQ(Text(summary, "Main Product Production Basis"), "");
  EXPECT_EQ(ReadReport("ProdRes.txt"),
            "\n\n\n\"Product Information\"\n\n\n"
            "\"Description\",\"Specification Basis\", \"Rate per Hour\", \"Units\",\"Rate Units\",\"Cost per Hour\""
            "\n\n");
  // A class the project does not configure at all behaves alike.
  EXPECT_EQ(Run(kRaw), 0);
  EXPECT_EQ(Number(Summary(kRaw), "Cost per Hour"), 0);
}

// Each unusable entry is skipped silently, and the total adds only Before and After: 1 × 1 + 2 × 1
// = 3.
TEST_F(CostRun, UnusableEntriesAreSkipped) {
  AddGivenEntry(kRaw, "Before", 1, 1);
  Config(kRaw).names.emplace_back(std::nullopt);         // a name the host cannot give
  Config(kRaw).names.emplace_back("Dangling");           // listed, no entry behind it
  AddGivenEntry(kRaw, "Locked", 5, 5);
  Config(kRaw).entries.at("Locked").valid = false;       // not valid
  AddGivenEntry(kRaw, "After", 2, 1);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_FALSE(Has(Entry(kRaw, "Locked"), "Rate per Hour"));
  EXPECT_DOUBLE_EQ(Number(Summary(kRaw), "Cost per Hour"), 3);
  EXPECT_TRUE(messages_.empty());
}

// A derived entry whose stream is NONE gets rate 0 in its rate units, one message naming its
// basis, and a cost of 0 that replaces the 99 left from before.
TEST_F(CostRun, ZeroRateAfterTheStreamIsNamedAndCostsNothing) {
  auto& lost = AddDerivedEntry(kRaw, "Lost feed", "Mass, Gas", "KG/H", "USD/KG", 2, "NONE");
  SetNumber(lost, "Cost per Hour", 99);  // from an earlier run
  AddGivenEntry(kRaw, "Crude", 10, 1);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(messages_, std::vector<std::string>{
                           "Rate for Lost feed is zero. Please check specification basis (Mass, Gas)"});
  EXPECT_EQ(Number(lost, "Rate per Hour"), 0);
  EXPECT_EQ(Units(lost, "Rate per Hour"), "KG/H");
  EXPECT_EQ(Number(lost, "Cost per Hour"), 0);
  EXPECT_DOUBLE_EQ(Number(Summary(kRaw), "Cost per Hour"), 10);
}

// Names and bases holding % and format-like text reach the message exactly as written.
TEST_F(CostRun, MessagesShowNamesVerbatim) {
  AddDerivedEntry(kRaw, "100% \"pure\" %s", "%d basis", "KG/H", "USD/KG", 1, "none");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(messages_, std::vector<std::string>{
                           "Rate for 100% \"pure\" %s is zero. Please check specification basis (%d basis)"});
}

// A NaN rate is not taken as zero: it goes through the given path, its cost stays NaN, and no
// message is posted.
TEST_F(CostRun, NaNRateTakesTheGivenPath) {
  AddGivenEntry(kRaw, "Broken", std::nan(""), 1);
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_TRUE(std::isnan(Number(Entry(kRaw, "Broken"), "Cost per Hour")));
  EXPECT_TRUE(messages_.empty());
}

// The process-stream text handed to the derived path, seen through which
// stream the entry's rate comes from.
TEST_F(CostRun, ProcessStreamNumbersAreTruncatedToIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double number;
    const char* stream;
  } cases[] = {{12.9, "12"}, {-3.7, "-3"}, {0.5, "0"}, {2147483647.9, "2147483647"},
               {2147483648.0, "-2147483648"}, {-2147483648.9, "-2147483648"},
               {-2147483649.0, "-2147483648"}, {std::nan(""), "-2147483648"}, {inf, "-2147483648"}};
  // Each case gets its own flow (1 to 9), so an entry's rate shows which stream it read.
  double flow = 1;
  for (const auto& c : cases) {
    // Several cases share the stream name "-2147483648", so later flows overwrite earlier ones on
    // that stream.
    SetNumber(AddStream(3105, c.stream).attributes, "LIQUID MASS FLOW", flow, "KG/H");
    auto& entry = AddDerivedEntry(kRaw, "entry " + std::to_string(flow), "Mass, Liquid", "KG/H", "USD/KG", 1, "");
    SetNumber(entry, "Process Stream", c.number, "");
    flow += 1;
  }
  ASSERT_EQ(Run(kRaw), 1);
  // Every stream of a truncation to the most negative integer holds the
  // last flow written to it.
  flow = 1;
  for (const auto& c : cases) {
    // The expected rate is read back from the stream, so every entry on the shared name expects
    // the last flow written there.
    const double expected = Data().streamClasses[3105].Find(c.stream)->attributes.Find("LIQUID MASS FLOW")->number;
    EXPECT_DOUBLE_EQ(Number(Entry(kRaw, "entry " + std::to_string(flow)), "Rate per Hour"), expected) << c.number;
    flow += 1;
  }
}

// The entry has no Process Stream attribute at all. It gets rate 0 and one message, even though a
// stream named NONE has a flow of 5.
TEST_F(CostRun, MissingProcessStreamMeansNone) {
  // A stream literally named "NONE" is never looked up.
  SetNumber(AddStream(3105, "NONE").attributes, "LIQUID MASS FLOW", 5, "KG/H");
  auto& entry = AddEntry(kRaw, "No stream");
  SetText(entry, "Specification Basis", "Mass, Liquid");
  SetText(entry, "Rate Units", "KG/H");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(Number(entry, "Rate per Hour"), 0);
  EXPECT_EQ(messages_.size(), 1u);
}

// A second run reads the new unit cost afresh: 10 × 3 = 30. The summary is replaced by the new
// total, not added to.
TEST_F(CostRun, RunsAgainFromTheEntries) {
  auto& crude = AddGivenEntry(kRaw, "Crude", 10, 1);
  ASSERT_EQ(Run(kRaw), 1);
  SetNumber(crude, "Unit Cost", 3, "USD/KG");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_DOUBLE_EQ(Number(crude, "Cost per Hour"), 30);
  EXPECT_DOUBLE_EQ(Number(Summary(kRaw), "Cost per Hour"), 30);
}

// Nothing a host service throws crosses the export: the run ends with 0
// (and the sanitizer build finds every object released).
TEST_F(CostRun, NoExceptionOfAHostServiceCrossesTheExport) {
  // A product whose description matches its name, with a zero rate and stream NONE, so the run
  // goes through both the message service and system data.
  auto& product = AddEntry(kProducts, "P");
  SetText(product, "Description", "P");
  SetNumber(product, "Rate", 0);
  SetText(product, "Process Stream", "NONE");
  const struct {
    const char* service;
    std::function<void()> arm;
  } cases[] = {
      {"messages", [] { zohost::SetMessageSink([](const std::string&) { throw std::runtime_error("sink"); }); }},
      {"system data",
       [] {
         // Clearing the loaded databases means the next lookup has to go through the throwing
         // loader.
         zohost::ClearSystemDatabases();
         zohost::SetSystemDatabaseLoader(
             [](const std::string&) -> std::shared_ptr<const zohost::SystemDatabase> { throw std::bad_alloc(); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    c.arm();
    int result = -1;
    // Whatever the armed service throws must stop inside the export, and the run ends with 0.
    EXPECT_NO_THROW(result = Run(kProducts));
    EXPECT_EQ(result, 0);
    // Restores the loader and the collecting sink so that each later case and test starts with
    // working services.
    zohost::SetSystemDatabaseLoader(nullptr);
    zohost::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
  }
}

}  // namespace
}  // namespace test
