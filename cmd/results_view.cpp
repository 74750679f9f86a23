/*
 * Reads each entry class's entries and cost summary out of a loaded project into ClassResult rows.
 * It ties the host's run record to those rows as warnings and explanations, and writes the rows as
 * padded text tables or as one JSON document. CollectResults comes first. AttachRecord then
 * settles the main product from what the watched run saw and marks warnings as known. Both writers
 * pass their output to a write callback in pieces of about 64 KiB, so a class with many entries is
 * never built into one string. Entry texts stay views into the project throughout.
 */
#include "results_view.h"

#include <algorithm>
#include <array>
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

// The text's own characters, not a copy.
std::string_view TextOf(const zohost::AttributeMap& object, const char* name) {
  const zohost::Value* value = Find(object, name);
  // An absent attribute and one holding a number both give an empty view, so a caller cannot tell
  // absent text from empty text.
  return value && value->isText ? std::string_view(value->text) : std::string_view();
}

template <typename Units = std::string>
std::optional<double> NumberOf(const zohost::AttributeMap& object, const char* name, Units* units = nullptr) {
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
  // Starts from an explicit empty array, so an entry without warnings gives [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& w : warnings) list.push_back({{"code", w.code}, {"message", w.message}});
  return list;
}

}  // namespace

// Any class other than raw materials is titled Products.
const char* ClassTitle(uint32_t entryClass) { return entryClass == OP_COST_RAW_MATERIALS ? "Raw materials" : "Products"; }

ClassResult CollectResults(const zohost::ProjectData& project, uint32_t entryClass, const std::string& database) {
  ClassResult result;
  result.entryClass = entryClass;
  auto config = project.configurations.find(entryClass);
  // A missing or invalid configuration leaves the entries empty, but the summary below is still
  // read.
  if (config != project.configurations.end() && config->second.valid) {
    result.entries.reserve(config->second.names.size());
    // Walks the names list rather than the entries map, so rows keep the configuration's order.
    // Null names and missing or invalid entries give no row.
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
      // For example, an absent Rate or a Rate of 0 sets rateDerived, and a Rate of 12 does not.
      row.rateDerived = !rate || *rate == 0;
      // The per-hour rate's units come with its number. Only when there is no per-hour number does
      // the "Rate Units" text stand in.
      row.ratePerHour = NumberOf(attrs, OP_COST_ATTR_RATE_PER_HOUR, &row.rateUnits);
      if (!row.ratePerHour) row.rateUnits = TextOf(attrs, "Rate Units");
      row.unitCost = NumberOf(attrs, "Unit Cost");
      row.unitCostUnits = TextOf(attrs, "Unit Cost Units");
      row.costPerHour = NumberOf(attrs, OP_COST_ATTR_COST_PER_HOUR);
      result.entries.push_back(std::move(row));
    }
  }
  // Without that database or its summary object, the class keeps its entries but has no total and
  // no main product.
  auto db = project.databases.find(database);
  if (db == project.databases.end()) return result;
  auto found = db->second.byName.find(op_cost_summary_object_name(entryClass));
  if (found == db->second.byName.end()) return result;
  const zohost::AttributeMap& summary = *found->second;
  result.total = NumberOf(summary, OP_COST_ATTR_COST_PER_HOUR);
  // Only products get a main product, and only when the summary has the unit-cost-units attribute
  // at all.
  if (entryClass == OP_COST_PRODUCTS && summary.Find(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS)) {
    MainProductResult main;
    main.name = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_NAME);
    // Absent numbers become 0, which the check below reads as unset.
    main.rate = NumberOf(summary, OP_COST_ATTR_MAIN_PRODUCT_RATE).value_or(0);
    main.rateUnits = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_RATE_UNITS);
    main.unitCost = NumberOf(summary, OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST).value_or(0);
    main.unitCostUnits = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS);
    main.productionBasis = TextOf(summary, OP_COST_ATTR_MAIN_PRODUCT_PRODUCTION_BASIS);
    // Kept whatever its values, so that AttachRecord can use it once the run shows a main product
    // was chosen.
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
  // For example, "Cost/LB" gives unit-cost-units, "LB/H" gives rate-units, and anything else gives
  // stream-units.
  if (to.rfind("Cost/", 0) == 0) return "unit-cost-units";
  if (to == "LB/H" || to == "CFH" || to == "BTU/H") return "rate-units";
  return "stream-units";
}

}  // namespace

