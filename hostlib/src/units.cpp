// The units service: reads units texts against the tables in units_tables,
// keeps what it read for the run, and converts numbers between them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unit32.h"
#include "exact_ratio.h"
#include "units_advice.h"
#include "units_tables.h"
#include "zohost/run_record.h"
#include "zohost/services.h"
#include "zohost/units_query.h"

namespace zohost::units {
namespace {

// ---------------------------------------------------------------------------
// Parsed units.

struct Unit {
  Exponents dims{};
  Ratio factor;          // size in kg, m3, s, J and one currency unit
  std::string currency;  // empty, kGenericCurrency or an ISO code
};

// The outcome of reading one units text: the unit, or why there is none.
struct Parsed {
  std::optional<Unit> unit;
  std::string error;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks removed and ASCII upper case; other bytes (UTF-8 symbols) kept.
std::string Fold(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (IsBlank(c)) continue;
    folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return folded;
}

// A text as it is shown in a message: quoted, control bytes made visible
// and a very long text cut, so a reason stays one readable line.
std::string Quote(std::string_view text) {
  constexpr std::size_t kLongest = 64;
  bool cut = text.size() > kLongest;
  std::size_t n = cut ? kLongest : text.size();
  while (cut && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::string quoted = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    quoted += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  if (cut) quoted += "...";
  return quoted + "\"";
}

std::optional<Unit> FromEntry(const UnitEntry& entry) {
  std::optional<Ratio> size = Ratio::FromDecimal(entry.size);
  if (!size) return std::nullopt;  // a broken table row reads as unknown
  return Unit{entry.dims, *std::move(size), {}};
}

// a/b as one unit.
std::optional<Unit> Over(const Unit& a, const Unit& b) {
  // A currency on both sides (an exchange rate) is not something we convert.
  if (!a.currency.empty() && !b.currency.empty()) return std::nullopt;
  Unit u;
  for (int i = 0; i < kBaseCount; ++i) u.dims[i] = a.dims[i] - b.dims[i];
  u.factor = a.factor / b.factor;
  u.currency = a.currency.empty() ? b.currency : a.currency;
  return u;
}

// One name from the tables, already folded.
std::optional<Unit> ReadName(std::string_view name) {
  if (const UnitEntry* entry = FindUnit(name)) return FromEntry(*entry);
  if (const CompoundEntry* compound = FindCompound(name)) {
    const UnitEntry* num = FindUnit(compound->numerator);
    const UnitEntry* den = FindUnit(compound->denominator);
    if (!num || !den) return std::nullopt;
    std::optional<Unit> a = FromEntry(*num);
    std::optional<Unit> b = FromEntry(*den);
    if (!a || !b) return std::nullopt;
    return Over(*a, *b);
  }
  Unit money;
  money.dims[kCurrency] = 1;
  if (name == kGenericCurrency) {
    money.currency = std::string(kGenericCurrency);
    return money;
  }
  if (const CurrencyEntry* currency = FindCurrency(name)) {
    std::optional<Ratio> size = Ratio::FromDecimal(currency->size);
    if (!size) return std::nullopt;
    money.factor = *std::move(size);
    money.currency = std::string(currency->code);
    return money;
  }
  return std::nullopt;
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// One side of "/" (or the whole text without one), folded: a name from the
// tables, with an optional multiplier in front written in digits ("1000GAL",
// "2.5KG"). before and after are the rest of the folded text, for advice
// that rewrites it. The reason, when there is no unit, follows "Unknown
// unit TEXT".
Parsed ReadSide(std::string_view side, std::string_view before, std::string_view after) {
  std::size_t digits = 0;
  while (digits < side.size() && IsNumberChar(side[digits])) ++digits;
  const std::string_view number = side.substr(0, digits);
  const std::string_view name = side.substr(digits);
  if ((name.size() > 1 && (name[0] == '-' || name[0] == '+') && IsNumberChar(name[1]))) {
    return {std::nullopt, "a multiplier is a number greater than 0, written without a sign"};
  }
  if (!number.empty() && !name.empty() && name[0] == ',') {
    return {std::nullopt, "a multiplier is written without thousands separators"};
  }
  if (!number.empty() && name.empty()) return {std::nullopt, "the number " + Quote(number) + " has no unit after it"};
  std::optional<Unit> unit = ReadName(name);
  if (!unit) {
    std::string reason = "no unit named " + Quote(name);
    const std::string advice = AdviceFor(name, std::string(before) + std::string(number), after);
    if (!advice.empty()) reason += "; " + advice;
    return {std::nullopt, std::move(reason)};
  }
  if (number.empty()) return {std::move(unit), {}};
  std::optional<Ratio> multiplier = Ratio::FromDecimal(number);
  if (!multiplier) {
    const auto count = [&](auto test) { return std::count_if(number.begin(), number.end(), test); };
    const auto points = count([](char c) { return c == '.'; });
    const auto nonZeroDigits = count([](char c) { return c >= '1' && c <= '9'; });
    const char* why = points > 1                         ? " has more than one decimal point"
                      : points == static_cast<std::ptrdiff_t>(number.size()) ? " is not a number"
                      : nonZeroDigits == 0                 ? " is not greater than 0"
                                                           : " has too many digits";
    return {std::nullopt, "the multiplier " + Quote(number) + why};
  }
  unit->factor = unit->factor * *multiplier;
  return {std::move(unit), {}};
}

// A blank between two digits (or decimal points) folds away and would join
// two numbers into one: "1 000 LB" is refused rather than guessed at.
bool HasBlankInsideNumber(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsNumberChar(text[i])) continue;
    std::size_t j = i + 1;
    while (j < text.size() && IsBlank(text[j])) ++j;
    if (j > i + 1 && j < text.size() && IsNumberChar(text[j])) return true;
  }
  return false;
}

Parsed Parse(std::string_view text) {
  std::string folded = Fold(text);
  if (folded.empty()) return {std::nullopt, "Unit text " + Quote(text) + " is empty"};
  if (HasBlankInsideNumber(text)) return {std::nullopt, "Unit text " + Quote(text) + " has a blank inside a number"};
  const std::string unknown = "Unknown unit " + Quote(text);
  std::size_t slash = folded.find('/');
  if (slash == std::string::npos) {
    Parsed whole = ReadSide(folded, {}, {});
    // A name that is simply not in the tables needs no more words.
    if (!whole.unit && whole.error != "no unit named " + Quote(folded)) whole.error = unknown + ": " + whole.error;
    else if (!whole.unit) whole.error = unknown;
    return whole;
  }
  if (folded.find('/', slash + 1) != std::string::npos) {
    return {std::nullopt, "Unit text " + Quote(text) + " has more than one \"/\""};
  }
  std::string_view whole = folded;
  std::string_view numerator = whole.substr(0, slash);
  std::string_view denominator = whole.substr(slash + 1);
  if (numerator.empty() || denominator.empty()) {
    return {std::nullopt, "Unit text " + Quote(text) + " has an empty side of \"/\""};
  }
  Parsed a = ReadSide(numerator, {}, whole.substr(slash));
  if (!a.unit) return {std::nullopt, unknown + ": " + a.error};
  Parsed b = ReadSide(denominator, whole.substr(0, slash + 1), {});
  if (!b.unit) return {std::nullopt, unknown + ": " + b.error};
  std::optional<Unit> unit = Over(*a.unit, *b.unit);
  if (!unit) return {std::nullopt, "Unit text " + Quote(text) + " names a currency on both sides of \"/\""};
  return {std::move(unit), {}};
}

// Each distinct text is parsed once per run. A function-local static, so the
// cache exists before any caller's static initialisers can reach it.
std::unordered_map<std::string, Parsed>& Cache() {
  static std::unordered_map<std::string, Parsed> cache;
  return cache;
}

// Element references stay valid across later insertions (node-based map).
const Parsed& ParseCached(const char* text) {
  auto& cache = Cache();
  auto found = cache.find(text);
  if (found != cache.end()) return found->second;
  return cache.emplace(text, Parse(text)).first->second;
}

// What converting from one units text to another takes, worked out once per
// pair and run: the scaler, or the reason there is none.
struct Plan {
  std::string reason;
  Ratio::Scaler scaler;
};

Plan MakePlan(const char* fromText, const char* toText);

// The plans of the run, by the pair of texts. A run asks for a handful of
// pairs over and over, so a lookup is what a conversion mostly costs: the
// pair is hashed in the one pass that also measures both texts, and found
// in an open-addressing table without building a key.
class PlanTable {
 public:
  const Plan& Find(const char* fromText, const char* toText) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over from, NUL, to
    const char* p = fromText;
    for (; *p != '\0'; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    const std::size_t fromLength = static_cast<std::size_t>(p - fromText);
    hash *= 1099511628211ull;
    const char* q = toText;
    for (; *q != '\0'; ++q) hash = (hash ^ static_cast<unsigned char>(*q)) * 1099511628211ull;
    const std::size_t toLength = static_cast<std::size_t>(q - toText);
    const std::size_t keyLength = fromLength + 1 + toLength;

    if (!slots_.empty()) {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask; slots_[i].item != nullptr; i = (i + 1) & mask) {
        const Item& item = *slots_[i].item;
        if (slots_[i].hash == hash && item.key.size() == keyLength &&
            std::memcmp(item.key.data(), fromText, fromLength) == 0 &&
            std::memcmp(item.key.data() + fromLength + 1, toText, toLength) == 0 && item.key[fromLength] == '\0')
          return item.plan;
      }
    }
    std::string key(fromText, fromLength);
    key.push_back('\0');
    key.append(toText, toLength);
    items_.push_back(Item{std::move(key), MakePlan(fromText, toText)});
    Insert(hash, &items_.back());
    return items_.back().plan;
  }
  void swap(PlanTable& other) noexcept {
    items_.swap(other.items_);
    slots_.swap(other.slots_);
  }

