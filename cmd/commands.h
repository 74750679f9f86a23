// The op-cost command's subcommands. Each returns the process exit status:
// 0 everything asked for was done; 1 the command ran but the result is not
// clean (a class run returned 0, an output could not be written after the
// results were kept); 2 nothing was done (a usage error, an input that
// cannot be read, an output target refused up front).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace opcost::cli {

// A command line that does not make sense; shown with a hint to --help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

int RunCommand(const Args& args);
int ImportCommand(const Args& args);
int ExportCommand(const Args& args);
int ShowCommand(const Args& args);
int ConvertCommand(const Args& args);

// Lines on standard error. A module message as it is: "op-cost: TEXT";
// the command's own as "op-cost: error: " (the command stops), "warning: "
// (a result is not what was asked) or "note: " (information), with
// control characters escaped.
void PrintModuleMessage(const std::string& text);
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);
void PrintNote(const std::string& text);

}  // namespace opcost::cli
