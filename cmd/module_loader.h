// Loads the op_cost module as a host does: by path, then its export by name.
#pragma once

#include <string>

#include "op_cost.h"

namespace opcost::cli {

class LoadedModule {
 public:
  // Throws std::runtime_error naming the path and the loader's reason.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  op_cost_calc_total_cost_init_fn CalcTotalCost() const { return calc_; }

 private:
  void* handle_ = nullptr;
  op_cost_calc_total_cost_init_fn calc_ = nullptr;
};

}  // namespace opcost::cli
