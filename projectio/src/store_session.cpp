// A store opened for a run: the project is read under the write lock, and
// Commit() writes back only what the run changed, in the same transaction.
#include "store_internal.h"

namespace opcost {
namespace {

using internal::Connection;
using internal::StoreWriter;

const zohost::Entry* FindEntry(const zohost::Configuration& configuration, const std::string& name) {
  auto found = configuration.entries.find(name);
  return found == configuration.entries.end() ? nullptr : &found->second;
}

// The shape of the project as a session read it: its own values, and the
// names (with parents and validity) of its streams, entries and objects, in
// order. Attributes are not kept: the host's maps say whether they changed.
struct Snapshot {
  zohost::ProjectData header;  // name, user instance, validity, simulator case, economics
  std::map<uint32_t, std::vector<std::string>> streams;  // StreamKey of each
  std::map<uint32_t, bool> configurations;  // validity
  std::map<uint32_t, std::vector<std::string>> entries;  // names
  std::map<uint32_t, std::vector<unsigned char>> entryFlags;  // EntryFlags of each
  std::map<std::string, std::vector<std::string>> objects;  // names

  Snapshot(const zohost::ProjectData& project, const internal::StoreIds& ids) {
    header.name = project.name;
    header.userInstance = project.userInstance;
    header.valid = project.valid;
    header.simulatorCase = project.simulatorCase;
    header.economics = project.economics;
    for (const auto& [streamClass, members] : project.streamClasses) {
      auto& keys = streams[streamClass];
      keys.reserve(members.streams.size());
      for (const auto& stream : members.streams) keys.push_back(StreamKey(*stream));
    }
    for (const auto& [entryClass, configuration] : project.configurations) {
      configurations[entryClass] = configuration.valid;
      auto& names = entries[entryClass];
      auto& flags = entryFlags[entryClass];
      names.reserve(configuration.names.size());
      flags.reserve(configuration.names.size());
      auto objects = ids.entryObjects.find(entryClass);
      for (std::size_t i = 0; i < configuration.names.size(); ++i) {  // as loaded: every name has its text, once
        names.push_back(*configuration.names[i]);
        flags.push_back(EntryFlags(objects->second[i]));
      }
    }
    for (const auto& [name, database] : project.databases) {
      auto& names = objects[name];
      names.reserve(database.objects.size());
      for (const auto& object : database.objects) names.push_back(object.first);
    }
  }

  // A stream's name and parent in one text (names hold no NUL byte).
  static std::string StreamKey(const zohost::Stream& stream) {
    std::string key;
    key.reserve(stream.name.size() + 1 + stream.parent.size());
    return key.append(stream.name).append(1, '\0').append(stream.parent);
  }
  static constexpr unsigned char kHasEntry = 1, kValid = 2;
  static unsigned char EntryFlags(const zohost::Entry* entry) {
    return entry == nullptr ? kValid : static_cast<unsigned char>(kHasEntry | (entry->valid ? kValid : 0));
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

}  // namespace

struct StoreSession::Impl {
  std::unique_ptr<Connection> db;
  std::shared_ptr<zohost::ProjectData> project;
  internal::StoreIds ids;
  std::unique_ptr<Snapshot> before;
  int64_t version = 0;  // the store's schema version as read

