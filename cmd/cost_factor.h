// The factor the module applies to rate x unit cost to give an entry's cost
// per hour, from the units service as the module converts (nothing cached,
// no warning kept). A rate of the entry's own is multiplied as it is read:
// 1. A rate from the process stream is costed in its basis's common units:
// the factor brings the rate to them (LB/H, CFH, BTU/H) and the unit cost to
// theirs (Cost/LB, Cost/CF, Cost/BTU); a side that cannot be converted is
// left as it is, as the module leaves it, and counts 1.
#pragma once

#include "results_view.h"

namespace opcost::cli {

double HourlyCostFactor(const EntryResult& entry);

}  // namespace opcost::cli
