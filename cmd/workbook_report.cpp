#include "workbook_report.h"

#include <stdexcept>

namespace opcost::cli {

std::string WorkbookBytes(const ResultContext& context) {
  (void)context;
  throw std::runtime_error("workbooks are not made yet");
}

}  // namespace opcost::cli
