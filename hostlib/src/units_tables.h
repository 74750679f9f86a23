// The units vocabulary: every unit, compound name and currency the units
// service knows. The vocabulary is closed on purpose: a name that is not in
// these tables is unknown, there are no prefixes and no guessing.
#pragma once

#include <array>
#include <string_view>

namespace zohost::units {

// The bases a unit is measured in. Volume and energy are bases of their own
// (there are no length units, and energy is not split into mass, length and
// time), so power is energy/time.
enum Base : int { kMass, kVolume, kTime, kEnergy, kCurrency, kBaseCount };
using Exponents = std::array<int, kBaseCount>;

inline constexpr Exponents kMassDim{1, 0, 0, 0, 0};
inline constexpr Exponents kVolumeDim{0, 1, 0, 0, 0};
inline constexpr Exponents kTimeDim{0, 0, 1, 0, 0};
inline constexpr Exponents kEnergyDim{0, 0, 0, 1, 0};
inline constexpr Exponents kPowerDim{0, 0, -1, 1, 0};

// A named unit: its dimension and its size in kg, m3, s and J, written as an
// exact decimal ("0.45359237") so that factors combine without rounding.
struct UnitEntry {
  std::string_view name;
  Exponents dims;
  std::string_view size;
};

// A name that stands for one unit over another: CFM is CF/MIN.
struct CompoundEntry {
  std::string_view name;
  std::string_view numerator;
  std::string_view denominator;
};

// A name of a currency (its ISO 4217 code, or a symbol), the code it
// stands for and its size in that currency: a subunit of the generic
// currency (a cent) is "COST" of size "0.01".
struct CurrencyEntry {
  std::string_view name;
  std::string_view code;
  std::string_view size = "1";
};

// The generic currency: converts 1:1 with any named one.
inline constexpr std::string_view kGenericCurrency = "COST";

// Look-ups by folded name (blanks removed, ASCII upper case); null when the
// name is not in the table.
const UnitEntry* FindUnit(std::string_view name);
const CompoundEntry* FindCompound(std::string_view name);
const CurrencyEntry* FindCurrency(std::string_view name);

}  // namespace zohost::units