 private:
  struct Item {
    std::string key;  // both texts with a NUL between them
    Plan plan;
  };
  struct Slot {
    std::uint64_t hash = 0;
    const Item* item = nullptr;  // null: empty
  };
  void Insert(std::uint64_t hash, const Item* item) {
    if ((items_.size()) * 2 > slots_.size()) {
      std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
      old.swap(slots_);
      for (const Slot& slot : old)
        if (slot.item != nullptr) Place(slot);
    }
    Place(Slot{hash, item});
  }
  void Place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].item != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  std::deque<Item> items_;  // items never move: the slots point at them
  std::vector<Slot> slots_;  // a power of two, at most half full
};

PlanTable& Plans() {
  static PlanTable plans;
  return plans;
}

const Plan& PlanCached(const char* fromText, const char* toText) { return Plans().Find(fromText, toText); }

// "mass/time", "energy", "currency/mass", "dimensionless".
std::string Describe(const Exponents& dims) {
  static const char* const kNames[kBaseCount] = {"mass", "volume", "time", "energy", "currency"};
  std::string up;
  std::string down;
  for (int i = 0; i < kBaseCount; ++i) {
    if (dims[i] == 0) continue;
    std::string& side = dims[i] > 0 ? up : down;
    if (!side.empty()) side += '*';
    side += kNames[i];
    if (std::abs(dims[i]) > 1) side += '^' + std::to_string(std::abs(dims[i]));
  }
  if (up.empty() && down.empty()) return "dimensionless";
  if (down.empty()) return up;
  return (up.empty() ? "1" : up) + "/" + down;
}

// What converting one read text into another takes.
Plan PlanFor(const Parsed& from, const Parsed& to, const char* fromText, const char* toText) {
  if (!from.unit) return {from.error, {}};
  if (!to.unit) return {to.error, {}};
  const std::string pair = "Cannot convert " + Quote(fromText) + " to " + Quote(toText);
  if (from.unit->dims != to.unit->dims) {
    return {pair + ": dimensions differ (" + Describe(from.unit->dims) + ", " + Describe(to.unit->dims) + ")", {}};
  }
  const std::string& a = from.unit->currency;
  const std::string& b = to.unit->currency;
  if (a != b && a != kGenericCurrency && b != kGenericCurrency) {
    return {pair + ": currencies differ (" + a + ", " + b + ")", {}};
  }
  return {{}, (from.unit->factor / to.unit->factor).MakeScaler()};
}

Plan MakePlan(const char* fromText, const char* toText) {
  const Parsed& from = ParseCached(fromText);
  if (!from.unit) return {from.error, {}};
  return PlanFor(from, ParseCached(toText), fromText, toText);
}

// Converts, or gives why not: null on success, else the reason (in
// holder when it is made for this call).
const std::string* Convert(const char* fromText, const char* toText, const double* in, double* out,
                           std::string& holder) {
  if (!fromText || !toText) {
    holder = "Cannot convert: a units text is missing";
    return &holder;
  }
  if (!in || !out) {
    holder = "Cannot convert " + Quote(fromText) + " to " + Quote(toText) +
             (!in ? ": no value given" : ": no place given for the result");
    return &holder;
  }
  const Plan& plan = PlanCached(fromText, toText);
  if (!plan.reason.empty()) return &plan.reason;
  *out = plan.scaler.Scale(*in);
  return nullptr;
}

// Writes reason into message within size bytes, NUL included. A reason that
// does not fit is cut before a whole UTF-8 character and ends in "..." so the
// cut shows.
void WriteMessage(char* message, std::size_t size, const char* reason, std::size_t length) {
  if (!message || size == 0) return;
  if (length < size) {
    std::memcpy(message, reason, length);
    message[length] = '\0';
    return;
  }
  std::size_t room = size - 1;
  std::size_t dots = room < 3 ? room : 3;
  std::size_t keep = room - dots;
  while (keep > 0 && (static_cast<unsigned char>(reason[keep]) & 0xC0) == 0x80) --keep;
  std::memcpy(message, reason, keep);
  std::memcpy(message + keep, "...", dots);
  message[keep + dots] = '\0';
}

}  // namespace
}  // namespace zohost::units

