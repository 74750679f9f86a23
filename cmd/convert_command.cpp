// op-cost convert: a value converted between two units texts by the host's
// units service, printed with 17 significant digits.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "options.h"
#include "unit32.h"
#include "zohost/services.h"

namespace opcost::cli {

int ConvertCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  ExpectPositionals(parsed, 3, 3, "op-cost convert VALUE FROM TO");
  const std::string& text = parsed.positionals[0];
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || (errno == ERANGE && std::isinf(value)))
    throw UsageError("'" + text + "' is not a number");
  char message[512] = {};
  if (!units_adjust(parsed.positionals[1].c_str(), parsed.positionals[2].c_str(), &value, &value, message, "", "b")) {
    zohost::TakeUnitWarnings();
    PrintError(message);
    return 2;
  }
  std::printf("%.17g\n", value);
  return 0;
}

}  // namespace opcost::cli
