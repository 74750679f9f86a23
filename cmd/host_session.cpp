#include "host_session.h"

#include "commands.h"
#include "opcost/project_io.h"
#include "zohost/services.h"

namespace opcost::cli {

HostSession::HostSession(const std::string& systemDir) {
  zohost::SetMessageSink([](const std::string& text) { PrintError(text); });
  if (!systemDir.empty()) zohost::SetInstallDir("SystemCacheDir", systemDir);
  zohost::SetSystemDatabaseLoader([](const std::string& path) -> std::shared_ptr<const zohost::SystemDatabase> {
    // A malformed system database reads as missing (the module says so),
    // with the reason shown here.
    try {
      return ReadSystemDatabase(path);
    } catch (const ProjectError& e) {
      PrintWarning(e.what());
      return nullptr;
    }
  });
  zohost::TakeUnitWarnings();
}

HostSession::~HostSession() {
  zohost::SetSystemDatabaseLoader(nullptr);
  zohost::ClearSystemDatabases();
  zohost::ClearInstallDir("SystemCacheDir");
  zohost::SetMessageSink(nullptr);
}

void HostSession::ReportUnitWarnings() {
  for (const auto& warning : zohost::TakeUnitWarnings()) PrintWarning(warning);
}

}  // namespace opcost::cli
