// The host services as op-cost sets them up for a run: module messages and
// unit warnings to standard error, the install registry's "SystemCacheDir",
// and system databases read from disk. Undone when the session ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace opcost::cli {

class HostSession {
 public:
  // systemDir empty: "SystemCacheDir" stays unset. quiet: the module's
  // messages and unreadable system data are not shown (a caller that
  // records the run reports them its own way).
  explicit HostSession(const std::string& systemDir, bool quiet = false);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The unit conversions the host could not make since the last call.
  std::vector<std::string> TakeUnitWarnings();
  // Whether the module said, since the last call, that a report could not
  // be written whole.
  bool TakeReportFailure();

 private:
  bool reportFailed_ = false;
  bool quiet_ = false;
};

}  // namespace opcost::cli
