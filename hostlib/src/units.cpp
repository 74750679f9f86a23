// The units service: reads units texts against the tables in units_tables,
// keeps what it read for the run, and converts numbers between them.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unit32.h"
#include "units_tables.h"
#include "zohost/services.h"

namespace zohost::units {
namespace {

// ---------------------------------------------------------------------------
// Exact factors. Every size in the tables is an exact decimal, so a factor is
// kept as an exact positive rational, stored as prime exponents: products and
// quotients then cancel exactly (KLB/H over LB/H is exactly 1000) and the
// factor is rounded once, when a number is scaled by it.

// A double-double: hi + lo with |lo| <= ulp(hi)/2. Relies on strict IEEE
// double arithmetic (no fast-math).
struct Dd {
  double hi;
  double lo;
};

Dd TwoSum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

Dd QuickTwoSum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}

Dd TwoProduct(double a, double b) {
  double p = a * b;
  return {p, std::fma(a, b, -p)};
}

Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  Dd t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

Dd Multiply(Dd a, Dd b) {
  Dd p = TwoProduct(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd Divide(Dd a, Dd b) {
  double q1 = a.hi / b.hi;
  Dd r = Add(a, Multiply(b, {-q1, 0}));
  double q2 = r.hi / b.hi;
  r = Add(r, Multiply(b, {-q2, 0}));
  double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), {q3, 0});
}

Dd FromInteger(std::uint64_t n) {
  // Two exact halves: a double holds 53 bits, n up to 64.
  return TwoSum(static_cast<double>(n >> 32) * 4294967296.0, static_cast<double>(n & 0xFFFFFFFFu));
}

// q times 2^exponent, rounded once. Above the smallest normal double,
// scaling q.hi is exact. Below it the spacing of doubles is 2^-1074,
// coarser than q.hi's own: q.hi is already rounded, and rounding it again
// could land on the wrong side of a halfway point, so the whole of q is
// rounded to that spacing instead.
double ScaleByPowerOfTwo(Dd q, int exponent) {
  const double scaled = std::ldexp(q.hi, exponent);
  if (!(std::fabs(scaled) <= DBL_MIN)) return scaled;  // an infinity included
  const bool negative = std::signbit(q.hi);
  // |q| * 2^exponent in units of 2^-1074 is x + y: x exact (below 2^52),
  // |y| at most half a unit in x's last place.
  const double x = std::ldexp(std::fabs(q.hi), exponent + 1074);
  const double y = std::ldexp(negative ? -q.lo : q.lo, exponent + 1074);
  double whole = std::floor(x);
  // The fraction of x less one half is exact; adding y keeps the sign of
  // the exact sum, which is zero only at an exact halfway point.
  const double beyondHalf = ((x - whole) - 0.5) + y;
  if (beyondHalf > 0 || (beyondHalf == 0 && std::fmod(whole, 2) != 0)) whole += 1;
  const double result = std::ldexp(whole, -1074);
  return negative ? -result : result;
}

class Ratio {
 public:
  // One.
  Ratio() = default;

  // An exact decimal such as "0.45359237"; empty when the text is not one
  // or is zero.
  static std::optional<Ratio> FromDecimal(std::string_view text) {
    std::uint64_t mantissa = 0;
    int fractionDigits = 0;
    bool point = false;
    bool digits = false;
    for (char c : text) {
      if (c == '.' && !point) {
        point = true;
        continue;
      }
      if (c < '0' || c > '9') return std::nullopt;
      unsigned digit = static_cast<unsigned>(c - '0');
      if (mantissa > (UINT64_MAX - digit) / 10) return std::nullopt;
      mantissa = mantissa * 10 + digit;
      digits = true;
      if (point) ++fractionDigits;
    }
    if (!digits || mantissa == 0) return std::nullopt;
    Ratio r = Factorise(mantissa);
    r = r.Combine(Factorise(2), -fractionDigits).Combine(Factorise(5), -fractionDigits);
    return r;
  }

  Ratio operator*(const Ratio& o) const { return Combine(o, 1); }
  Ratio operator/(const Ratio& o) const { return Combine(o, -1); }
  bool IsOne() const { return powers_.empty(); }

  // The factor as numerator and denominator, each exact or nearly so in
  // double-double precision; worked out once per pair of units.
  struct Scaler {
    bool one = true;
    Dd num{1, 0};
    Dd den{1, 0};

    // value times the factor, rounded once: the nearest double to the exact
    // product unless it lies within about 2^-100 of a halfway case. A factor
    // of one hands value back untouched, NaN payloads included.
    double Scale(double value) const {
      if (one) return value;
      if (value == 0 || !std::isfinite(value)) return value * (num.hi / den.hi);
      // Work on the mantissa so the intermediate product cannot overflow.
      int exponent = 0;
      const double mantissa = std::frexp(value, &exponent);
      return ScaleByPowerOfTwo(Divide(Multiply(num, {mantissa, 0}), den), exponent);
    }
  };


