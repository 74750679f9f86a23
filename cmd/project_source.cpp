#include "project_source.h"

#include <filesystem>

#include "commands.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {
constexpr uint32_t kRaw = 1805;
constexpr uint32_t kProducts = 1905;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

ProjectSource OpenProject(const std::string& path, bool forRun) {
  ProjectSource source;
  if (LooksLikeStore(path)) {
    if (forRun) {
      source.session = std::make_unique<StoreSession>(path);
      source.data = source.session->Project();
    } else {
      source.data = ReadStore(path);
    }
  } else {
    source.data = ReadProjectJson(path);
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

void SaveProject(const zohost::ProjectData& project, const std::string& path) {
  if (EndsWith(path, ".json"))
    WriteProjectJson(project, path);
  else
    WriteStore(project, path);
}

void CheckSaveTarget(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  std::error_code error;
  if (!parent.empty() && !fs::is_directory(parent, error))
    throw ProjectError(path + ": cannot save there: folder " + parent.string() + " does not exist");
  if (fs::is_directory(path, error)) throw ProjectError(path + ": cannot save there: it is a folder");
}

}  // namespace opcost::cli
