// The cost chart: which bars it draws (largest first, the rest summed per
// sign, costs that are no finite number counted out) and their geometry
// (one scale, credits to the left of the axis), and the margin waterfall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bar_chart.h"
#include "margin_chart.h"
#include "markup_support.h"

namespace {

using opcost::cli::ChooseCostBars;
using opcost::cli::CostBarChartSvg;
using opcost::cli::CostBars;
using opcost::cli::CostItem;

// NaN and the two infinities stand for costs that the chart counts out instead of drawing or
// summing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Items named by their position: "e0", "e1", ...
struct Items {
  // Both text fields of each item get the same position name. For example, values {3, -7} give
  // items e0 and e1, so a bar's label alone tells which input it came from.
  explicit Items(const std::vector<std::optional<double>>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) names.push_back("e" + std::to_string(i));
    for (std::size_t i = 0; i < values.size(); ++i) items.push_back({names[i], names[i], values[i]});
  }
  std::vector<std::string> names;
  std::vector<CostItem> items;
};

// Joins the bar labels with single spaces, only between labels, so a chart with no bars gives "".
std::string Labels(const CostBars& chart) {
  std::string text;
  for (const auto& bar : chart.bars) text += (text.empty() ? "" : " ") + bar.label;
  return text;
}

TEST(CostBars, ChoosesTheLargestAndSumsTheRestPerSign) {
  struct Case {
    const char* what;
    std::vector<std::optional<double>> values;
    std::size_t shown;
    std::string labels;
    std::vector<double> othersValues;  // of the others bars, in order
    std::size_t missing, notANumber, notFinite;
  };
  // Traces of the cases. In the first, with 20 shown, the order is by absolute value: -7 (e1),
  // then the tied 5s e2 and e3 in input order, then 3, -1 and 0. In the third, 3 shown leaves 1,
  // 0.5 and 0 summed to 1.5, and -2 and -0.25 summed to -2.25. In the last, e2, e3 and e0 are left
  // over; their sum overflows, so all three count as not finite and no others bar is drawn.
  const Case cases[] = {
      {"by size, credits among them; ties keep their order", {3, -7, 5, 5, 0, -1}, 20, "e1 e2 e3 e0 e5 e4", {}, 0, 0, 0},
      {"exactly as many as shown: no others", {1, 2, 3}, 3, "e2 e1 e0", {}, 0, 0, 0},
      {"the rest at or above 0 and below 0 apart",
       {10, -9, 8, 1, -2, 0.5, -0.25, 0},
       3,
       "e0 e1 e2 Others (3 entries) Others below 0 (2 entries)",
       {1.5, -2.25},
       0, 0, 0},
      {"only one sign left over", {-10, 9, 1, 2}, 2, "e0 e1 Others (2 entries)", {3}, 0, 0, 0},
      {"one entry left over", {5, 4, -1}, 2, "e0 e1 Others below 0 (1 entry)", {-1}, 0, 0, 0},
      {"a zero left over goes with the costs at or above 0", {5, 4, 0}, 2, "e0 e1 Others (1 entry)", {0}, 0, 0, 0},
      {"NaN, missing and infinite costs are counted, never drawn or summed",
       {kNaN, 4, std::nullopt, kInf, -kInf, 2, kNaN, 1},
       2,
       "e1 e5 Others (1 entry)",
       {1},
       1, 2, 2},
      {"nothing to draw", {std::nullopt, kNaN}, 20, "", {}, 1, 1, 0},
      {"a sum beyond the doubles is counted out, not drawn as infinite",
       {1, 1e308, 1e308, 1e308},
       1,
       "e1",
       {},
       0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items items(c.values);
    const CostBars chart = ChooseCostBars(items.items, c.shown);
    EXPECT_EQ(Labels(chart), c.labels);
    std::vector<double> others;
    // grouped counts the entries summed into a bar, so any value above 0 marks an others bar.
    for (const auto& bar : chart.bars)
      if (bar.grouped) others.push_back(bar.value);
    EXPECT_EQ(others, c.othersValues);
    EXPECT_EQ(chart.missing, c.missing);
    EXPECT_EQ(chart.notANumber, c.notANumber);
    EXPECT_EQ(chart.notFinite, c.notFinite);
  }
}

TEST(CostBars, TenThousandEntriesAgreeWithAFullSort) {
  // The fixed seed makes the 10000 costs, and so the expected order, the same on every run.
  std::mt19937 random(14);
  std::uniform_real_distribution<double> cost(-500, 2000);
  std::vector<std::optional<double>> values(10000);
  for (auto& v : values) v = cost(random);
  // Copying a later value to an earlier index makes the stable order put e17 before e4711.
  values[17] = values[4711];  // a tie
  Items items(values);
  const CostBars chart = ChooseCostBars(items.items);

  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // The reference order is a stable sort by absolute value, largest first, which is the order the
  // chart is expected to keep.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return std::fabs(*values[a]) > std::fabs(*values[b]); });
  // With no count given, 20 bars are shown, plus one others bar for each sign.
  ASSERT_EQ(chart.bars.size(), 22u);
  // The reference sums use long double, so their rounding differs from the chart's; hence the
  // relative tolerance below.
  long double above = 0, below = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k < 20) {
      EXPECT_EQ(chart.bars[k].label, items.names[order[k]]) << k;
      EXPECT_EQ(chart.bars[k].value, *values[order[k]]) << k;
    } else {
      (*values[order[k]] < 0 ? below : above) += *values[order[k]];
    }
  }
  // Summed in another order (and under valgrind without the long double's
  // extra digits): equal to far better than a drawn bar needs.
  EXPECT_NEAR(chart.bars[20].value, static_cast<double>(above), 1e-9 * std::fabs(static_cast<double>(above)));
  EXPECT_NEAR(chart.bars[21].value, static_cast<double>(below), 1e-9 * std::fabs(static_cast<double>(below)));
  // Every entry past the first 20 is grouped: 10000 - 20 = 9980.
  EXPECT_EQ(chart.bars[20].grouped + chart.bars[21].grouped, 9980u);
}

