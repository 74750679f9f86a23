// A thin layer over SQLite's C API for the store: a connection and prepared
// statements that throw ProjectError naming the store, with SQLite's codes
// turned into what they mean for a store (locked, damaged, read-only).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "opcost/project_io.h"

namespace opcost::internal {

class Connection {
 public:
  // flags as for sqlite3_open_v2; errors name shownName, or path without
  // one (a new store built in a temporary file is named by its target).
  Connection(const std::string& path, int flags, int busyTimeoutMs, const std::string& shownName = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Handle() const { return db_; }
  // The store's name in messages.
  const std::string& Path() const { return shown_; }
  void Exec(const char* sql);
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
  // Ends an open transaction, if any, keeping nothing; never throws.
  void RollBackQuietly() noexcept;
  [[noreturn]] void Fail(int rc, const std::string& doing) const;

 private:
  std::string shown_;
  sqlite3* db_ = nullptr;
};

// Refuses, as a save that cannot be made, a name or text holding a NUL
// byte.
void RefuseNul(const Connection& db, std::string_view text);

class Statement {
 public:
  Statement(Connection& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindDouble(int index, double value);
  // Copies the bytes, unless they stay put until the statement has run.
  Statement& BindBlob(int index, const void* data, std::size_t size, bool copy = true);
  Statement& BindNull(int index);
  // True while there is a row to read.
  bool Step();
  // Runs a statement that returns no rows, then readies it for new values.
  void Run();
  void Reset();

  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB.
  int Type(int column) const { return sqlite3_column_type(stmt_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const;
  // Valid until the next Step().
  std::string_view TextView(int column) const;
  std::string_view Blob(int column) const;

 private:
  void Check(int rc);
  Connection& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace opcost::internal
