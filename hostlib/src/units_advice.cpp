#include "units_advice.h"

#include <initializer_list>

#include "units_tables.h"

namespace zohost::units {
namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// A unit the tables know, other than a currency: the rest of a name after
// letters taken for a multiplier.
bool IsKnownUnit(std::string_view name) { return FindUnit(name) || FindCompound(name); }

// SCF, MMSCFD, NM3, "std m3" and their kin: an amount of gas at reference
// conditions (a temperature and pressure that differ between users and
// trades), so a number of them is no volume the service could convert.
bool IsStandardVolume(std::string_view name) {
  // At most one multiplier in front: each name is tried a bounded number of
  // times, however long it is.
  for (std::string_view multiplier : {"", "MM", "M", "K", "B"}) {
    if (!StartsWith(name, multiplier)) continue;
    const std::string_view rest = name.substr(multiplier.size());
    for (std::string_view core : {"SCF", "SCM", "SM3", "NM3", "STDM3", "STDCF", "NCM", "NCF"}) {
      if (StartsWith(rest, core) && IsOneOf(rest.substr(core.size()), {"", "M", "H", "D"})) return true;
    }
  }
  return false;
}

std::string Write(std::string_view before, std::string_view replacement, std::string_view after) {
  std::string text(before);
  text += replacement;
  text += after;
  return text;
}

}  // namespace

std::string AdviceFor(std::string_view name, std::string_view before, std::string_view after) {
  if (IsOneOf(name, {"THERM", "THERMS", "THM", "DTH", "DEKATHERM", "DEKATHERMS", "DECATHERM", "DECATHERMS"})) {
    const bool deka = name[0] == 'D';
    return std::string("there is more than one therm (the US therm is 105,480,400 J, the EC therm 105,506,000 J, "
                       "100,000 BTU is 105,505,585.262 J); write ") +
           Write(before, "MMBTU", after) +
           (deka ? " (a dekatherm is about one MMBTU)" : " (a therm is about a tenth of an MMBTU)");
  }
  const std::string priceGasBy = "price per mass (KG, LB) with the gas's density, or per MMBTU with its heating value";
  if (IsStandardVolume(name))
    return std::string(name) + " is a standard volume, an amount of gas at reference conditions that differ between "
                               "users, not a volume; " + priceGasBy;
  // Letters in front of a unit are never read as a multiplier: M is a
  // thousand in some trades and a million in SI.
  // Gas is priced per thousand cubic feet at reference conditions.
  const auto gas = [&](std::string_view unit) {
    return unit == "CF" ? "; if it is gas at reference conditions that differ between users, it is no volume: " + priceGasBy
                        : std::string();
  };
  if (StartsWith(name, "MM") && IsKnownUnit(name.substr(2))) {
    const std::string unit(name.substr(2));
    return "letters are not read as a multiplier; write " + Write(before, "1000000" + unit, after) + gas(unit);
  }
  if (StartsWith(name, "M") && IsKnownUnit(name.substr(1))) {
    const std::string unit(name.substr(1));
    std::string advice = "M is a thousand in some trades and a million in SI, so it is not read as a multiplier; write ";
    if (IsKnownUnit("K" + unit)) advice += Write(before, "K" + unit, after) + " or ";
    advice += Write(before, "1000" + unit, after);
    if (IsKnownUnit("MM" + unit)) advice += ", or " + Write(before, "MM" + unit, after) + " for a million";
    return advice + gas(unit);
  }
  if (StartsWith(name, "K") && IsKnownUnit(name.substr(1))) {
    return "letters are not read as a multiplier; write " + Write(before, "1000" + std::string(name.substr(1)), after);
  }
  return {};
}

}  // namespace zohost::units
