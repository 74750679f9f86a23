// The margin as a small waterfall, in inline SVG: the products' value per
// hour rising from 0, the raw materials' cost taken off it, and the margin
// that is left standing from 0, all three on one scale. Takes finite
// numbers only: a margin that is not defined gets no chart.
#pragma once

#include <string>
#include <string_view>

namespace opcost::cli {

// Three <rect class="step ..."> (products, raw, margin), each as tall as
// its amount's size times one scale, with their values (money, two
// decimals) and names; currency labels the values' axis.
std::string MarginChartSvg(double productsPerHour, double rawMaterialsPerHour, std::string_view currency);

}  // namespace opcost::cli
