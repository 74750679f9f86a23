/* op_cost_names: the names the module shares with its callers. The module
 * reads and writes these objects, attributes and files by these names; a
 * host that reads the module's results, or watches its messages, uses the
 * same ones. Usable from C. */
#ifndef OP_COST_NAMES_H
#define OP_COST_NAMES_H

#include <stdint.h>

/* Entry classes. */
#define OP_COST_RAW_MATERIALS 1805u
#define OP_COST_PRODUCTS 1905u

/* The summary object of each class, in the object database the run is
 * given. */
#define OP_COST_SUMMARY_RAW_MATERIALS "Raw Materials Information"
#define OP_COST_SUMMARY_PRODUCTS "Products Information"

/* The report of each class, written into the current directory. */
#define OP_COST_REPORT_RAW_MATERIALS "RawRes.txt"
#define OP_COST_REPORT_PRODUCTS "ProdRes.txt"

/* Attributes the run writes: on each entry both, on the summary object the
 * class total as "Cost per Hour". */
#define OP_COST_ATTR_RATE_PER_HOUR "Rate per Hour"
#define OP_COST_ATTR_COST_PER_HOUR "Cost per Hour"

/* The products' summary: the main product's figures. */
#define OP_COST_ATTR_MAIN_PRODUCT_NAME "Main Product Name"
#define OP_COST_ATTR_MAIN_PRODUCT_RATE "Main Product Rate"
#define OP_COST_ATTR_MAIN_PRODUCT_RATE_UNITS "Main Product Rate Units"
#define OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST "Main Product Unit Cost"
#define OP_COST_ATTR_MAIN_PRODUCT_UNIT_COST_UNITS "Main Product Unit Cost Units"
#define OP_COST_ATTR_MAIN_PRODUCT_PRODUCTION_BASIS "Main Product Production Basis"

/* The message format the module passes to m_printf when a class report
 * could not be written whole (the file could not be created, written or
 * closed); its one argument is the report's file name. The run's result
 * does not change; what the file holds then is not a whole report. */
#define OP_COST_MSG_REPORT_NOT_WRITTEN "Cannot write the report file %s. The report is not complete."

/* The summary object and the report of an entry class; null for a class
 * that is neither. */
static inline const char* op_cost_summary_object_name(uint32_t entryClass) {
  return entryClass == OP_COST_RAW_MATERIALS ? OP_COST_SUMMARY_RAW_MATERIALS
         : entryClass == OP_COST_PRODUCTS    ? OP_COST_SUMMARY_PRODUCTS
                                             : 0;
}
static inline const char* op_cost_report_file_name(uint32_t entryClass) {
  return entryClass == OP_COST_RAW_MATERIALS ? OP_COST_REPORT_RAW_MATERIALS
         : entryClass == OP_COST_PRODUCTS    ? OP_COST_REPORT_PRODUCTS
                                             : 0;
}

#endif
