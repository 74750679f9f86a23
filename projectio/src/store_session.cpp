// A store opened for a run: the project is read under the write lock, and
// Commit() writes back only what the run changed, in the same transaction.
#include "store_flat_record.h"
#include "store_internal.h"

namespace opcost {
namespace {

using internal::Connection;
using internal::FlatReader;
using internal::FlattenEntry;
using internal::FlattenObject;
using internal::FlattenStream;
using internal::OwnerKind;
using internal::StoreWriter;

const zohost::Entry* FindEntry(const zohost::Configuration& configuration, const std::string& name) {
  auto found = configuration.entries.find(name);
  return found == configuration.entries.end() ? nullptr : &found->second;
}

// The project as a session read it.
struct Snapshot {
  zohost::ProjectData header;  // name, user instance, validity, simulator case, economics
  std::map<uint32_t, std::vector<std::string>> streams;
  std::map<uint32_t, bool> configurations;  // validity
  std::map<uint32_t, std::vector<std::string>> entries;
  std::map<std::string, std::vector<std::string>> objects;

  Snapshot(const zohost::ProjectData& project, const internal::StoreIds& ids) {
    header.name = project.name;
    header.userInstance = project.userInstance;
    header.valid = project.valid;
    header.simulatorCase = project.simulatorCase;
    header.economics = project.economics;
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

}  // namespace

struct StoreSession::Impl {
  std::unique_ptr<Connection> db;
  std::shared_ptr<zohost::ProjectData> project;
  internal::StoreIds ids;
  std::unique_ptr<Snapshot> before;
  int64_t version = 0;  // the store's schema version as read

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
  const Snapshot& before = *impl_->before;
  try {
    internal::CheckSavable(now, db.Path());
    // A store of an earlier version becomes one of this version in the
    // transaction that writes it (its statements are prepared after).
    internal::ConvertStore(db, impl_->version);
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
