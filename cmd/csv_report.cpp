#include "csv_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace opcost::cli {
namespace {

// A field quoted when it holds a comma, a quote or a line break, quotes
// doubled. Texts are kept as they are: a text starting with "=" is data.
void Field(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The shortest text that reads back as the same double; empty for a
// number that is missing or not finite.
std::string Number(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return {};
  char text[32];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, *value);
    if (std::strtod(text, nullptr) == *value) break;
  }
  return text;
}

}  // namespace

std::string CsvReport(const ResultContext& context) {
  std::string out =
      "class,name,description,basis,ratePerHour,rateUnits,unitCost,unitCostUnits,costPerHour,costPerYear,warnings\r\n";
  const double hours = context.plant->hours.hours;
  for (const ClassResult& result : *context.results) {
    for (const EntryResult& e : result.entries) {
      std::string warnings;
      for (const auto& w : e.warnings) warnings += (warnings.empty() ? "" : "\n") + w.code + ": " + w.message;
      const std::optional<double> perYear =
          e.costPerHour ? std::optional<double>(*e.costPerHour * hours) : std::nullopt;
      const std::string fields[] = {std::to_string(result.entryClass), std::string(e.name), std::string(e.description),
                                    std::string(e.basis), Number(e.ratePerHour), std::string(e.rateUnits),
                                    Number(e.unitCost), std::string(e.unitCostUnits),
                                    Number(e.costPerHour), Number(perYear), warnings};
      bool first = true;
      for (const std::string& field : fields) {
        if (!first) out += ',';
        first = false;
        Field(out, field);
      }
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace opcost::cli
