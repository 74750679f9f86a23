#include "project_generator.h"

#include <cmath>
#include <iterator>
#include <string>

#include "op_cost_names.h"

namespace opcost {
namespace {

constexpr uint32_t kRaw = OP_COST_RAW_MATERIALS;
constexpr uint32_t kProducts = OP_COST_PRODUCTS;
constexpr uint32_t kStreamClasses[] = {3305, 3105, 3005, 3205};

// splitmix64: small, fast, and the same sequence everywhere (the standard
// library's distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n is small, so the modulo bias is negligible.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Spread over orders of magnitude, as plant flows are.
  double LogUniform(double low, double high) { return low * std::pow(high / low, Unit()); }

 private:
  uint64_t state_;
};

double PowerOfTen(int n) {
  // Exact up to 1e22, so the rounding below gives the nearest double to a
  // short decimal and the project file shows short numbers.
  static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return table[n];
}

// Rounds to five significant digits.
double Round(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const int shift = 4 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
  if (shift > 22 || shift < -22) return x;
  return shift >= 0 ? std::round(x * PowerOfTen(shift)) / PowerOfTen(shift)
                    : std::round(x / PowerOfTen(-shift)) * PowerOfTen(-shift);
}

// A units text and the factor from the canonical units of its kind (kg/h,
// kg/m3, kW, USD/kg, USD/m3, USD/MMBTU) to it.
struct Units {
  const char* text;
  double factor;
};

constexpr double kKgPerLb = 0.45359237;
constexpr double kM3PerCf = 0.028316846592;
constexpr double kBtuPerKwh = 3412.141633127942;

constexpr Units kMassFlowUnits[] = {{"KG/H", 1}, {"LB/H", 1 / kKgPerLb}, {"T/D", 24.0 / 1000}, {"KLB/H", 1 / (1000 * kKgPerLb)}};
constexpr Units kDensityUnits[] = {{"KG/M3", 1}, {"PCF", kM3PerCf / kKgPerLb}, {"LB/FT3", kM3PerCf / kKgPerLb}};
constexpr Units kDutyUnits[] = {{"KW", 1}, {"BTU/H", kBtuPerKwh}, {"MMBTU/H", kBtuPerKwh / 1e6}, {"MW", 1e-3}};

// Rates taken from a stream: any units of the basis's kind.
constexpr Units kMassRateUnits[] = {{"KG/H", 1}, {"LB/H", 1 / kKgPerLb}, {"T/D", 24.0 / 1000}};
constexpr Units kVolumeRateUnits[] = {
    {"M3/H", 1}, {"CFH", 1 / kM3PerCf}, {"GPM", 1 / (60 * 0.003785411784)}, {"BBL/D", 24 / 0.158987294928}};
constexpr Units kEnergyRateUnits[] = {{"BTU/H", kBtuPerKwh}, {"KW", 1}, {"MMBTU/H", kBtuPerKwh / 1e6}};
constexpr Units kMassCostUnits[] = {{"USD/KG", 1}, {"USD/LB", kKgPerLb}, {"Cost/T", 1000}};
constexpr Units kVolumeCostUnits[] = {{"USD/M3", 1}, {"USD/CF", kM3PerCf}, {"USD/GAL", 0.003785411784}, {"USD/BBL", 0.158987294928}};
constexpr Units kEnergyCostUnits[] = {{"USD/MMBTU", 1}, {"USD/KWH", kBtuPerKwh / 1e6}, {"Cost/BTU", 1e-6}};

// A given rate is multiplied by the unit cost as read, so given rates come
// in hourly units paired with the cost units of the same quantity.
struct GivenUnits {
  Units rate;
  Units cost;
};
constexpr GivenUnits kMassGiven[] = {{{"KG/H", 1}, {"USD/KG", 1}}, {{"LB/H", 1 / kKgPerLb}, {"USD/LB", kKgPerLb}}};
constexpr GivenUnits kVolumeGiven[] = {{{"M3/H", 1}, {"USD/M3", 1}}, {{"CFH", 1 / kM3PerCf}, {"USD/CF", kM3PerCf}}};
constexpr GivenUnits kEnergyGiven[] = {{{"KW", 1}, {"USD/KWH", kBtuPerKwh / 1e6}},
                                       {{"BTU/H", kBtuPerKwh}, {"Cost/BTU", 1e-6}},
                                       {{"MMBTU/H", kBtuPerKwh / 1e6}, {"USD/MMBTU", 1}}};

template <typename T, std::size_t N>
const T& Pick(Rng& rng, const T (&choices)[N]) {
  return choices[rng.Below(static_cast<uint32_t>(N))];
}

enum class Kind { kMass, kVolume, kEnergy };

struct Basis {
  const char* name;
  Kind kind;
  const char* flow;     // the stream attribute holding the flow or duty
  const char* density;  // the stream attribute holding the density
  double lowDensity, highDensity;  // kg/m3
};

constexpr Basis kBases[] = {
    {"Mass, Gas", Kind::kMass, "VAPOR MASS FLOW", "VAPOR MASS DENSITY", 0.6, 25},
    {"Mass, Liquid", Kind::kMass, "LIQUID MASS FLOW", "LIQUID MASS DENSITY", 550, 1150},
    {"Mass, Solid", Kind::kMass, "SOLID MASS FLOW", "SOLID MASS DENSITY", 700, 2500},
    {"Volume, Gas", Kind::kVolume, "VAPOR MASS FLOW", "VAPOR MASS DENSITY", 0.6, 25},
    {"Volume, Liquid", Kind::kVolume, "LIQUID MASS FLOW", "LIQUID MASS DENSITY", 550, 1150},
    {"Volume, Solid", Kind::kVolume, "SOLID MASS FLOW", "SOLID MASS DENSITY", 700, 2500},
    {"Energy", Kind::kEnergy, "DUTY", nullptr, 0, 0},
};

// Flows and prices are bounded so that no entry costs more than about
// 1.5e5 per hour: the main product's 2e6 stands out.
constexpr double kLowFlow = 50, kHighFlow = 50000;        // kg/h
constexpr double kLowPrice = 0.05, kHighPrice = 3;        // USD/kg
constexpr double kLowDuty = 10, kHighDuty = 30000;        // kW
constexpr double kLowHeatPrice = 2, kHighHeatPrice = 20;  // USD/MMBTU

void SetNumber(zohost::AttributeMap& object, const char* name, double canonical, const Units& units) {
  object.Set(name, zohost::Value::Number(Round(canonical * units.factor), units.text));
}

std::string Padded(std::size_t number) {
  std::string digits = std::to_string(number);
  return digits.size() < 6 ? std::string(6 - digits.size(), '0') + digits : digits;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed), project_(std::make_shared<zohost::ProjectData>()) {}

