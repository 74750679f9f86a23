#include "install_paths.h"

#include <cstdlib>
#include <filesystem>

#include "commands.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace opcost::cli {

std::string ProgramDirectory() {
  const std::string self = platform::ProgramFile();
  return self.empty() ? std::string(".") : fs::path(self).parent_path().string();
}

std::string ModulePath() {
  // OP_COST_MODULE points at another build of the module. Empty, dlopen
  // would hand back the program itself.
  if (const char* override = std::getenv("OP_COST_MODULE")) {
    if (*override == '\0') throw UsageError("OP_COST_MODULE is set but empty; name a module file or unset it");
    return fs::absolute(override).string();
  }
  return (fs::path(ProgramDirectory()) / OP_COST_MODULE_RELATIVE_PATH).lexically_normal().string();
}

std::string ShippedSystemDirectory() {
  return (fs::path(ProgramDirectory()) / OP_COST_SYSTEM_RELATIVE_PATH).lexically_normal().string();
}

}  // namespace opcost::cli
