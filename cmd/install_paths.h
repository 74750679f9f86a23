// Where op-cost finds its module and its shipped system data: relative to
// the running program, the same way in the build tree and after install
// (bin/op-cost, lib/libop_cost.so, share/op-cost/system).
#pragma once

#include <string>

namespace opcost::cli {

std::string ProgramDirectory();
std::string ModulePath();
std::string ShippedSystemDirectory();

}  // namespace opcost::cli
