#include "host_session.h"

#include <cstring>

#include "commands.h"
#include "op_cost_names.h"
#include "opcost/project_io.h"
#include "zohost/services.h"

namespace opcost::cli {

HostSession::HostSession(const std::string& systemDir, bool quiet) : quiet_(quiet) {
  zohost::SetMessageSink([this](const zohost::Message& message) {
    // Told apart by the module's format, whatever the file's name.
    if (message.format != nullptr && std::strcmp(message.format, OP_COST_MSG_REPORT_NOT_WRITTEN) == 0)
      reportFailed_ = true;
    if (!quiet_) PrintModuleMessage(message.text);
  });
  if (!systemDir.empty()) zohost::SetInstallDir("SystemCacheDir", systemDir);
  zohost::SetSystemDatabaseLoader([quiet](const std::string& path) -> std::shared_ptr<const zohost::SystemDatabase> {
    // A malformed system database reads as missing (the module says so),
    // with the reason shown here.
    try {
      return ReadSystemDatabase(path);
    } catch (const ProjectError& e) {
      if (!quiet) PrintWarning(e.what());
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

bool HostSession::TakeReportFailure() {
  const bool failed = reportFailed_;
  reportFailed_ = false;
  return failed;
}

std::vector<std::string> HostSession::TakeUnitWarnings() { return zohost::TakeUnitWarnings(); }

}  // namespace opcost::cli
