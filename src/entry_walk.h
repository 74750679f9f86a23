// The walk over a configuration's entries that the cost run, the main
// product and the report share: in list order, skipping a name the host
// cannot give, an entry it cannot instantiate and one that is not valid.
// Each entry is released as soon as its visit ends.
#pragma once

#include <memory>

#include "zoapi.h"

// Calls visit(name, entry) for every usable entry of names; a visit that
// returns false ends the walk, and so does the result: false when a visit
// ended it.
template <typename Visit>
bool op_cost_walk_entries(const CzoProjectStreamsConfig& configuration, const CStrList& names, Visit&& visit) {
  const int count = names.GetLength();
  for (int i = 0; i < count; ++i) {
    const char* name = names.GetTextAt(i, nullptr);
    if (name == nullptr) continue;
    std::unique_ptr<CzoProjectConfig> entry(configuration.InstantiateEntry(name));
    if (!entry || !entry->IsValid()) continue;
    if (!visit(name, *entry)) return false;
  }
  return true;
}
