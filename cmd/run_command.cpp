// op-cost run: checks every file it will write, loads the project and the
// module, runs the chosen entry classes, keeps the results, delivers the
// reports and prints the results.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "class_run_reason.h"
#include "commands.h"
#include "host_session.h"
#include "install_paths.h"
#include "module_loader.h"
#include "op_cost_names.h"
#include "options.h"
#include "output_targets.h"
#include "plant_figures.h"
#include "project_source.h"
#include "report_folder.h"
#include "result_files.h"
#include "results_view.h"
#include "standard_output.h"
#include "unit_cost_overrides.h"
#include "unit_warnings.h"
#include "zohost/host_objects.h"
#include "zohost/run_record.h"

namespace fs = std::filesystem;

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

// The run works in a scratch folder: every path the user gave is made
// absolute before it moves there.
std::string Absolute(const std::string& path) { return path.empty() ? path : fs::absolute(path).string(); }

// Where the results were kept, for a line about an output that failed
// after that.
std::string KeptWhere(const std::string& store, const std::string& saved) {
  std::string places = store;
  if (!saved.empty()) places += (places.empty() ? "" : " and in ") + saved;
  return places.empty() ? "the results were not kept in any file (a project file given to run is never changed)"
                        : "the results were kept in " + places;
}

}  // namespace

int RunCommand(const Args& args) {
  const ParsedArgs parsed =
      ParseArgs(args, {"class", "database", "out", "system-dir", "save", "format", "lock-timeout", "hours-per-year",
                       "html", "xlsx", "csv"},
                {"explain", "allow-unit-warnings"}, {"unit-cost"});
  const bool explain = parsed.flags.count("explain") > 0;
  const bool allowUnitWarnings = parsed.flags.count("allow-unit-warnings") > 0;
  ExpectPositionals(parsed, 1, 1, "op-cost run PROJECT [options]");
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const int lockTimeoutMs = LockTimeoutMs(parsed.Option("lock-timeout"));
  const std::string& projectPath = parsed.positionals[0];
  const auto save = parsed.Option("save");
  const std::string shownOut = parsed.Option("out").value_or(".");
  const std::string outDir = Absolute(shownOut);
  const std::string systemDir = Absolute(parsed.Option("system-dir").value_or(ShippedSystemDirectory()));
  const std::string modulePath = ModulePath();
  CheckOutputFolder(shownOut, outDir);

  ProjectSource source = OpenProject(projectPath, true, lockTimeoutMs);
  const std::vector<uint32_t> classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));
  const HoursPerYear hours = ChooseHoursPerYear(parsed.Option("hours-per-year"), *source.data);
  const auto unitCosts = parsed.lists.count("unit-cost")
                             ? ParseUnitCostOverrides(parsed.lists.at("unit-cost"), *source.data)
                             : std::vector<UnitCostOverride>{};

  // Nothing is written before every output is known to be writable and
  // none of them is an input.
  FilePlan files;
  files.Input(projectPath, projectPath, "the project");
  files.Input(modulePath, modulePath, "the cost module");
  if (!systemDir.empty()) {
    const std::string objects = (fs::path(systemDir) / "QJPROP" / "objects.json").string();
    files.Input(objects, objects, "the system data");
  }
  for (uint32_t entryClass : classes) {
    const std::string report = (fs::path(outDir) / op_cost_report_file_name(entryClass)).string();
    files.Output((fs::path(shownOut) / op_cost_report_file_name(entryClass)).string(), report,
                 std::string("the report ") + op_cost_report_file_name(entryClass));
  }
  if (save) files.Output(*save, Absolute(*save), "the saved project");
  const ResultFiles resultFiles = ResultFiles::FromOptions(parsed);
  resultFiles.Plan(files);
  files.Check();

  // What the user asked for is part of the project the run keeps (a store,
  // --save), so that kept results agree with their inputs.
  if (hours.from == "option") source.data->economics.hoursPerYear = hours.hours;
  ApplyUnitCostOverrides(unitCosts, *source.data);

  LoadedModule module(modulePath);
  HostSession host(systemDir);
  std::vector<ClassResult> results;
  std::vector<uint32_t> failedReports;
  std::vector<std::string> unitWarnings;
  ReportFolder reports(outDir, shownOut);
  // The host watches the run, so that what went wrong is tied to its row.
  zohost::StartRecording(explain);
  {
    const std::unique_ptr<CzoProject> project = zohost::MakeProject(source.data);
    for (uint32_t entryClass : classes) {
      const int status = module.CalcTotalCost()(project.get(), 0, database.c_str(), entryClass);
      for (auto& warning : host.TakeUnitWarnings()) unitWarnings.push_back(std::move(warning));
      if (host.TakeReportFailure()) failedReports.push_back(entryClass);
      if (status != 1) PrintNote(ClassRunFailureReason(*source.data, entryClass, database));
      results.push_back(CollectResults(*source.data, entryClass, database));
      results.back().status = status;
    }
  }
  const zohost::RunRecord record = zohost::StopRecording();
  AttachRecord(results, record, explain);
  // A cost computed from a number that could not be converted is wrong: the
  // run is not clean unless the user accepts it.
  bool clean = true;
  if (ReportUnitConversionFailures(results, unitWarnings) && !allowUnitWarnings) {
    PrintNote("a unit conversion could not be made, so the exit status is 1; --allow-unit-warnings accepts it");
    clean = false;
  }
  reports.Leave();
  for (uint32_t entryClass : failedReports) reports.Discard(op_cost_report_file_name(entryClass));

  // The results are kept before the reports are delivered: a run that
  // cannot keep them (a store found damaged or busy at commit, a project
  // that cannot be saved) delivers no reports.
  std::string store;
  if (source.session) {
    source.session->Commit();
    store = projectPath;
  }
  std::string saved;
  if (save) {
    try {
      SaveProject(*source.data, *save, lockTimeoutMs);
      saved = *save;
    } catch (const ProjectError& e) {
      if (store.empty()) throw;
      PrintWarning(std::string(e.what()) + "; " + KeptWhere(store, saved));
      clean = false;
    }
  }
  const std::vector<std::string> undelivered = reports.Deliver();
  for (uint32_t entryClass : failedReports) {
    PrintWarning(std::string("the report ") + op_cost_report_file_name(entryClass) + " could not be written whole and was not " +
                 "delivered; any " + op_cost_report_file_name(entryClass) + " in " + shownOut + " is from an earlier run; " +
                 KeptWhere(store, saved));
    clean = false;
  }
  for (const auto& name : undelivered) {
    PrintWarning("any " + name + " in " + shownOut + " is from an earlier run; " + KeptWhere(store, saved));
    clean = false;
  }

  const PlantFigures plant = ComputePlantFigures(results, hours);
  if (hours.from == "default") PrintDefaultHoursNote();
  if (!resultFiles.Write({source.data->name, MadeNow(), database, &results, &plant}, KeptWhere(store, saved)))
    clean = false;
  if (format == "json")
    WriteResultsJson(results, database, plant, WriteOut);
  else
    WriteResultsText(results, database, plant, WriteOut);
  std::string why;
  if (FinishOut(&why) == OutputEnd::kFailed) {
    PrintError("cannot write the results to standard output: " + why + "; " + KeptWhere(store, saved));
    clean = false;
  }
  for (const auto& result : results)
    if (result.status != 1) clean = false;
  return clean ? 0 : 1;
}

}  // namespace opcost::cli
