/*
 * Runs the built op-cost program for tests in two ways. StartOpCost spawns it directly with
 * posix_spawn and returns at once, with its streams sent to named files and given variables merged
 * into our environment; WaitForExit later reaps it and folds exit code and signal into one int.
 * The CliTest runners all go through Run, which builds a /bin/sh command that changes to the
 * scratch folder, quotes every argument, captures standard output and error in temporary files
 * there, reads them back and removes them.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "test_support.h"

extern char** environ;

namespace test {
std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  // Inside single quotes only the quote itself is special, so each one closes the quoted run, adds
  // an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {
std::string Quote(const std::string& arg) { return ShellQuote(arg); }
}  // namespace

pid_t StartOpCost(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                  const std::vector<std::string>& environment) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // A variable of ours is dropped when any given entry starts with its name and '=', so the
    // given value, appended below, replaces it instead of appearing twice.
    for (const auto& mine : environment) replaced = replaced || mine.rfind(name + "=", 0) == 0;
    if (!replaced) variables.push_back(text);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  // envp points into the strings of variables, which must stay alive and unchanged until
  // posix_spawn has returned.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings = {OP_COST_CLI_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, OP_COST_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "cannot start " << OP_COST_CLI_PATH;
  return rc == 0 ? pid : -1;
}

int WaitForExit(pid_t pid) {
  // -1000 cannot be mistaken for an exit code (0 to 255) or for minus a signal number.
  if (pid < 0) return -1000;
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0)
    if (errno != EINTR) return -1000;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

CommandResult CliTest::OpCost(const std::vector<std::string>& args) { return Run("", args); }

std::optional<CommandResult> CliTest::OpCostUnprivileged(const std::vector<std::string>& args, std::string& whyNot) {
  // Without root, file modes already bind the process, so no switch of user is needed.
  if (geteuid() != 0) return Run("", args);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // This checks that nobody can reach and execute the build before the scratch folder's modes are
  // loosened.
  if (std::system((asNobody + "test -x " + Quote(OP_COST_CLI_PATH) + " >/dev/null 2>&1").c_str()) != 0) {
    whyNot = "running as root, and op-cost cannot be run as nobody (no setpriv, or the build is not reachable)";
    return std::nullopt;
  }
  std::error_code error;
  // nobody must be able to create the .stdout and .stderr files and the command's outputs inside
  // the scratch folder.
  std::filesystem::permissions(dir_, std::filesystem::perms::all, error);
  if (error) {
    whyNot = "cannot open the scratch folder to nobody: " + error.message();
    return std::nullopt;
  }
  return Run(asNobody, args);
}

CommandResult CliTest::OpCostShell(const std::string& prefix, const std::vector<std::string>& args,
                                   const std::string& stdoutTo) {
  return Run(prefix, args, stdoutTo);
}

CommandResult CliTest::Run(const std::string& prefix, const std::vector<std::string>& args,
                           const std::string& stdoutTo) {
  std::string command = "cd " + Quote(dir_) + " && " + prefix + Quote(OP_COST_CLI_PATH);
  for (const auto& arg : args) command += " " + Quote(arg);
  // stdoutTo is put in unquoted so the caller can give any shell redirection target.
  command += " >" + (stdoutTo.empty() ? Quote(Path(".stdout")) : stdoutTo) + " 2>" + Quote(Path(".stderr")) +
             " </dev/null";
  CommandResult result;
  const int raw = std::system(command.c_str());
  // A shell ended by a signal gives -1, which no exit code can equal.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (stdoutTo.empty()) result.out = ReadFile(Path(".stdout"));
  result.err = ReadFile(Path(".stderr"));
  std::error_code ignored;
  std::filesystem::remove(Path(".stdout"), ignored);
  std::filesystem::remove(Path(".stderr"), ignored);
  return result;
}

}  // namespace test
