// Text helpers shared by the module's steps.
#include "op_cost_steps.h"

namespace {
// ASCII only: the host's locale must not change what the module matches.
char op_cost_fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// The module's own vocabulary (bases, "none") is matched without regard to
// case.
bool op_cost_same_text_nocase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    if (op_cost_fold(*a) != op_cost_fold(*b)) return false;
    if (*a == '\0') return true;
  }
}

int op_cost_get_number(const CzoValueObject& object, const char* name, double& number, char* units,
                       std::size_t unitsSize) {
  if (object.GetValue(name, number, units, unitsSize)) return 1;
  CzoSlot slot(name, 0);
  if (!object.GetValue(name, &slot) || !slot.IsValid() || slot.IsText()) return 0;
  number = slot.Number();
  if (unitsSize > 0) units[0] = '\0';
  return 1;
}
