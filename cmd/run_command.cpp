// op-cost run: loads the project and the module, runs the chosen entry
// classes, keeps the results, delivers the reports and prints them.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>

#include "commands.h"
#include "host_session.h"
#include "install_paths.h"
#include "module_loader.h"
#include "options.h"
#include "project_source.h"
#include "report_folder.h"
#include "results_view.h"
#include "zoapi.h"

namespace opcost::cli {
namespace {

// --lock-timeout: seconds to wait for another writer of a store, as
// milliseconds.
int LockTimeoutMs(const std::optional<std::string>& option) {
  if (!option) return 10000;
  constexpr double kMostSeconds = std::numeric_limits<int>::max() / 1000;
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(option->c_str(), &end);
  // !(a <= b) also refuses NaN.
  if (option->empty() || *end != '\0' || errno == ERANGE || !(seconds >= 0) || !(seconds <= kMostSeconds))
    throw UsageError("--lock-timeout must be a number of seconds from 0 to " +
                     std::to_string(static_cast<int>(kMostSeconds)) + ", not '" + *option + "'");
  return static_cast<int>(std::lround(seconds * 1000));
}

}  // namespace

int RunCommand(const Args& args) {
  const ParsedArgs parsed =
      ParseArgs(args, {"class", "database", "out", "system-dir", "save", "format", "lock-timeout"});
  ExpectPositionals(parsed, 1, 1, "op-cost run PROJECT [options]");
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const int lockTimeoutMs = LockTimeoutMs(parsed.Option("lock-timeout"));
  const auto save = parsed.Option("save");
  if (save) CheckSaveTarget(*save);

  ProjectSource source = OpenProject(parsed.positionals[0], true, lockTimeoutMs);
  const std::vector<uint32_t> classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));
  if (!source.data->databases.count(database))
    PrintWarning("the project has no database '" + database + "'; nothing can be costed");

  LoadedModule module(ModulePath());
  HostSession host(parsed.Option("system-dir").value_or(ShippedSystemDirectory()));
  std::vector<ClassResult> results;
  ReportFolder reports(parsed.Option("out").value_or("."));
  {
    CzoProject project(source.data);
    for (uint32_t entryClass : classes) {
      const int status = module.CalcTotalCost()(&project, 0, database.c_str(), entryClass);
      host.ReportUnitWarnings();
      results.push_back(CollectResults(*source.data, entryClass, database));
      results.back().status = status;
    }
  }
  reports.Leave();

  // The results are kept before the reports are delivered: a run that
  // cannot keep them (a store found damaged or busy at commit) fails with
  // no reports written.
  if (source.session) source.session->Commit();
  if (save) SaveProject(*source.data, *save);
  reports.Deliver();

  if (format == "json")
    std::fputs(ResultsJson(results, database).c_str(), stdout);
  else
    PrintResultsText(stdout, results, database);
  for (const auto& result : results)
    if (result.status != 1) return 1;
  return 0;
}

}  // namespace opcost::cli
