// What the units service makes of one units text, without converting
// anything: whether it can read the text, and the dimension and currency of
// the unit it names. For host applications that check units before a run
// (a rate per time, a price per mass). No warning is kept and nothing is
// cached: the run's conversions are not affected.
#pragma once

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

}  // namespace zohost
