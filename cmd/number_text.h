// Numbers as op-cost's tables, reports and charts show them: money with two
// decimals, quantities with six significant digits and their units, shares
// of a total; "-" for a figure that is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace opcost::cli {

// value printed with one printf conversion ("%.2f").
std::string Format(const char* format, double value);
std::string Money(const std::optional<double>& value);
std::string Quantity(const std::optional<double>& value, std::string_view units);
// cost as a percentage of total, one decimal; "-" without a finite total.
std::string Share(const std::optional<double>& cost, const std::optional<double>& total);

}  // namespace opcost::cli
