#include "results_view.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "explain.h"
#include "number_text.h"
#include "plant_figures.h"
#include "op_cost_names.h"
#include "terminal_text.h"

namespace opcost::cli {
namespace {

const zohost::Value* Find(const zohost::AttributeMap& object, const char* name) { return object.Find(name); }

std::string TextOf(const zohost::AttributeMap& object, const char* name) {
  const zohost::Value* value = Find(object, name);
  return value && value->isText ? value->text : std::string();
}

std::optional<double> NumberOf(const zohost::AttributeMap& object, const char* name, std::string* units = nullptr) {
  const zohost::Value* value = Find(object, name);
  if (!value || value->isText) return std::nullopt;
  if (units) *units = value->text;
  return value->number;
}




// Numbers in JSON: null when absent or not finite (JSON has no NaN).
nlohmann::json JsonNumber(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

nlohmann::ordered_json Warnings(const std::vector<EntryResult::Warning>& warnings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& w : warnings) list.push_back({{"code", w.code}, {"message", w.message}});
  return list;
}

}  // namespace

const char* ClassTitle(uint32_t entryClass) { return entryClass == OP_COST_RAW_MATERIALS ? "Raw materials" : "Products"; }

ClassResult CollectResults(const zohost::ProjectData& project, uint32_t entryClass, const std::string& database) {
  ClassResult result;
  result.entryClass = entryClass;
  auto config = project.configurations.find(entryClass);
  if (config != project.configurations.end() && config->second.valid) {
    for (const auto& name : config->second.names) {
      if (!name) continue;
      auto entry = config->second.entries.find(*name);
      if (entry == config->second.entries.end() || !entry->second.valid) continue;
      const auto& attrs = entry->second.attributes;
      EntryResult row;
      row.name = *name;
      row.description = TextOf(attrs, "Description");
      if (row.description.empty()) row.description = *name;
      row.basis = TextOf(attrs, "Specification Basis");
      const std::optional<double> rate = NumberOf(attrs, "Rate");
      row.rateDerived = !rate || *rate == 0;
      row.ratePerHour = NumberOf(attrs, OP_COST_ATTR_RATE_PER_HOUR, &row.rateUnits);
      if (!row.ratePerHour) row.rateUnits = TextOf(attrs, "Rate Units");
      row.unitCost = NumberOf(attrs, "Unit Cost");
      row.unitCostUnits = TextOf(attrs, "Unit Cost Units");
      row.costPerHour = NumberOf(attrs, OP_COST_ATTR_COST_PER_HOUR);
      result.entries.push_back(std::move(row));
    }
  }
  auto db = project.databases.find(database);
  if (db == project.databases.end()) return result;
  auto found = db->second.byName.find(op_cost_summary_object_name(entryClass));
  if (found == db->second.byName.end()) return result;
  const zohost::AttributeMap& summary = *found->second;
  result.total = NumberOf(summary, OP_COST_ATTR_COST_PER_HOUR);
  if (entryClass == OP_COST_PRODUCTS && summary.Find(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS)) {
    MainProductResult main;
    main.name = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_NAME);
    main.rate = NumberOf(summary, OP_COST_ATTR_MAIN_PRODUCT_RATE).value_or(0);
    main.rateUnits = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_RATE_UNITS);
    main.unitCost = NumberOf(summary, OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST).value_or(0);
    main.unitCostUnits = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS);
    main.productionBasis = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_PRODUCTION_BASIS);
    result.summaryMainProduct = main;
    // A summary that was only reset names no main product (a guess, which
    // a watched run replaces with what the module did).
    if (!main.name.empty() || main.rate != 0 || !main.unitCostUnits.empty()) result.mainProduct = main;
  }
  return result;
}

