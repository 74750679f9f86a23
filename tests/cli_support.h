// Running the built op-cost command as a process, in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs op-cost with args (no shell involved in their meaning), from the
  // scratch folder.
  CommandResult OpCost(const std::vector<std::string>& args);
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;

  std::string dir_;
};

}  // namespace test
