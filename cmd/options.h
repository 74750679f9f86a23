// Reading a subcommand's arguments: positionals, and options given as
// "--name value" or "--name=value".
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"

namespace opcost::cli {

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  std::map<std::string, std::vector<std::string>> lists;  // repeatable options, in order

  std::optional<std::string> Option(const std::string& name) const;
};

// valued: options that take a value, once; flags: options that do not;
// repeatable: options that take a value and may be given many times.
// Anything else starting with "--" is a usage error.
ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& flags = {},
                     const std::set<std::string>& repeatable = {});

// Checks the number of positionals; names them in the error.
void ExpectPositionals(const ParsedArgs& parsed, std::size_t least, std::size_t most, const char* usage);

}  // namespace opcost::cli
