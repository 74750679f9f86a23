// The steps of a cost run, each in its own file: the stream-derived rates
// and normalised costs (basis_rates), the main product summary
// (main_product), the report (cost_report), and what they share: the walk
// over the entries (entry_walk.h), reads of entry values (value_reads) and
// the comparison of texts with the module's vocabulary (text_compare).
#pragma once

#include <cstddef>
#include <cstdint>

#include "op_cost_names.h"
#include "zoapi.h"

// Sizes of the module's text buffers, with room for the NUL.
constexpr std::size_t OP_COST_RUN_TEXT = 512;
constexpr std::size_t OP_COST_TEXT = 256;
constexpr std::size_t OP_COST_PATH_TEXT = 128;

constexpr uint32_t OP_COST_CLASS_RAW = OP_COST_RAW_MATERIALS;
constexpr uint32_t OP_COST_CLASS_PRODUCTS = OP_COST_PRODUCTS;

// basis_rates
uint32_t op_cost_stream_class(const char* streamName, const CzoProject* project);
double op_cost_derive_rate(const char* streamName, const CzoProject* project, const char* rateUnits,
                           const char* basis);
double op_cost_normalised_cost(double rate, double unitCost, const char* rateUnits,
                               const char* unitCostUnits, const char* basis);

// main_product
void op_cost_set_main_product(uint32_t userInstance, const CzoProjectStreamsConfig& configuration,
                              CzoGenericObject& summary);

// cost_report
int op_cost_write_report(const CzoProject* project, const CzoGenericObject* summary,
                         uint32_t entryClass, const char* fileName);
int op_cost_write_report_rows(const CzoProject* project, const CzoGenericObject* summary,
                              uint32_t entryClass, const char* fileName);
// The "Units" column: the part of a unit-cost units text after its first
// "/", or the whole text when it has none, trimmed; cut in place.
void op_cost_cost_units_column(char* units);

// text_compare
bool op_cost_same_text_nocase(const char* a, const char* b);

// value_reads
// An entry's "Specification Basis" and "Unit Cost Units", each into a
// zero-filled buffer of size bytes.
void op_cost_read_basis_and_cost_units(const CzoValueObject& entry, char* basis, char* unitCostUnits,
                                       std::size_t size);
// Reads a number attribute and its units. The host fails the whole read
// when the units text does not fit units; the number still counts then,
// and its units count as empty, as any text that does not fit.
int op_cost_get_number(const CzoValueObject& object, const char* name, double& number, char* units,
                       std::size_t unitsSize);
template <std::size_t N>
int op_cost_get_number(const CzoValueObject& object, const char* name, double& number, char (&units)[N]) {
  return op_cost_get_number(object, name, number, units, N);
}
