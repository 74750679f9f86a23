// The units service through its exported interface: units_adjust,
// units_close and the unit warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "unit32.h"
#include "zohost/services.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { zohost::TakeUnitWarnings(); }
  void TearDown() override {
    units_close();
    zohost::TakeUnitWarnings();
  }

  // Converts in place, as the callers do; message starts non-empty so that a
  // success must empty it.
  int Adjust(const char* from, const char* to, double& value) {
    std::strcpy(message_, "stale");
    return units_adjust(from, to, &value, &value, message_, "", "");
  }

  char message_[256] = {};
};

struct Conversion {
  const char* from;
  const char* to;
  double in;
  double want;
  bool exact;  // the exact result is a decimal that the literal rounds correctly
};

TEST_F(UnitsTest, ConvertsAcrossTheVocabulary) {
  const Conversion cases[] = {
      // mass
      {"LB", "KG", 1, 0.45359237, true},
      {"KG", "LB", 1, 1 / 0.45359237, false},
      {"KLB", "LB", 2.5, 2500, true},
      {"TON", "LB", 1, 2000, true},
      {"LTON", "TON", 1, 1.12, true},
      {"T", "KG", 3, 3000, true},
      {"MT", "TONNE", 7, 7, true},
      {"G", "KG", 1, 0.001, true},
      // volume
      {"CF", "M3", 1, 0.028316846592, true},
      {"FT3", "CF", 4, 4, true},
      {"M3", "CF", 1, 1 / 0.028316846592, false},
      {"GAL", "L", 1, 3.785411784, true},
      {"BBL", "GAL", 1, 42, true},
      {"BBL", "M3", 1, 0.158987294928, true},
      {"CC", "L", 1, 0.001, true},
      // time
      {"D", "H", 1, 24, true},
      {"DAY", "MIN", 1, 1440, true},
      {"HR", "SEC", 1, 3600, true},
      {"MIN", "H", 1, 1.0 / 60, true},
      {"S", "SEC", 9, 9, true},
      // energy
      {"BTU", "J", 1, 1055.05585262, true},
      {"MMBTU", "KBTU", 1, 1000, true},
      {"KWH", "MJ", 1, 3.6, true},
      {"MWH", "GJ", 1, 3.6, true},
      {"KJ", "J", 1, 1000, true},
      {"GJ", "MMBTU", 1, 1e9 / 1055055852.62, false},
      // power is energy/time
      {"BTU/H", "KW", 1, 1055.05585262 / 3.6e6, false},
      {"KW", "BTU/HR", 1, 3.6e6 / 1055.05585262, false},
      {"HP", "KW", 1, 0.74569987158227022, true},
      {"HP", "W", 2, 1491.39974316454044, true},
      {"MW", "KW", 1, 1000, true},
      {"KJ/S", "KW", 1, 1, true},
      {"MMBTU/D", "KW", 1, 1055055852.62 / 86400 / 1000, false},
      // compound names
      {"CFH", "M3/H", 1, 0.028316846592, true},
      {"CFM", "CFH", 1, 60, true},
      {"GPM", "M3/H", 1, 0.22712470704, true},
      {"PCF", "KG/M3", 1, 0.45359237 / 0.028316846592, false},
      {"KG/H", "LB/H", 1000, 1000 / 0.45359237, false},
      {"KLB/H", "LB/H", 1, 1000, true},
      // currency: generic COST meets any named one, a currency meets itself
      {"USD/KG", "Cost/LB", 10, 4.5359237, true},
      {"COST/LB", "EUR/LB", 7.5, 7.5, true},
      {"USD", "USD", 3, 3, true},
      {"$/LB", "USD/LB", 2, 2, true},
      {"\xE2\x82\xAC/T", "EUR/KG", 1000, 1, true},     // euro sign
      {"\xC2\xA3/GAL", "GBP/L", 1, 1 / 3.785411784, false},  // pound sign
      {"\xC2\xA5", "JPY", 100, 100, true},             // yen sign
      {"cost/MMBTU", "CHF/GJ", 1, 1 / 1.05505585262, false},
      {"KG/USD", "LB/COST", 1, 1 / 0.45359237, false},
      // a multiplier in digits in front of a unit, on either side of "/"
      {"USD/1000GAL", "USD/GAL", 1, 0.001, true},
      {"1000 LB", "KG", 1, 453.59237, true},
      {"100LB", "LB", 3, 300, true},
      {"1000M3", "M3", 1, 1000, true},
      {"1000KG/H", "T/H", 2, 2, true},
      {"2.5KLB/D", "LB/D", 1, 2500, true},
      {"USD/1000LB", "USD/KLB", 16, 16, true},
      {"1000LB/H", "KLB/H", 7, 7, true},
      {"0.5 MMBTU", "KBTU", 1, 500, true},
      {"USD/1000CF", "Cost/CF", 4, 0.004, true},
      {"1000CFM", "CFH", 1, 60000, true},
      // subunits of the generic currency meet any named currency
      {"CENTS/LB", "Cost/LB", 1250, 12.5, true},
      {"Cent/KG", "USD/KG", 1, 0.01, true},
      {"\xC2\xA2/KWH", "EUR/KWH", 5, 0.05, true},  // cent sign
      {"MILLS/KWH", "Cost/KWH", 60, 0.06, true},
      {"mill", "JPY", 1000, 1, true},
      {"USD/KG", "CENTS/KG", 0.125, 12.5, true},
      // blanks anywhere and case fold away
      {" kg / h ", "KG/H", 5, 5, true},
      {"\tLb/Hr\n", "kg / H", 1, 0.45359237, true},
      {"m m b t u", "kbtu", 1, 1000, true},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    double value = c.in;
    ASSERT_EQ(Adjust(c.from, c.to, value), 1) << message_;
    EXPECT_STREQ(message_, "");
    if (c.exact) {
      EXPECT_EQ(value, c.want);
    } else {
      EXPECT_DOUBLE_EQ(value, c.want);
    }
  }
  EXPECT_TRUE(zohost::TakeUnitWarnings().empty());
}

