// op-cost import, export and show.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands.h"
#include "options.h"
#include "output_targets.h"
#include "plant_figures.h"
#include "project_source.h"
#include "results_view.h"
#include "standard_output.h"

namespace opcost::cli {

int ImportCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {}, {"force"});
  ExpectPositionals(parsed, 2, 2, "op-cost import PROJECT.json STORE [--force]");
  const std::string& project = parsed.positionals[0];
  const std::string& store = parsed.positionals[1];
  std::error_code error;
  if (std::filesystem::exists(store, error) && !parsed.flags.count("force"))
    throw UsageError(store + " already exists; remove it or pass --force to replace it");
  FilePlan files;
  files.Input(project, project, "the project file");
  files.Output(store, store, "the store");
  files.Check();
  const auto data = ReadProjectJson(project);
  WriteStore(*data, store);
  return 0;
}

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
  WriteOut(ProjectToJson(*ReadStore(store)));
  return FinishStandardOutput();
}

int ShowCommand(const Args& args) {
  const ParsedArgs parsed = ParseArgs(args, {"class", "database", "format", "hours-per-year"});
  ExpectPositionals(parsed, 1, 1,
                    "op-cost show PROJECT [--class C] [--database NAME] [--format text|json] [--hours-per-year H]");
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const ProjectSource source = OpenProject(parsed.positionals[0], false);
  const auto classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));
  std::vector<ClassResult> results;
  const HoursPerYear hours = ChooseHoursPerYear(parsed.Option("hours-per-year"), *source.data);
  for (uint32_t entryClass : classes) results.push_back(CollectResults(*source.data, entryClass, database));
  const PlantFigures plant = ComputePlantFigures(results, hours);
  if (hours.from == "default") PrintDefaultHoursNote();
  WriteOut(format == "json" ? ResultsJson(results, database, plant) : ResultsText(results, database, plant));
  return FinishStandardOutput();
}

}  // namespace opcost::cli
