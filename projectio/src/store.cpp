// The store: a project in one SQLite file. WriteStore builds a new file and
// renames it into place; ReadStore reads in one read transaction; a
// StoreSession holds the write lock from reading to Commit() and writes
// back only what changed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "store_internal.h"

namespace fs = std::filesystem;

namespace opcost {
namespace {

using internal::Connection;
using internal::OwnerKind;
using internal::StoreWriter;

constexpr int kDefaultBusyTimeoutMs = 10000;

// Objects as read, each flattened into one string (one allocation, where
// the object itself takes one per attribute). Commit flattens each object
// as it is now into a scratch buffer and compares: equal bytes, nothing to
// write; the old attributes are read back only for objects that changed.
class Flat {
 public:
  explicit Flat(std::string& out) : out_(out) { out_.clear(); }
  Flat& Text(std::string_view text) {
    Raw(static_cast<uint64_t>(text.size()));
    out_.append(text);
    return *this;
  }
  Flat& Flag(bool value) {
    out_.push_back(value ? '1' : '0');
    return *this;
  }
  Flat& Attributes(const zohost::AttributeMap& attributes) {
    Raw(static_cast<uint64_t>(attributes.Size()));
    for (const auto& [name, value] : attributes.Items()) {
      Text(name).Flag(value.isText).Raw(value.number);
      Text(value.text);
    }
    return *this;
  }

 private:
  template <typename T>
  Flat& Raw(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  std::string& out_;
};

class FlatReader {
 public:
  explicit FlatReader(std::string_view in) : in_(in) {}
  std::string_view Text() {
    const auto size = static_cast<std::size_t>(Raw<uint64_t>());
    const std::string_view text = in_.substr(at_, size);
    at_ += size;
    return text;
  }
  bool Flag() { return in_[at_++] == '1'; }
  // The attributes, as views into the record.
  void Attributes(std::vector<internal::AttributeView>& out) {
    out.clear();
    for (auto count = Raw<uint64_t>(); count > 0; --count) {
      internal::AttributeView view;
      view.name = Text();
      view.isText = Flag();
      view.number = Raw<double>();
      view.text = Text();
      out.push_back(view);
    }
  }

 private:
  template <typename T>
  T Raw() {
    T value;
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string_view in_;
  std::size_t at_ = 0;
};

void FlattenStream(const zohost::Stream& stream, std::string& out) {
  Flat(out).Text(stream.name).Text(stream.parent).Attributes(stream.attributes);
}

// An entry, or a listed name without one (entry null).
void FlattenEntry(const std::string& name, const zohost::Entry* entry, std::string& out) {
  static const zohost::AttributeMap kNone;
  Flat(out)
      .Text(name)
      .Flag(entry != nullptr)
      .Flag(!entry || entry->valid)
      .Attributes(entry ? entry->attributes : kNone);
}

void FlattenObject(const std::string& name, const zohost::AttributeMap& attributes, std::string& out) {
  Flat(out).Text(name).Attributes(attributes);
}

const zohost::Entry* FindEntry(const zohost::Configuration& configuration, const std::string& name) {
  auto found = configuration.entries.find(name);
  return found == configuration.entries.end() ? nullptr : &found->second;
}

// The project as a session read it.
struct Snapshot {
  zohost::ProjectData header;  // name, user instance, validity, simulator case
  std::map<uint32_t, std::vector<std::string>> streams;
  std::map<uint32_t, bool> configurations;  // validity
  std::map<uint32_t, std::vector<std::string>> entries;
  std::map<std::string, std::vector<std::string>> objects;

