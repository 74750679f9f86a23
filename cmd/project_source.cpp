#include "project_source.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "commands.h"
#include "op_cost_names.h"
#include "output_targets.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {
constexpr uint32_t kRaw = OP_COST_RAW_MATERIALS;
constexpr uint32_t kProducts = OP_COST_PRODUCTS;

// True unless the file's first byte after a byte-order mark and blanks is
// there and is neither "{" nor "[" (a missing, blank or not regular file
// keeps the JSON reader's own message).
bool StartsLikeJsonObject(const std::string& path) {
  // A FIFO or a device keeps the reader's own message (and is never read).
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return true;
  std::ifstream in(path, std::ios::binary);
  char head[4096];
  in.read(head, sizeof head);
  std::string_view text(head, static_cast<std::size_t>(in.gcount()));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || text[first] == '{' || text[first] == '[';
}
}  // namespace

ProjectSource OpenProject(const std::string& path, bool forRun, int lockTimeoutMs) {
  ProjectSource source;
  if (LooksLikeStore(path)) {
    if (forRun) {
      source.session = std::make_unique<StoreSession>(path, lockTimeoutMs);
      source.data = source.session->Project();
    } else {
      source.data = ReadStore(path);
    }
    return source;
  }
  try {
    source.data = ReadProjectJson(path);
  } catch (const ProjectError&) {
    // A JSON parse error about a file that is plainly no project file (a
    // damaged store, say) would only confuse.
    if (StartsLikeJsonObject(path)) throw;
    throw ProjectError(path + ": neither a project file (JSON) nor an op-cost store (SQLite)");
  }
  return source;
}

std::vector<uint32_t> ChooseClasses(const zohost::ProjectData& project, const std::optional<std::string>& option) {
  if (!option) {
    std::vector<uint32_t> classes;
    for (uint32_t c : {kRaw, kProducts})
      if (project.configurations.count(c)) classes.push_back(c);
    if (classes.empty()) classes = {kRaw, kProducts};
    return classes;
  }
  if (*option == "raw" || *option == "1805") return {kRaw};
  if (*option == "products" || *option == "1905") return {kProducts};
  if (*option == "all") return {kRaw, kProducts};
  throw UsageError("--class must be raw, products, all, 1805 or 1905, not '" + *option + "'");
}

std::string ChooseDatabase(const zohost::ProjectData& project, const std::optional<std::string>& option) {
  if (option) return *option;
  if (project.databases.size() == 1) return project.databases.begin()->first;
  if (project.databases.empty()) throw UsageError("the project has no database; name one with --database");
  std::string names;
  for (const auto& [name, db] : project.databases) names += (names.empty() ? "" : ", ") + name;
  throw UsageError("the project has several databases (" + names + "); choose one with --database");
}

void SaveProject(const zohost::ProjectData& project, const std::string& path, int lockTimeoutMs) {
  if (IsProjectFileName(path))
    WriteProjectJson(project, path);
  else
    WriteStore(project, path, lockTimeoutMs);
}

}  // namespace opcost::cli
