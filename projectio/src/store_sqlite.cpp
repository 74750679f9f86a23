// SQLite's results as store errors.
#include "store_sqlite.h"

namespace opcost::internal {

// Opens with the caller's flags plus no-mutex mode; shown_ is the name every error message uses:
// the path, unless a shown name is given.
Connection::Connection(const std::string& path, int flags, int busyTimeoutMs, const std::string& shownName)
    : shown_(shownName.empty() ? path : shownName) {
  // A connection is used by one thread at a time: no per-call mutex.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle that holds the error text; it is closed here because
    // a throwing constructor runs no destructor.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw ProjectError(shown_ + ": cannot open the store: " + message);
  }
  // Extended codes let Fail tell SQLITE_READONLY_DBMOVED and SQLITE_IOERR_SHORT_READ apart; the
  // busy timeout retries a locked store for up to busyTimeoutMs before SQLITE_BUSY.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

Connection::~Connection() {
  // Rolling back before closing leaves no half-done transaction; close_v2 waits to close until the
  // statements still open are finalized.
  RollBackQuietly();
  sqlite3_close_v2(db_);
}

void Connection::RollBackQuietly() noexcept {
  // Autocommit off means a transaction is open; ROLLBACK's result is ignored, so this can run in a
  // destructor.
  if (db_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Connection::Exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, sql);
}

void Connection::Fail(int rc, const std::string& doing) const {
  const std::string detail = sqlite3_errmsg(db_);
  std::string what;
  // Extended codes keep the primary code in the low byte, so SQLITE_IOERR_SHORT_READ masks to
  // SQLITE_IOERR and lands in that case.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: what = "store is locked by another writer"; break;
    case SQLITE_NOTADB: what = "not an op-cost store (not an SQLite database)"; break;
    case SQLITE_CORRUPT: what = "the store is damaged (" + detail + ")"; break;
    case SQLITE_READONLY:
      // SQLite refuses to write a file that was renamed over or removed.
      what = rc == SQLITE_READONLY_DBMOVED
                 ? "another process holds the store (it replaced the file while this one had it open)"
                 : "the store is read-only (" + detail + ")";
      break;
    case SQLITE_FULL: what = "the disk is full"; break;
    case SQLITE_IOERR:
      // A file cut short reads as a short read.
      what = rc == SQLITE_IOERR_SHORT_READ ? "the store is damaged (truncated)" : "I/O error (" + detail + ")";
      break;
    // Any other code names what was being done (the SQL or the action) with SQLite's message.
    default: what = doing + ": " + detail; break;
  }
  throw ProjectError(shown_ + ": " + what);
}

Statement::Statement(Connection& db, const char* sql) : db_(db) {
  // The length -1 reads the SQL up to its NUL; the persistent flag tells SQLite the statement will
  // be reused many times.
  const int rc = sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc == SQLITE_ERROR) {
    // The statements are fixed: one that does not prepare means tables or
    // columns are missing.
    throw ProjectError(db.Path() + ": the store is damaged (" + sqlite3_errmsg(db.Handle()) + ")");
  }
  if (rc != SQLITE_OK) db.Fail(rc, std::string("preparing ") + sql);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc) {
  if (rc != SQLITE_OK) db_.Fail(rc, std::string("binding a value of ") + sqlite3_sql(stmt_));
}

Statement& Statement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

void RefuseNul(const Connection& db, std::string_view text) {
  // The host passes names and texts as C strings: one holding a NUL would
  // be read back as another.
  if (text.find('\0') == std::string_view::npos) return;
  std::string shown = "\"";
  for (char c : text.substr(0, 60)) shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
  throw ProjectError(db.Path() + ": cannot save: a name or text holds a NUL byte (" + shown + "\")");
}

Statement& Statement::Bind(int index, std::string_view text) {
  RefuseNul(db_, text);
  // SQLite copies the text (SQLITE_TRANSIENT); sizes past its limit fail as SQLITE_TOOBIG.
  Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::BindDouble(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, std::size_t size, bool copy) {
  // Sizes past SQLite's limit fail as SQLITE_TOOBIG.
  Check(sqlite3_bind_blob64(stmt_, index, data, size, copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
  return *this;
}

Statement& Statement::BindNull(int index) {
  Check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The reset returns the statement's error code, used when it is not OK, and leaves the statement
  // ready for reuse after Fail throws.
  const int code = sqlite3_reset(stmt_);
  db_.Fail(code != SQLITE_OK ? code : rc, sqlite3_sql(stmt_));
}

void Statement::Run() {
  // Rows are skipped: Run is for statements whose result rows are not read.
  while (Step()) {
  }
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // Clearing sets every parameter to NULL, so a reused statement carries no value from its last
  // run.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const {
  // column_text is called before column_bytes so the size is that of the text form; a NULL column
  // gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// The view points into SQLite's memory and holds only until the next Step or Reset, or until the
// statement is finalized.
std::string_view Statement::TextView(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string_view();
}

std::string_view Statement::Blob(int column) const {
  // A zero-length blob also comes back as a null pointer, so it and NULL both give an empty view.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string_view();
}

}  // namespace opcost::internal
