/*
 * Draws the margin waterfall as one SVG string: three columns at fixed x positions whose heights
 * share one vertical scale, chosen so that 0, the products' value and the margin all fit between
 * the plot's top and bottom. The value over each column is formatted with two decimals. The
 * currency label is escaped before it goes in, while step names, classes and colours are fixed
 * text. Dashed connectors join the columns, and a solid axis marks the level of 0.
 */
#include "margin_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_escape.h"
#include "number_text.h"

namespace opcost::cli {
namespace {


std::string Money(double value) { return Format("%.2f", value); }
std::string Coordinate(double value) { return Format("%.2f", value); }

// These are SVG user units. Three columns of 96 with two gaps of 48, starting at x = 48, end at 48
// + 3*96 + 2*48 = 432, which leaves room inside the width of 480.
constexpr double kWidth = 480, kHeight = 250;
constexpr double kPlotTop = 30, kPlotBottom = kHeight - 40;
constexpr double kColumn = 96, kGap = 48, kLeft = 48;

}  // namespace

std::string MarginChartSvg(double productsPerHour, double rawMaterialsPerHour, std::string_view currency) {
  // m is the margin. For products 100 and raw materials 150 it is -50.
  const double p = productsPerHour, m = productsPerHour - rawMaterialsPerHour;
  // Including 0 in both bounds keeps the axis inside the plot. For p = 100 and m = -50 this gives
  // high = 100, low = -50 and span = 150.
  const double high = std::max({0.0, p, m}), low = std::min({0.0, p, m});
  const double span = high - low;
  // The plot is 210 - 30 = 180 units tall, so a span of 150 gives scale 1.2, y(100) = 30, y(0) =
  // 150 and y(-50) = 210. A span of 0 (all figures 0) or an infinite span gives scale 0, which
  // puts every y at the top and every height at 0 instead of dividing by zero.
  const double scale = span > 0 && std::isfinite(span) ? (kPlotBottom - kPlotTop) / span : 0;
  const auto y = [&](double v) { return kPlotTop + (high - v) * scale; };

  struct Step {
    const char* kind;
    const char* name;
    double from, to;
    std::string value;
    const char* fill;
  };
  // The raw step falls from p to m, and its label shows the raw cost as a negative amount. The
  // margin column turns the raw colour when the margin is below 0.
  const Step steps[] = {
      {"step products", "Products", 0, p, Money(p), "#3b6fb6"},
      {"step raw", "Raw materials", p, m, Money(-rawMaterialsPerHour), "#c4513d"},
      {"step margin", "Margin", 0, m, Money(m), m < 0 ? "#c4513d" : "#2e9e6a"},
  };
  std::string svg = "<svg class=\"chart margin\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    Coordinate(kWidth) + " " + Coordinate(kHeight) + "\" width=\"" + Coordinate(kWidth) +
                    "\" height=\"" + Coordinate(kHeight) +
                    "\" role=\"img\" aria-label=\"Margin per hour: products less raw materials\" "
                    "font-family=\"system-ui, 'DejaVu Sans', Arial, sans-serif\">\n"
                    "<title>Margin per hour: products less raw materials</title>\n";
  svg += "<text x=\"4\" y=\"14\" font-size=\"11\" fill=\"#5b6472\">";
  AppendEscaped(svg, currency);
  svg += " per hour</text>\n";
  for (std::size_t i = 0; i < 3; ++i) {
    const Step& step = steps[i];
    // Columns start at 48, 192 and 336: one column plus one gap apart.
    const double x = kLeft + i * (kColumn + kGap);
    // Taking max and min keeps the height non-negative for a falling step and for a negative
    // margin.
    const double upper = y(std::max(step.from, step.to)), lower = y(std::min(step.from, step.to));
    svg += "<g><rect class=\"" + std::string(step.kind) + "\" x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(upper) +
           "\" width=\"" + Coordinate(kColumn) + "\" height=\"" + Coordinate(lower - upper) + "\" fill=\"" +
           step.fill + "\"/><text class=\"value\" x=\"" + Coordinate(x + kColumn / 2) + "\" y=\"" +
           Coordinate(upper - 6) + "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#1d2330\">" + step.value +
           "</text><text class=\"label\" x=\"" + Coordinate(x + kColumn / 2) + "\" y=\"" +
           Coordinate(kPlotBottom + 22) + "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#1d2330\">" +
           step.name + "</text></g>\n";
    // A dashed line carries each step's end over to where the next starts.
    if (i < 2) {
      // After the products column the connector sits at p, where the raw step starts. After the
      // raw column it sits at m, where that step ends.
      const double level = i == 0 ? p : m;
      svg += "<line x1=\"" + Coordinate(x + kColumn) + "\" y1=\"" + Coordinate(y(level)) + "\" x2=\"" +
             Coordinate(x + kColumn + kGap) + "\" y2=\"" + Coordinate(y(level)) +
             "\" stroke=\"#5b6472\" stroke-dasharray=\"4 3\"/>\n";
    }
  }
  // The axis is drawn last, at the height of 0, from 40 to 472. It runs across all three columns,
  // so it also marks where the margin column starts.
  svg += "<line class=\"axis\" x1=\"" + Coordinate(kLeft - 8) + "\" y1=\"" + Coordinate(y(0)) + "\" x2=\"" +
         Coordinate(kWidth - 8) + "\" y2=\"" + Coordinate(y(0)) + "\" stroke=\"#1d2330\"/>\n</svg>";
  return svg;
}

}  // namespace opcost::cli
