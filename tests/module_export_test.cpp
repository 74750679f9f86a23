// The built module as a host loads it: one export, found by its plain name.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <memory>
#include <sstream>

#include "test_support.h"

namespace test {
namespace {

class ModuleExport : public HostTest {};

#ifdef _WIN32
// LoadLibrary and GetProcAddress under the names a POSIX host uses.
constexpr int RTLD_NOW = 0, RTLD_LOCAL = 0;
void* dlopen(const char* path, int) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
void* dlsym(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void dlclose(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string dlerror() { return "LoadLibrary error " + std::to_string(GetLastError()); }
#endif

TEST_F(ModuleExport, LoadsAndRunsThroughItsOneExport) {
  void* module = dlopen(OP_COST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto run = reinterpret_cast<op_cost_calc_total_cost_init_fn>(dlsym(module, "api_op_cost_calc_total_cost_init"));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(dlsym(module, "op_cost_derive_rate"), nullptr);

  auto& entry = AddEntry(kRaw, "Crude");
  SetNumber(entry, "Rate", 4);
  SetNumber(entry, "Unit Cost", 2.5);
  EXPECT_EQ(run(&Project(), 0, kDatabase, kRaw), 1);
  EXPECT_EQ(Number(Summary(kRaw), "Cost per Hour"), 10);
  EXPECT_EQ(run(nullptr, 0, kDatabase, kRaw), 0);
  EXPECT_EQ(messages_.back(), "Project is not proper. Please restart.");
  dlclose(module);
}

#ifndef _WIN32
// (On Windows, tests/windows/check_export.sh reads the DLL's export table.)
TEST_F(ModuleExport, NothingElseIsExported) {
  const std::string command = std::string("nm -D --defined-only '") + OP_COST_MODULE_PATH + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::vector<std::string> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // Version nodes of the map file show as absolute symbols.
    if (type != "A") symbols.push_back(name);
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"api_op_cost_calc_total_cost_init"});
}
#endif

}  // namespace
}  // namespace test
