// Generated projects: plants of any size for trying op-cost at scale and
// for the tests that need a large project. The same size and seed give the
// same project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zohost/model.h"

namespace opcost {

// The one product whose hourly cost is far above every other's.
constexpr const char* kGeneratedMainProduct = "P-MAIN";
// Entries that name a missing stream name this prefix and their own name.
constexpr const char* kGeneratedMissingStreamPrefix = "MISSING-";

// A project with entriesPerClass entries in each of the classes 1805 (raw
// materials) and 1905 (products), costed in the database "COSTS":
// - the entries cycle through the seven bases; about one in eight has its
//   own "Rate", the others take it from a stream of class 3305, 3105, 3005
//   or 3205 (drawn evenly), whose name is a text or a number;
// - volume streams sometimes inherit their density from a parent;
// - the entries at positions 3, 100, 197, ... (from 0, every 97th) name a
//   missing stream;
// - in the middle of the products, kGeneratedMainProduct (entriesPerClass
//   of at least 1) costs more than ten times any other entry;
// - every tenth entry has a display name in the simulator case.
std::shared_ptr<zohost::ProjectData> GenerateProject(std::size_t entriesPerClass, uint32_t seed);

}  // namespace opcost
