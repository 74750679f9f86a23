#include "module_loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace opcost::cli {

LoadedModule::LoadedModule(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error("cannot load the cost module " + path + ": " + (reason ? reason : "unknown error"));
  }
  calc_ = reinterpret_cast<op_cost_calc_total_cost_init_fn>(dlsym(handle_, "api_op_cost_calc_total_cost_init"));
  if (calc_ == nullptr) {
    dlclose(handle_);
    throw std::runtime_error("the cost module " + path + " does not export api_op_cost_calc_total_cost_init");
  }
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

}  // namespace opcost::cli