void AttachRecord(std::vector<ClassResult>& results, const zohost::RunRecord& record, bool explain) {
  // Keyed by class and name, such as "2/Water". Without explain, only records with something to
  // attach are kept.
  std::unordered_map<std::string, const zohost::EntryRecord*> seen;
  for (const auto& entry : record.entries)
    if (explain || !entry.failedConversions.empty() || !entry.messages.empty())
      seen.emplace(std::to_string(entry.entryClass) + "/" + entry.name, &entry);
  // The main product: the entry current when the module wrote its figures.
  std::string mainEntry;
  // The last write of the main-product units attribute wins, because each later match overwrites
  // mainEntry.
  for (const auto& write : record.laterWrites)
    if (write.attribute == OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS) mainEntry = write.currentEntry;
  for (auto& result : results) {
    if (result.entryClass == OP_COST_PRODUCTS && result.summaryMainProduct) {
      // The summary's guess is dropped. A main product is shown only if the record saw the module
      // write one, and then it is named by that entry.
      result.mainProduct.reset();
      if (!mainEntry.empty()) {
        result.mainProduct = result.summaryMainProduct;
        result.mainProduct->entry = mainEntry;
      }
    }
    // Set for every class, even when nothing was recorded, so the JSON gives each entry a warnings
    // array, possibly empty.
    result.warningsKnown = true;
    if (seen.empty()) continue;
    for (auto& entry : result.entries) {
      // The entry's name is a view, so a string is built for the key.
      auto found = seen.find(std::to_string(result.entryClass) + "/" + std::string(entry.name));
      if (found == seen.end()) continue;
      // The pointer points into record, which must outlive results.
      if (explain) entry.explained = found->second;
      for (const auto& conversion : found->second->failedConversions)
        entry.warnings.push_back({ConversionCode(conversion), conversion.reason});
      for (const auto& message : found->second->messages)
        entry.warnings.push_back({"zero-rate", message.text});
    }
  }
}

