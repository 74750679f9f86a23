/*
 * Opens the cost module through the platform layer and resolves its one entry point. A missing
 * export closes the module before the constructor throws, because no destructor runs for a
 * constructor that throws.
 */
#include "module_loader.h"

#include <stdexcept>

#include "platform.h"

namespace opcost::cli {

LoadedModule::LoadedModule(const std::string& path) {
  std::string reason;
  handle_ = platform::OpenModule(path, reason);
  if (handle_ == nullptr) throw std::runtime_error("cannot load the cost module " + path + ": " + reason);
  calc_ = reinterpret_cast<op_cost_calc_total_cost_init_fn>(
      platform::FindExport(handle_, "api_op_cost_calc_total_cost_init"));
  if (calc_ == nullptr) {
    platform::CloseModule(handle_);
    throw std::runtime_error("the cost module " + path + " does not export api_op_cost_calc_total_cost_init");
  }
}

LoadedModule::~LoadedModule() { platform::CloseModule(handle_); }

}  // namespace opcost::cli