namespace {

// The check code a conversion the module could not make matches, by what
// it converted into: the basis's common cost units, its common rate units,
// or (deriving a rate) the stream's values.
std::string ConversionCode(const zohost::RecordedConversion& conversion) {
  const std::string& to = conversion.to;
  if (to.rfind("Cost/", 0) == 0) return "unit-cost-units";
  if (to == "LB/H" || to == "CFH" || to == "BTU/H") return "rate-units";
  return "stream-units";
}

}  // namespace

void AttachRecord(std::vector<ClassResult>& results, const zohost::RunRecord& record, bool explain) {
  std::unordered_map<std::string, const zohost::EntryRecord*> seen;
  for (const auto& entry : record.entries)
    if (explain || !entry.failedConversions.empty() || !entry.messages.empty())
      seen.emplace(std::to_string(entry.entryClass) + "/" + entry.name, &entry);
  // The main product: the entry current when the module wrote its figures.
  std::string mainEntry;
  for (const auto& write : record.laterWrites)
    if (write.attribute == OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS) mainEntry = write.currentEntry;
  for (auto& result : results) {
    if (result.entryClass == OP_COST_PRODUCTS && result.summaryMainProduct) {
      result.mainProduct.reset();
      if (!mainEntry.empty()) {
        result.mainProduct = result.summaryMainProduct;
        result.mainProduct->entry = mainEntry;
      }
    }
    result.warningsKnown = true;
    if (seen.empty()) continue;
    for (auto& entry : result.entries) {
      auto found = seen.find(std::to_string(result.entryClass) + "/" + entry.name);
      if (found == seen.end()) continue;
      if (explain) entry.explained = found->second;
      for (const auto& conversion : found->second->failedConversions)
        entry.warnings.push_back({ConversionCode(conversion), conversion.reason});
      for (const auto& message : found->second->messages)
        entry.warnings.push_back({"zero-rate", message.text});
    }
  }
}

std::string ResultsText(const std::vector<ClassResult>& results, const std::string& database,
                        const PlantFigures& plant) {
  const double hours = plant.hours.hours;
  // Texts from the project are shown with their control characters escaped.
  const auto shown = EscapeControls;
  std::string text;
  bool first = true;
  for (const auto& result : results) {
    if (!first) text += '\n';
    first = false;
    text += std::string(ClassTitle(result.entryClass)) + " (" + std::to_string(result.entryClass) + "), database " +
            shown(database) + (result.status && *result.status == 0 ? ": the run failed" : "") + "\n";
    // Cells in one flat vector, kColumns to a row: a class may have many
    // thousands of entries, and most cells fit a string without allocating.
    constexpr std::size_t kColumns = 7;
    std::vector<std::string> cells = {"Description",   "Basis",         "Rate per hour", "Unit cost",
                                      "Cost per hour", "Cost per year", "Share"};
    cells.reserve((result.entries.size() + 2) * kColumns);
    for (const auto& e : result.entries) {
      // An entry with warnings is marked; the footnotes under the table
      // say why.
      cells.push_back(shown(e.description) + (e.warnings.empty() ? std::string() : " (!)"));
      cells.push_back(shown(e.basis));
      cells.push_back(shown(Quantity(e.ratePerHour, e.rateUnits)));
      cells.push_back(shown(Quantity(e.unitCost, e.unitCostUnits)));
      cells.push_back(e.costPerHour ? Format("%.2f", *e.costPerHour) : "-");
      cells.push_back(e.costPerHour ? Format("%.2f", *e.costPerHour * hours) : "-");
      cells.push_back(Share(e.costPerHour, result.total));
    }
    for (std::string cell : {std::string("Total"), std::string(), std::string(), std::string(),
                             result.total ? Format("%.2f", *result.total) : std::string("-"),
                             result.total ? Format("%.2f", *result.total * hours) : std::string("-"), std::string()})
      cells.push_back(std::move(cell));
    std::size_t widths[kColumns] = {};
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i % kColumns] = std::max(widths[i % kColumns], cells[i].size());
    for (std::size_t row = 0; row < cells.size(); row += kColumns) {
      std::string line = " ";
      for (std::size_t c = 0; c < kColumns; ++c) {
        // Text columns align left, numbers right.
        const std::string& cell = cells[row + c];
        const std::size_t pad = widths[c] - cell.size();
        line += ' ';
        if (c >= 2) line.append(pad, ' ');
        line += cell;
        if (c < 2) line.append(pad, ' ');
        line += ' ';
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line;
      text += '\n';
    }
    for (const auto& e : result.entries)
      for (const auto& warning : e.warnings)
        text += "  (!) " + shown(e.name) + ": " + warning.code + ": " + shown(warning.message) + "\n";
    for (const auto& e : result.entries)
      if (e.explained) text += "  explain " + shown(ExplainText(*e.explained)) + "\n";
    if (result.entryClass == OP_COST_PRODUCTS) {
      if (const auto& m = result.mainProduct)
        text += "  Main product: " +
                (m->name.empty() ? m->entry.empty() ? std::string("(no description)")
                                                    : "(entry " + shown(m->entry) + ", no description)"
                                 : shown(m->name)) +
                ", " +
                shown(Quantity(m->rate, m->rateUnits)) + " at " + shown(Quantity(m->unitCost, m->unitCostUnits)) +
                ", production basis " + (m->productionBasis.empty() ? std::string("-") : shown(m->productionBasis)) +
                "\n";
      else
        text += "  Main product: none\n";
    }
  }
  bool raw = false, products = false;
  for (const auto& result : results) {
    raw = raw || result.entryClass == OP_COST_RAW_MATERIALS;
    products = products || result.entryClass == OP_COST_PRODUCTS;
  }
  if (raw && products) text += "\n" + PlantFiguresText(plant);
  return text;
}

