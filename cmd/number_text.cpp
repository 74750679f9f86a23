#include "number_text.h"

#include <cmath>
#include <cstdio>

namespace opcost::cli {

std::string Format(const char* format, double value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof text) return std::string(text, static_cast<std::size_t>(length));
  // A large number in fixed notation ("%.2f" of 1e300) is longer: printed
  // whole, never cut.
  std::string whole(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(whole.data(), whole.size(), format, value);
  whole.pop_back();
  return whole;
}

std::string Money(const std::optional<double>& value) { return value ? Format("%.2f", *value) : "-"; }

std::string Quantity(const std::optional<double>& value, std::string_view units) {
  if (!value) return "-";
  std::string text = Format("%.6g", *value);
  if (!units.empty()) text.append(" ").append(units);
  return text;
}

std::string Share(const std::optional<double>& cost, const std::optional<double>& total) {
  if (!cost || !total || *total == 0 || !std::isfinite(*total)) return "-";
  return Format("%.1f%%", *cost / *total * 100);
}

}  // namespace opcost::cli