  std::shared_ptr<zohost::ProjectData> Run(std::size_t entriesPerClass, uint32_t seed) {
    project_->name = "Generated plant (" + std::to_string(entriesPerClass) + " entries per class, seed " +
                     std::to_string(seed) + ")";
    project_->databases["COSTS"];
    project_->simulatorCase.present = true;
    project_->simulatorCase.texts[0] = "PROC";
    project_->simulatorCase.texts[1] = "BASE";
    // About 1.1 streams per entry (parents included), spread over the classes.
    const std::size_t streamsPerClass = entriesPerClass * 2 * 11 / 10 / std::size(kStreamClasses);
    for (uint32_t streamClass : kStreamClasses) {
      project_->streamClasses[streamClass].streams.reserve(streamsPerClass);
      project_->streamClasses[streamClass].byName.reserve(streamsPerClass);
    }
    AddClass(kRaw, "R-", "Feed ", entriesPerClass);
    AddClass(kProducts, "P-", "Product ", entriesPerClass);
    // Neither a store nor a project file keeps a stream class without
    // streams: dropping them keeps the project equal to what reads back.
    for (auto it = project_->streamClasses.begin(); it != project_->streamClasses.end();)
      it = it->second.streams.empty() ? project_->streamClasses.erase(it) : std::next(it);
    return project_;
  }