// The bars of a drawn chart, in order, and its axis.
struct Drawn {
  std::vector<test::Element> bars;
  double axis = 0, width = 0;
};
// Reads back the rects classed "bar", the single line classed "axis" (its x1 is the axis position)
// and the svg's width.
Drawn Draw(const CostBars& chart) {
  const std::string svg = CostBarChartSvg(chart, "costs");
  Drawn drawn;
  drawn.bars = test::WithClasses(test::Elements(svg, "rect"), "bar");
  const auto axes = test::WithClasses(test::Elements(svg, "line"), "axis");
  EXPECT_EQ(axes.size(), 1u);
  if (!axes.empty()) drawn.axis = axes[0].Number("x1");
  const auto root = test::Elements(svg, "svg");
  EXPECT_EQ(root.size(), 1u);
  if (!root.empty()) drawn.width = root[0].Number("width");
  return drawn;
}

TEST(CostBarChart, LengthsOnOneScaleCreditsLeftOfTheAxis) {
  const std::vector<std::vector<std::optional<double>>> charts = {
      {540, 175, 80, 51.18, 30, 0},                         // costs only
      {-120, -30, -0.5},                                    // credits only
      {900, -450, 300, -299.99, 0.01, -0.01, 0},            // both
      {1e9, 1, -1},                                         // bars too thin to see still on the scale
      {std::vector<std::optional<double>>(30, 2.5)},        // with an others bar
  };
  for (const auto& values : charts) {
    Items items(values);
    const CostBars chart = ChooseCostBars(items.items);
    const Drawn drawn = Draw(chart);
    SCOPED_TRACE(Labels(chart));
    ASSERT_EQ(drawn.bars.size(), chart.bars.size());
    // The largest absolute value and its drawn width fix the scale. For example, in the costs-only
    // chart 540 is largest, so the bar for 175 must be 175/540 of that width, within 0.011.
    double largest = 0, largestWidth = 0;
    for (std::size_t i = 0; i < chart.bars.size(); ++i)
      if (std::fabs(chart.bars[i].value) > largest) {
        largest = std::fabs(chart.bars[i].value);
        largestWidth = drawn.bars[i].Number("width");
      }
    ASSERT_GT(largestWidth, 200);  // the chart uses its width
    for (std::size_t i = 0; i < chart.bars.size(); ++i) {
      const double value = chart.bars[i].value, x = drawn.bars[i].Number("x"), w = drawn.bars[i].Number("width");
      SCOPED_TRACE(chart.bars[i].label);
      EXPECT_NEAR(w, std::fabs(value) / largest * largestWidth, 0.011);
      // Credits end exactly at the axis and carry class "below"; costs and zeros start at it.
      if (value < 0) {
        EXPECT_NEAR(x + w, drawn.axis, 0.011);
        EXPECT_TRUE(drawn.bars[i].HasClasses("below"));
      } else {
        EXPECT_NEAR(x, drawn.axis, 0.011);
        EXPECT_FALSE(drawn.bars[i].HasClasses("below"));
      }
      // Every bar, the thinnest included, must stay inside the svg's width.
      EXPECT_GE(x, 0);
      EXPECT_LE(x + w, drawn.width);
      EXPECT_EQ(drawn.bars[i].HasClasses("others"), chart.bars[i].grouped > 0);
    }
  }
}

