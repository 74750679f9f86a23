// Why the module's run of an entry class returned 0, told from what the
// command knows of the project: the module itself says nothing in most of
// these cases.
#pragma once

#include <cstdint>
#include <string>

#include "zohost/model.h"

namespace opcost::cli {

// One sentence naming the first reason the module would stop at, or a
// generic one when the project shows none.
std::string ClassRunFailureReason(const zohost::ProjectData& project, uint32_t entryClass,
                                  const std::string& database);

}  // namespace opcost::cli