void WriteResultsText(const std::vector<ClassResult>& results, const std::string& database,
                      const PlantFigures& plant, const std::function<void(std::string_view)>& write) {
  const double hours = plant.hours.hours;
  // Texts from the project are shown with their control characters escaped.
  const auto shown = EscapeControls;
  // The text is handed on in pieces of about this size: a class may have
  // many thousands of entries, and neither the table nor its cells are
  // kept whole.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string text;
  // Reserves room past kPiece, because a row is appended whole before handOn checks the size.
  text.reserve(kPiece + 4096);
  // With always false, it hands on only once a piece is full. With always true, it flushes what
  // remains. An empty buffer is never passed to write.
  const auto handOn = [&](bool always) {
    if (text.empty() || (!always && text.size() < kPiece)) return;
    write(text);
    text.clear();
  };
  bool first = true;
  for (const auto& result : results) {
    if (!first) text += '\n';
    first = false;
    text += std::string(ClassTitle(result.entryClass)) + " (" + std::to_string(result.entryClass) + "), database " +
            shown(database) + (result.status && *result.status == 0 ? ": the run failed" : "") + "\n";
    constexpr std::size_t kColumns = 7;
    using Row = std::array<std::string, kColumns>;
    const Row head = {"Description", "Basis", "Rate per hour", "Unit cost", "Cost per hour", "Cost per year", "Share"};
    // The per-year cell is "-" when the class has no total.
    const Row total = {"Total", std::string(), std::string(), std::string(),
                       Money(result.total), result.total ? Money(*result.total * hours) : std::string("-"),
                       std::string()};
    // An entry's cells, made once to measure the columns and again to be
    // written.
    Row cells;
    const std::string flagged = " (!)";  // an entry with warnings
    // Returns the one shared cells row, which holds its values only until the next call.
    const auto entryCells = [&](const EntryResult& e) -> const Row& {
      // An entry with warnings is marked; the footnotes under the table
      // say why.
      cells[0] = shown(e.description) + (e.warnings.empty() ? std::string() : flagged);
      cells[1] = shown(e.basis);
      cells[2] = shown(Quantity(e.ratePerHour, e.rateUnits));
      cells[3] = shown(Quantity(e.unitCost, e.unitCostUnits));
      cells[4] = Money(e.costPerHour);
      // For example, 2.5 per hour at 8000 hours gives Money(20000).
      cells[5] = e.costPerHour ? Money(*e.costPerHour * hours) : "-";
      cells[6] = Share(e.costPerHour, result.total);
      return cells;
    };
    // Each width starts at 0 and grows to the widest cell of the header, every entry and the
    // total.
    std::size_t widths[kColumns] = {};
    const auto measure = [&](const Row& row) {
      for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], row[c].size());
    };
    measure(head);
    // The same widths entryCells would give, without making the project's
    // texts twice.
    for (const auto& e : result.entries) {
      // A change to a cell in entryCells needs the same change here, or the columns misalign.
      const std::size_t sizes[kColumns] = {
          EscapedSize(e.description) + (e.warnings.empty() ? 0 : flagged.size()),
          EscapedSize(e.basis),
          EscapedSize(Quantity(e.ratePerHour, e.rateUnits)),
          EscapedSize(Quantity(e.unitCost, e.unitCostUnits)),
          Money(e.costPerHour).size(),
          (e.costPerHour ? Money(*e.costPerHour * hours) : std::string("-")).size(),
          Share(e.costPerHour, result.total).size()};
      for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], sizes[c]);
    }
    measure(total);
    const auto writeRow = [&](const Row& row) {
      // Each cell gets a space on each side after one leading space. Remembering where the line
      // began lets its trailing padding be trimmed without touching earlier lines.
      const std::size_t lineStart = text.size();
      text += ' ';
      for (std::size_t c = 0; c < kColumns; ++c) {
        // Text columns align left, numbers right.
        const std::string& cell = row[c];
        const std::size_t pad = widths[c] > cell.size() ? widths[c] - cell.size() : 0;
        text += ' ';
        if (c >= 2) text.append(pad, ' ');
        text += cell;
        if (c < 2) text.append(pad, ' ');
        text += ' ';
      }
      while (text.size() > lineStart && text.back() == ' ') text.pop_back();
      text += '\n';
      // Pieces are handed on only after whole rows, so a row is never split between two writes.
      handOn(false);
    };
    writeRow(head);
    for (const auto& e : result.entries) writeRow(entryCells(e));
    writeRow(total);
    // Footnotes and explain lines do not call handOn. They go out with the next row's piece or the
    // final flush.
    for (const auto& e : result.entries)
      for (const auto& warning : e.warnings)
        text += "  (!) " + shown(e.name) + ": " + warning.code + ": " + shown(warning.message) + "\n";
    for (const auto& e : result.entries)
      if (e.explained) text += "  explain " + shown(ExplainText(*e.explained)) + "\n";
    // Only a products class gets a main-product line, and it reads "none" when the run chose none.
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
  // The plant figures follow only when the results hold both a raw-materials class and a products
  // class.
  bool raw = false, products = false;
  for (const auto& result : results) {
    raw = raw || result.entryClass == OP_COST_RAW_MATERIALS;
    products = products || result.entryClass == OP_COST_PRODUCTS;
  }
  if (raw && products) text += "\n" + PlantFiguresText(plant);
  // Flushes whatever is left, however small.
  handOn(true);
}

