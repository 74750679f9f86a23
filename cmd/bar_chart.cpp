#include "bar_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_escape.h"
#include "number_text.h"

namespace opcost::cli {
namespace {


std::string Money(double value) { return Format("%.2f", value); }
std::string Coordinate(double value) { return Format("%.2f", value); }

CostBar Others(const std::vector<double>& values, bool belowZero) {
  long double sum = 0;  // a long double does not overflow where the doubles would
  for (double v : values) sum += v;
  CostBar bar;
  bar.grouped = values.size();
  bar.value = static_cast<double>(sum);
  const std::string count = std::to_string(values.size()) + (values.size() == 1 ? " entry" : " entries");
  bar.label = (belowZero ? "Others below 0 (" : "Others (") + count + ")";
  bar.detail = "the sum of the other " + count + (belowZero ? " below 0" : " at or above 0");
  return bar;
}

// Geometry of the chart, in the SVG's user units (about CSS pixels).
constexpr double kWidth = 640;
constexpr double kPad = 8;
constexpr double kRow = 34;         // one bar with its label above
constexpr double kBarOffset = 16;   // from the top of a row
constexpr double kBarHeight = 12;
constexpr double kValueChar = 7;    // width of a digit of an 11-unit value
constexpr std::size_t kLabelCharacters = 80;

}  // namespace

CostBars ChooseCostBars(const std::vector<CostItem>& items, std::size_t shown) {
  CostBars chart;
  std::vector<std::size_t> drawable;
  drawable.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::optional<double>& value = items[i].value;
    if (!value) ++chart.missing;
    else if (std::isnan(*value)) ++chart.notANumber;
    else if (std::isinf(*value)) ++chart.notFinite;
    else drawable.push_back(i);
  }
  const auto larger = [&](std::size_t a, std::size_t b) {
    const double sizeA = std::fabs(*items[a].value), sizeB = std::fabs(*items[b].value);
    return sizeA != sizeB ? sizeA > sizeB : a < b;
  };
  const std::size_t own = std::min(shown, drawable.size());
  std::partial_sort(drawable.begin(), drawable.begin() + own, drawable.end(), larger);
  for (std::size_t k = 0; k < own; ++k) {
    const CostItem& item = items[drawable[k]];
    chart.bars.push_back({std::string(item.label), std::string(item.detail), *item.value, 0});
  }
  std::vector<double> rest[2];  // at or above 0, below 0
  for (std::size_t k = own; k < drawable.size(); ++k) {
    const double value = *items[drawable[k]].value;
    rest[value < 0].push_back(value);
  }
  for (bool belowZero : {false, true}) {
    if (rest[belowZero].empty()) continue;
    CostBar bar = Others(rest[belowZero], belowZero);
    if (std::isfinite(bar.value)) chart.bars.push_back(std::move(bar));
    else chart.notFinite += bar.grouped;
  }
  return chart;
}

std::string CostBarChartSvg(const CostBars& chart, std::string_view title) {
  // The extent of the bars on each side of the axis; one scale for both.
  double below = 0, above = 0;
  std::size_t longestValue = 0;
  for (const CostBar& bar : chart.bars) {
    if (bar.value < 0) below = std::max(below, -bar.value);
    else above = std::max(above, bar.value);
    longestValue = std::max(longestValue, Money(bar.value).size());
  }
  // Room at the right for the value beside the longest bar.
  const double valueRoom = std::min(240.0, longestValue * kValueChar + 2 * kPad);
  const double plotLeft = kPad, plotWidth = kWidth - kPad - valueRoom;
  const double span = below + above;
  const double scale = span > 0 && std::isfinite(span) ? plotWidth / span : 0;
  const double axis = plotLeft + below * scale;
  const double top = kPad, height = top + kRow * chart.bars.size() + kPad;

  std::string svg;
  svg.reserve(512 + chart.bars.size() * 400);
  svg += "<svg class=\"chart bars\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Coordinate(kWidth) + " " +
         Coordinate(height) + "\" width=\"" + Coordinate(kWidth) + "\" height=\"" + Coordinate(height) +
         "\" role=\"img\" aria-label=\"";
  AppendEscaped(svg, title);
  svg += "\" font-family=\"system-ui, 'DejaVu Sans', Arial, sans-serif\">\n<title>";
  AppendEscaped(svg, title);
  svg += "</title>\n";
  // The axis first, so that the labels above the bars are drawn over it.
  svg += "<line class=\"axis\" x1=\"" + Coordinate(axis) + "\" y1=\"" + Coordinate(top) + "\" x2=\"" +
         Coordinate(axis) + "\" y2=\"" + Coordinate(height - kPad) + "\" stroke=\"#1d2330\" stroke-width=\"1\"/>\n";
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const CostBar& bar = chart.bars[i];
    const double rowTop = top + kRow * i;
    const double width = std::fabs(bar.value) * scale;
    const double x = bar.value < 0 ? axis - width : axis;
    // A value goes beside its bar's end away from the axis at or above 0;
    // below 0 the other side of the axis is free.
    const double valueX = bar.value < 0 ? axis + 4 : axis + width + 4;
    const char* kind = bar.grouped ? (bar.value < 0 ? "bar others below" : "bar others")
                                   : (bar.value < 0 ? "bar below" : "bar");
    const char* fill = bar.grouped ? "#9aa3ae" : bar.value < 0 ? "#2e9e6a" : "#3b6fb6";
    svg += "<g class=\"bar-row\"><title>";
    AppendEscaped(svg, bar.detail);
    svg += ": " + Money(bar.value) + "</title><text class=\"label\" x=\"" + Coordinate(plotLeft) + "\" y=\"" +
           Coordinate(rowTop + 12) + "\" font-size=\"12\" fill=\"#1d2330\">";
    AppendEscaped(svg, Shortened(bar.label, kLabelCharacters));
    svg += "</text><rect class=\"" + std::string(kind) + "\" x=\"" + Coordinate(x) + "\" y=\"" +
           Coordinate(rowTop + kBarOffset) + "\" width=\"" + Coordinate(width) + "\" height=\"" +
           Coordinate(kBarHeight) + "\" fill=\"" + fill + "\"/><text class=\"value\" x=\"" + Coordinate(valueX) +
           "\" y=\"" + Coordinate(rowTop + kBarOffset + kBarHeight - 2) + "\" font-size=\"11\" fill=\"#1d2330\">" +
           Money(bar.value) + "</text></g>\n";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace opcost::cli
