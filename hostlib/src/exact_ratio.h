// Exact factors. Every size in the units tables is an exact decimal, so a
// factor is kept as an exact positive rational, stored as prime exponents:
// products and quotients then cancel exactly (KLB/H over LB/H is exactly
// 1000) and the factor is rounded once, when a number is scaled by it.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zohost::units {

// A double-double: hi + lo with |lo| <= ulp(hi)/2. Relies on strict IEEE
// double arithmetic (no fast-math).
struct Dd {
  double hi;
  double lo;
};

inline Dd TwoSum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

inline Dd QuickTwoSum(double a, double b) {
  double s = a + b;
  return {s, b - (s - a)};
}

inline Dd TwoProduct(double a, double b) {
  double p = a * b;
  return {p, std::fma(a, b, -p)};
}

inline Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  Dd t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

inline Dd Multiply(Dd a, Dd b) {
  Dd p = TwoProduct(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Dd Divide(Dd a, Dd b) {
  double q1 = a.hi / b.hi;
  Dd r = Add(a, Multiply(b, {-q1, 0}));
  double q2 = r.hi / b.hi;
  r = Add(r, Multiply(b, {-q2, 0}));
  double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), {q3, 0});
}

inline Dd FromInteger(std::uint64_t n) {
  // Two exact halves: a double holds 53 bits, n up to 64.
  return TwoSum(static_cast<double>(n >> 32) * 4294967296.0, static_cast<double>(n & 0xFFFFFFFFu));
}

// q times 2^exponent, rounded once. Above the smallest normal double,
// scaling q.hi is exact. Below it the spacing of doubles is 2^-1074,
// coarser than q.hi's own: q.hi is already rounded, and rounding it again
// could land on the wrong side of a halfway point, so the whole of q is
// rounded to that spacing instead.
inline double ScaleByPowerOfTwo(Dd q, int exponent) {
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

}  // namespace zohost::units
