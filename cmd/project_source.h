// Opening the project a command names: a project file (JSON) or a store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "opcost/project_io.h"

namespace opcost::cli {

struct ProjectSource {
  std::shared_ptr<zohost::ProjectData> data;
  // Set when the project is a store opened for a run: its transaction
  // holds until Commit, and rolls back otherwise.
  std::unique_ptr<StoreSession> session;
};

// forRun: a store is opened in a write transaction, waiting at most
// lockTimeoutMs for another writer; else read as it is.
ProjectSource OpenProject(const std::string& path, bool forRun, int lockTimeoutMs = 10000);

// The entry classes a --class value names, or by default the classes the
// project configures (raw materials first), or both when it has none.
std::vector<uint32_t> ChooseClasses(const zohost::ProjectData& project, const std::optional<std::string>& option);

// The --database value, or the project's only database.
std::string ChooseDatabase(const zohost::ProjectData& project, const std::optional<std::string>& option);

// Writes the project as JSON when path ends in ".json" (in any case), else
// as a store, replacing one that another process holds only once it lets
// go (waiting at most lockTimeoutMs).
void SaveProject(const zohost::ProjectData& project, const std::string& path, int lockTimeoutMs);

}  // namespace opcost::cli