  Snapshot(const zohost::ProjectData& project, const internal::StoreIds& ids) {
    header.name = project.name;
    header.userInstance = project.userInstance;
    header.valid = project.valid;
    header.simulatorCase = project.simulatorCase;
    std::string scratch;
    for (const auto& [streamClass, members] : project.streamClasses) {
      auto& records = streams[streamClass];
      records.reserve(members.streams.size());
      for (const auto& stream : members.streams) {
        FlattenStream(*stream, scratch);
        records.push_back(scratch);
      }
    }
    for (const auto& [entryClass, configuration] : project.configurations) {
      configurations[entryClass] = configuration.valid;
      auto& records = entries[entryClass];
      records.reserve(configuration.names.size());
      auto objects = ids.entryObjects.find(entryClass);
      for (std::size_t i = 0; i < configuration.names.size(); ++i) {  // as loaded: every name has its text, once
        FlattenEntry(*configuration.names[i], objects->second[i], scratch);
        records.push_back(scratch);
      }
    }
    for (const auto& [name, database] : project.databases) {
      auto& records = objects[name];
      records.reserve(database.objects.size());
      for (const auto& [objectName, attributes] : database.objects) {
        FlattenObject(objectName, *attributes, scratch);
        records.push_back(scratch);
      }
    }
  }
};

// The keys of two maps, each once.
template <typename MapA, typename MapB>
std::vector<typename MapA::key_type> KeysOfBoth(const MapA& a, const MapB& b) {
  std::vector<typename MapA::key_type> keys;
  for (const auto& item : a) keys.push_back(item.first);
  for (const auto& item : b)
    if (a.find(item.first) == a.end()) keys.push_back(item.first);
  return keys;
}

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
    } else if (::access(path.c_str(), F_OK) == 0) {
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
    for (const auto& [from, to] : moved_) ::unlink(to.c_str());
    moved_.clear();
  }

 private:
  void PutBack() noexcept {
    for (const auto& [from, to] : moved_) (void)std::rename(to.c_str(), from.c_str());
    moved_.clear();
  }
  std::vector<std::pair<std::string, std::string>> moved_;
};

// Renames temp over the store at path. The file there is locked first, as
// a writer of it would lock it, so that nobody has it open in a
// transaction or in WAL mode; only then are its companions cleared and
// the new file renamed in. A connection that had the old file open without
// a transaction reads the old file whole afterwards (its descriptor keeps
// it), and SQLite refuses to write a file that was renamed over.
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
  temp.Replace();
  companions.Discard();
}

}  // namespace

void WriteStore(const zohost::ProjectData& project, const std::string& path, int busyTimeoutMs) {
  internal::CheckReplaceable(path);
  internal::CheckSavable(project, path);
  internal::TempFile temp(path);
  temp.AlsoRemove(temp.Path() + "-journal");
  {
    Connection db(temp.Path(), SQLITE_OPEN_READWRITE, kDefaultBusyTimeoutMs);
    // Nobody sees this file before it is complete: no journal, and one
    // flush below instead of SQLite's.
    db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
    db.Exec("BEGIN");
    internal::CreateSchema(db);
    StoreWriter(db).WriteProject(project);
    db.Exec("COMMIT");
  }
  temp.SyncAndClose();
  ReplaceStoreFile(temp, path, busyTimeoutMs);
}

std::shared_ptr<zohost::ProjectData> ReadStore(const std::string& path) {
  auto db = internal::OpenStore(path, internal::OpenFor::kReading, kDefaultBusyTimeoutMs);
  // One read transaction: the project as one commit left it.
  db->Exec("BEGIN");
  internal::CheckStore(*db);
  auto project = internal::LoadProject(*db, nullptr);
  db->Exec("COMMIT");
  return project;
}

struct StoreSession::Impl {
  std::unique_ptr<Connection> db;
  std::shared_ptr<zohost::ProjectData> project;
  internal::StoreIds ids;
  std::unique_ptr<Snapshot> before;

  void CommitStreams(StoreWriter& writer) const;
  void CommitConfigurations(StoreWriter& writer) const;
  void CommitDatabases(StoreWriter& writer) const;
};

