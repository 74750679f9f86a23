// The install registry: keys the host application sets, read through
// VkeRegGetInstallDir.
#include <map>
#include <string>

#include "value_read.h"
#include "vkereg.h"
#include "zohost/services.h"

namespace zohost {
namespace {
// A function-local static, built on first use; keys are compared exactly, so two spellings of one
// key are two entries.
std::map<std::string, std::string>& InstallDirs() {
  static std::map<std::string, std::string> dirs;
  return dirs;
}
}  // namespace

void SetInstallDir(const std::string& key, const std::string& directory) { InstallDirs()[key] = directory; }
void ClearInstallDir(const std::string& key) { InstallDirs().erase(key); }

}  // namespace zohost

// Gives 1 only when the key is set and CopyOut succeeds with the stored directory; a null key or
// buffer, a size of zero or less, or an unset key give 0.
int VkeRegGetInstallDir(const char* key, char* buffer, int size) {
  if (key == nullptr || buffer == nullptr || size <= 0) return 0;
  auto found = zohost::InstallDirs().find(key);
  if (found == zohost::InstallDirs().end()) return 0;
  return zohost::CopyOut(found->second, buffer, static_cast<std::size_t>(size)) ? 1 : 0;
}
