#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace opcost::cli {
namespace {

// value as printf's "%.<precision>f" or "%.<precision>g" would print it
// (std::to_chars gives the same text, without parsing a format), whole
// whatever its size: the longest double in fixed notation has 309 digits.
std::string Printed(double value, std::chars_format format, int precision) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
  if (result.ec != std::errc())
    return Format(("%." + std::to_string(precision) + (format == std::chars_format::fixed ? "f" : "g")).c_str(), value);
  return std::string(text, result.ptr);
}

}  // namespace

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

std::string Money(const std::optional<double>& value) {
  return value ? Printed(*value, std::chars_format::fixed, 2) : "-";
}

std::string Quantity(const std::optional<double>& value, std::string_view units) {
  if (!value) return "-";
  std::string text = Printed(*value, std::chars_format::general, 6);
  if (!units.empty()) text.append(" ").append(units);
  return text;
}

std::string Share(const std::optional<double>& cost, const std::optional<double>& total) {
  if (!cost || !total || *total == 0 || !std::isfinite(*total)) return "-";
  return Printed(*cost / *total * 100, std::chars_format::fixed, 1) + "%";
}

}  // namespace opcost::cli
