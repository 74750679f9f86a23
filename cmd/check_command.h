// op-cost check PROJECT: lists the mistakes in a project that would make a
// run give a wrong or zero figure. Writes nothing. Exit status: 0 no error
// found, 1 at least one error (ignored ones do not count), 2 an input that
// cannot be read or a usage error.
#pragma once

#include "commands.h"

namespace opcost::cli {

int CheckCommand(const Args& args);

}  // namespace opcost::cli
