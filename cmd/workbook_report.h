// The workbook: a sheet per class whose costs are live formulas over the
// rate, the unit cost and the conversion factor the module applied, and a
// plant sheet whose hours per year drive the yearly figures and the margin.
#pragma once

#include <string>

#include "result_files.h"

namespace opcost::cli {

// Whether this build makes workbooks.
bool WorkbooksAvailable();

// The .xlsx file's bytes.
std::string WorkbookBytes(const ResultContext& context);

}  // namespace opcost::cli
