// op-cost import, export and show.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "check_command.h"
#include "commands.h"
#include "install_paths.h"
#include "options.h"
#include "output_targets.h"
#include "plant_figures.h"
#include "project_source.h"
#include "result_files.h"
#include "results_view.h"
#include "standard_output.h"

namespace opcost::cli {

int ImportCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {}, {"force"});
  ExpectPositionals(parsed, 2, 2, "op-cost import PROJECT.json STORE [--force]");
  const std::string& project = parsed.positionals[0];
  const std::string& store = parsed.positionals[1];
  // The error-code form of exists does not throw; a path whose existence cannot be told counts as
  // absent, so --force is not needed for it.
  std::error_code error;
  if (std::filesystem::exists(store, error) && !parsed.flags.count("force"))
    throw UsageError(store + " already exists; remove it or pass --force to replace it");
  FilePlan files;
  // Both paths go into the plan and are checked before the project is read or the store written.
  files.Input(project, project, "the project file");
  files.Output(store, store, "the store");
  files.Check();
  const auto data = ReadProjectJson(project);
  WriteStore(*data, store);
  return 0;
}

// With a FILE the project is written there; without one its JSON is streamed to standard output in
// parts, and the exit status comes from FinishStandardOutput.
int ExportCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  ExpectPositionals(parsed, 1, 2, "op-cost export STORE [FILE]");
  const std::string& store = parsed.positionals[0];
  if (parsed.positionals.size() == 2) {
    const std::string& file = parsed.positionals[1];
    FilePlan files;
    files.Input(store, store, "the store");
    files.Output(file, file, "the project file");
    files.Check();
    WriteProjectJson(*ReadStore(store), file);
    return 0;
  }
  WriteProjectJson(*ReadStore(store), [](std::string_view part) { WriteOut(part); });
  return FinishStandardOutput();
}

int ShowCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {"class", "database", "format", "hours-per-year", "html", "xlsx", "csv"});
  ExpectPositionals(parsed, 1, 1,
                    "op-cost show PROJECT [--class C] [--database NAME] [--format text|json] [--hours-per-year H] "
                    "[--html FILE] [--xlsx FILE] [--csv FILE]");
  // The format defaults to text and is rejected before any file is opened.
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const std::string& projectPath = parsed.positionals[0];
  const ResultFiles resultFiles = ResultFiles::FromOptions(parsed);
  FilePlan files;
  files.Input(projectPath, projectPath, "the project");
  resultFiles.Plan(files);
  files.Check();
  const ProjectSource source = OpenProject(projectPath, false);
  const auto classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));
  std::vector<ClassResult> results;
  // The hours are chosen before the plant figures need them; the note on standard error is printed
  // only when neither the option nor the project gave a value.
  const HoursPerYear hours = ChooseHoursPerYear(parsed.Option("hours-per-year"), *source.data);
  for (uint32_t entryClass : classes) results.push_back(CollectResults(*source.data, entryClass, database));
  const PlantFigures plant = ComputePlantFigures(results, hours);
  if (hours.from == "default") PrintDefaultHoursNote();
  // Stays true when no result file is asked for, so only a failing standard output can change the
  // exit status then.
  bool clean = true;
  if (resultFiles.Any()) {
    // Saved results carry no record of their run: the files mark what check
    // finds, on the project read again, so that the results shown stay the
    // saved ones.
    const ProjectSource again = OpenProject(projectPath, false);
    // Findings are attached to a copy, so the tables and JSON on standard output show the results
    // without them.
    std::vector<ClassResult> marked = results;
    AttachFindings(marked, FindProblems(again.data, classes, database, ShippedSystemDirectory()));
    clean = resultFiles.Write({source.data->name, "from saved results", database, &marked, &plant}, "");
  }
  if (format == "json")
    WriteResultsJson(results, database, plant, WriteOut);
  else
    WriteResultsText(results, database, plant, WriteOut);
  const int written = FinishStandardOutput();
  // A failure on standard output decides the status first; otherwise 1 when the result files
  // reported problems, else 0.
  return written != 0 ? written : clean ? 0 : 1;
}

}  // namespace opcost::cli
