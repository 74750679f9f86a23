// The module's export: the cost run of one entry class.
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "op_cost.h"
#include "entry_walk.h"
#include "op_cost_steps.h"
#include "unit32.h"
#include "util32.h"
#include "zoapi.h"

namespace {

// The process-stream text of an entry: "NONE" without a stream, the stream's
// name, or a stream number truncated to a 32-bit integer. Numbers that no
// 32-bit integer holds (and NaN) give the most negative one.
std::string op_cost_process_stream_text(const CzoSlot& slot) {
  if (!slot.IsValid()) return "NONE";
  if (slot.IsText()) return slot.Text();
  const double truncated = std::trunc(slot.Number());
  int32_t number = std::numeric_limits<int32_t>::min();
  if (truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max())
    number = static_cast<int32_t>(truncated);
  char text[16] = {};  // "-2147483648" fits
  return std::string(text, std::to_chars(text, text + sizeof text, number).ptr);
}

// Settles one entry's rate and cost; returns the cost it adds to the total.
double op_cost_cost_entry(const CzoProject* project, const char* name, CzoProjectConfig& entry) {
  char basis[OP_COST_RUN_TEXT] = {};
  char rateUnits[OP_COST_RUN_TEXT] = {};
  char unitCostUnits[OP_COST_RUN_TEXT] = {};
  char scratchUnits[OP_COST_RUN_TEXT] = {};
  double rate = 0;
  double unitCost = 0;
  CzoSlot processStream(nullptr, 0);

  // A text that does not fit its buffer fails its read and stays empty.
  op_cost_read_basis_and_cost_units(entry, basis, unitCostUnits, sizeof basis);
  entry.GetValue("Rate Units", rateUnits);
  entry.GetValue("Process Stream", &processStream);
  const std::string streamText = op_cost_process_stream_text(processStream);
  op_cost_get_number(entry, "Rate", rate, scratchUnits);
  op_cost_get_number(entry, "Unit Cost", unitCost, scratchUnits);

  const bool derived = (rate == 0);
  if (derived) rate = op_cost_derive_rate(streamText.c_str(), project, rateUnits, basis);
  entry.SetValue(OP_COST_ATTR_RATE_PER_HOUR, rate, rateUnits, 0);

  if (rate == 0) {
    m_printf("Rate for %s is zero. Please check specification basis (%s)", name, basis);
    // The entry has no cost this run; a cost left from an earlier run would
    // disagree with the total, the main product and the report.
    entry.SetValue(OP_COST_ATTR_COST_PER_HOUR, 0.0, "", 0);
    return 0;
  }

  const double cost = derived ? op_cost_normalised_cost(rate, unitCost, rateUnits, unitCostUnits, basis)
                              : rate * unitCost;
  entry.SetValue(OP_COST_ATTR_COST_PER_HOUR, cost, "", 0);
  return cost;
}

int32_t op_cost_run(CzoProject* project, const char* databaseName, uint32_t entryClass) {
  if (project == nullptr || !project->IsValid()) {
    m_printf("Project is not proper. Please restart.");
    return 0;
  }
  const uint32_t userInstance = project->UserInstance();
  CzoODB odb(userInstance, databaseName, 0);
  if (!odb.Exists()) return 0;

  const char* summaryName = op_cost_summary_object_name(entryClass);
  if (summaryName == nullptr) return 0;

  auto summary = std::make_unique<CzoGenericObject>(odb.UserInstance(), odb.DB(), summaryName, 1,
                                                    nullptr, 0);
  if (!summary->IsValid()) return 0;
  summary->DeleteSlots();

  CzoProjectStreamsConfig configuration(project, entryClass, 0);
  const int32_t status = configuration.IsValid() ? 1 : 0;
  double total = 0;

  if (status == 1) {
    CStrList names;
    configuration.GetEntries(&names, nullptr, nullptr);
    op_cost_walk_entries(configuration, names, [&](const char* name, CzoProjectConfig& entry) {
      total += op_cost_cost_entry(project, name, entry);
      return true;
    });
    units_close();
  }

  summary->SetValue(OP_COST_ATTR_COST_PER_HOUR, total, "", 0);
  if (entryClass == OP_COST_CLASS_PRODUCTS) op_cost_set_main_product(userInstance, configuration, *summary);
  op_cost_write_report(project, summary.get(), entryClass, op_cost_report_file_name(entryClass));
  return status;
}

}  // namespace

extern "C" OP_COST_API int32_t api_op_cost_calc_total_cost_init(CzoProject* project, intptr_t /*reserved*/,
                                                                const char* databaseName,
                                                                uint32_t entryClass) {
  // Nothing may unwind into the host: whatever throws (an allocation, say)
  // ends the run with 0, every object already released on the way out.
  try {
    return op_cost_run(project, databaseName, entryClass);
  } catch (...) {
    units_close();
    return 0;
  }
}
