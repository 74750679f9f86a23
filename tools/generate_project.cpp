// op-cost-generate N OUT [--seed S]: writes a generated project with N
// entries per class, as a project file when OUT ends in ".json", else as a
// store.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "opcost/project_io.h"
#include "project_generator.h"

namespace {

constexpr const char* kUsage = "usage: op-cost-generate N OUT [--seed S]";
// Far beyond any plant; a bound keeps a typo from exhausting memory.
constexpr unsigned long long kMaxEntries = 1000000;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A whole decimal number up to max; nothing else (no sign, no blanks).
std::optional<unsigned long long> ParseCount(const std::string& text, unsigned long long max) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value > max) return std::nullopt;
  return value;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "op-cost-generate: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positionals;
  std::optional<std::string> seedText;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seed") {
      if (i + 1 == argc) return Fail("--seed needs a value\n" + std::string(kUsage));
      seedText = argv[++i];
    } else if (arg.rfind("--seed=", 0) == 0) {
      seedText = arg.substr(7);
    } else if (arg == "--help" || arg == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option '" + arg + "'\n" + kUsage);
    } else {
      positionals.push_back(arg);
    }
  }
  if (positionals.size() != 2) return Fail(kUsage);
  const auto entries = ParseCount(positionals[0], kMaxEntries);
  if (!entries)
    return Fail("N must be a whole number from 0 to " + std::to_string(kMaxEntries) + ", not '" + positionals[0] + "'");
  uint32_t seed = 1;
  if (seedText) {
    const auto value = ParseCount(*seedText, UINT32_MAX);
    if (!value) return Fail("--seed must be a whole number from 0 to 4294967295, not '" + *seedText + "'");
    seed = static_cast<uint32_t>(*value);
  }

  const std::string& out = positionals[1];
  try {
    const auto project = opcost::GenerateProject(static_cast<std::size_t>(*entries), seed);
    if (EndsWith(out, ".json"))
      opcost::WriteProjectJson(*project, out);
    else
      opcost::WriteStore(*project, out);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::printf("%s: %llu entries per class, seed %u\n", out.c_str(), *entries, seed);
  return 0;
}
