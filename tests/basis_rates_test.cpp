// Rates derived from process streams, and costs in each basis's common units.
#include <cmath>

#include "op_cost_steps.h"
#include "test_support.h"

namespace test {
namespace {

// Exact factors used to state expected values in other units: the international pound in
// kilograms, the cubic foot in cubic metres and the international table BTU in joules.
constexpr double kLb = 0.45359237;        // kg
constexpr double kCf = 0.028316846592;    // m3
constexpr double kBtu = 1055.05585262;    // J

class BasisRates : public HostTest {
 protected:
  // The three densities are spellings of pounds per cubic foot, so the volume rows expect 100/0.5
  // = 200, 200/50 = 4 and 300/100 = 3 cubic feet per hour. The duty is negative so that energy
  // rows show its sign dropped.
  void SetUp() override {
    HostTest::SetUp();
    auto& s = AddStream(3105, "S").attributes;
    SetNumber(s, "VAPOR MASS FLOW", 100, "LB/H");
    SetNumber(s, "LIQUID MASS FLOW", 200, "LB/H");
    SetNumber(s, "SOLID MASS FLOW", 300, "LB/H");
    SetNumber(s, "VAPOR MASS DENSITY", 0.5, "LB/CF");
    SetNumber(s, "LIQUID MASS DENSITY", 50, "PCF");
    SetNumber(s, "SOLID MASS DENSITY", 100, "LB/FT3");
    SetNumber(s, "DUTY", -1e6, "BTU/H");
  }
  // Derives a stream's rate for a basis in rateUnits against the fixture's project, with no entry
  // and no run.
  double Derive(const char* stream, const char* rateUnits, const char* basis) {
    return op_cost_derive_rate(stream, &Project(), rateUnits, basis);
  }
};

// Expected rate per hour in rateUnits, and expected cost per hour once the unit cost is brought to
// the same units.
struct BasisCase {
  const char* basis;
  const char* rateUnits;
  const char* unitCostUnits;
  double unitCost;
  double rate;
  double cost;
};

TEST_F(BasisRates, EveryBasisDerivesAndCostsInItsCommonUnits) {
  // Energy in BTU/H at 5 USD/MMBTU costs 1e6 × 5 / 1e6 = 5; in KW the duty is 1e6 × 1055.06 /
  // 3.6e6 ≈ 293.07, costing about 29.3 at 0.1 per kWh. The last two rows match the basis
  // regardless of letter case.
  const BasisCase cases[] = {
      {"Mass, Gas", "LB/H", "Cost/LB", 2, 100, 200},
      {"Mass, Liquid", "KG/H", "USD/KG", 1, 200 * kLb, 200 * kLb},
      {"Mass, Solid", "LB/H", "USD/LB", 0.5, 300, 150},
      {"Volume, Gas", "CFH", "USD/CF", 2, 200, 400},
      {"Volume, Liquid", "CFH", "USD/CF", 3, 4, 12},
      {"Volume, Solid", "M3/H", "USD/M3", 10, 3 * kCf, 3 * 10 * kCf},
      {"Energy", "BTU/H", "USD/MMBTU", 5, 1e6, 5},
      {"Energy", "KW", "USD/KWH", 0.1, 1e6 * kBtu / 3.6e6, 1e6 * kBtu / 3.6e6 * 0.1},
      {"mass, gas", "LB/H", "Cost/LB", 2, 100, 200},
      {"ENERGY", "BTU/H", "Cost/BTU", 1, 1e6, 1e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.basis) + " in " + c.rateUnits);
    // Basis and rate units together make each row's entry name distinct from those added by
    // earlier rows.
    const std::string name = std::string(c.basis) + " " + c.rateUnits;
    auto& entry = AddDerivedEntry(kRaw, name, c.basis, c.rateUnits, c.unitCostUnits, c.unitCost, "S");
    ASSERT_EQ(Run(kRaw), 1);
    // A relative tolerance of 1e-14 absorbs rounding in chained factors but catches any wrong
    // factor.
    EXPECT_NEAR(Number(entry, "Rate per Hour"), c.rate, std::fabs(c.rate) * 1e-14);
    EXPECT_NEAR(Number(entry, "Cost per Hour"), c.cost, std::fabs(c.cost) * 1e-14);
    EXPECT_TRUE(zohost::TakeUnitWarnings().empty());
  }
  EXPECT_TRUE(messages_.empty());
}

// Basis texts are matched whole: a missing or trailing space, a bare "Volume", an empty text or an
// unknown name gives rate 0.
TEST_F(BasisRates, UnknownBasisTextsGiveZero) {
  for (const char* basis : {"Mass,Gas", "Mass, Gas ", "Volume", "", "Heat"})
    EXPECT_EQ(Derive("S", "LB/H", basis), 0) << basis;
  // In a run the zero rate is stored and reported once, quoting the basis as written.
  auto& entry = AddDerivedEntry(kRaw, "Tight", "Mass,Gas", "LB/H", "Cost/LB", 1, "S");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(Number(entry, "Rate per Hour"), 0);
  EXPECT_EQ(messages_, std::vector<std::string>{
                           "Rate for Tight is zero. Please check specification basis (Mass,Gas)"});
  EXPECT_EQ(op_cost_normalised_cost(10, 1, "LB/H", "Cost/LB", "Mass,Gas"), 0);
}

// The name "none", in any case, means no stream, even though a stream called none with flow 7
// exists; null and unknown names also give 0.
TEST_F(BasisRates, NoneInAnyCaseLooksUpNothing) {
  SetNumber(AddStream(3105, "none").attributes, "VAPOR MASS FLOW", 7, "LB/H");
  for (const char* stream : {"NONE", "none", "None"}) EXPECT_EQ(Derive(stream, "LB/H", "Mass, Gas"), 0);
  EXPECT_EQ(Derive(nullptr, "LB/H", "Mass, Gas"), 0);
  EXPECT_EQ(Derive("missing", "LB/H", "Mass, Gas"), 0);
}

// Each stream's flow equals its class, so the rate shows which class was used: 3105 before 3005,
// 3005 and 3305 before 3205, whatever the adding order; 9999 is not searched.
TEST_F(BasisRates, StreamClassesAreSearchedInOrder) {
  const struct {
    std::vector<uint32_t> classes;
    uint32_t found;
  } cases[] = {{{3105, 3005}, 3105}, {{3205, 3305}, 3305}, {{3205}, 3205}, {{3005, 3205}, 3005}, {{9999}, 0}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "T" + std::to_string(n++);
    for (uint32_t cls : c.classes)
      SetNumber(AddStream(cls, name).attributes, "VAPOR MASS FLOW", cls, "LB/H");
    EXPECT_EQ(op_cost_stream_class(name.c_str(), &Project()), c.found) << name;
    EXPECT_EQ(Derive(name.c_str(), "LB/H", "Mass, Gas"), c.found) << name;
  }
}

// Volume is flow over density only when both are positive; 100 / 4 gives 25, every other row 0. A
// NaN flow comes back as NaN.
TEST_F(BasisRates, VolumeNeedsPositiveFlowAndDensity) {
  const struct {
    double flow;
    double density;
    bool hasDensity;
    double expected;
  } cases[] = {{100, 0, false, 0}, {100, 0, true, 0}, {100, -2, true, 0}, {0, 2, true, 0},
               {-100, 2, true, 0}, {100, 4, true, 25}};
  for (const auto& c : cases) {
    auto& s = AddStream(3105, "V").attributes;
    SetNumber(s, "LIQUID MASS FLOW", c.flow, "LB/H");
    if (c.hasDensity) SetNumber(s, "LIQUID MASS DENSITY", c.density, "PCF");
    EXPECT_EQ(Derive("V", "CFH", "Volume, Liquid"), c.expected) << c.flow << " " << c.density;
  }
  auto& s = AddStream(3105, "N").attributes;
  SetNumber(s, "LIQUID MASS FLOW", std::nan(""), "LB/H");
  SetNumber(s, "LIQUID MASS DENSITY", 2, "PCF");
  EXPECT_TRUE(std::isnan(Derive("N", "CFH", "Volume, Liquid")));
}

// A duty with empty units is taken as already in the rate units: -42 becomes 42 kW, unconverted
// and without warning.
TEST_F(BasisRates, DutyIsTakenAsPositiveAndWithoutUnitsAsIs) {
  EXPECT_EQ(Derive("S", "BTU/H", "Energy"), 1e6);
  SetNumber(AddStream(3105, "Bare").attributes, "DUTY", -42, "");
  EXPECT_EQ(Derive("Bare", "KW", "Energy"), 42);
  EXPECT_TRUE(zohost::TakeUnitWarnings().empty());
}

// The child's own density 5 wins over base's 2, while the flow 10 comes from base: 10 / 5 = 2.
TEST_F(BasisRates, StreamsInheritFromTheirParents) {
  auto& base = AddStream(3005, "base");
  SetNumber(base.attributes, "VAPOR MASS FLOW", 10, "LB/H");
  SetNumber(base.attributes, "VAPOR MASS DENSITY", 2, "PCF");
  auto& child = AddStream(3005, "child");
  child.parent = "base";
  SetNumber(child.attributes, "VAPOR MASS DENSITY", 5, "PCF");
  EXPECT_EQ(Derive("child", "LB/H", "Mass, Gas"), 10);
  EXPECT_EQ(Derive("child", "CFH", "Volume, Gas"), 2);
}

// A negative rate is kept as derived but costs 0 and raises no zero-rate message.
TEST_F(BasisRates, NegativeDerivedRateCostsNothing) {
  auto& entry = AddDerivedEntry(kRaw, "Backflow", "Mass, Gas", "LB/H", "Cost/LB", 3, "R");
  SetNumber(AddStream(3105, "R").attributes, "VAPOR MASS FLOW", -100, "LB/H");
  ASSERT_EQ(Run(kRaw), 1);
  EXPECT_EQ(Number(entry, "Rate per Hour"), -100);
  EXPECT_EQ(Number(entry, "Cost per Hour"), 0);
  EXPECT_TRUE(messages_.empty());
}

// A negative unit cost still multiplies, 10 × -2 = -20.
TEST_F(BasisRates, NormalisedCostNeedsPositiveRateAndNonZeroUnitCost) {
  EXPECT_EQ(op_cost_normalised_cost(10, 0, "LB/H", "Cost/LB", "Mass, Gas"), 0);
  EXPECT_EQ(op_cost_normalised_cost(0, 5, "LB/H", "Cost/LB", "Mass, Gas"), 0);
  EXPECT_EQ(op_cost_normalised_cost(10, -2, "LB/H", "Cost/LB", "Mass, Gas"), -20);
  EXPECT_TRUE(std::isnan(op_cost_normalised_cost(10, std::nan(""), "LB/H", "Cost/LB", "Mass, Gas")));
}

TEST_F(BasisRates, UnconvertibleUnitsPassValuesThroughAndWarn) {
  SetNumber(AddStream(3105, "U").attributes, "VAPOR MASS FLOW", 10, "MCF/H");
  EXPECT_EQ(Derive("U", "LB/H", "Mass, Gas"), 10);
  EXPECT_DOUBLE_EQ(op_cost_normalised_cost(10, 2, "KG/H", "EUR/GAL", "Mass, Gas"), 10 / kLb * 2);
  EXPECT_EQ(zohost::TakeUnitWarnings().size(), 2u);
}

}  // namespace
}  // namespace test
