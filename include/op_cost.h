/* op_cost: the operating-cost module. A host application loads it and calls
 * its one export to cost one entry class of a project. */
#ifndef OP_COST_H
#define OP_COST_H

#include <stdint.h>

#include "op_cost_names.h"

#if defined(_WIN32)
#  define OP_COST_API __declspec(dllexport)
#else
#  define OP_COST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
class CzoProject;
extern "C" {
#else
typedef struct CzoProject CzoProject;
#endif

/* Settles the hourly rate and cost of every entry of entryClass (1805 raw
 * materials, 1905 products) in project, writes the class total (and, for
 * products, the main product) to the summary object of databaseName, and
 * writes the class report ("RawRes.txt" or "ProdRes.txt") into the current
 * directory. reserved is not read. Returns 1 when the run went through a
 * valid entry configuration, 0 otherwise. */
OP_COST_API int32_t api_op_cost_calc_total_cost_init(CzoProject* project, intptr_t reserved,
                                                     const char* databaseName, uint32_t entryClass);

/* The export's type, for hosts that look it up by name. */
typedef int32_t (*op_cost_calc_total_cost_init_fn)(CzoProject*, intptr_t, const char*, uint32_t);

#ifdef __cplusplus
}
#endif

#endif
