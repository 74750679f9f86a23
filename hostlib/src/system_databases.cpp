// System databases, found by path.
#include <map>

#include "zohost/services.h"

namespace zohost {
namespace {
// Finds system databases by path: a map keyed by normalised path answers first, then an optional
// loader whose result is kept. Paths pass through NormaliseSystemPath, so different spellings of
// one path share one entry.
struct SystemData {
  std::map<std::string, std::shared_ptr<const SystemDatabase>> byPath;
  SystemDatabaseLoader loader;
};
SystemData& Systems() {
  static SystemData data;
  return data;
}
}  // namespace

// Backslashes become slashes, repeated slashes collapse and a trailing one goes, except for a lone
// "/": "a\b//c/" gives "a/b/c".
std::string NormaliseSystemPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void SetSystemDatabaseLoader(SystemDatabaseLoader loader) { Systems().loader = std::move(loader); }

void RegisterSystemDatabase(const std::string& path, std::shared_ptr<const SystemDatabase> db) {
  Systems().byPath[NormaliseSystemPath(path)] = std::move(db);
}

void ClearSystemDatabases() { Systems().byPath.clear(); }

std::shared_ptr<const SystemDatabase> FindSystemDatabase(const std::string& path) {
  const std::string key = NormaliseSystemPath(path);
  auto& data = Systems();
  auto found = data.byPath.find(key);
  if (found != data.byPath.end()) return found->second;
  if (!data.loader) return nullptr;
  auto loaded = data.loader(key);
  // A null load is not stored, so the loader is asked again on the next lookup of that path.
  if (loaded) data.byPath.emplace(key, loaded);
  return loaded;
}

}  // namespace zohost
