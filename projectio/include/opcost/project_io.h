// Projects on disk: the JSON project file and the SQLite store. Loads a
// project into the host's object model and saves it back. Every failure is
// a ProjectError whose text names the file, the place and the problem.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zohost/model.h"

namespace opcost {

class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- JSON ------------------------------------------------------------------

// Reads a project from JSON text; sourceName names it in errors.
std::shared_ptr<zohost::ProjectData> ParseProjectJson(std::string_view text, const std::string& sourceName);
std::shared_ptr<zohost::ProjectData> ReadProjectJson(const std::string& path);

// The project as JSON text in the project-file format (deterministic, so
// equal projects give equal text).
std::string ProjectToJson(const zohost::ProjectData& project);
// The same text handed to write in pieces as it is made, so that a large
// project is never held whole; the project is checked before the first.
void WriteProjectJson(const zohost::ProjectData& project, const std::function<void(std::string_view)>& write);
// Writes through a temporary file renamed over path: never a half file.
void WriteProjectJson(const zohost::ProjectData& project, const std::string& path);

// --- store -----------------------------------------------------------------

// True when path is an SQLite file (by its header), whatever it holds.
bool LooksLikeStore(const std::string& path);

// Creates a store holding project (replacing any file at path, atomically).
// A store being replaced is locked first: its holders (a writer, readers in
// a transaction, connections in WAL mode) are waited for at most
// busyTimeoutMs, then a ProjectError, the store as it was.
void WriteStore(const zohost::ProjectData& project, const std::string& path, int busyTimeoutMs = 10000);
std::shared_ptr<zohost::ProjectData> ReadStore(const std::string& path);

// A store opened for a run: the project is read inside a write transaction
// that Commit() ends by saving the project's state; a session destroyed
// without Commit() rolls back and leaves the store as it was. Another
// writer is waited for at most busyTimeoutMs, then a ProjectError.
class StoreSession {
 public:
  explicit StoreSession(const std::string& path, int busyTimeoutMs = 10000);
  ~StoreSession();
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  const std::shared_ptr<zohost::ProjectData>& Project() const;
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- system data -------------------------------------------------------------

// The file of a system database folder that holds its objects.
constexpr const char* kSystemObjectsFile = "objects.json";

// Reads the system database in folder (its objects file); null when the
// folder or file is missing; ProjectError when the file is malformed.
std::shared_ptr<const zohost::SystemDatabase> ReadSystemDatabase(const std::string& folder);

}  // namespace opcost