  Scaler MakeScaler() const {
    Scaler scaler;
    scaler.one = IsOne();
    for (const auto& [prime, exponent] : powers_) {
      const Dd p = FromInteger(prime);
      Dd& side = exponent > 0 ? scaler.num : scaler.den;
      for (int i = 0; i < std::abs(exponent); ++i) side = Multiply(side, p);
    }
    return scaler;
  }

 private:
  static Ratio Factorise(std::uint64_t n) {
    Ratio r;
    // Table sizes have only small prime factors; trial division is bounded
    // so that an unlucky large factor stays one opaque (but exact) factor.
    for (std::uint64_t p = 2; p <= 1000000 && p <= n / p; p += (p == 2 ? 1 : 2)) {
      int exponent = 0;
      while (n % p == 0) {
        n /= p;
        ++exponent;
      }
      if (exponent != 0) r.powers_.emplace_back(p, exponent);
    }
    if (n > 1) r.powers_.emplace_back(n, 1);
    return r;
  }

  // this * o^sign; both lists sorted by prime, zero exponents dropped.
  Ratio Combine(const Ratio& o, int sign) const {
    Ratio r;
    auto a = powers_.begin();
    auto b = o.powers_.begin();
    while (a != powers_.end() || b != o.powers_.end()) {
      if (b == o.powers_.end() || (a != powers_.end() && a->first < b->first)) {
        r.powers_.push_back(*a++);
      } else if (a == powers_.end() || b->first < a->first) {
        r.powers_.emplace_back(b->first, sign * b->second);
        ++b;
      } else {
        int exponent = a->second + sign * b->second;
        if (exponent != 0) r.powers_.emplace_back(a->first, exponent);
        ++a;
        ++b;
      }
    }
    return r;
  }

  std::vector<std::pair<std::uint64_t, int>> powers_;
};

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
    money.currency = std::string(currency->code);
    return money;
  }
  return std::nullopt;
}

Parsed Parse(std::string_view text) {
  std::string folded = Fold(text);
  if (folded.empty()) return {std::nullopt, "Unit text " + Quote(text) + " is empty"};
  std::size_t slash = folded.find('/');
  if (slash == std::string::npos) {
    std::optional<Unit> unit = ReadName(folded);
    if (!unit) return {std::nullopt, "Unknown unit " + Quote(text)};
    return {std::move(unit), {}};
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
  std::optional<Unit> a = ReadName(numerator);
  std::optional<Unit> b = ReadName(denominator);
  if (!a || !b) {
    return {std::nullopt, "Unknown unit " + Quote(text) + ": no unit named " + Quote(!a ? numerator : denominator)};
  }
  std::optional<Unit> unit = Over(*a, *b);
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

std::unordered_map<std::string, Plan>& Plans() {
  static std::unordered_map<std::string, Plan> plans;
  return plans;
}

Plan MakePlan(const char* fromText, const char* toText);

const Plan& PlanCached(const char* fromText, const char* toText) {
  // The key is both texts with a NUL between them, built in a buffer that
  // keeps its capacity from call to call.
  static std::string key;
  key.assign(fromText);
  key.push_back('\0');
  key.append(toText);
  auto& plans = Plans();
  auto found = plans.find(key);
  if (found != plans.end()) return found->second;
  return plans.emplace(key, MakePlan(fromText, toText)).first->second;
}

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

Plan MakePlan(const char* fromText, const char* toText) {
  const std::string pair = "Cannot convert " + Quote(fromText) + " to " + Quote(toText);
  const Parsed& from = ParseCached(fromText);
  if (!from.unit) return {from.error, {}};
  const Parsed& to = ParseCached(toText);
  if (!to.unit) return {to.error, {}};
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

// Converts or says why not; the reason is empty on success.
std::string Convert(const char* fromText, const char* toText, const double* in, double* out) {
  if (!fromText || !toText) return "Cannot convert: a units text is missing";
  if (!in || !out) {
    const std::string pair = "Cannot convert " + Quote(fromText) + " to " + Quote(toText);
    return pair + (!in ? ": no value given" : ": no place given for the result");
  }
  const Plan& plan = PlanCached(fromText, toText);
  if (!plan.reason.empty()) return plan.reason;
  *out = plan.scaler.Scale(*in);
  return {};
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
    std::string reason = zohost::units::Convert(fromUnits, toUnits, in, out);
    if (reason.empty()) {
      if (message && messageSize > 0) message[0] = '\0';
      return 1;
    }
    WriteMessage(message, messageSize, reason.data(), reason.size());
    zohost::AddUnitWarning(std::move(reason));
  } catch (const std::exception&) {
    static const char kFailed[] = "Cannot convert: the units service ran out of resources";
    WriteMessage(message, messageSize, kFailed, sizeof kFailed - 1);
  }
  return 0;
}

ZO_HOST_API void units_close() {
  // Swap with empty maps: clear() would keep the bucket arrays.
  std::unordered_map<std::string, zohost::units::Parsed>().swap(zohost::units::Cache());
  std::unordered_map<std::string, zohost::units::Plan>().swap(zohost::units::Plans());
}