TEST_F(UnitsTest, SpecialValuesPassThroughTheFactor) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), -inf, inf, -0.0,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -1.5};
  // Equal units: the value comes back bit for bit.
  const char* const same[][2] = {{"KG/H", "kg/h"}, {"T", "TONNE"}, {"COST/LB", "USD/LB"}, {"CF", "FT3"}};
  for (const auto& pair : same) {
    for (double v : values) {
      double value = v;
      ASSERT_EQ(Adjust(pair[0], pair[1], value), 1);
      EXPECT_TRUE(SameBits(value, v)) << pair[0] << " -> " << pair[1] << " of " << v;
    }
  }

  double value = inf;
  Adjust("LB", "KG", value);
  EXPECT_EQ(value, inf);
  value = -0.0;
  Adjust("LB", "KG", value);
  EXPECT_TRUE(SameBits(value, -0.0));
  value = std::numeric_limits<double>::quiet_NaN();
  Adjust("LB", "KG", value);
  EXPECT_TRUE(std::isnan(value));
  // Large values must not overflow on the way to a finite result.
  value = 1e300;
  ASSERT_EQ(Adjust("GJ", "MMBTU", value), 1);
  EXPECT_DOUBLE_EQ(value, 1e300 * (1e9 / 1055055852.62));
}

// Results below the smallest normal double, where the spacing of doubles
// is 2^-1074: each is the exact product rounded once (worked out with exact
// rationals). Rounding the 53-bit product a second time to that spacing
// misses by one unit in the rows marked so.
TEST_F(UnitsTest, SubnormalResultsRoundOnce) {
  const struct {
    const char* from;
    const char* to;
    double in;
    double want;
  } cases[] = {
      // rounded twice, one unit off
      {"LB", "KG", 0x1.29657a02f34a7p-1022, 0x0.86e5906840419p-1022},
      {"LB", "KG", 0x1.6f2e0fee29477p-1022, 0x0.a68ccdc73bd95p-1022},
      {"LB", "KG", -0x1.29657a02f34a7p-1022, -0x0.86e5906840419p-1022},
      {"KG", "LB", 0x0.3549691b1078fp-1022, 0x0.757a298ec6771p-1022},
      {"KG", "LB", 0x0.662e227ef79ccp-1022, 0x0.e144d0cc23bf9p-1022},
      {"BTU", "J", 0x0.0038674d85dfep-1022, 0x0.e874def3c52bdp-1022},
      {"BTU", "J", 0x0.0025bb27dbd1ap-1022, 0x0.9b8064c01dff3p-1022},
      // the smallest ones, to zero and up from it
      {"LB", "KG", 0x0.0000000000001p-1022, 0.0},
      {"LB", "KG", -0x0.0000000000001p-1022, -0.0},
      {"LB", "KG", 0x0.0000000000003p-1022, 0x0.0000000000001p-1022},
      {"KG", "LB", 0x0.0000000000001p-1022, 0x0.0000000000002p-1022},
      {"D", "S", 0x0.0000000000001p-1022, 0x0.0000000015180p-1022},
      // across the smallest normal double
      {"LB", "KG", 0x1.1a3112f66e5ebp-1021, 0x0.fffffffffffffp-1022},
      {"LB", "KG", 0x1.1a3112f66e5ecp-1021, 0x1p-1022},
      {"LB", "KG", 0x1.1a3112f66e5edp-1021, 0x1.0000000000001p-1022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " of " + std::to_string(c.in));
    double value = c.in;
    ASSERT_EQ(Adjust(c.from, c.to, value), 1) << message_;
    EXPECT_TRUE(SameBits(value, c.want)) << std::hexfloat << value << " != " << c.want;
  }
}

