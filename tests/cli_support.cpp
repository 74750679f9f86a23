#include "cli_support.h"

#include <stdlib.h>
#include <sys/wait.h>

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

CommandResult CliTest::OpCost(const std::vector<std::string>& args) {
  std::string command = "cd " + Quote(dir_) + " && " + Quote(OP_COST_CLI_PATH);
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
