#include "standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace opcost::cli {
namespace {
int& FirstError() {
  static int error = 0;
  return error;
}
}  // namespace

void PrepareStandardOutput() { std::signal(SIGPIPE, SIG_IGN); }

void WriteOut(std::string_view text) {
  // Nothing else writes to standard output through stdio; flushing keeps
  // the order should something ever do so.
  std::fflush(stdout);
  while (!text.empty() && FirstError() == 0) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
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
  if (error == EPIPE) return OutputEnd::kClosedByReader;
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
