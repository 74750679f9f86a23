/*
 * Turns --unit-cost options into overrides checked against the project, then writes them into the
 * project's entries. ParseUnitCostOverrides throws for any entry it cannot find, so
 * ApplyUnitCostOverrides can look each entry up with at() on that same project.
 */
#include "unit_cost_overrides.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "commands.h"
#include "op_cost_names.h"
#include "terminal_text.h"

namespace opcost::cli {
namespace {

bool HasEntry(const zohost::ProjectData& project, uint32_t entryClass, const std::string& name) {
  auto config = project.configurations.find(entryClass);
  return config != project.configurations.end() && config->second.entries.count(name) > 0;
}

std::string Shown(const std::string& text) { return "'" + EscapeControls(text) + "'"; }

}  // namespace

std::vector<UnitCostOverride> ParseUnitCostOverrides(const std::vector<std::string>& options,
                                                     const zohost::ProjectData& project) {
  std::vector<UnitCostOverride> overrides;
  for (const std::string& option : options) {
    // The last '=' splits the option, so a name may hold '=': "a=b=3" gives name "a=b" and value
    // "3". A leading '=' leaves no name.
    const std::size_t equals = option.rfind('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError("--unit-cost takes NAME=VALUE or CLASS:NAME=VALUE, not " + Shown(option));
    UnitCostOverride item;
    item.name = option.substr(0, equals);
    const std::string value = option.substr(equals + 1);
    char* end = nullptr;
    errno = 0;
    item.value = std::strtod(value.c_str(), &end);
    // strtod must consume the whole value: "3x" leaves end at 'x' and fails. "inf" and "nan" parse
    // but are rejected as not finite.
    if (value.empty() || *end != '\0' || !std::isfinite(item.value))
      throw UsageError("--unit-cost " + Shown(option) + ": " + Shown(value) + " is not a finite number");
    for (uint32_t entryClass : {OP_COST_RAW_MATERIALS, OP_COST_PRODUCTS}) {
      const std::string prefix = std::to_string(entryClass) + ":";
      // A class prefix (its number and a colon) is stripped only when a name follows it; a bare
      // prefix stays part of the name.
      if (item.name.compare(0, prefix.size(), prefix) == 0 && item.name.size() > prefix.size()) {
        item.entryClass = entryClass;
        item.name.erase(0, prefix.size());
      }
    }
    if (item.entryClass != 0) {
      if (!HasEntry(project, item.entryClass, item.name))
        throw UsageError("--unit-cost: no entry " + Shown(item.name) + " in class " + std::to_string(item.entryClass));
    } else {
      // Without a prefix, the name must belong to exactly one of the two classes.
      const bool raw = HasEntry(project, OP_COST_RAW_MATERIALS, item.name);
      const bool products = HasEntry(project, OP_COST_PRODUCTS, item.name);
      if (raw && products)
        throw UsageError("--unit-cost: " + Shown(item.name) +
                         " is an entry of both raw materials and products; write 1805:NAME=VALUE or 1905:NAME=VALUE");
      if (!raw && !products)
        throw UsageError("--unit-cost: no entry " + Shown(item.name) + " in raw materials (1805) or products (1905)");
      item.entryClass = raw ? OP_COST_RAW_MATERIALS : OP_COST_PRODUCTS;
    }
    overrides.push_back(std::move(item));
  }
  return overrides;
}

void ApplyUnitCostOverrides(const std::vector<UnitCostOverride>& overrides, zohost::ProjectData& project) {
  for (const auto& item : overrides) {
    zohost::AttributeMap& attributes = project.configurations.at(item.entryClass).entries.at(item.name).attributes;
    const zohost::Value* now = attributes.Find("Unit Cost");
    // A number keeps its units; a unit cost that was missing or a text
    // becomes a number in the entry's "Unit Cost Units".
    std::string units;
    // A number's text field holds its units, so those are kept. Otherwise the units come from a
    // text "Unit Cost Units" attribute, or stay empty.
    if (now && !now->isText) {
      units = now->text;
    } else if (const zohost::Value* costUnits = attributes.Find("Unit Cost Units"); costUnits && costUnits->isText) {
      units = costUnits->text;
    }
    attributes.Set("Unit Cost", zohost::Value::Number(item.value, std::move(units)));
  }
}

}  // namespace opcost::cli
