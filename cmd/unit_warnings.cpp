#include "unit_warnings.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "commands.h"
#include "op_cost_names.h"

namespace opcost::cli {
namespace {

// A line names this many entries at most, and counts the rest: a bad unit
// copied into a thousand entries stays one readable line.
constexpr std::size_t kNamedEntries = 10;

struct Affected {
  std::size_t firstSeen = 0;  // reasons are told in the order the run met them
  std::vector<std::pair<uint32_t, std::string_view>> entries;
};

std::string ClassWord(uint32_t entryClass) {
  return entryClass == OP_COST_RAW_MATERIALS ? "raw materials" : "products";
}

std::string EntryList(const Affected& affected) {
  std::string list;
  uint32_t lastClass = 0;
  const std::size_t shown = std::min(affected.entries.size(), kNamedEntries);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& [entryClass, name] = affected.entries[i];
    if (i > 0) list += ", ";
    if (i == 0 || entryClass != lastClass) list += ClassWord(entryClass) + " ";
    lastClass = entryClass;
    list.append("\"").append(name).append("\"");
  }
  if (affected.entries.size() > shown) list += " and " + std::to_string(affected.entries.size() - shown) + " more";
  return list;
}

}  // namespace

bool ReportUnitConversionFailures(const std::vector<ClassResult>& results, const std::vector<std::string>& hostWarnings) {
  std::map<std::string, Affected> byReason;
  for (const auto& result : results) {
    for (const auto& entry : result.entries) {
      // An entry names a reason once, however many of its conversions it
      // stopped.
      std::set<std::string> told;
      for (const auto& warning : entry.warnings) {
        if (warning.code == "zero-rate" || !told.insert(warning.message).second) continue;
        auto [it, added] = byReason.try_emplace(warning.message);
        if (added) it->second.firstSeen = byReason.size();
        it->second.entries.emplace_back(result.entryClass, entry.name);
      }
    }
  }
  std::vector<std::pair<std::size_t, const std::string*>> order;
  for (const auto& [reason, affected] : byReason) order.emplace_back(affected.firstSeen, &reason);
  std::sort(order.begin(), order.end());
  for (const auto& [seen, reason] : order)
    PrintWarning(EntryList(byReason.at(*reason)) + ": cost computed from an unconverted number: " + *reason);
  bool any = !byReason.empty();
  std::set<std::string> told;
  for (const auto& warning : hostWarnings) {
    if (byReason.count(warning) || !told.insert(warning).second) continue;
    PrintWarning(warning);
    any = true;
  }
  return any;
}

}  // namespace opcost::cli