  // Whether a stream class holds the streams read, by name and parent, in
  // the same order.
  bool SameStreams(uint32_t streamClass) const;
  void CommitChanges(StoreWriter& writer) const;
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
    // The project is read in one pass and a commit writes pages in order:
    // a small page cache does, and a large project's run stays small.
    impl_->db->Exec("PRAGMA cache_size = -8192");
    impl_->db->Exec("BEGIN IMMEDIATE");
    int moved = 0;
    if (sqlite3_file_control(impl_->db->Handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
      break;
    impl_->db.reset();
    if (attempt == 3)
      throw ProjectError(path + ": another process holds the store (it replaced the file while this one opened it)");
  }
  Connection& db = *impl_->db;
  impl_->version = internal::CheckStore(db);
  impl_->project = internal::LoadProject(db, impl_->version, &impl_->ids);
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
  try {
    // The stream classes as the session read them were checked then.
    internal::CheckSavable(now, db.Path(), [this](uint32_t streamClass) { return impl_->SameStreams(streamClass); });
    // A store of an earlier version becomes one of this version in the
    // transaction that writes it (its statements are prepared after).
    const bool converted = internal::ConvertStore(db, impl_->version);
    StoreWriter writer(db);
    if (converted)
      writer.WriteProject(now);
    else
      impl_->CommitChanges(writer);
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

void StoreSession::Impl::CommitChanges(StoreWriter& writer) const {
  const zohost::ProjectData& now = *project;
  if (!internal::SameHeader(now, before->header)) writer.WriteHeader(now);
  if (!internal::SameSimulatorObjects(now.simulatorCase, before->header.simulatorCase))
    writer.WriteSimulatorObjects(now.simulatorCase);
  CommitStreams(writer);
  CommitConfigurations(writer);
  CommitDatabases(writer);
}

bool StoreSession::Impl::SameStreams(uint32_t streamClass) const {
  auto now = project->streamClasses.find(streamClass);
  auto was = before->streams.find(streamClass);
  if (now == project->streamClasses.end() || was == before->streams.end()) return false;
  const auto& streams = now->second.streams;
  const std::vector<std::string>& keys = was->second;
  if (streams.size() != keys.size()) return false;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const zohost::Stream& stream = *streams[i];
    const std::string& key = keys[i];
    if (key.size() != stream.name.size() + 1 + stream.parent.size() ||
        key.compare(0, stream.name.size(), stream.name) != 0 ||
        key.compare(stream.name.size() + 1, std::string::npos, stream.parent) != 0)
      return false;
  }
  return true;
}

// A class whose streams are the same names and parents in the same order
// gets the streams whose attributes changed written; any other change
// rewrites the class.
void StoreSession::Impl::CommitStreams(StoreWriter& writer) const {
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
    if (!SameStreams(streamClass)) {
      writer.DeleteStreamClass(streamClass);
      writer.InsertStreamClass(streamClass, now->second);
      continue;
    }
    const std::vector<int64_t>& rowIds = ids.streams.find(streamClass)->second;
    for (std::size_t i = 0; i < streams.size(); ++i)
      if (streams[i]->attributes.Changed()) writer.UpdateStream(rowIds[i], streams[i]->attributes);
  }
}

// Likewise for entries: the same names, each with or without its entry,
// keep their rows; a changed list rewrites the class's entries.
void StoreSession::Impl::CommitConfigurations(StoreWriter& writer) const {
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
    const std::vector<std::string>& oldNames = before->entries.find(entryClass)->second;
    const std::vector<unsigned char>& oldFlags = before->entryFlags.find(entryClass)->second;
    bool rewrite = names.size() != oldNames.size();
    std::vector<const zohost::Entry*> entries(rewrite ? 0 : names.size());
    for (std::size_t i = 0; !rewrite && i < names.size(); ++i) {
      entries[i] = FindEntry(configuration, *names[i]);
      rewrite = *names[i] != oldNames[i] ||
                (entries[i] != nullptr) != ((oldFlags[i] & Snapshot::kHasEntry) != 0);
    }
    if (rewrite) {
      writer.DeleteEntries(entryClass);
      writer.InsertEntries(entryClass, configuration);
      continue;
    }
    const std::vector<int64_t>& rowIds = ids.entries.find(entryClass)->second;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const zohost::Entry* entry = entries[i];
      if (entry == nullptr) continue;  // a dangling name stays one: nothing to write
      if (Snapshot::EntryFlags(entry) != oldFlags[i]) writer.SetEntryValid(rowIds[i], entry->valid);
      if (entry->attributes.Changed()) writer.UpdateEntry(rowIds[i], entry->attributes);
    }
  }
}

// A database whose objects still begin with the objects read gets their
// changed attributes and the new objects; any other change rewrites it.
void StoreSession::Impl::CommitDatabases(StoreWriter& writer) const {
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
    const std::vector<std::string>& names = was->second;
    bool rewrite = objects.size() < names.size();
    for (std::size_t i = 0; !rewrite && i < names.size(); ++i) rewrite = objects[i].first != names[i];
    if (rewrite) {
      writer.DeleteObjects(name);
      writer.InsertObjects(name, now->second, 0);
      continue;
    }
    const std::vector<int64_t>& rowIds = ids.objects.find(name)->second;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (objects[i].second->Changed()) writer.UpdateObject(rowIds[i], *objects[i].second);
    writer.InsertObjects(name, now->second, names.size());
  }
}

}  // namespace opcost
