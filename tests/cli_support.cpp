#include "cli_support.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace test {
namespace {
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

void CliTest::SetUp() {
  char pattern[] = "/tmp/op_cost_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
}

void CliTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void CliTest::Write(const std::string& name, const std::string& text) const {
  std::ofstream(Path(name), std::ios::binary) << text;
}

CommandResult CliTest::OpCost(const std::vector<std::string>& args) { return Run("", args); }

std::optional<CommandResult> CliTest::OpCostUnprivileged(const std::vector<std::string>& args, std::string& whyNot) {
  if (geteuid() != 0) return Run("", args);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((asNobody + "test -x " + Quote(OP_COST_CLI_PATH) + " >/dev/null 2>&1").c_str()) != 0) {
    whyNot = "running as root, and op-cost cannot be run as nobody (no setpriv, or the build is not reachable)";
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::permissions(dir_, std::filesystem::perms::all, error);
  if (error) {
    whyNot = "cannot open the scratch folder to nobody: " + error.message();
    return std::nullopt;
  }
  return Run(asNobody, args);
}

CommandResult CliTest::Run(const std::string& prefix, const std::vector<std::string>& args) {
  std::string command = "cd " + Quote(dir_) + " && " + prefix + Quote(OP_COST_CLI_PATH);
  for (const auto& arg : args) command += " " + Quote(arg);
  command += " >" + Quote(Path(".stdout")) + " 2>" + Quote(Path(".stderr")) + " </dev/null";
  CommandResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(Path(".stdout"));
  result.err = ReadFile(Path(".stderr"));
  std::filesystem::remove(Path(".stdout"));
  std::filesystem::remove(Path(".stderr"));
  return result;
}

}  // namespace test
