// How an entry's figures came about, told from the run record: what the
// module read, each conversion it made with its factor, and the
// multiplication that gave the cost. Nothing is computed again here.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "zohost/run_record.h"

namespace opcost::cli {

// One line: the path, the stream value read, the conversions and the cost.
std::string ExplainText(const zohost::EntryRecord& entry);
// The same facts as fields, every number as recorded.
nlohmann::ordered_json ExplainJson(const zohost::EntryRecord& entry);

}  // namespace opcost::cli
