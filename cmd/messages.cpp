// The command's lines on standard error.
#include <cstdio>

#include "commands.h"

namespace opcost::cli {

void PrintError(const std::string& text) { std::fprintf(stderr, "op-cost: %s\n", text.c_str()); }
void PrintWarning(const std::string& text) { std::fprintf(stderr, "op-cost: warning: %s\n", text.c_str()); }

}  // namespace opcost::cli
