#include "cost_factor.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "zohost/units_query.h"

namespace opcost::cli {
namespace {

// The common units of each basis, as the module costs a derived rate in
// them (src/basis_rates.cpp); a basis is matched ignoring ASCII case, as the
// module matches it.
struct CommonUnits {
  const char* basis;
  const char* rateUnits;
  const char* costUnits;
};
constexpr CommonUnits kCommonUnits[] = {
    {"Mass, Gas", "LB/H", "Cost/LB"},        {"Mass, Liquid", "LB/H", "Cost/LB"},
    {"Mass, Solid", "LB/H", "Cost/LB"},      {"Volume, Gas", "CFH", "Cost/CF"},
    {"Volume, Liquid", "CFH", "Cost/CF"},    {"Volume, Solid", "CFH", "Cost/CF"},
    {"Energy", "BTU/H", "Cost/BTU"},
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// What one unit of from is in to, or 1 when the units service cannot say.
double SideFactor(std::string_view from, const char* to) {
  const std::optional<double> factor = zohost::ConvertUnits(1.0, std::string(from), to);
  return factor ? *factor : 1.0;
}

}  // namespace

double HourlyCostFactor(const EntryResult& entry) {
  if (!entry.rateDerived) return 1;
  for (const CommonUnits& row : kCommonUnits)
    if (SameNoCase(entry.basis, row.basis))
      return SideFactor(entry.rateUnits, row.rateUnits) * SideFactor(entry.unitCostUnits, row.costUnits);
  // A basis the module does not know derives no rate: the cost is 0 whatever
  // the factor.
  return 1;
}

}  // namespace opcost::cli
