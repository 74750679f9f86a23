#include "units_tables.h"

namespace zohost::units {
namespace {

// Sizes are exact decimals in kg, m3, s and J. Each row says where its
// number comes from, so a reader can check it without a calculator.
constexpr UnitEntry kUnits[] = {
    // Mass, in kg.
    {"KG", kMassDim, "1"},
    {"G", kMassDim, "0.001"},
    {"LB", kMassDim, "0.45359237"},    // international avoirdupois pound, exact by the 1959 agreement
    {"KLB", kMassDim, "453.59237"},    // 1000 LB
    {"TON", kMassDim, "907.18474"},    // short ton, 2000 LB
    {"LTON", kMassDim, "1016.0469088"},  // long ton, 2240 LB
    {"T", kMassDim, "1000"},           // tonne
    {"TONNE", kMassDim, "1000"},
    {"MT", kMassDim, "1000"},          // metric ton (not megatonne)

    // Volume, in m3.
    {"M3", kVolumeDim, "1"},
    {"L", kVolumeDim, "0.001"},
    {"CC", kVolumeDim, "0.000001"},
    {"CF", kVolumeDim, "0.028316846592"},   // cubic foot, 0.3048^3 with the 1959 foot
    {"FT3", kVolumeDim, "0.028316846592"},
    {"GAL", kVolumeDim, "0.003785411784"},  // US gallon, 231 cubic inches of 0.0254 m
    {"BBL", kVolumeDim, "0.158987294928"},  // oil barrel, 42 GAL

    // Time, in s.
    {"S", kTimeDim, "1"},
    {"SEC", kTimeDim, "1"},
    {"MIN", kTimeDim, "60"},
    {"H", kTimeDim, "3600"},
    {"HR", kTimeDim, "3600"},
    {"D", kTimeDim, "86400"},  // 24 H
    {"DAY", kTimeDim, "86400"},

    // Energy, in J.
    {"J", kEnergyDim, "1"},
    {"KJ", kEnergyDim, "1000"},
    {"MJ", kEnergyDim, "1000000"},
    {"GJ", kEnergyDim, "1000000000"},
    {"BTU", kEnergyDim, "1055.05585262"},  // International Table Btu, exact by definition
    {"KBTU", kEnergyDim, "1055055.85262"},
    {"MMBTU", kEnergyDim, "1055055852.62"},  // 10^6 BTU
    {"KWH", kEnergyDim, "3600000"},
    {"MWH", kEnergyDim, "3600000000"},

    // Power, in W = J/s.
    {"W", kPowerDim, "1"},
    {"KW", kPowerDim, "1000"},
    {"MW", kPowerDim, "1000000"},
    // Mechanical horsepower, 550 ft*lbf/s with the 1959 foot and pound and
    // standard gravity 9.80665 m/s2: exact.
    {"HP", kPowerDim, "745.69987158227022"},
};

constexpr CompoundEntry kCompounds[] = {
    {"CFH", "CF", "H"},
    {"CFM", "CF", "MIN"},
    {"GPM", "GAL", "MIN"},
    {"PCF", "LB", "CF"},  // density, pounds per cubic foot
};

// ISO 4217 codes of the currencies in common use, and the symbols that
// name one currency without doubt ("$" is taken as the US dollar).
constexpr CurrencyEntry kCurrencies[] = {
    {"USD", "USD"}, {"EUR", "EUR"}, {"GBP", "GBP"}, {"JPY", "JPY"}, {"CNY", "CNY"},
    {"CAD", "CAD"}, {"AUD", "AUD"}, {"NZD", "NZD"}, {"CHF", "CHF"}, {"INR", "INR"},
    {"BRL", "BRL"}, {"MXN", "MXN"}, {"KRW", "KRW"}, {"SGD", "SGD"}, {"HKD", "HKD"},
    {"SEK", "SEK"}, {"NOK", "NOK"}, {"DKK", "DKK"}, {"PLN", "PLN"}, {"ZAR", "ZAR"},
    {"SAR", "SAR"}, {"AED", "AED"}, {"RUB", "RUB"},
    {"$", "USD"},
    {"\xE2\x82\xAC", "EUR"},  // euro sign
    {"\xC2\xA3", "GBP"},      // pound sign
    {"\xC2\xA5", "JPY"},      // yen sign
    // Subunits of the generic currency, so that they meet any named one as
    // it does: a cent is a hundredth and a mill (as in electricity tariffs
    // in mills per kWh) a thousandth of a currency unit.
    {"CENT", "COST", "0.01"},
    {"CENTS", "COST", "0.01"},
    {"\xC2\xA2", "COST", "0.01"},  // cent sign
    {"MILL", "COST", "0.001"},
    {"MILLS", "COST", "0.001"},
};

template <typename Entry, std::size_t N>
const Entry* Find(const Entry (&table)[N], std::string_view name) {
  for (const Entry& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

const UnitEntry* FindUnit(std::string_view name) { return Find(kUnits, name); }
const CompoundEntry* FindCompound(std::string_view name) { return Find(kCompounds, name); }
const CurrencyEntry* FindCurrency(std::string_view name) { return Find(kCurrencies, name); }

}  // namespace zohost::units
