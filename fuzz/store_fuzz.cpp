// Fuzzes opening a store from arbitrary bytes: reading it, and running a
// session over it that commits. Either works or fails with a ProjectError.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "opcost/project_io.h"

namespace {
std::string StorePath() {
  static const std::string path = [] {
    char dir[] = "/tmp/op_cost_store_fuzz_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/fuzz.db";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = StorePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    opcost::LooksLikeStore(path);
    const auto project = opcost::ReadStore(path);
    opcost::ProjectToJson(*project);
    opcost::StoreSession session(path, 0);
    session.Project()->name += "!";
    session.Commit();
    opcost::ReadStore(path);
  } catch (const opcost::ProjectError&) {
  }
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  return 0;
}
