/*
 * Builds a one-sentence reason for a failed entry-class run by checking, in turn, the project's
 * validity, the named database, that database's summary object and the class's configuration,
 * stopping at the first that fails.
 */
#include "class_run_reason.h"

#include "op_cost_names.h"
#include "results_view.h"

namespace opcost::cli {

std::string ClassRunFailureReason(const zohost::ProjectData& project, uint32_t entryClass,
                                  const std::string& database) {
  // In the order the module checks them.
  const std::string what = std::string(ClassTitle(entryClass)) + " (" + std::to_string(entryClass) + ")";
  const std::string failed = "the run of " + what + " failed: ";
  if (!project.valid) return failed + "the project is marked not valid";
  if (!project.databases.count(database)) return failed + "the project has no database '" + database + "'";
  const auto& db = project.databases.at(database);
  const char* summary = op_cost_summary_object_name(entryClass);
  // This fails only when the summary object is missing and the database also refuses new objects;
  // either one alone passes.
  if (!db.acceptsNewObjects && !db.byName.count(summary))
    return failed + "the database '" + database + "' has no object '" + summary + "' and takes no new objects";
  const auto config = project.configurations.find(entryClass);
  if (config == project.configurations.end()) return failed + "the project has no configuration for this class";
  if (!config->second.valid) return failed + "its configuration is marked not valid";
  // Reached only when every check above passes.
  return failed + "the module gave no reason";
}

}  // namespace opcost::cli
