/*
 * Splits a subcommand's arguments in one pass into positionals, flags, single-valued options and
 * repeatable options. A bare "--" ends option parsing, and an option's value comes from after "="
 * or from the next argument.
 */
#include "options.h"

namespace opcost::cli {

std::optional<std::string> ParsedArgs::Option(const std::string& name) const {
  auto found = options.find(name);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

ParsedArgs ParseArgs(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& flags,
                     const std::set<std::string>& repeatable) {
  ParsedArgs parsed;
  bool onlyPositionals = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a "--" prefix marks an option, so "-", "-x" and any word after "--" are positionals.
    if (onlyPositionals || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositionals = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // The name stops before the first "=": "--out=dir" gives name "out" and value "dir".
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    if (flags.count(name)) {
      // Flags are looked up first, so "--explain=1" is refused rather than read as a value.
      if (equals != std::string::npos) throw UsageError("option --" + name + " takes no value");
      parsed.flags.insert(name);
      continue;
    }
    const bool once = valued.count(name) > 0;
    if (!once && !repeatable.count(name)) throw UsageError("unknown option --" + name);
    // Only single-valued options are refused when repeated. Repeatable ones collect every value in
    // order.
    if (once && parsed.options.count(name)) throw UsageError("option --" + name + " given twice");
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) throw UsageError("option --" + name + " needs a value");
      // The next argument is taken as the value even when it starts with "--": "--out --format"
      // gives --out the value "--format".
      value = args[++i];
    }
    if (once)
      parsed.options[name] = std::move(value);
    else
      parsed.lists[name].push_back(std::move(value));
  }
  return parsed;
}

void ExpectPositionals(const ParsedArgs& parsed, std::size_t least, std::size_t most, const char* usage) {
  const std::size_t n = parsed.positionals.size();
  // The message says which bound was missed and repeats the subcommand's usage line.
  if (n < least || n > most) throw UsageError(std::string(n < least ? "missing arguments" : "too many arguments") +
                                              "; usage: " + usage);
}

}  // namespace opcost::cli
