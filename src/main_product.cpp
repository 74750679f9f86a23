// The main product: the product with the largest hourly cost, recorded in
// the products' summary object with its production basis.
#include <cstdio>
#include <memory>
#include <string>

#include "entry_walk.h"
#include "op_cost_steps.h"
#include "util32.h"
#include "vkereg.h"

namespace {

// The product to record: the last one, in configuration order, whose hourly
// cost is at least that of every earlier one and not below 0. Empty when
// there is none.
std::string op_cost_pick_main_name(const CzoProjectStreamsConfig& configuration) {
  CStrList names;
  configuration.GetEntries(&names, nullptr, nullptr);
  double best = 0;
  std::string mainName;
  op_cost_walk_entries(configuration, names, [&](const char* name, CzoProjectConfig& entry) {
    char scratchUnits[OP_COST_TEXT] = {};
    double value = 0;
    if (!op_cost_get_number(entry, OP_COST_ATTR_COST_PER_HOUR, value, scratchUnits)) value = 0;
    if (value >= best) {
      best = value;
      mainName = name;
    }
    return true;
  });
  return mainName;
}

// Looks the production basis up in the specification-units database of the
// install's system data; shows why when that database cannot be reached.
void op_cost_record_production_basis(uint32_t userInstance, const char* basisKey,
                                     CzoGenericObject& summary) {
  char directory[OP_COST_RUN_TEXT] = {};
  if (!VkeRegGetInstallDir("SystemCacheDir", directory, sizeof directory)) {
    m_printf("Cannot obtain SYSTEM directory. Installation error.");
    return;
  }
  // A path that does not fit its buffer cannot name the database; it is
  // shown whole in the message.
  char path[OP_COST_PATH_TEXT] = {};
  const int length = std::snprintf(path, sizeof path, "%s\\QJPROP", directory);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
    const std::string whole = std::string(directory) + "\\QJPROP";
    m_printf("Cannot obtain QJPROP database in <%s>. Installation error.", whole.c_str());
    return;
  }
  const CzoSysGenericObject units(userInstance, path, "Specification Units Object", 0, nullptr);
  if (!units.IsValid() || !units.Exists()) {
    m_printf("Cannot obtain QJPROP database in <%s>. Installation error.", path);
    return;
  }
  char productionBasis[OP_COST_TEXT] = {};
  units.GetValue(basisKey, productionBasis);
  if (productionBasis[0] != '\0') summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_PRODUCTION_BASIS, productionBasis, 0);
}

}  // namespace

void op_cost_set_main_product(uint32_t userInstance, const CzoProjectStreamsConfig& configuration,
                              CzoGenericObject& summary) {
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_NAME, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_RATE, 0.0, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_RATE_UNITS, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST, 0.0, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_PRODUCTION_BASIS, "", 0);

  const std::string mainName = op_cost_pick_main_name(configuration);
  if (mainName.empty()) return;
  std::unique_ptr<CzoProjectConfig> entry(configuration.InstantiateEntry(mainName.c_str()));
  if (!entry || !entry->IsValid()) return;

  char description[OP_COST_TEXT] = {};
  if (entry->GetValue("Description", description) && description[0] != '\0')
    summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_NAME, description, 0);

  char rateUnits[OP_COST_TEXT] = {};
  double rate = 0;
  // NaN compares unequal to 0 and is recorded.
  if (op_cost_get_number(*entry, OP_COST_ATTR_RATE_PER_HOUR, rate, rateUnits) && rate != 0) {
    summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_RATE, rate, "", 0);
    summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_RATE_UNITS, rateUnits, 0);
  }

  char scratchUnits[OP_COST_TEXT] = {};
  char unitCostUnits[OP_COST_TEXT] = {};
  double unitCost = 0;
  op_cost_get_number(*entry, "Unit Cost", unitCost, scratchUnits);
  entry->GetValue("Unit Cost Units", unitCostUnits);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST, unitCost, "", 0);
  summary.SetValue(OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS, unitCostUnits, 0);

  // The rate-units text names the production basis whatever became of the
  // rate itself.
  op_cost_record_production_basis(userInstance, rateUnits, summary);
}
