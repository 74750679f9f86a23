// op-cost run: loads the project and the module, runs the chosen entry
// classes, delivers the reports, keeps the results and prints them.
#include <cstdio>
#include <iostream>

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

int RunCommand(const Args& args) {
  const ParsedArgs parsed =
      ParseArgs(args, {"class", "database", "out", "system-dir", "save", "format"});
  ExpectPositionals(parsed, 1, 1, "op-cost run PROJECT [options]");
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const auto save = parsed.Option("save");
  if (save) CheckSaveTarget(*save);

  ProjectSource source = OpenProject(parsed.positionals[0], true);
  const std::vector<uint32_t> classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));
  if (!source.data->databases.count(database))
    PrintWarning("the project has no database '" + database + "'; nothing can be costed");

  LoadedModule module(ModulePath());
  HostSession host(parsed.Option("system-dir").value_or(ShippedSystemDirectory()));
  std::vector<ClassResult> results;
  {
    ReportFolder reports(parsed.Option("out").value_or("."));
    CzoProject project(source.data);
    for (uint32_t entryClass : classes) {
      const int status = module.CalcTotalCost()(&project, 0, database.c_str(), entryClass);
      host.ReportUnitWarnings();
      results.push_back(CollectResults(*source.data, entryClass, database));
      results.back().status = status;
    }
    reports.Deliver();
  }

  if (source.session) source.session->Commit();
  if (save) SaveProject(*source.data, *save);

  if (format == "json")
    std::fputs(ResultsJson(results, database).c_str(), stdout);
  else
    PrintResultsText(stdout, results, database);
  for (const auto& result : results)
    if (result.status != 1) return 1;
  return 0;
}

}  // namespace opcost::cli