TEST(CostBarChart, LabelsAndTitlesAreText) {
  // Texts that look like markup go in as both label and title; the svg may hold them only as
  // escaped text, never as an element or attribute.
  const std::string attack = "<img src=x onerror=alert(1)>";
  const std::string quote = "\" onload=\"alert(2)";
  std::vector<CostItem> items = {{attack, quote, 3.0}, {quote, attack, -1.0}};
  const std::string svg = CostBarChartSvg(ChooseCostBars(items), attack);
  EXPECT_EQ(svg.find("<img"), std::string::npos);
  EXPECT_EQ(svg.find("\" onload"), std::string::npos);
  EXPECT_EQ(test::Occurrences(svg, "&lt;img src=x onerror=alert(1)&gt;"), 4u);  // aria-label, title, a label, a detail
  EXPECT_EQ(test::Occurrences(svg, "&quot; onload=&quot;alert(2)"), 2u);
}

TEST(MarginChart, StepsOnOneScaleEndWhereTheNextBegins) {
  struct Case {
    const char* what;
    double products, raw;
  };
  const Case cases[] = {
      {"a margin", 890, 876.18},
      {"a loss", 500, 800},
      {"raw materials that are a credit", 100, -40},
      {"products that are a cost", -50, 20},
      {"nothing", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The margin drawn is products minus raw, e.g. 890 - 876.18 = 13.82 in the first case, and
    // -300 in the loss.
    const std::string svg = opcost::cli::MarginChartSvg(c.products, c.raw, "USD");
    const auto products = test::WithClasses(test::Elements(svg, "rect"), "step products");
    const auto raw = test::WithClasses(test::Elements(svg, "rect"), "step raw");
    const auto margin = test::WithClasses(test::Elements(svg, "rect"), "step margin");
    const auto axis = test::WithClasses(test::Elements(svg, "line"), "axis");
    // Exactly one products, raw and margin step and one axis are required before any of them is
    // indexed.
    ASSERT_EQ(products.size() + raw.size() + margin.size() + axis.size(), 4u);
    const double m = c.products - c.raw;
    // The axis's y1 is where 0 lies on the vertical scale.
    const double zero = axis[0].Number("y1");
    const auto top = [](const test::Element& e) { return e.Number("y"); };
    const auto bottom = [](const test::Element& e) { return e.Number("y") + e.Number("height"); };
    // The floor of 1e-300 keeps the divisor above 0 when everything is 0.
    const double largest = std::max({std::fabs(c.products), std::fabs(m), 1e-300});
    // The scale comes from the taller of the products and margin steps. The raw step may be taller
    // than either: 800 against 500 in the loss case.
    const double scale = std::max({products[0].Number("height"), margin[0].Number("height")}) / largest;
    EXPECT_NEAR(products[0].Number("height"), std::fabs(c.products) * scale, 0.011);
    EXPECT_NEAR(raw[0].Number("height"), std::fabs(c.raw) * scale, 0.011);
    EXPECT_NEAR(margin[0].Number("height"), std::fabs(m) * scale, 0.011);
    // Products stand on 0, raw materials hang from the products' end, the
    // margin stands on 0 and ends where raw materials end.
    EXPECT_NEAR(c.products >= 0 ? bottom(products[0]) : top(products[0]), zero, 0.011);
    EXPECT_NEAR(c.raw >= 0 ? top(raw[0]) : bottom(raw[0]), c.products >= 0 ? top(products[0]) : bottom(products[0]),
                0.011);
    // The margin's far end meets the raw step's far end; when raw materials are a credit, that
    // point lies above the products, at 140.
    EXPECT_NEAR(m >= 0 ? bottom(margin[0]) : top(margin[0]), zero, 0.011);
    EXPECT_NEAR(m >= 0 ? top(margin[0]) : bottom(margin[0]), c.raw >= 0 ? bottom(raw[0]) : top(raw[0]), 0.011);
  }
}

}  // namespace