struct Failure {
  const char* from;
  const char* to;
  const char* reason;  // part of the message
};

TEST_F(UnitsTest, RefusesWhatItCannotConvert) {
  const Failure cases[] = {
      // letters never multiply; the reason says what to write
      {"MBTU/H", "KW", "Unknown unit \"MBTU/H\": no unit named \"MBTU\"; M is a thousand in some trades and a "
                       "million in SI, so it is not read as a multiplier; write KBTU/H or 1000BTU/H, or MMBTU/H for a "
                       "million"},
      {"USD/MLB", "USD/LB", "write USD/KLB or USD/1000LB"},
      {"USD/MGAL", "USD/GAL", "write USD/1000GAL"},
      {"USD/KGAL", "USD/GAL", "letters are not read as a multiplier; write USD/1000GAL"},
      {"USD/MMLB", "USD/LB", "write USD/1000000LB"},
      {"MCF", "M3", "write 1000CF; if it is gas at reference conditions"},
      // one name, several sizes
      {"MJ", "THERM", "there is more than one therm"},
      {"USD/DTH", "USD/MMBTU", "write USD/MMBTU (a dekatherm is about one MMBTU)"},
      // amounts of gas at reference conditions
      {"SCF", "M3", "SCF is a standard volume"},
      {"USD/MSCF", "USD/M3", "MSCF is a standard volume"},
      {"MMSCFD", "M3/D", "MMSCFD is a standard volume"},
      {"NM3/H", "M3/H", "NM3 is a standard volume"},
      {"USD/std m3", "USD/M3", "STDM3 is a standard volume"},
      // letters are not taken apart recursively: a long run of them is
      // refused at once
      {"USD/MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMSCF", "USD/M3", "no unit named"},
      // multipliers that are not one positive number in digits
      {"USD/1,000GAL", "USD/GAL", "a multiplier is written without thousands separators"},
      {"USD/1 000 GAL", "USD/GAL", "Unit text \"USD/1 000 GAL\" has a blank inside a number"},
      {"0GAL", "GAL", "the multiplier \"0\" is not greater than 0"},
      {"USD/0.000LB", "USD/LB", "is not greater than 0"},
      {"-5LB", "LB", "without a sign"},
      {"1.2.3LB", "LB", "has more than one decimal point"},
      {".LB", "LB", "the multiplier \".\" is not a number"},
      {"USD/1000", "USD", "the number \"1000\" has no unit after it"},
      {"123456789012345678901LB", "LB", "has too many digits"},
      {"1E3LB", "LB", "no unit named \"E3LB\""},
      {"CENTS/USD", "COST", "currency on both sides"},
      {"M", "M3", "Unknown unit \"M\""},  // no length units
      {"KG\x01", "KG", "Unknown unit \"KG?\""},
      {"LB/H", "BTU/H", "Cannot convert \"LB/H\" to \"BTU/H\": dimensions differ"},
      {"KW", "KWH", "dimensions differ"},
      {"USD/KG", "KG", "dimensions differ"},
      {"USD", "EUR", "Cannot convert \"USD\" to \"EUR\": currencies differ"},
      {"USD/KG", "\xE2\x82\xAC/KG", "currencies differ"},
      {"USD/EUR", "COST", "currency on both sides"},
      {"", "KG", "Unit text \"\" is empty"},
      {"KG", " \t ", "is empty"},
      {"KG//H", "KG/H", "Unit text \"KG//H\" has more than one \"/\""},
      {"KG/H", "KG/H/S", "more than one \"/\""},
      {"KG/", "KG", "empty side"},
      {"KG", "/H", "empty side"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const double in = 5;
    double out = -7;
    char message[1024] = "stale";
    EXPECT_EQ(units_adjust(c.from, c.to, &in, &out, message, "", ""), 0);
    EXPECT_EQ(out, -7);
    EXPECT_NE(std::string(message).find(c.reason), std::string::npos) << message;
    EXPECT_EQ(zohost::TakeUnitWarnings(), std::vector<std::string>{message});
  }
}

TEST_F(UnitsTest, RefusesMissingArguments) {
  const double in = 5;
  double out = -7;
  char message[64];
  EXPECT_EQ(units_adjust(nullptr, "KG", &in, &out, message, "", ""), 0);
  EXPECT_EQ(units_adjust("KG", nullptr, &in, &out, message, "", ""), 0);
  EXPECT_EQ(units_adjust("KG", "LB", nullptr, &out, message, "", ""), 0);
  EXPECT_EQ(units_adjust("KG", "LB", &in, nullptr, message, "", ""), 0);
  EXPECT_EQ(out, -7);
  EXPECT_NE(message[0], '\0');
  // No buffer at all: nothing written, the warning still kept.
  EXPECT_EQ(units_adjust("KG", "LB", &in, nullptr, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(zohost::TakeUnitWarnings().size(), 5u);
}

TEST_F(UnitsTest, MessageNeverPassesItsBuffer) {
  const std::string text(100, 'Q');
  const double in = 5;
  double out = -7;
  std::string reason;
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 8u, 40u}) {
    SCOPED_TRACE(size);
    char buffer[128];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(units_adjust(text.c_str(), "KG", &in, &out, buffer, size, nullptr, nullptr), 0);
    for (std::size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'X') << "byte " << i;
    std::vector<std::string> warnings = zohost::TakeUnitWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    reason = warnings[0];
    ASSERT_GT(reason.size(), 40u);  // the warning keeps the whole reason
    if (size == 0) continue;
    std::string shown(buffer, std::strlen(buffer));
    ASSERT_EQ(shown.size(), size - 1);
    std::size_t dots = std::min<std::size_t>(size - 1, 3);
    EXPECT_EQ(shown.substr(shown.size() - dots), std::string(dots, '.'));
    EXPECT_EQ(shown.substr(0, shown.size() - dots), reason.substr(0, shown.size() - dots));
  }
  EXPECT_EQ(out, -7);
  EXPECT_LT(reason.size(), text.size());  // a long text is shortened in the reason

  // A cut never splits a UTF-8 character: the euro sign is three bytes.
  char buffer[20];
  EXPECT_EQ(units_adjust("\xE2\x82\xAC\xE2\x82\xAC", "KG", &in, &out, buffer, "", ""), 0);
  EXPECT_STREQ(buffer, "Unknown unit \"...");
}

TEST_F(UnitsTest, CloseForgetsParsedUnitsOnly) {
  for (int round = 0; round < 2; ++round) {
    double value = 1;
    ASSERT_EQ(Adjust("KG/H", "LB/H", value), 1);
    EXPECT_DOUBLE_EQ(value, 1 / 0.45359237);
    EXPECT_EQ(Adjust("MBTU", "BTU", value), 0);
    EXPECT_EQ(Adjust("MBTU", "BTU", value), 0);  // every refusal warns, cached or not
    EXPECT_EQ(zohost::TakeUnitWarnings().size(), 2u);
    units_close();
  }
  units_close();
  double value = 2;
  ASSERT_EQ(Adjust("BBL", "GAL", value), 1);
  EXPECT_EQ(value, 84);
}

// A run works out each pair of texts once and finds it again: among many
// pairs, and among pairs whose texts run together into the same letters,
// each keeps its own result.
TEST_F(UnitsTest, EachPairKeepsItsOwnResultWithinARun) {
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 300; ++n) {
      const std::string from = std::to_string(n) + "KG";
      double value = 1;
      ASSERT_EQ(Adjust(from.c_str(), "G", value), 1) << from;
      EXPECT_EQ(value, 1000.0 * n) << from;
    }
  }
  for (int round = 0; round < 2; ++round) {
    double value = 1;
    ASSERT_EQ(Adjust("G", "KG", value), 1);
    EXPECT_EQ(value, 0.001);
    EXPECT_EQ(Adjust("GK", "G", value), 0);
    EXPECT_STRNE(message_, "");
    EXPECT_EQ(value, 0.001);
    ASSERT_EQ(Adjust("GKG", "", value), 0);
    EXPECT_EQ(value, 0.001);
  }
  EXPECT_EQ(zohost::TakeUnitWarnings().size(), 4u);
}

}  // namespace
