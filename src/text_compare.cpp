// Texts compared with the module's own vocabulary (bases, "none").
#include "op_cost_steps.h"

namespace {
// ASCII only: the host's locale must not change what the module matches.
char op_cost_fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool op_cost_same_text_nocase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    if (op_cost_fold(*a) != op_cost_fold(*b)) return false;
    if (*a == '\0') return true;
  }
}
