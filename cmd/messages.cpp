// The command's lines on standard error: the module's messages as the module
// wrote them, and the command's own, each with its kind, with control
// characters escaped.
#include <cstdio>

#include "commands.h"
#include "terminal_text.h"

namespace opcost::cli {
namespace {
void PrintLine(const char* kind, const std::string& text) {
  std::fprintf(stderr, "op-cost: %s%s\n", kind, EscapeControls(text).c_str());
}
}  // namespace

void PrintModuleMessage(const std::string& text) { std::fprintf(stderr, "op-cost: %s\n", text.c_str()); }
void PrintError(const std::string& text) { PrintLine("error: ", text); }
void PrintWarning(const std::string& text) { PrintLine("warning: ", text); }
void PrintNote(const std::string& text) { PrintLine("note: ", text); }

}  // namespace opcost::cli