StoreSession::StoreSession(const std::string& path, int busyTimeoutMs) : impl_(std::make_unique<Impl>()) {
  // The write lock is taken before reading, so that nobody changes the
  // store between this read and the commit. A store replaced by another
  // process between opening and locking (op-cost replaces one under its
  // lock) is opened again: the name now leads to the new file.
  for (int attempt = 1;; ++attempt) {
    impl_->db = internal::OpenStore(path, internal::OpenFor::kWriting, busyTimeoutMs);
    impl_->db->Exec("PRAGMA cache_size = -65536");
    impl_->db->Exec("BEGIN IMMEDIATE");
    int moved = 0;
    if (sqlite3_file_control(impl_->db->Handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
      break;
    impl_->db.reset();
    if (attempt == 3)
      throw ProjectError(path + ": another process holds the store (it replaced the file while this one opened it)");
  }
  Connection& db = *impl_->db;
  internal::CheckStore(db);
  impl_->project = internal::LoadProject(db, &impl_->ids);
  impl_->before = std::make_unique<Snapshot>(*impl_->project, impl_->ids);
  impl_->ids.entryObjects.clear();  // the host may drop entries from here on
}

// The connection rolls back a transaction still open.
StoreSession::~StoreSession() = default;

const std::shared_ptr<zohost::ProjectData>& StoreSession::Project() const { return impl_->project; }

void StoreSession::Commit() {
  if (!impl_->db) throw ProjectError("the store session has already ended");
  Connection& db = *impl_->db;
  const zohost::ProjectData& now = *impl_->project;
  const Snapshot& before = *impl_->before;
  try {
    internal::CheckSavable(now, db.Path());
    StoreWriter writer(db);
    if (!internal::SameHeader(now, before.header)) writer.WriteHeader(now);
    if (!internal::SameSimulatorObjects(now.simulatorCase, before.header.simulatorCase))
      writer.WriteSimulatorObjects(now.simulatorCase);
    impl_->CommitStreams(writer);
    impl_->CommitConfigurations(writer);
    impl_->CommitDatabases(writer);
    const int rc = sqlite3_exec(db.Handle(), "COMMIT", nullptr, nullptr, nullptr);
    if ((rc & 0xFF) == SQLITE_BUSY)
      throw ProjectError(db.Path() + ": cannot commit: readers kept the store busy");
    if (rc != SQLITE_OK) db.Fail(rc, "COMMIT");
  } catch (...) {
    // The store stays as it was; the session is over either way.
    impl_->db.reset();
    throw;
  }
  impl_->db.reset();
}

// A class whose streams are the same names and parents in the same order
// gets its changed attributes written; any other change rewrites the class.
void StoreSession::Impl::CommitStreams(StoreWriter& writer) const {
  std::string scratch;
  for (uint32_t streamClass : KeysOfBoth(project->streamClasses, before->streams)) {
    auto now = project->streamClasses.find(streamClass);
    auto was = before->streams.find(streamClass);
    if (now == project->streamClasses.end()) {
      writer.DeleteStreamClass(streamClass);
      continue;
    }
    if (was == before->streams.end()) {
      writer.InsertStreamClass(streamClass, now->second);
      continue;
    }
    const auto& streams = now->second.streams;
    const std::vector<std::string>& records = was->second;
    bool rewrite = streams.size() != records.size();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; !rewrite && i < streams.size(); ++i) {
      FlattenStream(*streams[i], scratch);
      if (scratch == records[i]) continue;
      FlatReader old(records[i]);
      rewrite = old.Text() != streams[i]->name || old.Text() != streams[i]->parent;
      changed.push_back(i);
    }
    if (rewrite) {
      writer.DeleteStreamClass(streamClass);
      writer.InsertStreamClass(streamClass, now->second);
      continue;
    }
    const std::vector<int64_t>& rowIds = ids.streams.find(streamClass)->second;
    std::vector<internal::AttributeView> attributes;
    for (std::size_t i : changed) {
      FlatReader old(records[i]);
      old.Text(), old.Text();
      old.Attributes(attributes);
      writer.UpdateAttributes(OwnerKind::kStream, rowIds[i], attributes, streams[i]->attributes);
    }
  }
}

// Likewise for entries: the same names, each with or without its entry,
// keep their rows; a changed list rewrites the class's entries.
void StoreSession::Impl::CommitConfigurations(StoreWriter& writer) const {
  std::string scratch;
  for (uint32_t entryClass : KeysOfBoth(project->configurations, before->configurations)) {
    auto now = project->configurations.find(entryClass);
    auto was = before->configurations.find(entryClass);
    if (now == project->configurations.end()) {
      writer.DeleteConfiguration(entryClass);
      continue;
    }
    if (was == before->configurations.end()) {
      writer.InsertConfiguration(entryClass, now->second);
      continue;
    }
    const zohost::Configuration& configuration = now->second;
    if (configuration.valid != was->second) writer.SetConfigurationValid(entryClass, configuration.valid);

    const std::vector<const std::string*> names = internal::SavedNames(configuration);
    const std::vector<std::string>& records = before->entries.find(entryClass)->second;
    bool rewrite = names.size() != records.size();
    std::vector<std::pair<std::size_t, const zohost::Entry*>> changed;
    for (std::size_t i = 0; !rewrite && i < names.size(); ++i) {
      const zohost::Entry* entry = FindEntry(configuration, *names[i]);
      FlattenEntry(*names[i], entry, scratch);
      if (scratch == records[i]) continue;
      FlatReader old(records[i]);
      rewrite = old.Text() != *names[i] || old.Flag() != (entry != nullptr);
      changed.emplace_back(i, entry);
    }
    if (rewrite) {
      writer.DeleteEntries(entryClass);
      writer.InsertEntries(entryClass, configuration);
      continue;
    }
    const std::vector<int64_t>& rowIds = ids.entries.find(entryClass)->second;
    std::vector<internal::AttributeView> attributes;
    for (const auto& [i, entry] : changed) {
      if (entry == nullptr) continue;  // a dangling name stays one: nothing to write
      FlatReader old(records[i]);
      old.Text(), old.Flag();
      if (old.Flag() != entry->valid) writer.SetEntryValid(rowIds[i], entry->valid);
      old.Attributes(attributes);
      writer.UpdateAttributes(OwnerKind::kEntry, rowIds[i], attributes, entry->attributes);
    }
  }
}

// A database whose objects still begin with the objects read gets their
// changed attributes and the new objects; any other change rewrites it.
void StoreSession::Impl::CommitDatabases(StoreWriter& writer) const {
  std::string scratch;
  for (const std::string& name : KeysOfBoth(project->databases, before->objects)) {
    auto now = project->databases.find(name);
    auto was = before->objects.find(name);
    if (now == project->databases.end()) {
      writer.DeleteDatabase(name);
      continue;
    }
    if (was == before->objects.end()) {
      writer.InsertDatabase(name, now->second);
      continue;
    }
    const auto& objects = now->second.objects;
    const std::vector<std::string>& records = was->second;
    bool rewrite = objects.size() < records.size();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; !rewrite && i < records.size(); ++i) {
      FlattenObject(objects[i].first, *objects[i].second, scratch);
      if (scratch == records[i]) continue;
      rewrite = FlatReader(records[i]).Text() != objects[i].first;
      changed.push_back(i);
    }
    if (rewrite) {
      writer.DeleteObjects(name);
      writer.InsertObjects(name, now->second, 0);
      continue;
    }
    std::vector<internal::AttributeView> attributes;
    for (std::size_t i : changed) {
      FlatReader old(records[i]);
      old.Text();
      old.Attributes(attributes);
      writer.UpdateAttributes(OwnerKind::kObject, ids.objects.find(name)->second[i], attributes, *objects[i].second);
    }
    writer.InsertObjects(name, now->second, records.size());
  }
}

}  // namespace opcost
