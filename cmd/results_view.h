// The results a project holds after a run, gathered for display as text
// tables or as one JSON document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zohost/model.h"
#include "zohost/run_record.h"

namespace opcost::cli {

// An entry's results. Its texts are views into the project's objects, not
// copies: the project must outlive the results, and its entries must not
// change while the results are in use.
struct EntryResult {
  std::string_view name;
  std::string_view description;  // "Description", or the name when it has none
  std::string_view basis;
  // Its "Rate" is 0 or no number: the module took the rate from the
  // entry's process stream and costed it in the basis's common units.
  bool rateDerived = false;
  std::optional<double> ratePerHour;
  std::string_view rateUnits;
  std::optional<double> unitCost;
  std::string_view unitCostUnits;
  std::optional<double> costPerHour;
  // What went wrong while the module costed the entry: a units conversion
  // it could not make, a zero rate. Each with the check code it matches.
  struct Warning {
    std::string code;
    std::string message;
  };
  std::vector<Warning> warnings;
  // What the host recorded of the entry, when the run was explained.
  const zohost::EntryRecord* explained = nullptr;
};

struct MainProductResult {
  std::string entry;  // the entry the module chose, when the run was watched
  std::string name;   // its "Description", as the summary keeps it
  double rate = 0;
  std::string rateUnits;
  double unitCost = 0;
  std::string unitCostUnits;
  std::string productionBasis;
};

struct ClassResult {
  uint32_t entryClass = 0;
  std::optional<int> status;  // the module's result; empty when not run
  std::vector<EntryResult> entries;
  std::optional<double> total;
  std::optional<MainProductResult> mainProduct;
  // The summary's main-product figures whatever they look like: a watched
  // run tells from them whether a main product was chosen.
  std::optional<MainProductResult> summaryMainProduct;
  bool warningsKnown = false;  // the module ran and was watched
};

const char* ClassTitle(uint32_t entryClass);

// The results of one class, read from project, which must outlive them
// unchanged (see EntryResult).
ClassResult CollectResults(const zohost::ProjectData& project, uint32_t entryClass, const std::string& database);
// Ties what the host saw during the run to the entries of results: what
// went wrong, and with explain, the whole record (which must outlive
// results).
void AttachRecord(std::vector<ClassResult>& results, const zohost::RunRecord& record, bool explain);
struct PlantFigures;

// The results as text tables, texts from the project with their control
// characters escaped, each entry's cost per year at the plant's hours, and
// the plant's figures under them when both classes are there.
// The text is handed to write in pieces, in order.
void WriteResultsText(const std::vector<ClassResult>& results, const std::string& database,
                      const PlantFigures& plant, const std::function<void(std::string_view)>& write);
void WriteResultsJson(const std::vector<ClassResult>& results, const std::string& database,
                      const PlantFigures& plant, const std::function<void(std::string_view)>& write);

}  // namespace opcost::cli
