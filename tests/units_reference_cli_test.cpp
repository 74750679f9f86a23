// The price units and multipliers against GNU units (Debian package
// "units", installed by scripts/install-deps.sh): each of our texts is
// converted to a base and so is a GNU units expression that means the same,
// written by hand, since GNU units reads upper-case texts such as LB/H
// differently. Their factors agree to the 15 digits GNU units prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_support.h"
#include "unit32.h"
#include "zohost/services.h"

namespace test {
namespace {

// GNU units' factor from one expression to another, or NaN with why.
double GnuFactor(const std::string& from, const std::string& to, std::string* output) {
  const std::string command = "LC_ALL=C units --terse --digits 15 " + ShellQuote(from) + " " + ShellQuote(to) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nan("");
  char buffer[256];
  output->clear();
  while (std::fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  const int status = pclose(pipe);
  char* end = nullptr;
  const double factor = std::strtod(output->c_str(), &end);
  if (status != 0 || end == output->c_str() || (*end != '\n' && *end != '\0')) return std::nan("");
  return factor;
}

TEST(UnitsReference, PriceUnitsAgreeWithGnuUnits) {
  ASSERT_EQ(std::system("command -v units >/dev/null"), 0) << "GNU units is missing: run scripts/install-deps.sh";
  struct Case {
    const char* ours;
    const char* oursBase;
    const char* gnu;
    const char* gnuBase;
  };
  const Case cases[] = {
      // multipliers in a price's denominator
      {"USD/1000GAL", "USD/M3", "US$/(1000 gallon)", "US$/m^3"},
      {"USD/1000LB", "USD/KG", "US$/(1000 lb)", "US$/kg"},
      {"USD/100LB", "USD/KG", "US$/(100 lb)", "US$/kg"},
      {"USD/1000M3", "USD/M3", "US$/(1000 m^3)", "US$/m^3"},
      {"USD/1000CF", "USD/M3", "US$/(1000 ft^3)", "US$/m^3"},
      {"USD/1000KWH", "USD/J", "US$/(1000 kWh)", "US$/J"},
      {"USD/1000BBL", "USD/M3", "US$/(1000 bbl)", "US$/m^3"},
      // multipliers in rates and amounts
      {"1000 LB", "KG", "1000 lb", "kg"},
      {"1000KG/H", "KG/S", "1000 kg/hour", "kg/s"},
      {"2.5KLB/D", "KG/S", "2500 lb/day", "kg/s"},
      {"1000GPM", "M3/S", "1000 gallon/min", "m^3/s"},
      {"1000BBL/D", "M3/S", "1000 bbl/day", "m^3/s"},
      {"0.5MMBTU/H", "KW", "500000 btu/hour", "kW"},
      {"100TON/D", "KG/S", "100 shortton/day", "kg/s"},
      // subunits of the currency
      {"CENTS/LB", "USD/KG", "cent/lb", "US$/kg"},
      {"CENT", "USD", "cent", "US$"},
      {"\xC2\xA2/GAL", "USD/M3", "cent/gallon", "US$/m^3"},
      {"MILLS/KWH", "USD/J", "mill US$/kWh", "US$/J"},
      {"MILL", "USD", "mill US$", "US$"},
      {"CENTS/1000LB", "USD/KG", "cent/(1000 lb)", "US$/kg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ours);
    double ours = 1;
    char message[512] = {};
    ASSERT_EQ(units_adjust(c.ours, c.oursBase, &ours, &ours, message, "", ""), 1) << message;
    std::string output;
    const double gnu = GnuFactor(c.gnu, c.gnuBase, &output);
    ASSERT_FALSE(std::isnan(gnu)) << "GNU units: " << output;
    EXPECT_NEAR(ours / gnu, 1.0, 1e-14) << ours << " vs " << gnu;
  }
  units_close();
  zohost::TakeUnitWarnings();
}

}  // namespace
}  // namespace test
