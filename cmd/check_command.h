// op-cost check PROJECT: lists the mistakes in a project that would make a
// run give a wrong or zero figure. Writes nothing. Exit status: 0 no error
// found, 1 at least one error (ignored ones do not count), 2 an input that
// cannot be read or a usage error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "check_findings.h"
#include "commands.h"

namespace opcost::cli {

int CheckCommand(const Args& args);

// What check finds in project for the classes, ungrouped and none ignored.
// The module runs on project in memory (its results land there): give a
// copy when the project's own results must stay. systemDir "" leaves the
// system data unset.
std::vector<Finding> FindProblems(const std::shared_ptr<zohost::ProjectData>& project,
                                  const std::vector<uint32_t>& classes, const std::string& database,
                                  const std::string& systemDir);

}  // namespace opcost::cli
