// The chart of a class's costs per hour: which bars it draws (the largest
// costs first, the rest summed into one "others" bar per sign, costs that
// are no finite number left out and counted) and the bars as inline SVG,
// a horizontal bar per cost, costs below 0 to the left of the axis, every
// length on one scale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace opcost::cli {

// One cost to chart. The texts are the project's, not escaped.
struct CostItem {
  std::string_view label;   // shown beside the bar
  std::string_view detail;  // shown when pointed at (the entry's name)
  std::optional<double> value;
};

struct CostBar {
  std::string label;
  std::string detail;
  double value = 0;
  std::size_t grouped = 0;  // the entries an "others" bar sums; 0 for an entry's own bar
};

struct CostBars {
  // The largest costs by size, largest first (ties in the order given),
  // then the "others" bars: the rest at or above 0, then the rest below 0.
  std::vector<CostBar> bars;
  std::size_t missing = 0;     // items without a cost
  std::size_t notANumber = 0;  // NaN costs
  std::size_t notFinite = 0;   // infinite costs, and others whose sum is not finite
};

constexpr std::size_t kShownCostBars = 20;

// Linear in the number of items (a partial sort for the largest).
CostBars ChooseCostBars(const std::vector<CostItem>& items, std::size_t shown = kShownCostBars);

// The bars as an <svg> element: each bar a <rect class="bar ..."> whose
// width is its cost's size times one scale, starting at the axis (a <line
// class="axis">) to the right for a cost at or above 0, ending at it from
// the left below 0; its label above it and its value (money, two decimals)
// beside it. title names the chart for readers of the page.
std::string CostBarChartSvg(const CostBars& chart, std::string_view title);

}  // namespace opcost::cli
