// The workbook in a build without libxlsxwriter (the Windows build: Debian
// has no libxlsxwriter for mingw): --xlsx is refused before anything runs.
#include <stdexcept>

#include "workbook_report.h"

namespace opcost::cli {

bool WorkbooksAvailable() { return false; }

std::string WorkbookBytes(const ResultContext&) {
  throw std::runtime_error("this build of op-cost makes no workbooks");
}

}  // namespace opcost::cli
