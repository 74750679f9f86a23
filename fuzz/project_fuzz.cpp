// Fuzzes a project file through everything a run does with it: reading,
// both class runs of the module, writing it back, and reading that again,
// which must give the same project. The fast and the strict reader are
// compared on every input too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json_fast_reader.h"
#include "op_cost.h"
#include "opcost/project_io.h"
#include "unit32.h"
#include "zohost/host_objects.h"
#include "zohost/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The module writes its reports into the current directory.
  char dir[] = "/tmp/op_cost_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  zohost::SetMessageSink([](const std::string&) {});
  zohost::SetInstallDir("SystemCacheDir", "/fuzz/system");
  auto system = std::make_shared<zohost::SystemDatabase>();
  system->objects["Specification Units Object"].Set("KG/H", zohost::Value::Text("KG"));
  zohost::RegisterSystemDatabase("/fuzz/system/QJPROP", system);
  return 0;
}

// Where the build has the fast reader: it takes only what the strict
// reader takes, and builds the same project (compared as written).
void CompareReaders(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + opcost::internal::FastReaderPadding());
  padded.assign(text);
  const auto fast = opcost::internal::FastParseProjectJson(padded);
  if (!fast) return;
  std::shared_ptr<zohost::ProjectData> strict;
  try {
    strict = opcost::internal::StrictParseProjectJson(text, "fuzz.json");
  } catch (const opcost::ProjectError& e) {
    std::fprintf(stderr, "the fast reader takes what the strict reader refuses: %s\n", e.what());
    __builtin_trap();
  }
  if (opcost::ProjectToJson(*fast) != opcost::ProjectToJson(*strict)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CompareReaders(std::string_view(reinterpret_cast<const char*>(data), size));
  std::shared_ptr<zohost::ProjectData> project;
  try {
    project = opcost::ParseProjectJson(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
  } catch (const opcost::ProjectError&) {
    return 0;
  }
  {
    const auto host = zohost::MakeProject(project);
    const char* database = project->databases.empty() ? "COSTS" : project->databases.begin()->first.c_str();
    api_op_cost_calc_total_cost_init(host.get(), 0, database, 1805);
    api_op_cost_calc_total_cost_init(host.get(), 0, database, 1905);
  }
  zohost::TakeUnitWarnings();
  const std::string written = opcost::ProjectToJson(*project);
  std::shared_ptr<zohost::ProjectData> again;
  try {
    again = opcost::ParseProjectJson(written, "written.json");
  } catch (const opcost::ProjectError& e) {
    // What the writer wrote, the reader must read.
    std::fprintf(stderr, "%s\n", e.what());
    __builtin_trap();
  }
  if (opcost::ProjectToJson(*again) != written) __builtin_trap();
  return 0;
}
