// The units service's query: the dimension and currency of a units text,
// read as units_adjust reads it, with nothing kept for the run.
#include <gtest/gtest.h>

#include "zohost/services.h"
#include "zohost/units_query.h"

namespace test {
namespace {

TEST(UnitsQuery, ReadsDimensionAndCurrencyAsTheServiceDoes) {
  struct Case {
    const char* text;
    bool known;
    int mass, volume, time, energy, currency;
    const char* code;
  };
  const Case cases[] = {
      {"KG/H", true, 1, 0, -1, 0, 0, ""},
      {"kg / h", true, 1, 0, -1, 0, 0, ""},  // case and blanks as the service folds them
      {"CFM", true, 0, 1, -1, 0, 0, ""},    // a compound name
      {"KW", true, 0, 0, -1, 1, 0, ""},     // power is energy per time
      {"USD/GAL", true, 0, -1, 0, 0, 1, "USD"},
      {"EUR/KWH", true, 0, 0, 0, -1, 1, "EUR"},
      {"Cost/LB", true, -1, 0, 0, 0, 1, "COST"},
      {"CENTS/LB", true, -1, 0, 0, 0, 1, "COST"},  // a subunit of the generic currency
      {"MILLS/KWH", true, 0, 0, 0, -1, 1, "COST"},
      {"USD/1000GAL", true, 0, -1, 0, 0, 1, "USD"},  // a multiplier keeps the dimension
      {"1000KG/H", true, 1, 0, -1, 0, 0, ""},
      {"USD/MLB", false, 0, 0, 0, 0, 0, ""},
      {"KGG/H", false, 0, 0, 0, 0, 0, ""},
      {"", false, 0, 0, 0, 0, 0, ""},
      {"KG/H/S", false, 0, 0, 0, 0, 0, ""},
      {"USD/EUR", false, 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const zohost::UnitsReading u = zohost::ReadUnits(c.text);
    EXPECT_EQ(u.known, c.known);
    EXPECT_EQ(u.reason.empty(), c.known) << u.reason;
    EXPECT_EQ(u.mass, c.mass);
    EXPECT_EQ(u.volume, c.volume);
    EXPECT_EQ(u.time, c.time);
    EXPECT_EQ(u.energy, c.energy);
    EXPECT_EQ(u.currency, c.currency);
    EXPECT_EQ(u.currencyCode, c.code);
  }
  EXPECT_TRUE(zohost::TakeUnitWarnings().empty()) << "a query is no conversion the run failed";
}

}  // namespace
}  // namespace test