namespace {

nlohmann::ordered_json EntryJson(const EntryResult& e, bool warningsKnown, double hours) {
  // Each view is copied into a string for the JSON. costPerYear is null when there is no cost per
  // hour, and JsonNumber turns non-finite values into null.
  nlohmann::ordered_json entry = {{"name", std::string(e.name)},
                                  {"description", std::string(e.description)},
                                  {"basis", std::string(e.basis)},
                                  {"ratePerHour", JsonNumber(e.ratePerHour)},
                                  {"rateUnits", std::string(e.rateUnits)},
                                  {"unitCost", JsonNumber(e.unitCost)},
                                  {"unitCostUnits", std::string(e.unitCostUnits)},
                                  {"costPerHour", JsonNumber(e.costPerHour)},
                                  {"costPerYear", e.costPerHour ? JsonNumber(*e.costPerHour * hours) : nullptr}};
  // The warnings key is absent for a run that was not watched, and an empty array means the run
  // was watched and saw nothing.
  if (warningsKnown) entry["warnings"] = Warnings(e.warnings);
  if (e.explained) entry["explain"] = ExplainJson(*e.explained);
  return entry;
}

std::string Dump(const nlohmann::ordered_json& json) {
  // Indents by 2, keeps non-ASCII text as is, and replaces invalid UTF-8 instead of throwing.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stands in the document for a class's entries, which are written one by
// one in its place. It holds a NUL, which no text of a project can.
std::string EntriesMark(std::size_t index) { return std::string(1, '\0') + "entries " + std::to_string(index); }

}  // namespace

void WriteResultsJson(const std::vector<ClassResult>& results, const std::string& database,
                      const PlantFigures& plant, const std::function<void(std::string_view)>& write) {
  const double hours = plant.hours.hours;
  nlohmann::ordered_json classes = nlohmann::ordered_json::array();
  for (std::size_t index = 0; index < results.size(); ++index) {
    const ClassResult& result = results[index];
    // The entries hold a placeholder string, replaced when the entries are written one by one
    // below. A class not run has a null status.
    nlohmann::ordered_json item = {{"class", result.entryClass},
                                   {"title", ClassTitle(result.entryClass)},
                                   {"status", result.status ? nlohmann::ordered_json(*result.status) : nullptr},
                                   {"entries", EntriesMark(index)},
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
    classes.push_back(std::move(item));
  }
  nlohmann::ordered_json doc = {
      {"format", "op-cost/1"}, {"database", database}, {"classes", std::move(classes)}, {"plant", PlantFiguresJson(plant)}};
  // The frame is the whole document with each class's entries as its mark, so it stays small
  // however many entries there are.
  const std::string frame = Dump(doc) + "\n";

  // The document around the entries, then each class's entries in place of
  // its mark, as dumping the whole document would lay them out: an entry
  // at depth 4 (8 spaces), the array's closing bracket at depth 3.
  constexpr std::size_t kPiece = 64 * 1024;
  const std::string_view whole = frame;
  std::size_t from = 0;
  std::string text;
  for (std::size_t index = 0; index < results.size(); ++index) {
    // The mark is dumped the same way, so it matches its quoted and escaped form in the frame.
    const std::string mark = Dump(EntriesMark(index));
    // The search starts where the last mark ended, so marks are met in class order.
    const std::size_t at = whole.find(mark, from);
    write(whole.substr(from, at - from));
    from = at + mark.size();
    const ClassResult& result = results[index];
    // An empty class writes [] in its mark's place.
    if (result.entries.empty()) {
      write("[]");
      continue;
    }
    text = "[\n";
    bool first = true;
    for (const auto& e : result.entries) {
      if (!first) text += ",\n";
      first = false;
      text.append(8, ' ');
      // Each entry is dumped alone, and every line after a newline is shifted by 8 spaces.
      for (char c : Dump(EntryJson(e, result.warningsKnown, hours))) {
        text += c;
        if (c == '\n') text.append(8, ' ');
      }
      // The buffer is handed on only between entries, once it reaches kPiece.
      if (text.size() >= kPiece) {
        write(text);
        text.clear();
      }
    }
    // The last piece carries the closing bracket at depth 3.
    text += "\n      ]";
    write(text);
  }
  // The rest of the document after the last mark.
  write(whole.substr(from));
}

}  // namespace opcost::cli