ZO_HOST_API int units_adjust(const char* fromUnits, const char* toUnits, const double* in, double* out,
                             char* message, std::size_t messageSize, const char* option, const char* mode) {
  (void)option;
  (void)mode;
  using zohost::units::WriteMessage;
  // Nothing may escape into the host's callers, which may not be C++.
  try {
    const double given = in ? *in : 0;
    std::string holder;
    const std::string* reason = zohost::units::Convert(fromUnits, toUnits, in, out, holder);
    if (zohost::record::On()) {
      static const std::string kNone;
      zohost::record::Conversion(fromUnits, toUnits, given, out ? *out : 0, reason == nullptr,
                                 reason ? *reason : kNone);
    }
    if (reason == nullptr) {
      if (message && messageSize > 0) message[0] = '\0';
      return 1;
    }
    WriteMessage(message, messageSize, reason->data(), reason->size());
    zohost::AddUnitWarning(*reason);
  } catch (const std::exception&) {
    static const char kFailed[] = "Cannot convert: the units service ran out of resources";
    WriteMessage(message, messageSize, kFailed, sizeof kFailed - 1);
  }
  return 0;
}

ZO_HOST_API void units_close() {
  // The module closes the units service once, after its entry loop.
  if (zohost::record::On()) zohost::record::LoopEnded();
  // Swap with empty maps: clear() would keep the bucket arrays.
  std::unordered_map<std::string, zohost::units::Parsed>().swap(zohost::units::Cache());
  zohost::units::PlanTable().swap(zohost::units::Plans());
}

