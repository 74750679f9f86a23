/*
 * Turns one entry's run record into an explanation, as a line of text or as JSON, without
 * computing anything again. Both forms look values up through Last, so a later record of an
 * attribute wins over an earlier one. Both choose the path through Given: a "Rate" read that is
 * not 0 takes the given path (rate times unit cost), and any other entry takes the derived path,
 * with its stream reads and conversions.
 */
#include "explain.h"

#include <cmath>
#include <cstdio>

#include "op_cost_names.h"

namespace opcost::cli {
namespace {

// Scans every record and keeps the last match, so an attribute recorded twice shows its final
// value; null when the attribute was never recorded.
const zohost::RecordedValue* Last(const std::vector<zohost::RecordedValue>& values, const char* attribute) {
  const zohost::RecordedValue* found = nullptr;
  for (const auto& value : values)
    if (value.attribute == attribute) found = &value;
  return found;
}

// Seven significant digits, so 1234.56789 shows as 1234.568 and 123456789 as 1.234568e+08.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string Quantity(double value, const std::string& units) {
  return units.empty() ? Number(value) : Number(value) + " " + units;
}

// JSON has no infinity or NaN, so such a number becomes null and the document stays valid.
nlohmann::ordered_json JsonNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// The path: given when the entry's own "Rate" was read and is not 0.
bool Given(const zohost::EntryRecord& entry) {
  // A rate that was not found, or that is 0, leads to the derived path; a NaN rate is unequal to 0
  // and so counts as given.
  const auto* rate = Last(entry.reads, "Rate");
  return rate != nullptr && rate->found && !(rate->value.number == 0);
}

}  // namespace

std::string ExplainText(const zohost::EntryRecord& entry) {
  const auto* rate = Last(entry.reads, "Rate");
  const auto* unitCost = Last(entry.reads, "Unit Cost");
  const auto* ratePerHour = Last(entry.writes, OP_COST_ATTR_RATE_PER_HOUR);
  const auto* cost = Last(entry.writes, OP_COST_ATTR_COST_PER_HOUR);
  std::string text = entry.name;
  if (Given(entry)) {
    text += "  given  rate " + Quantity(rate->value.number, rate->value.text);
    // Without a recorded unit cost the line shows 0 in its place.
    text += " x unit cost " + (unitCost ? Quantity(unitCost->value.number, unitCost->value.text) : "0");
  } else {
    text += "  derived";
    // Stream reads are listed in record order; a read that found nothing shows as "missing".
    for (const auto& read : entry.streamReads)
      text += "  stream " + read.stream + " (class " + std::to_string(read.streamClass) + ") " + read.attribute +
              (read.found ? " " + Quantity(read.value.number, read.value.text) : " missing");
    if (entry.streamReads.empty()) text += "  no stream read";
    std::string conversions;
    // Each conversion reads "in from = out to"; a failed one names the target units and the value
    // kept instead.
    for (const auto& c : entry.conversions)
      conversions += (conversions.empty() ? "" : ", ") + Quantity(c.in, c.from) + " = " +
                     (c.converted ? Quantity(c.out, c.to) : c.to + " not convertible, kept as " + Number(c.out));
    if (!conversions.empty()) text += "; converted: " + conversions;
  }
  if (ratePerHour) text += "; rate " + Quantity(ratePerHour->value.number, ratePerHour->value.text);
  // With no cost written, the line ends in "-> no cost" instead of a figure.
  text += cost ? " -> " + Number(cost->value.number) + " per hour" : " -> no cost";
  return text;
}

nlohmann::ordered_json ExplainJson(const zohost::EntryRecord& entry) {
  const auto value = [](const zohost::RecordedValue* v) -> nlohmann::ordered_json {
    if (v == nullptr || !v->found) return nullptr;
    return {{"value", JsonNumber(v->value.number)}, {"units", v->value.text}};
  };
  // The rate and the unit cost are null when not found, otherwise a value and units pair.
  nlohmann::ordered_json explain = {{"path", Given(entry) ? "given" : "derived"}};
  explain["rate"] = value(Last(entry.reads, "Rate"));
  explain["unitCost"] = value(Last(entry.reads, "Unit Cost"));
  nlohmann::ordered_json reads = nlohmann::ordered_json::array();
  for (const auto& read : entry.streamReads) {
    nlohmann::ordered_json item = {{"stream", read.stream}, {"class", read.streamClass}, {"attribute", read.attribute}};
    // A missing read still gets every key, with a null value and empty units, so each item has the
    // same shape.
    item["value"] = read.found ? JsonNumber(read.value.number) : nullptr;
    item["units"] = read.found ? read.value.text : "";
    reads.push_back(item);
  }
  explain["streamReads"] = reads;
  nlohmann::ordered_json conversions = nlohmann::ordered_json::array();
  // The factor is out divided by in: in 2 and out 4.4 give 2.2. It is null when the conversion
  // failed or in is 0, so nothing is divided by zero.
  for (const auto& c : entry.conversions)
    conversions.push_back({{"from", c.from},
                           {"to", c.to},
                           {"in", JsonNumber(c.in)},
                           {"out", JsonNumber(c.out)},
                           {"converted", c.converted},
                           {"factor", c.converted && c.in != 0 ? JsonNumber(c.out / c.in) : nullptr}});
  explain["conversions"] = conversions;
  explain["ratePerHour"] = value(Last(entry.writes, OP_COST_ATTR_RATE_PER_HOUR));
  const auto* cost = Last(entry.writes, OP_COST_ATTR_COST_PER_HOUR);
  explain["costPerHour"] = cost ? JsonNumber(cost->value.number) : nullptr;
  return explain;
}

}  // namespace opcost::cli
