/* op_cost_names: the texts the module shares with its callers. A host that
 * reads the module's results or watches its messages uses these names, so
 * that one spelling serves the module and every caller. */
#ifndef OP_COST_NAMES_H
#define OP_COST_NAMES_H

/* The message format the module passes to m_printf when a class report
 * could not be written whole (the file could not be created, written or
 * closed); its one argument is the report's file name. The run's result
 * does not change; what the file holds then is not a whole report. */
#define OP_COST_MSG_REPORT_NOT_WRITTEN "Cannot write the report file %s. The report is not complete."

#endif
