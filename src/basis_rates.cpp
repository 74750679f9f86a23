// Rates derived from process streams and hourly costs brought to one common
// unit per specification basis.
#include <cmath>
#include <cstring>
#include <string>

#include "op_cost_steps.h"
#include "unit32.h"

namespace {

enum op_cost_basis_kind { OP_COST_MASS, OP_COST_VOLUME, OP_COST_ENERGY };

// One row per specification basis: where a stream holds its flow (and
// density), and the common units its costs are computed in.
struct op_cost_basis_row {
  const char* basis;
  std::size_t basisLength;
  op_cost_basis_kind kind;
  const char* flowAttribute;
  const char* densityAttribute;
  const char* commonRateUnits;
  const char* commonCostUnits;
};

constexpr op_cost_basis_row op_cost_bases[] = {
    {"Mass, Gas", 9, OP_COST_MASS, "VAPOR MASS FLOW", nullptr, "LB/H", "Cost/LB"},
    {"Mass, Liquid", 12, OP_COST_MASS, "LIQUID MASS FLOW", nullptr, "LB/H", "Cost/LB"},
    {"Mass, Solid", 11, OP_COST_MASS, "SOLID MASS FLOW", nullptr, "LB/H", "Cost/LB"},
    {"Volume, Gas", 11, OP_COST_VOLUME, "VAPOR MASS FLOW", "VAPOR MASS DENSITY", "CFH", "Cost/CF"},
    {"Volume, Liquid", 14, OP_COST_VOLUME, "LIQUID MASS FLOW", "LIQUID MASS DENSITY", "CFH", "Cost/CF"},
    {"Volume, Solid", 13, OP_COST_VOLUME, "SOLID MASS FLOW", "SOLID MASS DENSITY", "CFH", "Cost/CF"},
    {"Energy", 6, OP_COST_ENERGY, "DUTY", nullptr, "BTU/H", "Cost/BTU"},
};

constexpr bool op_cost_basis_lengths_match() {
  for (const auto& row : op_cost_bases)
    if (std::char_traits<char>::length(row.basis) != row.basisLength) return false;
  return true;
}
static_assert(op_cost_basis_lengths_match(), "each basis row gives its text's length");

// Streams are searched in these classes, in this order.
constexpr uint32_t op_cost_stream_classes[] = {3305, 3105, 3005, 3205};

const op_cost_basis_row* op_cost_find_basis(const char* basis) {
  if (basis == nullptr) return nullptr;
  // Folding case keeps a text's length: only rows of that length can match.
  const std::size_t length = std::strlen(basis);
  for (const auto& row : op_cost_bases)
    if (row.basisLength == length && op_cost_same_text_nocase(basis, row.basis)) return &row;
  return nullptr;
}

// Converts value in place; a conversion that cannot be made leaves it as it
// is (the units service keeps the reason as a warning).
void op_cost_convert(double& value, const char* from, const char* to) {
  char message[OP_COST_TEXT] = {};
  units_adjust(from, to, &value, &value, message, "", "b");
}

double op_cost_read_rate(const CzoStream& stream, const op_cost_basis_row& row, const char* rateUnits) {
  char units[OP_COST_TEXT] = {};
  double value = 0;
  switch (row.kind) {
    case OP_COST_MASS:
      if (stream.GetValueWithInheritance(row.flowAttribute, value, units, nullptr))
        op_cost_convert(value, units, rateUnits);
      return value;
    case OP_COST_VOLUME: {
      double massFlow = 0;
      double density = 0;
      if (stream.GetValueWithInheritance(row.flowAttribute, massFlow, units, nullptr))
        op_cost_convert(massFlow, units, "LB/H");
      else
        massFlow = 0;
      if (stream.GetValueWithInheritance(row.densityAttribute, density, units, nullptr))
        op_cost_convert(density, units, "PCF");
      else
        density = 0;
      // Comparisons with NaN are false, so a NaN flow or density gives NaN.
      value = (massFlow <= 0 || density <= 0) ? 0 : massFlow / density;
      op_cost_convert(value, "CFH", rateUnits);
      return value;
    }
    case OP_COST_ENERGY:
      stream.GetValueWithInheritance(row.flowAttribute, value, units, nullptr);
      value = std::fabs(value);
      // A duty without units is taken to be in the entry's rate units.
      if (units[0] != '\0') op_cost_convert(value, units, rateUnits);
      return value;
  }
  return 0;
}

}  // namespace

uint32_t op_cost_stream_class(const char* streamName, const CzoProject* project) {
  for (uint32_t streamClass : op_cost_stream_classes) {
    const CzoStream trial(streamName, streamClass, project, 0);
    if (trial.IsValid()) return streamClass;
  }
  return 0;
}

double op_cost_derive_rate(const char* streamName, const CzoProject* project, const char* rateUnits,
                           const char* basis) {
  if (streamName == nullptr || op_cost_same_text_nocase(streamName, "none")) return 0;
  const uint32_t streamClass = op_cost_stream_class(streamName, project);
  if (streamClass == 0) return 0;
  const CzoStream stream(streamName, streamClass, project, 0);
  if (!stream.IsValid()) return 0;
  const op_cost_basis_row* row = op_cost_find_basis(basis);
  return row ? op_cost_read_rate(stream, *row, rateUnits) : 0;
}

double op_cost_normalised_cost(double rate, double unitCost, const char* rateUnits,
                               const char* unitCostUnits, const char* basis) {
  // The run only passes the seven bases; any other text costs nothing.
  const op_cost_basis_row* row = op_cost_find_basis(basis);
  if (row == nullptr) return 0;
  op_cost_convert(rate, rateUnits, row->commonRateUnits);
  op_cost_convert(unitCost, unitCostUnits, row->commonCostUnits);
  // A NaN unit cost counts as not 0.
  return (rate > 0 && unitCost != 0) ? rate * unitCost : 0;
}
