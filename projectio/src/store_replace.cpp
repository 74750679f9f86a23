#include "store_replace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "file_platform.h"
#include "store_internal.h"

namespace fs = std::filesystem;

namespace opcost::internal {
namespace {

// The lock that SQLite's connections take on a database file, taken through
// SQLite's own file layer: the very locks they test, and no descriptor of
// ours is closed under them (closing any descriptor of a file drops every
// POSIX lock the process holds on it, those of SQLite's connections too).
class DatabaseFileLock {
 public:
  // Opens the file at path; Opened() is false when there is none.
  explicit DatabaseFileLock(const std::string& path) : path_(path) {
    vfs_ = sqlite3_vfs_find(nullptr);
    if (vfs_ == nullptr) throw ProjectError(path + ": cannot lock the store: SQLite has no file layer");
    std::vector<char> full(static_cast<std::size_t>(vfs_->mxPathname) + 1);
    if ((vfs_->xFullPathname(vfs_, path.c_str(), vfs_->mxPathname + 1, full.data()) & 0xFF) != SQLITE_OK)
      throw ProjectError(path + ": cannot lock the store: its full name is too long");
    name_ = sqlite3_create_filename(full.data(), "", "", 0, nullptr);
    if (name_ == nullptr) throw std::bad_alloc();
    storage_.resize(static_cast<std::size_t>(vfs_->szOsFile));
    int outFlags = 0;
    auto* file = reinterpret_cast<sqlite3_file*>(storage_.data());
    const int rc = vfs_->xOpen(vfs_, name_, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &outFlags);
    if (rc == SQLITE_OK) {
      file_ = file;
    } else if (std::error_code ec; fs::exists(path, ec)) {
      sqlite3_free_filename(name_);
      throw ProjectError(path + ": cannot lock the store: " + sqlite3_errstr(rc));
    }
  }
  ~DatabaseFileLock() {
    if (file_ != nullptr) {
      file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
      file_->pMethods->xClose(file_);
    }
    sqlite3_free_filename(name_);
  }
  DatabaseFileLock(const DatabaseFileLock&) = delete;
  DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;

  bool Opened() const { return file_ != nullptr; }

  // Takes the exclusive lock in SQLite's order (shared, reserved, then
  // exclusive, holding the pending lock meanwhile so that no new reader
  // starts), waiting up to timeoutMs for the connections that hold the
  // file: a writer, readers in a transaction, and every connection of a
  // database in WAL mode, which holds its shared lock while it is open.
  // False, holding nothing, when they still hold it then.
  bool LockExclusive(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    int level = SQLITE_LOCK_NONE;
    for (;;) {
      int rc = SQLITE_OK;
      if (level < SQLITE_LOCK_SHARED && (rc = file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED)) == SQLITE_OK)
        level = SQLITE_LOCK_SHARED;
      if (rc == SQLITE_OK && level < SQLITE_LOCK_RESERVED) {
        rc = file_->pMethods->xLock(file_, SQLITE_LOCK_RESERVED);
        if (rc == SQLITE_OK) {
          level = SQLITE_LOCK_RESERVED;
        } else {  // another writer: let it finish
          file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
          level = SQLITE_LOCK_NONE;
        }
      }
      if (rc == SQLITE_OK && (rc = file_->pMethods->xLock(file_, SQLITE_LOCK_EXCLUSIVE)) == SQLITE_OK) return true;
      if ((rc & 0xFF) != SQLITE_BUSY) {
        file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
        throw ProjectError(path_ + ": cannot lock the store: " + sqlite3_errstr(rc));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
        return false;
      }
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

 private:
  std::string path_;
  sqlite3_vfs* vfs_ = nullptr;
  sqlite3_filename name_ = nullptr;
  std::vector<unsigned char> storage_;
  sqlite3_file* file_ = nullptr;
};

// The files SQLite keeps beside a database under its name: its rollback
// journal, its WAL and the WAL's index. Beside a file about to be replaced
// they belong to the old file, and SQLite would read them as the new one's
// (a WAL is replayed into whatever file bears its name). They are moved
// aside, and put back unless Discard() is called.
class CompanionsAside {
 public:
  CompanionsAside(const std::string& path, const std::string& aside) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const std::string from = path + suffix, to = aside + ".old" + suffix;
      if (std::rename(from.c_str(), to.c_str()) == 0) {
        moved_.emplace_back(from, to);
      } else if (errno != ENOENT) {
        const std::string reason = std::strerror(errno);
        PutBack();
        throw ProjectError(path + ": cannot replace the store: cannot move " + from + " aside: " + reason);
      }
    }
  }
  ~CompanionsAside() { PutBack(); }
  CompanionsAside(const CompanionsAside&) = delete;
  CompanionsAside& operator=(const CompanionsAside&) = delete;

  void Discard() {
    for (const auto& [from, to] : moved_) RemoveQuietly(to);
    moved_.clear();
  }

 private:
  void PutBack() noexcept {
    for (const auto& [from, to] : moved_) (void)std::rename(to.c_str(), from.c_str());
    moved_.clear();
  }
  std::vector<std::pair<std::string, std::string>> moved_;
};

}  // namespace

void ReplaceStoreFile(TempFile& temp, const std::string& path, int busyTimeoutMs) {
  std::error_code ec;
  // A link at path is replaced, not the file it leads to: that one's
  // holders are not in the way.
  const bool link = fs::is_symlink(fs::symlink_status(path, ec));
  std::optional<DatabaseFileLock> old;
  if (!link) old.emplace(path);
  if (old && old->Opened() && !old->LockExclusive(busyTimeoutMs))
    throw ProjectError(path + ": another process holds the store (it has it open in WAL mode, or is reading or "
                       "writing it); the store was left as it was");
  CompanionsAside companions(path, temp.Path());
  // Where an open file cannot be moved over, the lock goes first: a holder
  // that comes in between makes the move fail, the store as it was.
  if (!CanMoveOverOpenFile()) old.reset();
  temp.Replace();
  companions.Discard();
}

}  // namespace opcost::internal
