/*
 * Turns the class results of a run into plant-wide figures: each class's total per hour and per
 * year, the margin of products over raw materials, and figures for the main product. A note is
 * recorded for each field that cannot be computed, with the reason. ChooseHoursPerYear settles the
 * hours first; ComputePlantFigures builds one PlantFigures from the results and those hours;
 * PlantFiguresText and PlantFiguresJson then render that same structure. Figures that join the two
 * classes are computed only when the costed entries name at most one currency. Missing or
 * non-finite values stay empty and are shown as "-" or null.
 */
#include "plant_figures.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "commands.h"
#include "number_text.h"
#include "op_cost_names.h"
#include "terminal_text.h"
#include "zohost/units_query.h"

namespace opcost::cli {
namespace {

// Returns the first result of the class, or nullptr when that class was not run.
const ClassResult* FindClass(const std::vector<ClassResult>& results, uint32_t entryClass) {
  for (const auto& result : results)
    if (result.entryClass == entryClass) return &result;
  return nullptr;
}

// A NaN or infinite value counts as missing, as an empty optional does.
bool Defined(const std::optional<double>& value) { return value && std::isfinite(*value); }

// 12.5 per hour over 8000 hours gives 100000. A missing or non-finite value stays missing instead
// of spreading into the yearly figure.
std::optional<double> Times(const std::optional<double>& value, double hours) {
  if (!Defined(value)) return std::nullopt;
  return *value * hours;
}

// The named currencies of a class's costed entries ("COST", the generic
// currency and its subunits, meets any of them).
std::set<std::string> NamedCurrencies(const ClassResult& result) {
  std::set<std::string> codes;
  // A plant's prices are written in a handful of units: each text is read
  // once.
  std::map<std::string, std::string, std::less<>> codeOf;
  for (const auto& entry : result.entries) {
    // Entries without a cost per hour add no currency, so their units cannot block the margin.
    if (!entry.costPerHour) continue;
    auto known = codeOf.find(entry.unitCostUnits);
    if (known == codeOf.end()) {
      const std::string units(entry.unitCostUnits);
      known = codeOf.emplace(units, zohost::ReadUnits(units).currencyCode).first;
    }
    const std::string& code = known->second;
    // An empty code (units naming no currency) and "COST" are left out, so entries in COST sit
    // alongside one named currency.
    if (!code.empty() && code != "COST") codes.insert(code);
  }
  return codes;
}

std::string Joined(const std::set<std::string>& items, const char* separator) {
  std::string text;
  // {"EUR", "USD"} joined with " and " gives "EUR and USD", in the set's sorted order.
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

}  // namespace

// When the summary names an entry, rows are matched on that name. Otherwise a row must match on
// description, rate, unit cost and units, all compared exactly. An empty main name matches rows
// whose description equals their own name. Returns nullptr when no row matches and also when more
// than one does, so an ambiguous main product yields no row.
const EntryResult* MainProductRow(const ClassResult& products, const MainProductResult& main) {
  const EntryResult* found = nullptr;
  for (const auto& entry : products.entries) {
    const bool match = main.entry.empty()
                           ? entry.description == (main.name.empty() ? entry.name : main.name) && entry.ratePerHour &&
                                 *entry.ratePerHour == main.rate && entry.unitCost && *entry.unitCost == main.unitCost &&
                                 entry.unitCostUnits == main.unitCostUnits
                           : entry.name == main.entry;
    if (!match) continue;
    // A second match makes the choice ambiguous, so no row is returned.
    if (found) return nullptr;
    found = &entry;
  }
  return found;
}

namespace {

// The class's total per hour, or why there is none.
std::optional<double> ClassTotal(const ClassResult* result, const char* what, std::string* why) {
  // Reasons are checked from the broadest to the narrowest: class not run, no total, then a total
  // that is not finite.
  if (!result) {
    *why = std::string(what) + " were not run";
    return std::nullopt;
  }
  if (!result->total) {
    *why = std::string("there is no ") + what + " total (the class run failed or the project holds no results)";
    return std::nullopt;
  }
  if (!std::isfinite(*result->total)) {
    *why = std::string("the ") + what + " total is not a finite number (an entry's cost is not)";
    return std::nullopt;
  }
  return result->total;
}

// Fields and reason are joined as "mainProduct: the module chose no main product".
void Note(PlantFigures& plant, const std::string& fields, const std::string& reason) {
  plant.notes.push_back(fields + ": " + reason);
}

void AddMainProduct(PlantFigures& plant, const ClassResult& products, const std::optional<std::string>& currency,
                    const std::string& noCurrency) {
  if (!products.mainProduct) {
    Note(plant, "mainProduct", "the module chose no main product");
    return;
  }
  const MainProductResult& main = *products.mainProduct;
  MainProductFigures figures;
  figures.entry = main.entry;
  figures.description = main.name;
  figures.rate = main.rate;
  figures.rateUnits = main.rateUnits;
  figures.unitCost = main.unitCost;
  figures.unitCostUnits = main.unitCostUnits;

  const EntryResult* row = MainProductRow(products, main);
  // A main product whose rate the module left at 0 has no rate units in
  // the summary: its entry's are the ones meant.
  if (figures.rateUnits.empty() && row) figures.rateUnits = row->rateUnits;
  // Rate units that are understood give the amount units and the matching per-hour units, and the
  // rate is converted to those. A failed conversion leaves ratePerHour empty and records the
  // converter's reason.
  const zohost::RateReading rate = zohost::ReadRate(figures.rateUnits);
  if (rate.known) {
    figures.amountUnits = rate.amountUnits;
    std::string why;
    figures.ratePerHour = zohost::ConvertUnits(main.rate, figures.rateUnits, rate.perHourUnits, &why);
    if (!figures.ratePerHour) Note(plant, "mainProduct.ratePerHour", why);
  } else {
    Note(plant, "mainProduct.ratePerHour, ratePerYear, rawMaterialCostPerUnit", rate.reason);
  }
  // A non-finite rate is dropped here so the yearly rate and the cost per unit are never computed
  // from it.
  if (figures.ratePerHour && !std::isfinite(*figures.ratePerHour)) {
    Note(plant, "mainProduct.ratePerHour", "the main product's rate is not a finite number");
    figures.ratePerHour.reset();
  }
  // Times leaves the yearly rate empty whenever ratePerHour is.
  figures.ratePerYear = Times(figures.ratePerHour, plant.hours.hours);

  if (figures.ratePerHour) {
    // The checks run in order: a zero rate, then no single currency, then no raw total. Raw 500
    // per hour over 20 t per hour gives 25, in units such as "EUR/t".
    if (*figures.ratePerHour == 0) {
      Note(plant, "mainProduct.rawMaterialCostPerUnit", "the main product's rate is 0");
    } else if (!currency) {
      Note(plant, "mainProduct.rawMaterialCostPerUnit", noCurrency);
    } else if (plant.rawMaterialsPerHour) {
      figures.rawMaterialCostPerUnit = *plant.rawMaterialsPerHour / *figures.ratePerHour;
      figures.rawMaterialCostPerUnitUnits = *currency + "/" + figures.amountUnits;
    } else {
      Note(plant, "mainProduct.rawMaterialCostPerUnit", "there is no raw materials figure");
    }
  }

  // The cost per hour comes only from the matched row, so it is missing whenever MainProductRow
  // found none.
  if (row) figures.costPerHour = row->costPerHour;
  // The module's cost is linear in the unit cost, whether the rate is given
  // or derived: scaling the main product's unit cost by (C - margin) / C
  // takes its cost from C to C - margin, and the margin to 0.
  const std::optional<double>& c = figures.costPerHour;
  if (!row) {
    Note(plant, "mainProduct.breakEvenUnitCost", "the saved results do not say which entry is the main product");
  } else if (!Defined(c)) {
    Note(plant, "mainProduct.breakEvenUnitCost", "the main product's cost per hour is not a finite number");
  } else if (*c == 0) {
    Note(plant, "mainProduct.breakEvenUnitCost", "the main product's cost per hour is 0");
  } else if (plant.marginPerHour) {
    // With unit cost 50, cost C = 1000 and margin 200, this gives 50 * (800 / 1000) = 40. A margin
    // of -200 gives 60. When the margin exceeds C the result is negative; it is kept and flagged
    // by the note below.
    figures.breakEvenUnitCost = main.unitCost * ((*c - *plant.marginPerHour) / *c);
    if (*figures.breakEvenUnitCost < 0)
      Note(plant, "mainProduct.breakEvenUnitCost",
           "below 0: the margin is larger than the main product's whole value");
  } else {
    Note(plant, "mainProduct.breakEvenUnitCost", "there is no margin");
  }
  // Set even when most of its figures are empty, so the renderers can still show the name and the
  // notes explain the gaps.
  plant.mainProduct = std::move(figures);
}



// An amount with six significant digits, without an exponent where a
// whole number says it plainly.
std::string Amount(double value) {
  // 2500000 prints as "2500000" rather than "2.5e+06". Below 1e6 six significant digits are used,
  // so 1234.5678 prints as "1234.57". From 1e15 up the exponent form returns.
  return Format(std::fabs(value) >= 1e6 && std::fabs(value) < 1e15 ? "%.0f" : "%.6g", value);
}

}  // namespace

// The option wins over the project's economics. When neither gives a value, chosen keeps
// HoursPerYear's own defaults.
HoursPerYear ChooseHoursPerYear(const std::optional<std::string>& option, const zohost::ProjectData& project) {
  HoursPerYear chosen;
  if (option) {
    char* end = nullptr;
    errno = 0;
    const double hours = std::strtod(option->c_str(), &end);
    // !(a > b) also refuses NaN.
    if (option->empty() || *end != '\0' || !(hours > 0) || !(hours <= HoursPerYear::kMost))
      throw UsageError("--hours-per-year must be a number of hours above 0 and at most 8784, not '" + *option + "'");
    chosen.hours = hours;
    chosen.from = "option";
  } else if (project.economics.hoursPerYear) {
    chosen.hours = *project.economics.hoursPerYear;
    chosen.from = "project";
  }
  return chosen;
}

void PrintDefaultHoursNote() {
  PrintNote("yearly figures use 8000 hours per year, the default; --hours-per-year or the project's "
            "\"economics\": {\"hoursPerYear\": H} sets them");
}

// Main-product figures come last because they read the raw total, the margin and the currency
// settled before them.
PlantFigures ComputePlantFigures(const std::vector<ClassResult>& results, const HoursPerYear& hours) {
  PlantFigures plant;
  plant.hours = hours;
  const ClassResult* raw = FindClass(results, OP_COST_RAW_MATERIALS);
  const ClassResult* products = FindClass(results, OP_COST_PRODUCTS);

  std::string why;
  plant.rawMaterialsPerHour = ClassTotal(raw, "raw materials", &why);
  if (!plant.rawMaterialsPerHour) Note(plant, "rawMaterialsPerHour, rawMaterialsPerYear", why);
  plant.productsPerHour = ClassTotal(products, "products", &why);
  if (!plant.productsPerHour) Note(plant, "productsPerHour, productsPerYear", why);
  plant.rawMaterialsPerYear = Times(plant.rawMaterialsPerHour, hours.hours);
  plant.productsPerYear = Times(plant.productsPerHour, hours.hours);

  // Two currencies are never added: with more than one, no figure that
  // joins the classes is computed.
  std::set<std::string> all;
  std::string noCurrency;
  // The noCurrency text lists each class's currencies, as in "raw materials in EUR, products in
  // USD", and is later given as the reason wherever a currency is missing.
  for (const ClassResult* result : {raw, products}) {
    if (!result) continue;
    const std::set<std::string> codes = NamedCurrencies(*result);
    all.insert(codes.begin(), codes.end());
    if (!codes.empty())
      noCurrency += std::string(noCurrency.empty() ? "" : ", ") +
                    (result == raw ? "raw materials in " : "products in ") + Joined(codes, " and ");
  }
  // No named currency gives the generic label "Cost". Exactly one gives that code. Two or more
  // leave currency empty, which stops the margin and the per-unit cost.
  if (all.size() <= 1) plant.currency = all.empty() ? std::string("Cost") : *all.begin();
  else Note(plant, "currency, marginPerHour, marginPerYear", noCurrency);

  if (plant.currency && plant.rawMaterialsPerHour && plant.productsPerHour) {
    plant.marginPerHour = *plant.productsPerHour - *plant.rawMaterialsPerHour;
    // The yearly totals exist whenever the hourly ones do, because ClassTotal returns only finite
    // values.
    plant.marginPerYear = *plant.productsPerYear - *plant.rawMaterialsPerYear;
  } else if (plant.currency) {
    // Without a currency, the currency note above already names the margin fields, so no second
    // note is added.
    Note(plant, "marginPerHour, marginPerYear", "it needs both classes' totals");
  }

  if (products) AddMainProduct(plant, *products, plant.currency, noCurrency);
  else Note(plant, "mainProduct", "products were not run");
  return plant;
}

std::string PlantFiguresText(const PlantFigures& plant) {
  const auto shown = EscapeControls;
  // The header reads, for example, "Plant: 8000 hours per year (the default), in EUR". A value
  // from the project gets no suffix.
  std::string text = "Plant: " + Format("%g", plant.hours.hours) + " hours per year" +
                     (plant.hours.from == "default" ? " (the default)" : plant.hours.from == "option" ? " (--hours-per-year)" : "") +
                     (plant.currency ? ", in " + shown(*plant.currency) : std::string()) + "\n";
  struct Row {
    const char* label;
    const std::optional<double>& perHour;
    const std::optional<double>& perYear;
  };
  const Row rows[] = {{"Raw materials", plant.rawMaterialsPerHour, plant.rawMaterialsPerYear},
                      {"Products", plant.productsPerHour, plant.productsPerYear},
                      {"Margin", plant.marginPerHour, plant.marginPerYear}};
  // Widths are taken over all three rows so the per-hour and per-year columns right-align.
  std::size_t hourWidth = 0, yearWidth = 0;
  for (const Row& row : rows) {
    hourWidth = std::max(hourWidth, Money(row.perHour).size());
    yearWidth = std::max(yearWidth, Money(row.perYear).size());
  }
  for (const Row& row : rows) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-14s %*s per hour  %*s per year\n", row.label, static_cast<int>(hourWidth),
                  Money(row.perHour).c_str(), static_cast<int>(yearWidth), Money(row.perYear).c_str());
    text += line;
  }
  if (const auto& m = plant.mainProduct) {
    // The name falls back from the description to the entry name, and then to a fixed placeholder.
    const std::string name = m->description.empty() ? (m->entry.empty() ? "(no description)" : m->entry) : m->description;
    text += "  Main product " + shown(name) + ": ";
    // ratePerYear is present whenever ratePerHour is, since it is Times of a finite ratePerHour.
    text += m->ratePerHour ? Amount(*m->ratePerHour) + " " + shown(m->amountUnits) + " per hour, " +
                                 Amount(*m->ratePerYear) + " " + shown(m->amountUnits) + " per year"
                           : std::string("-");
    text += "\n  Raw materials per unit of main product: " +
            (m->rawMaterialCostPerUnit
                 ? Amount(*m->rawMaterialCostPerUnit) + " " + shown(m->rawMaterialCostPerUnitUnits)
                 : std::string("-")) +
            "\n";
    text += "  Break-even unit cost of the main product: " +
            (m->breakEvenUnitCost ? Format("%.10g", *m->breakEvenUnitCost) + " " + shown(m->unitCostUnits) + " (now " +
                                        Format("%.10g", m->unitCost) + " " + shown(m->unitCostUnits) + ")"
                                  : std::string("-")) +
            "\n";
  }
  // Notes are escaped because they can carry entry names and units taken from the project.
  for (const auto& note : plant.notes) text += "  - " + shown(note) + "\n";
  return text;
}

