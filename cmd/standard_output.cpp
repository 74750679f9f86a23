/*
 * WriteOut sends text to standard output through the platform layer and stops at the first error,
 * which FirstError keeps for the whole process. FinishOut flushes stdio and then sorts that error
 * into one of three endings. FinishStandardOutput turns a failure into exit status 2 and prints
 * its reason only once.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "platform.h"

namespace opcost::cli {
namespace {
int& FirstError() {
  static int error = 0;
  return error;
}
}  // namespace

void PrepareStandardOutput() { platform::PrepareStandardOutput(); }

void WriteOut(std::string_view text) {
  // Nothing else writes to standard output through stdio; flushing keeps
  // the order should something ever do so.
  std::fflush(stdout);
  while (!text.empty() && FirstError() == 0) {
    const long written = platform::WriteStandardOutput(text.data(), text.size());
    if (written < 0) {
      // EINTR retries the same bytes; any other errno is kept, which ends the loop at its next
      // test.
      if (errno != EINTR) FirstError() = errno;
      continue;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

OutputEnd FinishOut(std::string* reason) {
  if (std::fflush(stdout) != 0 && FirstError() == 0) FirstError() = errno ? errno : EIO;
  const int error = FirstError();
  if (error == 0) return OutputEnd::kWhole;
  if (platform::ClosedByReader(error)) return OutputEnd::kClosedByReader;
  if (reason) *reason = std::strerror(error);
  return OutputEnd::kFailed;
}

int FinishStandardOutput() {
  static bool told = false;
  std::string why;
  if (FinishOut(&why) != OutputEnd::kFailed) return 0;
  if (!told) PrintError("cannot write to standard output: " + why);
  told = true;
  return 2;
}

}  // namespace opcost::cli
