// The op-cost command's subcommands. Each returns the process exit status:
// 0 success, 1 a class run returned 0, 2 a usage error or an input that
// cannot be read (nothing written then).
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

// Messages on standard error, prefixed with the program's name.
void PrintError(const std::string& text);
void PrintWarning(const std::string& text);

}  // namespace opcost::cli
