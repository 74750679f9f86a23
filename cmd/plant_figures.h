// The figures decisions are made with, from the module's results: yearly
// costs, the margin, the main product's rate and what its raw materials
// cost per unit made, and the price at which it would break even. Only
// read from the results: nothing here changes what the module computed.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "results_view.h"

namespace opcost::cli {

// Operating hours per year and where they came from.
struct HoursPerYear {
  static constexpr double kDefault = 8000;
  static constexpr double kMost = 8784;  // a leap year
  double hours = kDefault;
  std::string from = "default";  // "option", "project" or "default"
};

// --hours-per-year, else the project's value, else the default.
HoursPerYear ChooseHoursPerYear(const std::optional<std::string>& option, const zohost::ProjectData& project);

// The line on standard error that says the hours are the default.
void PrintDefaultHoursNote();

struct MainProductFigures {
  std::string entry;  // empty when the results do not say which entry it is
  std::string description;
  double rate = 0;  // as the module recorded it, in rateUnits
  std::string rateUnits;
  std::string amountUnits;  // what the rate counts ("KG" for KG/D, "KWH" for KW)
  std::optional<double> ratePerHour;  // amountUnits per hour
  std::optional<double> ratePerYear;
  double unitCost = 0;
  std::string unitCostUnits;
  std::optional<double> costPerHour;  // its entry's cost per hour
  std::optional<double> rawMaterialCostPerUnit;  // currency per amountUnits
  std::string rawMaterialCostPerUnitUnits;
  std::optional<double> breakEvenUnitCost;  // in unitCostUnits
};

struct PlantFigures {
  HoursPerYear hours;
  std::optional<std::string> currency;  // empty when the entries carry more than one
  std::optional<double> rawMaterialsPerHour, rawMaterialsPerYear;
  std::optional<double> productsPerHour, productsPerYear;
  std::optional<double> marginPerHour, marginPerYear;
  std::optional<MainProductFigures> mainProduct;
  // Why a figure is not defined, or what to know about one: "field: reason",
  // by the field's JSON name.
  std::vector<std::string> notes;
};

// The main product's row among the products: the entry the module chose,
// when the run was watched; from saved results, the one product whose
// figures are the summary's, if only one is. Null when none is.
const EntryResult* MainProductRow(const ClassResult& products, const MainProductResult& main);

PlantFigures ComputePlantFigures(const std::vector<ClassResult>& results, const HoursPerYear& hours);

// Text lines under the tables, and the "plant" object of the JSON output.
std::string PlantFiguresText(const PlantFigures& plant);
nlohmann::ordered_json PlantFiguresJson(const PlantFigures& plant);

}  // namespace opcost::cli
