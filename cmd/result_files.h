// The result files run and show write beside their printed output: an HTML
// report, a workbook and CSV. Each is an output like every other: checked
// before anything is written, made whole in memory, and delivered through a
// temporary file beside its target.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check_findings.h"
#include "options.h"
#include "output_targets.h"
#include "plant_figures.h"
#include "results_view.h"

namespace opcost::cli {

// What every result file shows.
struct ResultContext {
  std::string projectName;
  std::string madeAt;  // when the results were made ("2026-12-13 03:10 UTC"), or "from saved results"
  std::string database;
  const std::vector<ClassResult>* results = nullptr;
  const PlantFigures* plant = nullptr;
};

// The files asked for, as the user named them and as opened.
struct ResultFiles {
  struct File {
    std::string shown;
    std::string path;
  };
  std::optional<File> html, xlsx, csv;

  // From --html, --xlsx and --csv.
  static ResultFiles FromOptions(const ParsedArgs& parsed);
  bool Any() const { return html || xlsx || csv; }
  // Adds each to the files checked before anything is written.
  void Plan(FilePlan& files) const;
  // Makes and delivers each; a file that cannot be made or written is
  // named on standard error, with kept (where the results are) after it.
  // Returns whether all were written whole.
  bool Write(const ResultContext& context, const std::string& kept) const;
};

// Marks each entry with the findings about it (errors and warnings), as a
// watched run marks it with what went wrong.
void AttachFindings(std::vector<ClassResult>& results, const std::vector<Finding>& findings);

// The time now, as the files show when the results were made.
std::string MadeNow();

}  // namespace opcost::cli
