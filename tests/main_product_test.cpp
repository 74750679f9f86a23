// The main product: the choice, its summary attributes and the production
// basis from the system data.
#include <cmath>

#include "op_cost_steps.h"
#include "test_support.h"

namespace test {
namespace {

// Fixture whose helpers read the Products Information summary that a run over the kProducts
// configuration writes.
class MainProduct : public HostTest {
 protected:
  std::string MainName() { return Text(Summary(kProducts), "Main Product Name"); }
  // The state left when no product is chosen: every numeric attribute 0 and every text attribute
  // empty.
  void ExpectReset() {
    const auto& s = Summary(kProducts);
    EXPECT_EQ(Text(s, "Main Product Name"), "");
    EXPECT_EQ(Number(s, "Main Product Rate"), 0);
    EXPECT_EQ(Text(s, "Main Product Rate Units"), "");
    EXPECT_EQ(Number(s, "Main Product Unit Cost"), 0);
    EXPECT_EQ(Text(s, "Main Product Unit Cost Units"), "");
    EXPECT_EQ(Text(s, "Main Product Production Basis"), "");
  }
};

// The cost compared is rate times unit cost: First 10×1=10 and Second 5×2=10 tie, and the later
// entry, Second, is chosen; Small 1×1=1 loses.
TEST_F(MainProduct, LargestCostWinsAndTiesGoToTheLater) {
  AddGivenEntry(kProducts, "First", 10, 1, "first");
  AddGivenEntry(kProducts, "Second", 5, 2, "second");
  AddGivenEntry(kProducts, "Small", 1, 1, "small");
  ASSERT_EQ(Run(kProducts), 1);
  EXPECT_EQ(MainName(), "second");
  // The rate number carries no units of its own; they sit in the separate Rate Units text
  // attribute.
  EXPECT_EQ(Units(Summary(kProducts), "Main Product Rate"), "");
}

// Loss costs -5×1=-5 and Free 5×0=0, so a zero cost still beats a negative one.
TEST_F(MainProduct, ZeroValuedProductIsChosenWhenNoneIsHigher) {
  AddGivenEntry(kProducts, "Loss", -5, 1, "loss");
  AddGivenEntry(kProducts, "Free", 5, 0, "free");
  ASSERT_EQ(Run(kProducts), 1);
  EXPECT_EQ(MainName(), "free");
}

// Loss costs -5 and Waste 3×-1=-3; with no cost at or above zero nothing is chosen, and no message
// is given.
TEST_F(MainProduct, OnlyNegativeProductsLeaveEverythingReset) {
  AddGivenEntry(kProducts, "Loss", -5, 1, "loss");
  AddGivenEntry(kProducts, "Waste", 3, -1, "waste");
  ASSERT_EQ(Run(kProducts), 1);
  ExpectReset();
  EXPECT_TRUE(messages_.empty());
}

// The rate, units and cost are still copied without a description, and the basis KG comes from the
// rate units KG/H.
TEST_F(MainProduct, WithoutDescriptionTheNameStaysEmpty) {
  AddGivenEntry(kProducts, "Plain", 2, 3);
  ASSERT_EQ(Run(kProducts), 1);
  const auto& s = Summary(kProducts);
  EXPECT_EQ(Text(s, "Main Product Name"), "");
  EXPECT_EQ(Number(s, "Main Product Rate"), 2);
  EXPECT_EQ(Text(s, "Main Product Rate Units"), "KG/H");
  EXPECT_EQ(Number(s, "Main Product Unit Cost"), 3);
  EXPECT_EQ(Text(s, "Main Product Unit Cost Units"), "USD/KG");
  EXPECT_EQ(Text(s, "Main Product Production Basis"), "KG");
}

// A rate of 0 gives a cost of 0, so Lost is still chosen, and its BTU/H units still yield the
// basis BTU.
TEST_F(MainProduct, ZeroRateStillKeysTheProductionBasis) {
  auto& lost = AddDerivedEntry(kProducts, "Lost", "Mass, Gas", "BTU/H", "USD/BTU", 4, "NONE");
  SetText(lost, "Description", "lost");
  ASSERT_EQ(Run(kProducts), 1);
  const auto& s = Summary(kProducts);
  EXPECT_EQ(Text(s, "Main Product Name"), "lost");
  EXPECT_EQ(Number(s, "Main Product Rate"), 0);
  EXPECT_EQ(Text(s, "Main Product Rate Units"), "");
  EXPECT_EQ(Number(s, "Main Product Unit Cost"), 4);
  EXPECT_EQ(Text(s, "Main Product Production Basis"), "BTU");
}

// Units that the system data does not map are copied as they stand, but they give no basis.
TEST_F(MainProduct, UnknownRateUnitsLeaveTheBasisEmpty) {
  auto& p = AddGivenEntry(kProducts, "Odd", 2, 3);
  SetText(p, "Rate Units", "BBL/D");
  ASSERT_EQ(Run(kProducts), 1);
  EXPECT_EQ(Text(Summary(kProducts), "Main Product Rate Units"), "BBL/D");
  EXPECT_EQ(Text(Summary(kProducts), "Main Product Production Basis"), "");
}

TEST_F(MainProduct, NaNRateIsRecorded) {
  auto& p = AddGivenEntry(kProducts, "P", 2, 3);
  ASSERT_EQ(Run(kProducts), 1);
  // Set after the run, so that only the direct call below reads the NaN rate.
  SetNumber(p, "Rate per Hour", std::nan(""), "KG/H");
  // Calls the main-product step on its own, with a configuration and summary object built by hand.
  CzoProjectStreamsConfig config(&Project(), kProducts, 0);
  CzoGenericObject summary(Project().UserInstance(), kDatabase, "Products Information", 1, nullptr, 0);
  op_cost_set_main_product(Project().UserInstance(), config, summary);
  EXPECT_TRUE(std::isnan(Number(Summary(kProducts), "Main Product Rate")));
}

// The system data cannot be reached: a message, and what was written before
// the lookup stays.
TEST_F(MainProduct, SystemDataProblemsAreReported) {
  // 3 + 130 = 133 characters, past the 127 the case names, so the lookup reports the database
  // path.
  const std::string longDir = "D:\\" + std::string(130, 'x');
  const struct {
    const char* what;
    std::optional<std::string> directory;
    std::string message;
  } cases[] = {
      {"no install directory", std::nullopt, "Cannot obtain SYSTEM directory. Installation error."},
      {"no database there", std::string("C:\\elsewhere"),
       "Cannot obtain QJPROP database in <C:\\elsewhere\\QJPROP>. Installation error."},
      {"path longer than 127", longDir,
       "Cannot obtain QJPROP database in <" + longDir + "\\QJPROP>. Installation error."},
      {"directory does not fit 512", std::string(600, 'y'), "Cannot obtain SYSTEM directory. Installation error."},
  };
  AddGivenEntry(kProducts, "P", 2, 3, "prod");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so that each case's messages are compared alone.
    messages_.clear();
    if (c.directory)
      zohost::SetInstallDir("SystemCacheDir", *c.directory);
    else
      zohost::ClearInstallDir("SystemCacheDir");
    ASSERT_EQ(Run(kProducts), 1);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    // The choice and its figures are written before the system-data lookup and survive its
    // failure; only the basis stays empty.
    EXPECT_EQ(MainName(), "prod");
    EXPECT_EQ(Number(Summary(kProducts), "Main Product Rate"), 2);
    EXPECT_EQ(Text(Summary(kProducts), "Main Product Unit Cost Units"), "USD/KG");
    EXPECT_EQ(Text(Summary(kProducts), "Main Product Production Basis"), "");
  }
}

// The database is found but holds no units object, which is reported with the same message as a
// missing database.
TEST_F(MainProduct, SystemDataMissingTheUnitsObjectIsReported) {
  auto empty = std::make_shared<zohost::SystemDatabase>();
  zohost::RegisterSystemDatabase("E:/sys/QJPROP", empty);
  zohost::SetInstallDir("SystemCacheDir", "E:/sys");
  AddGivenEntry(kProducts, "P", 2, 3, "prod");
  ASSERT_EQ(Run(kProducts), 1);
  // The directory keeps its forward slash, and the module joins QJPROP with a backslash.
  EXPECT_EQ(messages_, std::vector<std::string>{"Cannot obtain QJPROP database in <E:/sys\\QJPROP>. Installation error."});
}

// At 100×100 Gone would win if it were read; the invalid entry, the empty name and the name with
// no entry are all passed over.
TEST_F(MainProduct, UnusableProductsAreSkipped) {
  AddGivenEntry(kProducts, "Gone", 100, 100, "gone");
  Config(kProducts).entries.at("Gone").valid = false;
  Config(kProducts).names.emplace_back(std::nullopt);
  Config(kProducts).names.emplace_back("Dangling");
  AddGivenEntry(kProducts, "Kept", 1, 1, "kept");
  ASSERT_EQ(Run(kProducts), 1);
  EXPECT_EQ(MainName(), "kept");
}

// With no run, the Cost per Hour values set here are read as they stand: Loss is -1, and Odd's
// text counts as 0, which is higher, so Odd wins.
TEST_F(MainProduct, UnreadableCostCountsAsZero) {
  auto& loss = AddGivenEntry(kProducts, "Loss", 1, 1, "loss");
  auto& odd = AddGivenEntry(kProducts, "Odd", 1, 1, "odd");
  SetNumber(loss, "Cost per Hour", -1);
  SetText(odd, "Cost per Hour", "not a number");
  CzoProjectStreamsConfig config(&Project(), kProducts, 0);
  CzoGenericObject summary(Project().UserInstance(), kDatabase, "Products Information", 1, nullptr, 0);
  op_cost_set_main_product(Project().UserInstance(), config, summary);
  EXPECT_EQ(MainName(), "odd");
}

}  // namespace
}  // namespace test
