// op-cost check's findings: each check reads the project as the module
// reads it (the same attributes, the same stream search, the same units
// service), and a run of the module itself adds what it met.
#include "check_findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "op_cost_names.h"
#include "terminal_text.h"
#include "unit32.h"
#include "zohost/services.h"
#include "zohost/units_query.h"

namespace opcost::cli {
namespace {

// Which dimension a basis's rate measures. IsRateOf and IsPriceOf use it to choose which one of
// the mass, volume or energy exponents must be 1 (a rate) or -1 (a price).
enum class Kind { kMass, kVolume, kEnergy };

// The seven bases as the module reads them: where a stream holds the flow
// (and density), and what a rate and a price of the basis are measured in.
struct BasisRow {
  // Matched against "Specification Basis" by FindBasis with ASCII case ignored, and suggested in
  // messages exactly as written here.
  const char* basis;
  Kind kind;
  // The stream attribute CheckDerived reads for the amount. Every volume row reads the mass flow
  // of its phase, and its density beside it.
  const char* flowAttribute;
  // Set only for volume rows, nullptr for the others. Only the Kind::kVolume branch of
  // CheckDerived reads it.
  const char* densityAttribute;
};
// Each row's basis differs from the others even after Fold. So at most one row can be the "write
// ..." suggestion for a mistyped basis, and the order of the rows does not change which one is
// suggested.
constexpr BasisRow kBases[] = {
    {"Mass, Gas", Kind::kMass, "VAPOR MASS FLOW", nullptr},
    {"Mass, Liquid", Kind::kMass, "LIQUID MASS FLOW", nullptr},
    {"Mass, Solid", Kind::kMass, "SOLID MASS FLOW", nullptr},
    {"Volume, Gas", Kind::kVolume, "VAPOR MASS FLOW", "VAPOR MASS DENSITY"},
    {"Volume, Liquid", Kind::kVolume, "LIQUID MASS FLOW", "LIQUID MASS DENSITY"},
    {"Volume, Solid", Kind::kVolume, "SOLID MASS FLOW", "SOLID MASS DENSITY"},
    {"Energy", Kind::kEnergy, "DUTY", nullptr},
};

// What each kind of basis needs of its units texts, for the messages.
const char* RateDimension(Kind kind) {
  // Used only in the rate-units message, after the dimension test with IsRateOf has already
  // failed.
  return kind == Kind::kMass ? "mass per time (such as KG/H)"
         : kind == Kind::kVolume ? "volume per time (such as M3/H)"
                                 : "energy per time or power (such as KW or MMBTU/H)";
}
const char* CostDimension(Kind kind) {
  return kind == Kind::kMass ? "currency per mass (such as USD/KG)"
         : kind == Kind::kVolume ? "currency per volume (such as USD/M3)"
                                 : "currency per energy (such as USD/KWH)";
}

// Streams are searched in these classes, in this order, as the module does.
constexpr uint32_t kStreamClasses[] = {3305, 3105, 3005, 3205};

// The attributes the module reads of an entry, and those it writes.
constexpr const char* kEntryAttributes[] = {"Specification Basis", "Rate Units", "Unit Cost Units", "Process Stream",
                                            "Rate", "Unit Cost", "Description", OP_COST_ATTR_RATE_PER_HOUR,
                                            OP_COST_ATTR_COST_PER_HOUR};

// AddRunFindings compares this with a recorded message's format string, character for character.
// It must match the format the module logs exactly, or a zero rate met in the run never becomes a
// finding.
const char kZeroRateFormat[] = "Rate for %s is zero. Please check specification basis (%s)";

// ASCII letters only. Any other byte, including the bytes of UTF-8 sequences, passes through
// unchanged, so the result does not depend on the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Letter case and blanks removed, for "differs only in case or blanks".
std::string Fold(const std::string& text) {
  // Only spaces and tabs are dropped; commas stay. For example "mass,liquid" and "Mass, Liquid"
  // both fold to "MASS,LIQUID" and count as near, but "Mass Liquid" does not match.
  std::string folded;
  for (char c : text)
    if (c != ' ' && c != '\t') folded += Upper(c);
  return folded;
}

// The module's comparison with its vocabulary: ASCII case only.
bool SameNoCase(const std::string& a, const std::string& b) {
  // Sizes are compared first, so a basis with a trailing blank such as "Energy " fails here. Fold
  // is what later offers the suggestion for it.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Returns a pointer into the static kBases, which stays valid for the life of the program. A basis
// stored as a number reads as "" through TextOf and finds no row.
const BasisRow* FindBasis(const std::string& basis) {
  for (const auto& row : kBases)
    if (SameNoCase(basis, row.basis)) return &row;
  return nullptr;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// %.10g gives up to ten significant digits and drops trailing zeros. For example 0.25 prints as
// "0.25" and 1e20 as "1e+20".
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The units service's answer to converting value from one text to another.
bool Convert(const std::string& from, const std::string& to, double value, double* out, std::string* reason) {
  // Zeroed so that reason is "" when the service writes no message.
  char message[512] = {};
  // Only a return of 1 counts as success. The message is copied into reason whether or not the
  // conversion succeeded.
  const int ok = units_adjust(from.c_str(), to.c_str(), &value, out, message, "", "b");
  if (reason) *reason = message;
  return ok == 1;
}
bool Convertible(const std::string& from, const std::string& to, std::string* reason) {
  // Only whether 1.0 converts matters here; the factor itself is thrown away.
  double out = 0;
  return Convert(from, to, 1.0, &out, reason);
}
// Two units texts differ when the units service cannot convert one into
// the other with a factor of exactly 1.
bool Differ(const std::string& a, const std::string& b) {
  // A failed conversion also counts as differing, so two units texts the service cannot relate
  // never pass as agreeing.
  double out = 0;
  return !Convert(a, b, 1.0, &out, nullptr) || out != 1.0;
}

bool IsRateOf(const zohost::UnitsReading& u, Kind kind) {
  // A rate has time exponent -1, no currency, and exponent 1 in exactly the dimension of kind. For
  // example a reading of mass 1 and time -1 passes for Kind::kMass only.
  if (u.currency != 0 || u.time != -1) return false;
  switch (kind) {
    case Kind::kMass: return u.mass == 1 && u.volume == 0 && u.energy == 0;
    case Kind::kVolume: return u.mass == 0 && u.volume == 1 && u.energy == 0;
    case Kind::kEnergy: return u.mass == 0 && u.volume == 0 && u.energy == 1;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}
bool IsPriceOf(const zohost::UnitsReading& u, Kind kind) {
  // A price is one currency per amount, with no time: currency 1, time 0, and the kind's dimension
  // at -1.
  if (u.currency != 1 || u.time != 0) return false;
  switch (kind) {
    case Kind::kMass: return u.mass == -1 && u.volume == 0 && u.energy == 0;
    case Kind::kVolume: return u.mass == 0 && u.volume == -1 && u.energy == 0;
    case Kind::kEnergy: return u.mass == 0 && u.volume == 0 && u.energy == -1;
  }
  return false;
}

// An attribute as a text, as the module reads a text: a number reads as
// nothing.
std::string TextOf(const zohost::AttributeMap& object, const char* name) {
  // A missing attribute and one stored as a number both give "". Callers cannot tell the two
  // apart, so both are reported as the text "".
  const zohost::Value* value = object.Find(name);
  return value && value->isText ? value->text : std::string();
}

// The module's process-stream text: "NONE" without one, a number truncated
// to a 32-bit integer.
std::string StreamText(const zohost::AttributeMap& entry) {
  const zohost::Value* value = entry.Find("Process Stream");
  // An entry without the attribute gets the same text as one that says NONE, so CheckDerived
  // treats the two alike.
  if (!value) return "NONE";
  if (value->isText) return value->text;
  // Truncated toward zero, so 12.9 gives "12" and -0.5 gives "0". Anything outside the int32
  // range, NaN included (its comparisons are false), gives "-2147483648".
  const double truncated = std::trunc(value->number);
  long long number = std::numeric_limits<int32_t>::min();
  if (truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max())
    number = static_cast<long long>(truncated);
  return std::to_string(number);
}

// A stream attribute as the host reads it with inheritance: the first of
// the stream and its parents (in its class) that holds it.
const zohost::Value* Inherited(const zohost::StreamClass& streams, const zohost::Stream& stream, const char* name) {
  // The hops are bounded by the number of streams in the class, so a parent cycle ends the search.
  // For example, with streams A and B each the other's parent, A and then B are searched, then the
  // loop stops.
  std::size_t steps = streams.streams.size();
  for (const zohost::Stream* s = &stream; s != nullptr && steps-- > 0;) {
    if (const zohost::Value* value = s->attributes.Find(name)) return value;
    // Parents are looked up only in the same stream class. A parent name that is not found ends
    // the search with nullptr.
    s = s->parent.empty() ? nullptr : streams.Find(s->parent);
  }
  return nullptr;
}

// Checks one configured entry of one class and appends to the shared findings. StaticFindings
// makes a fresh one per entry. Check runs its steps in order because later steps depend on the
// basis row and on whether each units text fits, found by earlier steps.
class EntryChecker {
 public:
  EntryChecker(std::vector<Finding>& findings, uint32_t entryClass, const std::string& name)
      : findings_(findings), entryClass_(entryClass), name_(name) {}

  void Add(Severity severity, const char* code, std::string message,
           const std::optional<std::string>& stream = std::nullopt) {
    // Findings start not ignored; ApplyIgnoreRules sets that later. stream is given only by stream
    // findings.
    findings_.push_back(Finding{severity, code, entryClass_, name_, stream, std::move(message), false});
  }

  void Check(const zohost::ProjectData& project, const zohost::AttributeMap& entry,
             const zohost::SystemDatabase* systemData) {
    const std::string basis = TextOf(entry, "Specification Basis");
    const BasisRow* row = FindBasis(basis);
    // Without a row, every later test of dimensions is skipped (the row && guards), so a wrong
    // basis gives one finding rather than one per units text.
    if (!row) {
      std::string message = "\"Specification Basis\" " + Quoted(basis) + " names none of the seven bases";
      const BasisRow* near = nullptr;
      for (const auto& candidate : kBases)
        if (Fold(basis) == Fold(candidate.basis)) near = &candidate;
      message += near ? ": write " + Quoted(near->basis)
                      : " (Mass, Gas; Mass, Liquid; Mass, Solid; Volume, Gas; Volume, Liquid; Volume, Solid; Energy)";
      Add(Severity::kError, "basis", message);
    }

    const std::string rateUnits = TextOf(entry, "Rate Units");
    const zohost::UnitsReading rateReading = zohost::ReadUnits(rateUnits);
    // True when the text is readable and either no basis was found or it has the basis's
    // dimension. It tells the later checks that a conversion into it is worth trying.
    bool rateUnitsFit = rateReading.known;
    if (!rateReading.known) {
      Add(Severity::kError, "rate-units", "\"Rate Units\" " + Quoted(rateUnits) + " cannot be read: " + rateReading.reason);
    } else if (row && !IsRateOf(rateReading, row->kind)) {
      rateUnitsFit = false;
      Add(Severity::kError, "rate-units", "\"Rate Units\" " + Quoted(rateUnits) + " is not a rate of " +
                                              RateDimension(row->kind) + ", as the basis " + Quoted(row->basis) + " needs");
    }
    const std::string costUnits = TextOf(entry, "Unit Cost Units");
    const zohost::UnitsReading costReading = zohost::ReadUnits(costUnits);
    // The same rule as for rateUnitsFit, for the price units.
    const bool costUnitsFit = costReading.known && (!row || IsPriceOf(costReading, row->kind));
    if (!costReading.known) {
      Add(Severity::kError, "unit-cost-units", "\"Unit Cost Units\" " + Quoted(costUnits) + " cannot be read: " + costReading.reason);
    } else if (row && !IsPriceOf(costReading, row->kind)) {
      Add(Severity::kError, "unit-cost-units", "\"Unit Cost Units\" " + Quoted(costUnits) + " is not " +
                                                   CostDimension(row->kind) + ", as the basis " + Quoted(row->basis) + " needs");
    }

    for (const char* name : {"Rate", "Unit Cost"}) {
      const zohost::Value* value = entry.Find(name);
      // A text in either number attribute reads as nothing in the module. The flag for "Rate" also
      // keeps CheckDerived from adding a second, vaguer zero-rate finding.
      if (value && value->isText)
        Add(Severity::kError, "number-as-text", Quoted(name) + " is stored as the text " + Quoted(value->text) +
                                                    ", which reads as nothing: store it as a number");
    }

    const zohost::Value* unitCost = entry.Find("Unit Cost");
    // The unit cost's own units (the text carried with a number) win over "Unit Cost Units" only
    // in the user's mind: the run reads the number in "Unit Cost Units". Equal texts skip the
    // units service, and texts it converts with a factor of exactly 1 pass.
    if (unitCost && !unitCost->isText && !unitCost->text.empty() && unitCost->text != costUnits &&
        Differ(unitCost->text, costUnits))
      Add(Severity::kError, "units-disagree", "\"Unit Cost\" " + Number(unitCost->number) + " " + unitCost->text +
                                                  " is read in its \"Unit Cost Units\" " + Quoted(costUnits) +
                                                  ": convert the number or make the units agree");

    for (const auto& item : entry.Items()) {
      bool read = false;
      const char* near = nullptr;
      for (const char* known : kEntryAttributes) {
        // An exact match means the module reads the attribute. A name that only folds equal is
        // reported as a misspelling, and any other unknown name is left alone.
        if (item.first == known) read = true;
        else if (Fold(item.first) == Fold(known)) near = known;
      }
      if (!read && near)
        Add(Severity::kWarning, "unknown-attribute", "attribute " + Quoted(item.first) + " is never read: the name is " + Quoted(near));
    }

    const zohost::Value* rate = entry.Find("Rate");
    // A rate of 0, a missing rate or a text rate sends the entry down the derived path, where the
    // rate comes from the process stream.
    const bool given = rate && !rate->isText && rate->number != 0;
    if (given) {
      CheckGiven(*rate, rateUnits, costUnits, rateUnitsFit, costUnitsFit);
    } else {
      CheckDerived(project, entry, row, rateUnits, rateUnitsFit, rate && rate->isText);
    }

    // An unreadable text has its finding already.
    if (entryClass_ == OP_COST_PRODUCTS && systemData && rateReading.known) CheckProductionBasis(*systemData, rateUnits);
  }

 private:
  // rateFit, costFit: each units text readable and of the basis's
  // dimension (a wrong one has its finding already).
  void CheckGiven(const zohost::Value& rate, const std::string& rateUnits, const std::string& costUnits, bool rateFit,
                  bool costFit) {
    // A number's text is its units. Equal texts skip the service, and texts it converts with a
    // factor of exactly 1 pass; otherwise the number is costed in "Rate Units" without conversion.
    if (!rate.text.empty() && rate.text != rateUnits && Differ(rate.text, rateUnits))
      Add(Severity::kError, "given-rate-units", "the \"Rate\" " + Number(rate.number) + " " + rate.text + " is costed as " +
                                                    Number(rate.number) + " " + rateUnits +
                                                    " (its \"Rate Units\"): convert the number or make the units agree");
    // The rate and the unit cost are multiplied as they stand: the rate's
    // amount must be the price's, per hour.
    const std::size_t slash = costUnits.find('/');
    // Nothing more can be said without both units fitting their dimension and a slash to split the
    // price's amount from its currency.
    if (!rateFit || !costFit || slash == std::string::npos) return;
    // The price's amount per hour. For example "USD/KG" gives "KG/H", and a rate in "KG/H"
    // converts to it with a factor of exactly 1, so the amounts agree.
    const std::string hourly = costUnits.substr(slash + 1) + "/H";
    double factor = 0;
    std::string reason;
    // With a factor other than 1 and no reason, the rate's amount differs from the price's. The
    // message below then gives 1/factor as how far the cost is off.
    if (Convert(rateUnits, hourly, 1.0, &factor, &reason) && factor == 1.0) {
      // The amounts agree; a price in a fraction of a currency (cents,
      // mills) or per a multiple of one still makes a cost in other units.
      const std::string whole = "Cost/" + costUnits.substr(slash + 1);
      double scale = 0;
      // No finding when the price is already in whole currency units, or when the service cannot
      // relate the two texts.
      if (!Convert(costUnits, whole, 1.0, &scale, &reason) || scale == 1.0) return;
      Add(Severity::kError, "given-rate-unit-cost",
          "a given rate is multiplied by its unit cost as they stand, and " + Quoted(costUnits) + " is " +
              Number(scale) + " " + whole + ": the cost comes out " + Number(1 / scale) +
              " times the true one in currency units; give the unit cost in whole currency units (such as USD/" +
              costUnits.substr(slash + 1) + ")");
      return;
    }
    std::string message = "a given rate is multiplied by its unit cost as they stand, and " + Quoted(rateUnits) +
                          " x " + Quoted(costUnits) + " is not a cost per hour";
    // A reason from the service is shown instead of a factor, which would mean nothing when the
    // conversion failed.
    if (!reason.empty())
      message += " (" + reason + ")";
    else
      message += ": the cost comes out " + Number(1 / factor) + " times the true one";
    message += "; give the rate in " + hourly + " or the unit cost per the rate's own amount";
    Add(Severity::kError, "given-rate-unit-cost", message);
  }

  void CheckDerived(const zohost::ProjectData& project, const zohost::AttributeMap& entry, const BasisRow* row,
                    const std::string& rateUnits, bool rateUnitsFit, bool rateIsText) {
    const std::string streamName = StreamText(entry);
    // Compared with ASCII case ignored, so "None", "NONE" and a missing attribute all mean no
    // stream.
    if (SameNoCase(streamName, "none")) {
      // A rate stored as a text has its finding, which says why.
      if (!rateIsText) Add(Severity::kError, "zero-rate", "neither a \"Rate\" nor a \"Process Stream\": the rate will be 0");
      return;
    }
    const zohost::StreamClass* streams = nullptr;
    const zohost::Stream* stream = nullptr;
    uint32_t streamClass = 0;
    // The first class in kStreamClasses that holds the name wins. A stream of the same name in a
    // later class is never looked at.
    for (uint32_t c : kStreamClasses) {
      const auto found = project.streamClasses.find(c);
      if (found == project.streamClasses.end()) continue;
      if (const zohost::Stream* s = found->second.Find(streamName)) {
        streams = &found->second;
        stream = s;
        streamClass = c;
        break;
      }
    }
    if (!stream) {
      Add(Severity::kError, "stream-missing", "\"Process Stream\" " + Quoted(streamName) +
                                                  " names no stream of the classes 3305, 3105, 3005 or 3205: the rate will be 0",
          streamName);
      return;
    }
    // Without a basis it is not known which stream attributes the module would read.
    if (!row) return;  // the basis finding says why the rate will be 0
    const std::string where = "stream " + Quoted(streamName) + " (class " + std::to_string(streamClass) + ")";
    // Reports a missing or text attribute once and returns nullptr, so the branches below skip
    // every test of it.
    auto read = [&](const char* attribute) -> const zohost::Value* {
      const zohost::Value* value = Inherited(*streams, *stream, attribute);
      if (!value) {
        Add(Severity::kError, "stream-attribute", where + " has no " + Quoted(attribute) + " (nor does any parent of it), which the basis " + Quoted(row->basis) + " reads", streamName);
        return nullptr;
      }
      if (value->isText) {
        Add(Severity::kError, "stream-attribute", where + " holds " + Quoted(attribute) + " as the text " + Quoted(value->text) + ": store it as a number with units", streamName);
        return nullptr;
      }
      return value;
    };
    // Its result is not used by the callers below; only the finding it adds matters.
    auto convertible = [&](const zohost::Value& value, const char* attribute, const std::string& to) {
      std::string reason;
      if (Convertible(value.text, to, &reason)) return true;
      Add(Severity::kError, "stream-units", where + " " + Quoted(attribute) + " in " + Quoted(value.text) +
                                                " cannot be converted to " + Quoted(to) + ": " + reason, streamName);
      return false;
    };
    const zohost::Value* flow = read(row->flowAttribute);
    switch (row->kind) {
      case Kind::kMass:
        // Converted only when the rate units fit, since conversion into a wrong dimension has its
        // finding already. A zero flow is reported either way.
        if (flow && rateUnitsFit) convertible(*flow, row->flowAttribute, rateUnits);
        if (flow && flow->number == 0)
          Add(Severity::kError, "zero-rate", where + " " + Quoted(row->flowAttribute) + " is 0: the rate will be 0", streamName);
        break;
      case Kind::kVolume: {
        const zohost::Value* density = read(row->densityAttribute);
        // A volume rate converts the flow and the density into fixed units whatever the rate units
        // are, so rateUnitsFit is not consulted here.
        if (flow) convertible(*flow, row->flowAttribute, "LB/H");
        if (density) convertible(*density, row->densityAttribute, "PCF");
        if (density && density->number <= 0)
          Add(Severity::kError, "density", where + " " + Quoted(row->densityAttribute) + " is " + Number(density->number) +
                                               ": a volume rate needs a positive density", streamName);
        // Unlike the mass and energy cases, a negative flow counts as a zero rate here, as the
        // density does with <= 0.
        if (flow && flow->number <= 0)
          Add(Severity::kError, "zero-rate", where + " " + Quoted(row->flowAttribute) + " is " + Number(flow->number) +
                                                 ": the rate will be 0", streamName);
        break;
      }
      case Kind::kEnergy:
        // A duty without units is taken in the rate units.
        if (flow && !flow->text.empty() && rateUnitsFit) convertible(*flow, row->flowAttribute, rateUnits);
        if (flow && flow->number == 0)
          Add(Severity::kError, "zero-rate", where + " \"DUTY\" is 0: the rate will be 0", streamName);
        break;
    }
  }

  // Only for products, and only when the system data holds the object at all. A rate units text
  // found as a key gives no finding.
  void CheckProductionBasis(const zohost::SystemDatabase& systemData, const std::string& rateUnits) {
    const auto units = systemData.objects.find("Specification Units Object");
    if (units == systemData.objects.end() || units->second.Find(rateUnits)) return;
    std::string message = "\"Rate Units\" " + Quoted(rateUnits) +
                          " is not a key of the system data's \"Specification Units Object\": a main product gets no production basis";
    // The first key that folds equal to the rate units text is offered as the spelling to write.
    for (const auto& item : units->second.Items())
      if (Fold(item.first) == Fold(rateUnits)) {
        message += "; write " + Quoted(item.first);
        break;
      }
    Add(Severity::kWarning, "production-basis", message);
  }

  std::vector<Finding>& findings_;
  uint32_t entryClass_;
  std::string name_;
};

std::string ClassName(uint32_t entryClass) {
  // Every class other than raw materials is named products.
  return std::string(entryClass == OP_COST_RAW_MATERIALS ? "raw materials" : "products") + " (" +
         std::to_string(entryClass) + ")";
}

// Entries priced in a named currency other than the one most entries use.
void CheckCurrencies(const zohost::ProjectData& project, const std::vector<uint32_t>& classes,
                     std::vector<Finding>& findings) {
  // One entry with a named currency, so that entries of every class chosen can be flagged against
  // one count.
  struct Priced {
    uint32_t entryClass;
    std::string name;
    std::string currency;
  };
  std::vector<Priced> priced;
  std::map<std::string, std::size_t> counts;
  std::vector<std::string> order;
  for (uint32_t entryClass : classes) {
    const auto config = project.configurations.find(entryClass);
    if (config == project.configurations.end()) continue;
    for (const auto& item : config->second.entries) {
      // Only valid entries count, and only readable units with a currency code other than the
      // generic "COST". All entries of the configuration are counted, configured or not.
      if (!item.second.valid) continue;
      const zohost::UnitsReading reading = zohost::ReadUnits(TextOf(item.second.attributes, "Unit Cost Units"));
      if (!reading.known || reading.currencyCode.empty() || reading.currencyCode == "COST") continue;
      priced.push_back({entryClass, item.first, reading.currencyCode});
      // order keeps each code in the order it was first met; it breaks ties between the counts
      // below.
      if (counts[reading.currencyCode]++ == 0) order.push_back(reading.currencyCode);
    }
  }
  // With one currency or none there is nothing to mix.
  if (order.size() < 2) return;
  std::string main = order.front();
  for (const auto& code : order)
    if (counts[code] > counts[main]) main = code;
  for (const auto& p : priced)
    if (p.currency != main)
      findings.push_back(Finding{Severity::kError, "mixed-currency", p.entryClass, p.name, std::nullopt,
                                 "priced in " + p.currency + " while " + std::to_string(counts[main]) +
                                     " other entries are priced in " + main +
                                     ": their costs are added as if they were one currency",
                                 false});
}

}  // namespace

const char* SeverityName(Severity severity) {
  return severity == Severity::kError ? "error" : severity == Severity::kWarning ? "warning" : "note";
}

const std::vector<std::pair<const char*, Severity>>& CheckCodes() {
  // The codes --ignore accepts, each with the severity it is reported at. A code added in a
  // finding but missing here cannot be ignored, because ParseIgnoreRule refuses it.
  static const std::vector<std::pair<const char*, Severity>> codes = {
      {"basis", Severity::kError},           {"rate-units", Severity::kError},
      {"unit-cost-units", Severity::kError}, {"given-rate-units", Severity::kError},
      {"given-rate-unit-cost", Severity::kError}, {"units-disagree", Severity::kError},
      {"unknown-attribute", Severity::kWarning}, {"number-as-text", Severity::kError},
      {"stream-missing", Severity::kError},  {"stream-attribute", Severity::kError},
      {"stream-units", Severity::kError},    {"density", Severity::kError},
      {"zero-rate", Severity::kError},       {"mixed-currency", Severity::kError},
      {"production-basis", Severity::kWarning}, {"configuration", Severity::kWarning},
      {"entry-missing", Severity::kNote},
  };
  return codes;
}

bool IsCheckCode(const std::string& code) {
  for (const auto& known : CheckCodes())
    if (code == known.first) return true;
  return false;
}

std::vector<Finding> StaticFindings(const zohost::ProjectData& project, const std::vector<uint32_t>& classes,
                                    const zohost::SystemDatabase* systemData) {
  // The findings are kept in the order found; GroupFindings sorts them later.
  std::vector<Finding> findings;
  for (uint32_t entryClass : classes) {
    auto classFinding = [&](Severity severity, const char* code, std::string message,
                            const std::optional<std::string>& entry = std::nullopt) {
      findings.push_back(Finding{severity, code, entryClass, entry, std::nullopt, std::move(message), false});
    };
    // No continue here: the entries of a project marked not valid are still checked, and each
    // class gets this finding.
    if (!project.valid) classFinding(Severity::kWarning, "configuration", "the project is marked not valid: the run of " + ClassName(entryClass) + " costs nothing");
    const auto config = project.configurations.find(entryClass);
    if (config == project.configurations.end()) {
      classFinding(Severity::kWarning, "configuration", "the project has no configuration for " + ClassName(entryClass) + ": its run costs nothing");
      continue;
    }
    if (!config->second.valid) {
      classFinding(Severity::kWarning, "configuration", "the configuration of " + ClassName(entryClass) + " is marked not valid: its run costs nothing");
      continue;
    }
    // A name configured twice is checked once; the repeat is skipped silently. The tests for
    // missing and not-valid entries come first, so they are reported once per repetition.
    std::set<std::string> seen;
    for (const auto& name : config->second.names) {
      if (!name) {
        classFinding(Severity::kNote, "entry-missing", "a configured name that cannot be read is skipped");
        continue;
      }
      const auto entry = config->second.entries.find(*name);
      if (entry == config->second.entries.end()) {
        classFinding(Severity::kNote, "entry-missing", "configured, but there is no such entry: it is skipped", *name);
        continue;
      }
      if (!entry->second.valid) {
        classFinding(Severity::kNote, "entry-missing", "the entry is marked not valid: it is skipped", *name);
        continue;
      }
      if (!seen.insert(*name).second) continue;
      EntryChecker(findings, entryClass, *name).Check(project, entry->second.attributes, systemData);
    }
  }
  // Run once over all the classes, so a currency mixed across raw materials and products is found
  // too.
  CheckCurrencies(project, classes, findings);
  // The units service was only asked: what it kept for a run goes.
  zohost::TakeUnitWarnings();
  units_close();
  return findings;
}

void AddRunFindings(const zohost::ProjectData& project, uint32_t entryClass, const zohost::RunRecord& record,
                    std::vector<Finding>& findings) {
  // An entry that already has an error from the static checks gets no run findings, so that one
  // mistake is not reported twice.
  auto hasError = [&](uint32_t entryClass, const std::string& name) {
    for (const auto& f : findings)
      if (f.severity == Severity::kError && f.entryClass == entryClass && f.entry == name) return true;
    return false;
  };
  for (const auto& entry : record.entries) {
    if (hasError(entry.entryClass, entry.name)) continue;
    const zohost::AttributeMap* attributes = nullptr;
    const auto config = project.configurations.find(entry.entryClass);
    if (config != project.configurations.end()) {
      const auto found = config->second.entries.find(entry.name);
      if (found != config->second.entries.end()) attributes = &found->second.attributes;
    }
    // Only the first failed conversion becomes a finding. Its code comes from which of the entry's
    // units texts the conversion started from, with stream units when neither matches.
    for (const auto& conversion : entry.failedConversions) {
      const char* code = "stream-units";
      if (attributes && conversion.from == TextOf(*attributes, "Unit Cost Units")) code = "unit-cost-units";
      else if (attributes && conversion.from == TextOf(*attributes, "Rate Units")) code = "rate-units";
      findings.push_back(Finding{Severity::kError, code, entry.entryClass, entry.name, std::nullopt,
                                 "the run could not make a conversion: " + conversion.reason, false});
      break;
    }
    // An entry whose conversion failed is not also given the run's zero rate, which follows from
    // that failure.
    if (!entry.failedConversions.empty()) continue;
    for (const auto& message : entry.messages)
      if (message.format == kZeroRateFormat) {
        findings.push_back(Finding{Severity::kError, "zero-rate", entry.entryClass, entry.name, std::nullopt,
                                   "the run's rate is 0: " + message.text, false});
        break;
      }
  }
  // Messages the record did not tie to an entry are put on the class this run was for.
  for (const auto& message : record.otherMessages)
    findings.push_back(Finding{Severity::kWarning, "configuration", entryClass, std::nullopt, std::nullopt,
                               "the run said: " + message.text, false});
}

// "zero-rate:PUMP-1" ignores that code for that entry only; "zero-rate" alone ignores it
// everywhere. The entry is everything after the first colon, so a name may hold colons. An unknown
// code throws UsageError.
IgnoreRule ParseIgnoreRule(const std::string& value) {
  IgnoreRule rule;
  const std::size_t colon = value.find(':');
  rule.code = value.substr(0, colon);
  if (colon != std::string::npos) rule.entry = value.substr(colon + 1);
  if (!IsCheckCode(rule.code)) throw UsageError("--ignore names no check code: '" + rule.code + "'");
  return rule;
}

void ApplyIgnoreRules(const std::vector<IgnoreRule>& rules, std::vector<Finding>& findings) {
  for (auto& finding : findings)
    for (const auto& rule : rules)
      if (rule.code == finding.code && (!rule.entry || rule.entry == finding.entry)) finding.ignored = true;
}

void GroupFindings(std::vector<Finding>& findings) {
  // The stable sort keeps the order findings were found in within one class and entry. Class 0
  // comes first, and within a class the findings without an entry (nullopt) come before the named
  // ones.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.entryClass != b.entryClass) return a.entryClass < b.entryClass;
    return a.entry < b.entry;  // none first
  });
}

bool HasError(const std::vector<Finding>& findings) {
  for (const auto& f : findings)
    if (f.severity == Severity::kError && !f.ignored) return true;
  return false;
}

std::string FindingsText(const std::vector<Finding>& findings) {
  std::string text;
  // Indexed by the severity's underlying value; the summary reads index 0 as errors, 1 as warnings
  // and 2 as notes. Ignored findings go into their own count only.
  std::size_t counts[3] = {};
  std::size_t ignored = 0;
  for (const auto& f : findings) {
    // Class 0 is shown as "-". Texts from the project pass through EscapeControls, so a control
    // character in a name cannot break the line.
    std::string where = f.entryClass ? std::to_string(f.entryClass) : std::string("-");
    if (f.entry) where += " " + EscapeControls(*f.entry);
    if (f.stream) where += " [stream " + EscapeControls(*f.stream) + "]";
    text += where + ": " + SeverityName(f.severity) + " " + f.code + ": " + EscapeControls(f.message) +
            (f.ignored ? " (ignored)" : "") + "\n";
    if (f.ignored)
      ++ignored;
    else
      ++counts[static_cast<int>(f.severity)];
  }
  auto count = [](std::size_t n, const char* what) {
    // "1 error", but "0 errors" and "2 errors".
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  text += count(counts[0], "error") + ", " + count(counts[1], "warning") + ", " + count(counts[2], "note");
  if (ignored) text += "; " + std::to_string(ignored) + " ignored";
  return text + "\n";
}

std::string FindingsJson(const std::vector<Finding>& findings) {
  // ordered_json keeps the keys in the order written, so every finding's fields print in the same
  // order.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& f : findings)
    list.push_back({{"severity", SeverityName(f.severity)},
                    {"code", f.code},
                    {"class", f.entryClass ? nlohmann::ordered_json(f.entryClass) : nlohmann::ordered_json(nullptr)},
                    {"entry", f.entry ? nlohmann::ordered_json(*f.entry) : nlohmann::ordered_json(nullptr)},
                    {"stream", f.stream ? nlohmann::ordered_json(*f.stream) : nlohmann::ordered_json(nullptr)},
                    {"message", f.message},
                    {"ignored", f.ignored}});
  nlohmann::ordered_json doc = {{"format", "op-cost/1"}, {"findings", list}};
  try {
    // The default dump throws type_error on a string with invalid UTF-8, such as an entry name
    // taken from the project.
    return doc.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    doc["notes"] = {"texts with invalid UTF-8 are shown with U+FFFD in place of the invalid bytes"};
    // The retry replaces each invalid byte with U+FFFD, and the added note tells readers that this
    // happened.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
}

}  // namespace opcost::cli
