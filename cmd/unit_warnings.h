// The unit conversions the host could not make during a run, told once per
// reason with the entries whose costs they left wrong. Such a cost was
// computed from an unconverted number, so a run that had one is not clean.
#pragma once

#include <string>
#include <vector>

#include "results_view.h"

namespace opcost::cli {

// Prints one warning line per reason, naming the entries it affected (the
// results carry them as row warnings); reasons in hostWarnings that no entry
// carries are printed as they are. Returns whether there was any.
bool ReportUnitConversionFailures(const std::vector<ClassResult>& results, const std::vector<std::string>& hostWarnings);

}  // namespace opcost::cli
