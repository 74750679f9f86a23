// op-cost convert: a value converted between two units texts by the host's
// units service, printed with 17 significant digits. The value and the
// result are finite doubles: a value that is not one ("inf", "nan", "1e309")
// is a usage error, and a result beyond the largest double an error, both
// with status 2.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "options.h"
#include "standard_output.h"
#include "unit32.h"
#include "zohost/services.h"

namespace opcost::cli {
namespace {

std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

int ConvertCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  ExpectPositionals(parsed, 3, 3, "op-cost convert VALUE FROM TO");
  const std::string& text = parsed.positionals[0];
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw UsageError("'" + text + "' is not a number");
  // One rule for every spelling: what rounds to a finite double is taken
  // (numbers too small for one round to zero), anything else is not.
  if (!std::isfinite(value))
    throw UsageError("'" + text + "' is not a finite number (at most " + Shown(DBL_MAX) + " in magnitude)");
  const std::string& from = parsed.positionals[1];
  const std::string& to = parsed.positionals[2];
  char message[512] = {};
  const double in = value;
  if (!units_adjust(from.c_str(), to.c_str(), &in, &value, message, "", "b")) {
    zohost::TakeUnitWarnings();
    PrintError(message);
    return 2;
  }
  if (!std::isfinite(value)) {
    PrintError(Shown(in) + " " + from + " in " + to + " is beyond the largest double (" + Shown(DBL_MAX) + ")");
    return 2;
  }
  WriteOut(Shown(value) + "\n");
  return 0;
}

}  // namespace opcost::cli
