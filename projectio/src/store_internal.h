// The store's schema and the checks made on opening, its loader and its
// writer, shared by the files that read, write, replace and hold stores.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json_document.h"
#include "project_checks.h"
#include "store_sqlite.h"

namespace opcost::internal {

constexpr int32_t kApplicationId = 0x4F50434F;  // "OPCO"
// The schema version op-cost writes, and the oldest it opens: a store of
// an earlier version is read as it is and converted by the first session
// that commits to it.
constexpr int64_t kSchemaVersion = 3;
constexpr int64_t kOldestSchemaVersion = 1;
// How long reading or writing a store waits for another writer, unless
// the caller says otherwise.
constexpr int kDefaultBusyTimeoutMs = 10000;

// Owners of attribute rows (versions 1 and 2).
enum class OwnerKind : int64_t { kStream = 1, kEntry = 2, kObject = 3 };

enum class OpenFor { kReading, kWriting };
// Opens an existing store, after the checks that need no SQLite: a missing
// file, a folder, an empty or non-SQLite file, a read-only one for writing.
std::unique_ptr<Connection> OpenStore(const std::string& path, OpenFor purpose, int busyTimeoutMs);
// Inside a transaction: refuses another application's database, a newer
// schema, and any schema that differs from op-cost's own for its version.
// Returns the store's schema version.
int64_t CheckStore(Connection& db);
// Inside a write transaction, on a store CheckStore found of version:
// converts it to kSchemaVersion (nothing to do when it is one already).
// A converted store is empty: true tells the caller to write the whole
// project into it.
bool ConvertStore(Connection& db, int64_t version);
void CreateSchema(Connection& db);

// The row ids behind a loaded project, aligned with its containers.
struct StoreIds {
  std::map<uint32_t, std::vector<int64_t>> streams;      // StreamClass::streams
  std::map<uint32_t, std::vector<int64_t>> entries;      // Configuration::names
  std::map<uint32_t, std::vector<const zohost::Entry*>> entryObjects;  // likewise; null: a dangling name
  std::map<std::string, std::vector<int64_t>> objects;   // Database::objects
};
// Loads a store of the given schema version.
std::shared_ptr<zohost::ProjectData> LoadProject(Connection& db, int64_t version, StoreIds* ids);

// Writes projects into a store of this version, whole or piece by piece,
// with statements prepared once.
class StoreWriter {
 public:
  explicit StoreWriter(Connection& db);

  void WriteProject(const zohost::ProjectData& project);
  void WriteHeader(const zohost::ProjectData& project);
  void WriteSimulatorObjects(const zohost::SimulatorCase& simulatorCase);

  void InsertStreamClass(uint32_t streamClass, const zohost::StreamClass& streams);
  void DeleteStreamClass(uint32_t streamClass);
  void UpdateStream(int64_t id, const zohost::AttributeMap& attributes);

  void InsertConfiguration(uint32_t entryClass, const zohost::Configuration& configuration);
  void DeleteConfiguration(uint32_t entryClass);
  void InsertEntries(uint32_t entryClass, const zohost::Configuration& configuration);
  void DeleteEntries(uint32_t entryClass);
  void SetConfigurationValid(uint32_t entryClass, bool valid);
  void SetEntryValid(int64_t id, bool valid);
  void UpdateEntry(int64_t id, const zohost::AttributeMap& attributes);

  void InsertDatabase(const std::string& name, const zohost::Database& database);
  void DeleteDatabase(const std::string& name);
  // Objects from index first on.
  void InsertObjects(const std::string& database, const zohost::Database& objects, std::size_t first);
  void DeleteObjects(const std::string& database);
  void UpdateObject(int64_t id, const zohost::AttributeMap& attributes);

 private:
  // Packs attributes into packed_ and binds it as parameter index.
  Statement& BindAttributes(Statement& statement, int index, const zohost::AttributeMap& attributes);
  void Update(Statement& statement, int64_t id, const zohost::AttributeMap& attributes);

  Connection& db_;
  Statement insertStream_;
  Statement insertEntry_;
  Statement insertObject_;
  Statement updateStream_;
  Statement updateEntry_;
  Statement updateObject_;
  std::string packed_;
};

// The project's own values, without its containers.
bool SameHeader(const zohost::ProjectData& a, const zohost::ProjectData& b);
bool SameSimulatorObjects(const zohost::SimulatorCase& a, const zohost::SimulatorCase& b);

}  // namespace opcost::internal
