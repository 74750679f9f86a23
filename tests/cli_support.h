// Running the built op-cost command as a process, in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sys/types.h>

#include <string>

#include "test_support.h"
#include <vector>

namespace test {

// arg quoted for /bin/sh.
std::string ShellQuote(const std::string& arg);

// Starts op-cost without waiting for it. Its standard output and error go
// to the files named ("/dev/null" discards them); each "NAME=value" of
// environment replaces that variable of ours.
pid_t StartOpCost(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                  const std::vector<std::string>& environment = {});
// The exit status, or minus the signal that ended the process; -1000 when
// it cannot be waited for.
int WaitForExit(pid_t pid);

// The line a run or show prints when the yearly figures use the default
// hours.
inline const std::string kDefaultHoursNote =
    "op-cost: note: yearly figures use 8000 hours per year, the default; --hours-per-year or the project's "
    "\"economics\": {\"hoursPerYear\": H} sets them\n";

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ScratchDirTest {
 protected:
  // Runs op-cost with args (no shell involved in their meaning), from the
  // scratch folder.
  CommandResult OpCost(const std::vector<std::string>& args);
  // Runs op-cost as a user whom file modes bind. Root ignores them, so as
  // root the command runs as nobody (uid 65534), and the scratch folder is
  // opened to everyone. Empty when that cannot be done; the reason is in
  // the string given.
  std::optional<CommandResult> OpCostUnprivileged(const std::vector<std::string>& args, std::string& whyNot);
  // Runs op-cost through the shell: prefix goes before the program (such
  // as "ulimit -f 1; "), and standard output goes to stdoutTo (a shell
  // redirection target such as "/dev/full") instead of CommandResult::out.
  CommandResult OpCostShell(const std::string& prefix, const std::vector<std::string>& args,
                            const std::string& stdoutTo = "");
 private:
  CommandResult Run(const std::string& prefix, const std::vector<std::string>& args,
                    const std::string& stdoutTo = "");
};

}  // namespace test
