/*
 * Builds the HTML report as one string: a head with a security policy and inline styles, a header
 * of facts, the plant figures with a margin chart, then one section per class with a bar chart, an
 * entries table and its warnings. Each piece is appended to a Page in document order. Fixed markup
 * goes in through operator<< as it is, and every text from the project goes in through Page::Text,
 * which escapes it. Anchor ids made in a class's table must match those made in its warning list,
 * so both count entries the same way.
 */
#include "html_report.h"

#include <cmath>
#include <cstdio>

#include "bar_chart.h"
#include "html_escape.h"
#include "number_text.h"
#include "margin_chart.h"
#include "op_cost_names.h"

namespace opcost::cli {
namespace {

// Plain CSS: a readable page on a wide screen, one column on a narrow one
// (wide tables scroll sideways), and on paper (A4 or Letter) tables that
// break between rows, repeat their heads and fit the page's width.
const char kStyle[] = R"(
:root { color: #1d2330; background: #fff; }
body { font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", Arial, sans-serif;
  margin: 0 auto; max-width: 1120px; padding: 16px 20px 32px; }
h1 { font-size: 1.6em; margin: 0.2em 0 0.1em; overflow-wrap: anywhere; }
h2 { font-size: 1.25em; margin: 1.6em 0 0.5em; border-bottom: 2px solid #d8dce3; padding-bottom: 0.15em; }
h3 { font-size: 1.05em; margin: 1.1em 0 0.4em; }
.kind { color: #5b6472; margin: 0; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.15em 1em; margin: 0.8em 0; }
dl.facts dt { color: #5b6472; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.scroll { overflow-x: auto; -webkit-overflow-scrolling: touch; max-width: 100%; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 0.25em 0.6em; border-bottom: 1px solid #e3e6eb; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #b9c0cb; white-space: nowrap; }
td.text { min-width: 8em; overflow-wrap: anywhere; }
.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
tr.total td { font-weight: 600; border-top: 2px solid #b9c0cb; border-bottom: none; }
tr.warned td { background: #fff6e0; }
table.figures { width: auto; min-width: 50%; }
table.figures th { font-weight: normal; }
.name { display: block; color: #5b6472; font-size: 0.85em; }
a.mark { color: #a35a00; font-weight: 600; text-decoration: none; white-space: nowrap; }
ol.warnings, ul.notes { margin: 0.5em 0; padding-left: 1.4em; }
ol.warnings li, ul.notes li { overflow-wrap: anywhere; }
ol.warnings code { color: #a35a00; }
.note { color: #5b6472; }
figure { margin: 0.8em 0; max-width: 100%; overflow-x: auto; }
figcaption { color: #5b6472; font-size: 0.9em; }
svg.chart { display: block; max-width: 100%; height: auto; }
.charts { display: flex; flex-wrap: wrap; gap: 1em 2em; align-items: flex-start; }
@media (max-width: 640px) {
  body { padding: 10px 10px 24px; font-size: 13px; }
  th, td { padding: 0.2em 0.4em; }
  table.figures { min-width: 0; }
  svg.chart.bars { min-width: 520px; }
}
@page { margin: 14mm 12mm; }
@media print {
  :root { background: none; }
  body { max-width: none; padding: 0; font-size: 9pt; }
  .scroll, figure { overflow: visible; }
  thead { display: table-header-group; }
  tr, figure, li, dl.facts, .plant-figures { break-inside: avoid; page-break-inside: avoid; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  .num { white-space: normal; }
  tr.warned td { background: none; }
  svg.chart { max-width: 100%; max-height: 240mm; }
}
)";


// Numbers as the text tables show them.



std::optional<double> PerYear(const std::optional<double>& perHour, double hours) {
  // A missing cost per hour stays missing. Otherwise it is multiplied by the hours per year, so
  // 12.5 per hour over 8000 hours gives 100000.
  if (!perHour) return std::nullopt;
  return *perHour * hours;
}

// An amount with six significant digits, without an exponent where a whole
// number says it plainly.
std::string Amount(double value) {
  // Magnitudes from 1e6 up to but not including 1e15 print as whole numbers, so 2345678.9 shows as
  // 2345679, not 2.34568e+06. Any other value keeps six significant digits, so 123.456789 shows as
  // 123.457.
  return Format(std::fabs(value) >= 1e6 && std::fabs(value) < 1e15 ? "%.0f" : "%.6g", value);
}

// Only exactly 1 takes the singular: 0 gives "0 entries", 1 gives "1 entry".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Page {
 public:
  // A capacity guess of 16 KiB plus 320 bytes per entry, so 100 entries reserve 48384 bytes. It
  // only saves reallocations; a longer page still grows.
  explicit Page(std::size_t entries) { out_.reserve(16384 + entries * 320); }
  Page& operator<<(std::string_view markup) {
    out_.append(markup);
    return *this;
  }
  // Text from the project, or any text not written here.
  Page& Text(std::string_view text) {
    AppendEscaped(out_, text);
    return *this;
  }
  // Moves the text out and leaves the page emptied, so it belongs after the last append.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string ProjectName(const ResultContext& context) {
  return context.projectName.empty() ? std::string("(unnamed project)") : context.projectName;
}

void Header(Page& page, const ResultContext& context) {
  const PlantFigures& plant = *context.plant;
  page << "<header>\n<p class=\"kind\">op-cost report</p>\n<h1>";
  page.Text(ProjectName(context));
  page << "</h1>\n<dl class=\"facts\">\n<dt>Made</dt><dd>";
  page.Text(context.madeAt);
  page << "</dd>\n<dt>Database</dt><dd>";
  page.Text(context.database);
  page << "</dd>\n<dt>Hours per year</dt><dd>" << Format("%g", plant.hours.hours);
  // A source other than these three gets no label at all. The apostrophe is written as a reference
  // here because operator<< does not escape.
  if (plant.hours.from == "default") page << " (the default)";
  else if (plant.hours.from == "option") page << " (--hours-per-year)";
  else if (plant.hours.from == "project") page << " (the project&#39;s)";
  page << "</dd>\n<dt>Currency</dt><dd>";
  if (plant.currency) page.Text(*plant.currency);
  else page << "- (more than one; see the notes)";
  page << "</dd>\n</dl>\n</header>\n";
}

void PlantSection(Page& page, const PlantFigures& plant) {
  page << "<section class=\"plant\" id=\"plant\">\n<h2>Plant figures</h2>\n<div class=\"charts\">\n"
          "<div class=\"plant-figures\"><div class=\"scroll\"><table class=\"figures\">\n"
          "<thead><tr><th></th><th class=\"num\">Per hour</th><th class=\"num\">Per year</th></tr></thead>\n<tbody>\n";
  // References to the plant's own optionals, so the rows copy nothing; the plant outlives the
  // loop.
  struct Row {
    const char* label;
    const std::optional<double>& perHour;
    const std::optional<double>& perYear;
  };
  for (const Row& row : {Row{"Raw materials", plant.rawMaterialsPerHour, plant.rawMaterialsPerYear},
                         Row{"Products", plant.productsPerHour, plant.productsPerYear},
                         Row{"Margin", plant.marginPerHour, plant.marginPerYear}})
    page << "<tr><th>" << row.label << "</th><td class=\"num\">" << Money(row.perHour) << "</td><td class=\"num\">"
         << Money(row.perYear) << "</td></tr>\n";
  page << "</tbody></table></div>\n";
  // The name falls back from the description to the entry, then to a placeholder when both are
  // empty.
  if (const auto& m = plant.mainProduct) {
    page << "<dl class=\"facts\">\n<dt>Main product</dt><dd>";
    page.Text(m->description.empty() ? (m->entry.empty() ? "(no description)" : m->entry) : m->description);
    page << "</dd>\n<dt>Rate</dt><dd>";
    if (m->ratePerHour) {
      page.Text(Amount(*m->ratePerHour) + " " + m->amountUnits + " per hour, " + Amount(*m->ratePerYear) + " " +
                m->amountUnits + " per year");
    } else {
      page << "-";
    }
    page << "</dd>\n<dt>Raw materials per unit</dt><dd>";
    if (m->rawMaterialCostPerUnit) page.Text(Amount(*m->rawMaterialCostPerUnit) + " " + m->rawMaterialCostPerUnitUnits);
    else page << "-";
    page << "</dd>\n<dt>Break-even unit cost</dt><dd>";
    // Ten significant digits here, more than Amount, so a break-even close to the current unit
    // cost can still be told apart from it.
    if (m->breakEvenUnitCost)
      page.Text(Format("%.10g", *m->breakEvenUnitCost) + " " + m->unitCostUnits + " (now " +
                Format("%.10g", m->unitCost) + " " + m->unitCostUnits + ")");
    else page << "-";
    page << "</dd>\n</dl>\n";
  }
  page << "</div>\n";
  // The chart needs all three plant figures. Without a currency, "Cost" stands in as its label.
  if (plant.marginPerHour && plant.productsPerHour && plant.rawMaterialsPerHour) {
    page << "<figure class=\"margin-chart\">\n"
         << MarginChartSvg(*plant.productsPerHour, *plant.rawMaterialsPerHour, plant.currency.value_or("Cost"))
         << "\n<figcaption>Products less raw materials: the margin per hour.</figcaption>\n</figure>\n";
  } else {
    page << "<p class=\"note\">No margin chart: the margin is not defined (see the notes).</p>\n";
  }
  // Closes the "charts" div opened together with the figures table, which holds both the figures
  // and the chart.
  page << "</div>\n";
  if (!plant.notes.empty()) {
    page << "<h3>Notes</h3>\n<ul class=\"notes\">\n";
    for (const auto& note : plant.notes) {
      page << "<li>";
      page.Text(note);
      page << "</li>\n";
    }
    page << "</ul>\n";
  }
  page << "</section>\n";
}

void CostChart(Page& page, const ClassResult& result) {
  std::vector<CostItem> items;
  items.reserve(result.entries.size());
  // Entries without a cost are passed too; ChooseCostBars counts what it leaves out, and the
  // caption reports those counts.
  for (const auto& e : result.entries) items.push_back({e.description, e.name, e.costPerHour});
  const CostBars chart = ChooseCostBars(items);
  page << "<figure class=\"cost-chart\">\n";
  if (chart.bars.empty()) page << "<p class=\"note\">No entry has a cost to draw.</p>\n";
  else page << CostBarChartSvg(chart, std::string("Cost per hour of each entry: ") + ClassTitle(result.entryClass));
  page << "\n<figcaption>Cost per hour, largest first";
  // Only the last bar is checked for grouping; the count in the caption is the sum of every bar's
  // grouped value.
  if (chart.bars.size() > 0 && chart.bars.back().grouped) {
    std::size_t grouped = 0;
    for (const CostBar& bar : chart.bars) grouped += bar.grouped;
    page << "; the " << std::to_string(kShownCostBars) << " largest are drawn, the other "
         << Count(grouped, "entry is", "entries are") << " summed per sign";
  }
  page << ".";
  // Each left-out sentence appears only when its count is not 0.
  if (chart.missing) page << " Left out: " << Count(chart.missing, "entry", "entries") << " without a cost.";
  if (chart.notANumber)
    page << " Left out: " << Count(chart.notANumber, "entry", "entries") << " whose cost is not a number (NaN).";
  if (chart.notFinite)
    page << " Left out: " << Count(chart.notFinite, "entry", "entries") << " whose cost (or sum with the others) is not a finite number.";
  page << "</figcaption>\n</figure>\n";
}

void ClassSection(Page& page, const ClassResult& result, double hours) {
  // The class number serves as the section id ("class-2") and as the prefix of warning anchors, so
  // class 2's third entry links to "w-2-3".
  const std::string id = std::to_string(result.entryClass);
  page << "<section class=\"class\" id=\"class-" << id << "\">\n<h2>" << ClassTitle(result.entryClass) << " ("
       << id << ")";
  // Only a status present and equal to 0 marks a failed run; no status shows nothing.
  if (result.status && *result.status == 0) page << ": the run failed";
  page << "</h2>\n";
  CostChart(page, result);
  page << "<div class=\"scroll\"><table class=\"entries\">\n<thead><tr><th>Description</th><th>Basis</th>"
          "<th class=\"num\">Rate per hour</th><th class=\"num\">Unit cost</th><th class=\"num\">Cost per hour</th>"
          "<th class=\"num\">Cost per year</th><th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
  std::size_t index = 0;
  for (const auto& e : result.entries) {
    // The index is 1-based and counts every entry, warned or not, so it matches the count in the
    // warning list below.
    ++index;
    page << (e.warnings.empty() ? "<tr>" : "<tr class=\"warned\">") << "<td class=\"text\">";
    page.Text(e.description);
    if (!e.warnings.empty())
      page << " <a class=\"mark\" href=\"#w-" << id << "-" << std::to_string(index) << "\" title=\"warnings\">(!)</a>";
    // The name is shown beneath the description only when the two differ, so it is never shown
    // twice.
    if (e.name != e.description) {
      page << "<span class=\"name\">";
      page.Text(e.name);
      page << "</span>";
    }
    page << "</td><td class=\"text\">";
    page.Text(e.basis);
    page << "</td><td class=\"num\">";
    page.Text(Quantity(e.ratePerHour, e.rateUnits));
    page << "</td><td class=\"num\">";
    page.Text(Quantity(e.unitCost, e.unitCostUnits));
    page << "</td><td class=\"num\">" << Money(e.costPerHour) << "</td><td class=\"num\">"
         << Money(PerYear(e.costPerHour, hours)) << "</td><td class=\"num\">" << Share(e.costPerHour, result.total)
         << "</td></tr>\n";
  }
  // The total row leaves the rate, unit cost and share cells empty, since the total is a cost
  // only.
  page << "<tr class=\"total\"><td>Total</td><td></td><td></td><td></td><td class=\"num\">" << Money(result.total)
       << "</td><td class=\"num\">" << Money(PerYear(result.total, hours)) << "</td><td></td></tr>\n"
       << "</tbody></table></div>\n";

  // The main product line appears only in the products class. With no name it shows the entry, or
  // a placeholder when that is empty too.
  if (result.entryClass == OP_COST_PRODUCTS) {
    page << "<p class=\"main-product\">Main product: ";
    if (const auto& m = result.mainProduct) {
      page.Text(m->name.empty() ? m->entry.empty() ? std::string("(no description)")
                                                   : "(entry " + m->entry + ", no description)"
                                : m->name);
      page << ", ";
      page.Text(Quantity(m->rate, m->rateUnits) + " at " + Quantity(m->unitCost, m->unitCostUnits) +
                ", production basis " + (m->productionBasis.empty() ? std::string("-") : m->productionBasis));
    } else {
      page << "none";
    }
    page << "</p>\n";
  }

  bool anyWarnings = false;
  // Decided first, so a class without any warning gets no empty heading and no empty list.
  for (const auto& e : result.entries) anyWarnings = anyWarnings || !e.warnings.empty();
  if (anyWarnings) {
    page << "<h3>Warnings</h3>\n<ol class=\"warnings\">\n";
    // Reset so that each entry gets the same number it had in the table and the "(!)" link finds
    // its target.
    index = 0;
    for (const auto& e : result.entries) {
      ++index;
      bool first = true;
      for (const auto& warning : e.warnings) {
        // Only an entry's first warning carries the id, so each id appears once per page even when
        // an entry has several warnings.
        page << (first ? "<li id=\"w-" + id + "-" + std::to_string(index) + "\">" : std::string("<li>")) << "<b>";
        first = false;
        page.Text(e.name);
        page << "</b>: <code>";
        page.Text(warning.code);
        page << "</code>: ";
        page.Text(warning.message);
        page << "</li>\n";
      }
    }
    page << "</ol>\n";
  }
  page << "</section>\n";
}

}  // namespace

std::string HtmlReport(const ResultContext& context) {
  std::size_t entries = 0;
  // Entries in all classes are counted only to size the page buffer.
  for (const auto& result : *context.results) entries += result.entries.size();
  Page page(entries);
  // The policy lets the page's own styles in and nothing else: no script
  // runs and nothing is fetched, whatever a project's texts hold.
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  // The title escapes the project name just as the header does, and an empty name becomes
  // "(unnamed project)".
  page.Text(ProjectName(context));
  page << " - op-cost report</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
  Header(page, context);
  PlantSection(page, *context.plant);
  // Classes come out in the order of the results, each with the same hours per year as the plant
  // figures.
  for (const auto& result : *context.results) ClassSection(page, result, context.plant->hours.hours);
  page << "</body>\n</html>\n";
  return page.Take();
}

}  // namespace opcost::cli