namespace zohost {

std::optional<double> ConvertUnits(double value, const std::string& from, const std::string& to, std::string* reason) {
  try {
    // Parsed afresh: the run's caches are left as they are.
    const units::Plan plan = units::PlanFor(units::Parse(from), units::Parse(to), from.c_str(), to.c_str());
    if (plan.reason.empty()) return plan.scaler.Scale(value);
    if (reason) *reason = plan.reason;
  } catch (const std::exception&) {
    if (reason) *reason = "Cannot convert: the units service ran out of resources";
  }
  return std::nullopt;
}

RateReading ReadRate(const std::string& rateUnits) {
  RateReading reading;
  const units::Parsed parsed = units::Parse(rateUnits);
  if (!parsed.unit) {
    reading.reason = parsed.error;
    return reading;
  }
  const units::Exponents& dims = parsed.unit->dims;
  const bool perTime = dims[units::kTime] == -1 && dims[units::kCurrency] == 0;
  const int amounts = (dims[units::kMass] != 0) + (dims[units::kVolume] != 0) + (dims[units::kEnergy] != 0);
  const int amountPower = dims[units::kMass] + dims[units::kVolume] + dims[units::kEnergy];
  if (!perTime || amounts != 1 || amountPower != 1) {
    reading.reason = "\"" + rateUnits + "\" is not an amount per time";
    return reading;
  }
  // The amount is what stands before "/", or the numerator of a compound
  // name (CFM is CF/MIN); a power without "/" counts energy.
  const std::string folded = units::Fold(rateUnits);
  const std::size_t slash = folded.find('/');
  if (slash != std::string::npos) {
    reading.amountUnits = folded.substr(0, slash);
  } else {
    std::size_t digits = 0;
    while (digits < folded.size() && units::IsNumberChar(folded[digits])) ++digits;
    const units::CompoundEntry* compound = units::FindCompound(std::string_view(folded).substr(digits));
    reading.amountUnits = compound ? folded.substr(0, digits) + std::string(compound->numerator)
                                   : folded.substr(0, digits) + "KWH";
  }
  reading.perHourUnits = reading.amountUnits + "/H";
  // The amount may itself be a rate ("KW/H" is no amount per hour).
  const units::Parsed perHour = units::Parse(reading.perHourUnits);
  if (!perHour.unit || perHour.unit->dims != dims) {
    reading = RateReading{};
    reading.reason = "\"" + rateUnits + "\" is not an amount per time";
    return reading;
  }
  reading.known = true;
  return reading;
}

UnitsReading ReadUnits(const std::string& text) {
  UnitsReading reading;
  try {
    // Parsed afresh: the run's cache is left as it is.
    const units::Parsed parsed = units::Parse(text);
    if (!parsed.unit) {
      reading.reason = parsed.error;
      return reading;
    }
    reading.known = true;
    reading.mass = parsed.unit->dims[units::kMass];
    reading.volume = parsed.unit->dims[units::kVolume];
    reading.time = parsed.unit->dims[units::kTime];
    reading.energy = parsed.unit->dims[units::kEnergy];
    reading.currency = parsed.unit->dims[units::kCurrency];
    reading.currencyCode = parsed.unit->currency;
  } catch (const std::exception&) {
    reading = UnitsReading{};
    reading.reason = "Cannot read the units text: the units service ran out of resources";
  }
  return reading;
}

}  // namespace zohost