std::string ResultsJson(const std::vector<ClassResult>& results, const std::string& database,
                        const PlantFigures& plant) {
  const double hours = plant.hours.hours;
  nlohmann::ordered_json classes = nlohmann::ordered_json::array();
  for (const auto& result : results) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& e : result.entries) {
      entries.push_back({{"name", e.name},
                         {"description", e.description},
                         {"basis", e.basis},
                         {"ratePerHour", JsonNumber(e.ratePerHour)},
                         {"rateUnits", e.rateUnits},
                         {"unitCost", JsonNumber(e.unitCost)},
                         {"unitCostUnits", e.unitCostUnits},
                         {"costPerHour", JsonNumber(e.costPerHour)},
                         {"costPerYear", e.costPerHour ? JsonNumber(*e.costPerHour * hours) : nullptr}});
      if (result.warningsKnown) entries.back()["warnings"] = Warnings(e.warnings);
      if (e.explained) entries.back()["explain"] = ExplainJson(*e.explained);
    }
    nlohmann::ordered_json item = {{"class", result.entryClass},
                                   {"title", ClassTitle(result.entryClass)},
                                   {"status", result.status ? nlohmann::ordered_json(*result.status) : nullptr},
                                   {"entries", entries},
                                   {"total", JsonNumber(result.total)},
                                   {"totalPerYear", result.total ? JsonNumber(*result.total * hours) : nullptr}};
    if (result.entryClass == OP_COST_PRODUCTS) {
      if (const auto& m = result.mainProduct)
        item["mainProduct"] = {{"entry", m->entry.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m->entry)},
                               {"name", m->name},
                               {"rate", JsonNumber(m->rate)},
                               {"rateUnits", m->rateUnits},
                               {"unitCost", JsonNumber(m->unitCost)},
                               {"unitCostUnits", m->unitCostUnits},
                               {"productionBasis", m->productionBasis}};
      else
        item["mainProduct"] = nullptr;
    }
    classes.push_back(item);
  }
  nlohmann::ordered_json doc = {
      {"format", "op-cost/1"}, {"database", database}, {"classes", classes}, {"plant", PlantFiguresJson(plant)}};
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace opcost::cli
