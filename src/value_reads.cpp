// Reads of an entry's values into the module's fixed buffers: numbers with
// their units, and the texts the run and the report both need.
#include "op_cost_steps.h"

int op_cost_get_number(const CzoValueObject& object, const char* name, double& number, char* units,
                       std::size_t unitsSize) {
  if (object.GetValue(name, number, units, unitsSize)) return 1;
  CzoSlot slot(name, 0);
  if (!object.GetValue(name, &slot) || !slot.IsValid() || slot.IsText()) return 0;
  number = slot.Number();
  if (unitsSize > 0) units[0] = '\0';
  return 1;
}

void op_cost_read_basis_and_cost_units(const CzoValueObject& entry, char* basis, char* unitCostUnits,
                                       std::size_t size) {
  // A text that does not fit its buffer fails its read and stays empty.
  entry.GetValue("Specification Basis", basis, size);
  entry.GetValue("Unit Cost Units", unitCostUnits, size);
}
