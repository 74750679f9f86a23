// The results as CSV (RFC 4180, UTF-8, a header row): one row per entry,
// the data as it is.
#pragma once

#include <string>

#include "result_files.h"

namespace opcost::cli {

std::string CsvReport(const ResultContext& context);

}  // namespace opcost::cli
