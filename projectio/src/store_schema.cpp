// The store's schema and what is checked before a store is trusted.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "store_internal.h"

namespace fs = std::filesystem;

namespace opcost {
namespace internal {
namespace {

// Version 1. Rows keep their order by id: a class's streams and entries and
// a database's objects are read back in id order, and new ones get higher
// ids. A number is kept in "number" when a REAL holds it exactly and in
// "bits" (its IEEE-754 binary64 bits, 8 bytes little-endian) when not: a
// REAL cannot hold NaN (SQLite stores NULL) and may lose the sign of -0.
constexpr const char* kSchema = R"sql(
CREATE TABLE project (
  id            INTEGER PRIMARY KEY CHECK (id = 1),
  name          TEXT    NOT NULL,
  user_instance INTEGER NOT NULL,
  valid         INTEGER NOT NULL,
  sim_present   INTEGER NOT NULL,
  sim_text1     TEXT    NOT NULL,
  sim_text2     TEXT    NOT NULL
);
CREATE TABLE sim_objects (
  name         TEXT    PRIMARY KEY,
  type         INTEGER NOT NULL,
  display_name TEXT    NOT NULL
) WITHOUT ROWID;
CREATE TABLE streams (
  id     INTEGER PRIMARY KEY,
  class  INTEGER NOT NULL,
  name   TEXT    NOT NULL,
  parent TEXT    NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE configurations (
  class INTEGER PRIMARY KEY,
  valid INTEGER NOT NULL
);
CREATE TABLE entries (
  id        INTEGER PRIMARY KEY,
  class     INTEGER NOT NULL,
  name      TEXT    NOT NULL,
  has_entry INTEGER NOT NULL,
  valid     INTEGER NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE databases (
  name TEXT PRIMARY KEY
) WITHOUT ROWID;
CREATE TABLE db_objects (
  id            INTEGER PRIMARY KEY,
  database_name TEXT    NOT NULL,
  name          TEXT    NOT NULL,
  UNIQUE (database_name, name)
);
CREATE TABLE attributes (
  owner_kind INTEGER NOT NULL,
  owner_id   INTEGER NOT NULL,
  name       TEXT    NOT NULL,
  is_text    INTEGER NOT NULL,
  text       TEXT    NOT NULL,
  number     REAL,
  bits       BLOB,
  PRIMARY KEY (owner_kind, owner_id, name)
) WITHOUT ROWID;
)sql";

int64_t PragmaInt(Connection& db, const char* sql) {
  Statement pragma(db, sql);
  return pragma.Step() ? pragma.Int(0) : 0;
}

bool FolderWritable(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

}  // namespace

std::unique_ptr<Connection> OpenStore(const std::string& path, OpenFor purpose, int busyTimeoutMs) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) throw ProjectError(path + ": no such file");
  if (status.type() == fs::file_type::directory) throw ProjectError(path + ": is a folder, not a store");
  if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0)
    throw ProjectError(path + ": not an op-cost store (an empty file)");
  if (!LooksLikeStore(path)) throw ProjectError(path + ": not an op-cost store (not an SQLite file)");

  const bool fileWritable = ::access(path.c_str(), W_OK) == 0;
  if (purpose == OpenFor::kWriting) {
    if (!fileWritable) throw ProjectError(path + ": the store is read-only");
    if (!FolderWritable(path))
      throw ProjectError(path + ": cannot write the store: its folder is not writable (the journal is kept there)");
  }
  // Opened for writing when it may be, even to read: a crashed writer's
  // journal is then rolled back instead of making the store unreadable.
  const int flags = fileWritable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  auto db = std::make_unique<Connection>(path, flags, busyTimeoutMs);
  if (purpose == OpenFor::kWriting && sqlite3_db_readonly(db->Handle(), "main") == 1)
    throw ProjectError(path + ": the store is read-only");
  return db;
}

void CheckStore(Connection& db) {
  const std::string& path = db.Path();
  if (PragmaInt(db, "PRAGMA application_id") != kApplicationId)
    throw ProjectError(path + ": not an op-cost store (an SQLite database of another application)");
  const int64_t version = PragmaInt(db, "PRAGMA user_version");
  if (version > kSchemaVersion)
    throw ProjectError(path + ": written by a newer op-cost (schema " + std::to_string(version) +
                       "; this one reads " + std::to_string(kSchemaVersion) + ")");
  if (version < kSchemaVersion)
    throw ProjectError(path + ": the store is damaged (schema version " + std::to_string(version) + ")");
  // Damage past the header shows as SQLITE_CORRUPT (or a short read) while
  // the project is read, every row of every table, and becomes the same
  // "damaged" error: no separate integrity pass, which would cost as much
  // as the load itself.
}

void CreateSchema(Connection& db) {
  db.Exec(kSchema);
  db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

}  // namespace internal

bool LooksLikeStore(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // Read through SQLite's own file layer: closing a plain descriptor of a
  // file would drop the POSIX locks any SQLite connection of this process
  // holds on it; SQLite's layer defers that close while locks are held.
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return false;
  sqlite3_filename name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
  if (name == nullptr) return false;
  std::vector<unsigned char> storage(static_cast<std::size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
  int outFlags = 0;
  bool sqlite = false;
  if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) == SQLITE_OK) {
    char header[16];
    sqlite = file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK &&
             std::memcmp(header, "SQLite format 3", sizeof header) == 0;
    file->pMethods->xClose(file);
  }
  sqlite3_free_filename(name);
  return sqlite;
}

}  // namespace opcost