namespace {
// JSON has no NaN or infinity, so non-finite numbers are written as null, like missing ones.
nlohmann::ordered_json Number(const std::optional<double>& value) {
  if (!Defined(value)) return nullptr;
  return *value;
}
// Only entry, amount units and per-unit units become null when empty. Description, rate units and
// unit-cost units stay strings even when empty.
nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}
}  // namespace

nlohmann::ordered_json PlantFiguresJson(const PlantFigures& plant) {
  // ordered_json keeps the keys in the order written here.
  nlohmann::ordered_json json = {
      {"hoursPerYear", plant.hours.hours},
      {"hoursPerYearFrom", plant.hours.from},
      {"currency", plant.currency ? nlohmann::ordered_json(*plant.currency) : nullptr},
      {"rawMaterialsPerHour", Number(plant.rawMaterialsPerHour)},
      {"rawMaterialsPerYear", Number(plant.rawMaterialsPerYear)},
      {"productsPerHour", Number(plant.productsPerHour)},
      {"productsPerYear", Number(plant.productsPerYear)},
      {"marginPerHour", Number(plant.marginPerHour)},
      {"marginPerYear", Number(plant.marginPerYear)},
      {"mainProduct", nullptr}};
  if (const auto& m = plant.mainProduct)
    json["mainProduct"] = {{"entry", TextOrNull(m->entry)},
                           {"description", m->description},
                           {"rate", Number(m->rate)},
                           {"rateUnits", m->rateUnits},
                           {"amountUnits", TextOrNull(m->amountUnits)},
                           {"ratePerHour", Number(m->ratePerHour)},
                           {"ratePerYear", Number(m->ratePerYear)},
                           {"unitCost", Number(m->unitCost)},
                           {"unitCostUnits", m->unitCostUnits},
                           {"costPerHour", Number(m->costPerHour)},
                           {"rawMaterialCostPerUnit", Number(m->rawMaterialCostPerUnit)},
                           {"rawMaterialCostPerUnitUnits", TextOrNull(m->rawMaterialCostPerUnitUnits)},
                           {"breakEvenUnitCost", Number(m->breakEvenUnitCost)}};
  // The notes array is always written, even when empty.
  json["notes"] = plant.notes;
  return json;
}

}  // namespace opcost::cli