 private:
  // One entry's quantities in canonical units, from which its stream and
  // its attributes are written.
  struct Plan {
    const Basis* basis;
    double flow;     // kg/h
    double density;  // kg/m3
    double duty;     // kW, signed
    double price;    // USD/kg or USD/MMBTU
  };

  void AddClass(uint32_t entryClass, const std::string& prefix, const std::string& label, std::size_t count) {
    zohost::Configuration& configuration = project_->configurations[entryClass];
    configuration.names.reserve(count);
    configuration.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const bool main = entryClass == kProducts && i == count / 2;
      const std::string name = main ? std::string(kGeneratedMainProduct) : prefix + Padded(i + 1);
      zohost::AttributeMap& attributes = configuration.entries[name].attributes;
      configuration.names.emplace_back(name);
      if (main) {
        AddMainProduct(attributes);
      } else {
        const Basis& basis = kBases[i % 7];
        attributes.Set("Description", zohost::Value::Text(label + std::to_string(i + 1) + ", " + basis.name));
        AddEntry(name, i, basis, attributes);
      }
      if (i % 10 == 0 || main) {
        project_->simulatorCase.objects[name].displayName =
            main ? std::string("Main product") : label + std::to_string(i + 1) + " (simulated)";
      }
    }
  }

  void AddMainProduct(zohost::AttributeMap& attributes) {
    attributes.Set("Description", zohost::Value::Text("Main product"));
    attributes.Set("Specification Basis", zohost::Value::Text("Mass, Liquid"));
    attributes.Set("Rate Units", zohost::Value::Text("KG/H"));
    attributes.Set("Unit Cost Units", zohost::Value::Text("USD/KG"));
    attributes.Set("Process Stream", zohost::Value::Text("NONE"));
    attributes.Set("Rate", zohost::Value::Number(250000, "KG/H"));
    attributes.Set("Unit Cost", zohost::Value::Number(8, "USD/KG"));
  }

  void AddEntry(const std::string& name, std::size_t index, const Basis& basis, zohost::AttributeMap& attributes) {
    Plan plan{&basis, rng_.LogUniform(kLowFlow, kHighFlow), 0, 0, 0};
    if (basis.kind == Kind::kEnergy) {
      plan.duty = rng_.LogUniform(kLowDuty, kHighDuty) * (rng_.OneIn(3) ? -1 : 1);
      plan.price = rng_.LogUniform(kLowHeatPrice, kHighHeatPrice);
    } else {
      plan.density = rng_.LogUniform(basis.lowDensity, basis.highDensity);
      plan.price = rng_.LogUniform(kLowPrice, kHighPrice);
    }
    attributes.Set("Specification Basis", zohost::Value::Text(basis.name));

    if (index % 97 == 3) {  // a stream that is not there: the rate stays zero
      const Units& rateUnits = RateUnits(basis);
      attributes.Set("Rate Units", zohost::Value::Text(rateUnits.text));
      SetCost(plan, CostUnits(basis), attributes);
      attributes.Set("Process Stream", zohost::Value::Text(kGeneratedMissingStreamPrefix + name));
      attributes.Set("Rate", zohost::Value::Number(0, rateUnits.text));
      return;
    }
    if (rng_.OneIn(8)) {  // its own rate; the stream, if named, is not read
      const GivenUnits& units = GivenFor(basis);
      attributes.Set("Rate Units", zohost::Value::Text(units.rate.text));
      SetCost(plan, units.cost, attributes);
      attributes.Set("Process Stream", rng_.OneIn(2) ? AddStream(plan) : zohost::Value::Text("NONE"));
      SetNumber(attributes, "Rate", CanonicalRate(plan), units.rate);
      return;
    }
    const Units& rateUnits = RateUnits(basis);
    attributes.Set("Rate Units", zohost::Value::Text(rateUnits.text));
    SetCost(plan, CostUnits(basis), attributes);
    attributes.Set("Process Stream", AddStream(plan));
    attributes.Set("Rate", zohost::Value::Number(0, rateUnits.text));
  }

  // The rate in kg/h, m3/h or kW.
  static double CanonicalRate(const Plan& plan) {
    switch (plan.basis->kind) {
      case Kind::kMass:
        return plan.flow;
      case Kind::kVolume:
        return plan.flow / plan.density;
      case Kind::kEnergy:
        return std::fabs(plan.duty);
    }
    return 0;
  }

  // Volume prices follow from the mass price and the stream's density, so
  // that every basis costs about the same per hour.
  void SetCost(const Plan& plan, const Units& units, zohost::AttributeMap& attributes) {
    const double canonical = plan.basis->kind == Kind::kVolume ? plan.price * plan.density : plan.price;
    attributes.Set("Unit Cost Units", zohost::Value::Text(units.text));
    SetNumber(attributes, "Unit Cost", canonical, units);
  }

  const Units& RateUnits(const Basis& basis) {
    switch (basis.kind) {
      case Kind::kMass:
        return Pick(rng_, kMassRateUnits);
      case Kind::kVolume:
        return Pick(rng_, kVolumeRateUnits);
      case Kind::kEnergy:
        break;
    }
    return Pick(rng_, kEnergyRateUnits);
  }

  const Units& CostUnits(const Basis& basis) {
    switch (basis.kind) {
      case Kind::kMass:
        return Pick(rng_, kMassCostUnits);
      case Kind::kVolume:
        return Pick(rng_, kVolumeCostUnits);
      case Kind::kEnergy:
        break;
    }
    return Pick(rng_, kEnergyCostUnits);
  }

  const GivenUnits& GivenFor(const Basis& basis) {
    switch (basis.kind) {
      case Kind::kMass:
        return Pick(rng_, kMassGiven);
      case Kind::kVolume:
        return Pick(rng_, kVolumeGiven);
      case Kind::kEnergy:
        break;
    }
    return Pick(rng_, kEnergyGiven);
  }

  // Adds the plan's stream (and its parent) to a stream class drawn evenly
  // and returns the entry's "Process Stream": a text, or a number for half
  // the streams, whose names are digits (a quarter of those named as text).
  zohost::Value AddStream(const Plan& plan) {
    zohost::StreamClass& streams = project_->streamClasses[Pick(rng_, kStreamClasses)];
    const uint64_t serial = nextStream_++;
    const bool numeric = rng_.OneIn(2);
    const std::string name = numeric ? std::to_string(1000 + serial) : "S-" + Padded(serial);
    const Basis& basis = *plan.basis;

    zohost::AttributeMap* densityHolder = nullptr;
    std::string parent;
    if (basis.kind == Kind::kVolume && rng_.OneIn(3)) {
      parent = name + "-PROPS";
      densityHolder = &streams.Add(parent).attributes;
    }
    zohost::Stream& stream = streams.Add(name);
    stream.parent = parent;
    if (basis.kind == Kind::kEnergy) {
      SetNumber(stream.attributes, "DUTY", plan.duty, Pick(rng_, kDutyUnits));
    } else {
      SetNumber(stream.attributes, basis.flow, plan.flow, Pick(rng_, kMassFlowUnits));
      SetNumber(densityHolder ? *densityHolder : stream.attributes, basis.density, plan.density,
                Pick(rng_, kDensityUnits));
    }
    if (!numeric) return zohost::Value::Text(name);
    return rng_.OneIn(4) ? zohost::Value::Text(name) : zohost::Value::Number(static_cast<double>(1000 + serial));
  }

  Rng rng_;
  std::shared_ptr<zohost::ProjectData> project_;
  uint64_t nextStream_ = 1;
};

}  // namespace

std::shared_ptr<zohost::ProjectData> GenerateProject(std::size_t entriesPerClass, uint32_t seed) {
  return Generator(seed).Run(entriesPerClass, seed);
}

}  // namespace opcost
