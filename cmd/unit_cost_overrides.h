// --unit-cost NAME=VALUE: what-if prices. The run costs the entry at VALUE,
// in its unit cost's own units; the project is changed in memory only, so a
// project file stays as it was unless the run saves it, and a store keeps
// the new price with the results it gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zohost/model.h"

namespace opcost::cli {

struct UnitCostOverride {
  uint32_t entryClass = 0;
  std::string name;
  double value = 0;
};

// Reads each "[1805:|1905:]NAME=VALUE" (VALUE follows the last "=") and
// finds its entry; throws UsageError for a value that is no finite number,
// a name in neither class, or in both without a class.
std::vector<UnitCostOverride> ParseUnitCostOverrides(const std::vector<std::string>& options,
                                                     const zohost::ProjectData& project);
// Sets each entry's "Unit Cost" number; its units stay.
void ApplyUnitCostOverrides(const std::vector<UnitCostOverride>& overrides, zohost::ProjectData& project);

}  // namespace opcost::cli
