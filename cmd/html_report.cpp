#include "html_report.h"

namespace opcost::cli {

std::string HtmlReport(const ResultContext& context) {
  (void)context;
  return "<!DOCTYPE html>\n<html><body></body></html>\n";
}

}  // namespace opcost::cli
