// The HTML report: one self-contained page (inline CSS and SVG, no script,
// nothing fetched) with the plant figures, each class's table and a chart
// of its costs, and the margin.
#pragma once

#include <string>

#include "result_files.h"

namespace opcost::cli {

std::string HtmlReport(const ResultContext& context);

}  // namespace opcost::cli
