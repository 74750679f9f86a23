#include "number_text.h"

#include <cmath>
#include <cstdio>

namespace opcost::cli {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Money(const std::optional<double>& value) { return value ? Format("%.2f", *value) : "-"; }

std::string Quantity(const std::optional<double>& value, const std::string& units) {
  if (!value) return "-";
  std::string text = Format("%.6g", *value);
  return units.empty() ? text : text + " " + units;
}

std::string Share(const std::optional<double>& cost, const std::optional<double>& total) {
  if (!cost || !total || *total == 0 || !std::isfinite(*total)) return "-";
  return Format("%.1f%%", *cost / *total * 100);
}

}  // namespace opcost::cli
