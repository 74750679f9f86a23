// What the units service makes of one units text, without converting
// anything: whether it can read the text, and the dimension and currency of
// the unit it names. For host applications that check units before a run
// (a rate per time, a price per mass). No warning is kept and nothing is
// cached: the run's conversions are not affected.
#pragma once

#include <optional>
#include <string>

#include "zo_export.h"

namespace zohost {

// The exponents of the service's bases (volume and energy are bases of
// their own, so power is energy/time) and the currency named, if any.
struct UnitsReading {
  bool known = false;
  std::string reason;  // why the text cannot be read, when not known
  int mass = 0;
  int volume = 0;
  int time = 0;
  int energy = 0;
  int currency = 0;
  std::string currencyCode;  // "" none, "COST" the generic currency, else an ISO 4217 code
};

ZO_HOST_API UnitsReading ReadUnits(const std::string& text);

// What a rate counts per hour: "KG/D" counts KG (as KG/H), "CFM" counts CF,
// "1000GPM" counts 1000GAL, a power ("KW") counts energy in KWH. Unknown,
// with the reason, when the text is not an amount per time.
struct RateReading {
  bool known = false;
  std::string reason;
  std::string amountUnits;   // "KG"
  std::string perHourUnits;  // "KG/H", the text to convert the rate into
};
ZO_HOST_API RateReading ReadRate(const std::string& rateUnits);

// value converted from one units text to another as units_adjust converts
// it (the factor exact, rounded once), with no warning kept and nothing
// cached for the run. Empty, with the reason, when it cannot be converted.
ZO_HOST_API std::optional<double> ConvertUnits(double value, const std::string& from, const std::string& to,
                                               std::string* reason = nullptr);

}  // namespace zohost
