// Writing projects into a store, whole or only what a session changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "store_internal.h"
#include "store_replace.h"

namespace opcost::internal {
namespace {

int64_t Flag(bool value) { return value ? 1 : 0; }

// REAL keeps every finite double but -0 (stored as the integer 0).
bool FitsReal(double n) { return std::isfinite(n) && !(n == 0 && std::signbit(n)); }

void EncodeBits(double n, unsigned char out[8]) {
  uint64_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

}  // namespace

StoreWriter::StoreWriter(Connection& db)
    : db_(db),
      putAttribute_(db, "INSERT OR REPLACE INTO attributes (owner_kind, owner_id, name, is_text, text, number, bits) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)"),
      deleteAttribute_(db, "DELETE FROM attributes WHERE owner_kind = ? AND owner_id = ? AND name = ?"),
      insertStream_(db, "INSERT INTO streams (class, name, parent) VALUES (?, ?, ?)"),
      insertEntry_(db, "INSERT INTO entries (class, name, has_entry, valid) VALUES (?, ?, ?, ?)"),
      insertObject_(db, "INSERT INTO db_objects (database_name, name) VALUES (?, ?)") {}

void StoreWriter::WriteProject(const zohost::ProjectData& project) {
  WriteHeader(project);
  WriteSimulatorObjects(project.simulatorCase);
  for (const auto& [streamClass, streams] : project.streamClasses) InsertStreamClass(streamClass, streams);
  for (const auto& [entryClass, configuration] : project.configurations)
    InsertConfiguration(entryClass, configuration);
  for (const auto& [name, database] : project.databases) InsertDatabase(name, database);
}

void StoreWriter::WriteHeader(const zohost::ProjectData& project) {
  Statement put(db_,
                "INSERT OR REPLACE INTO project (id, name, user_instance, valid, sim_present, sim_text1, sim_text2, "
                "hours_per_year) VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
  put.Bind(1, project.name)
      .Bind(2, int64_t{project.userInstance})
      .Bind(3, Flag(project.valid))
      .Bind(4, Flag(project.simulatorCase.present))
      .Bind(5, project.simulatorCase.texts[0])
      .Bind(6, project.simulatorCase.texts[1]);
  // CheckSavable keeps the hours finite and in range: a REAL holds them.
  if (project.economics.hoursPerYear)
    put.BindDouble(7, *project.economics.hoursPerYear);
  else
    put.BindNull(7);
  put.Run();
}

void StoreWriter::WriteSimulatorObjects(const zohost::SimulatorCase& simulatorCase) {
  db_.Exec("DELETE FROM sim_objects");
  Statement insert(db_, "INSERT INTO sim_objects (name, type, display_name) VALUES (?, ?, ?)");
  for (const auto& [name, data] : simulatorCase.objects)
    insert.Bind(1, name).Bind(2, int64_t{data.type}).Bind(3, data.displayName).Run();
}

void StoreWriter::InsertStreamClass(uint32_t streamClass, const zohost::StreamClass& streams) {
  for (const auto& stream : streams.streams) {
    insertStream_.Bind(1, int64_t{streamClass}).Bind(2, stream->name).Bind(3, stream->parent).Run();
    InsertAttributes(OwnerKind::kStream, LastId(), stream->attributes);
  }
}

// Removes the rows of one class from table (streams or entries) and the
// attributes they own.
void StoreWriter::DeleteClassRows(const char* table, OwnerKind owner, uint32_t rowClass) {
  const std::string ownedAttributes = std::string(
      "DELETE FROM attributes WHERE owner_kind = ? AND owner_id IN (SELECT id FROM ") + table + " WHERE class = ?)";
  Statement attributes(db_, ownedAttributes.c_str());
  attributes.Bind(1, static_cast<int64_t>(owner)).Bind(2, int64_t{rowClass}).Run();
  const std::string classRows = std::string("DELETE FROM ") + table + " WHERE class = ?";
  Statement rows(db_, classRows.c_str());
  rows.Bind(1, int64_t{rowClass}).Run();
}

void StoreWriter::DeleteStreamClass(uint32_t streamClass) {
  DeleteClassRows("streams", OwnerKind::kStream, streamClass);
}

void StoreWriter::InsertConfiguration(uint32_t entryClass, const zohost::Configuration& configuration) {
  Statement insert(db_, "INSERT INTO configurations (class, valid) VALUES (?, ?)");
  insert.Bind(1, int64_t{entryClass}).Bind(2, Flag(configuration.valid)).Run();
  InsertEntries(entryClass, configuration);
}

void StoreWriter::DeleteConfiguration(uint32_t entryClass) {
  DeleteEntries(entryClass);
  Statement remove(db_, "DELETE FROM configurations WHERE class = ?");
  remove.Bind(1, int64_t{entryClass}).Run();
}

void StoreWriter::InsertEntries(uint32_t entryClass, const zohost::Configuration& configuration) {
  for (const std::string* name : SavedNames(configuration)) {
    auto found = configuration.entries.find(*name);
    const bool exists = found != configuration.entries.end();
    insertEntry_.Bind(1, int64_t{entryClass})
        .Bind(2, *name)
        .Bind(3, Flag(exists))
        .Bind(4, Flag(!exists || found->second.valid))
        .Run();
    if (exists) InsertAttributes(OwnerKind::kEntry, LastId(), found->second.attributes);
  }
}

void StoreWriter::DeleteEntries(uint32_t entryClass) { DeleteClassRows("entries", OwnerKind::kEntry, entryClass); }

void StoreWriter::SetConfigurationValid(uint32_t entryClass, bool valid) {
  Statement update(db_, "UPDATE configurations SET valid = ? WHERE class = ?");
  update.Bind(1, Flag(valid)).Bind(2, int64_t{entryClass}).Run();
}

void StoreWriter::SetEntryValid(int64_t id, bool valid) {
  Statement update(db_, "UPDATE entries SET valid = ? WHERE id = ?");
  update.Bind(1, Flag(valid)).Bind(2, id).Run();
}

void StoreWriter::InsertDatabase(const std::string& name, const zohost::Database& database) {
  Statement insert(db_, "INSERT INTO databases (name) VALUES (?)");
  insert.Bind(1, name).Run();
  InsertObjects(name, database, 0);
}

void StoreWriter::DeleteDatabase(const std::string& name) {
  DeleteObjects(name);
  Statement remove(db_, "DELETE FROM databases WHERE name = ?");
  remove.Bind(1, name).Run();
}

void StoreWriter::InsertObjects(const std::string& database, const zohost::Database& objects, std::size_t first) {
  for (std::size_t i = first; i < objects.objects.size(); ++i) {
    insertObject_.Bind(1, database).Bind(2, objects.objects[i].first).Run();
    InsertAttributes(OwnerKind::kObject, LastId(), *objects.objects[i].second);
  }
}

void StoreWriter::DeleteObjects(const std::string& database) {
  Statement attributes(db_,
                       "DELETE FROM attributes WHERE owner_kind = 3 AND owner_id IN "
                       "(SELECT id FROM db_objects WHERE database_name = ?)");
  attributes.Bind(1, database).Run();
  Statement objects(db_, "DELETE FROM db_objects WHERE database_name = ?");
  objects.Bind(1, database).Run();
}

void StoreWriter::PutAttribute(OwnerKind kind, int64_t owner, const std::string& name, const zohost::Value& value) {
  putAttribute_.Bind(1, static_cast<int64_t>(kind)).Bind(2, owner).Bind(3, name).Bind(4, Flag(value.isText));
  putAttribute_.Bind(5, value.text);
  if (value.isText) {
    putAttribute_.BindNull(6).BindNull(7);
  } else if (FitsReal(value.number)) {
    putAttribute_.BindDouble(6, value.number).BindNull(7);
  } else {
    unsigned char bits[8];
    EncodeBits(value.number, bits);
    putAttribute_.BindNull(6).BindBlob(7, bits, sizeof bits);
  }
  putAttribute_.Run();
}

void StoreWriter::InsertAttributes(OwnerKind kind, int64_t owner, const zohost::AttributeMap& attributes) {
  for (const auto& [name, value] : attributes.Items()) PutAttribute(kind, owner, name, value);
}

void StoreWriter::UpdateAttributes(OwnerKind kind, int64_t owner, const std::vector<AttributeView>& before,
                                   const zohost::AttributeMap& after) {
  // Both lists are sorted by name: one merge finds what was removed, added
  // or changed.
  const auto& now = after.Items();
  std::size_t i = 0, j = 0;
  while (i < before.size() || j < now.size()) {
    if (j == now.size() || (i < before.size() && before[i].name < now[j].first)) {
      deleteAttribute_.Bind(1, static_cast<int64_t>(kind)).Bind(2, owner).Bind(3, before[i].name).Run();
      ++i;
    } else if (i == before.size() || now[j].first < before[i].name) {
      PutAttribute(kind, owner, now[j].first, now[j].second);
      ++j;
    } else {
      const zohost::Value& value = now[j].second;
      // Numbers compare by their bits, as Value does: NaN is unchanged.
      const bool same = before[i].isText == value.isText && before[i].text == value.text &&
                        std::memcmp(&before[i].number, &value.number, sizeof value.number) == 0;
      if (!same) PutAttribute(kind, owner, now[j].first, value);
      ++i, ++j;
    }
  }
}

bool SameHeader(const zohost::ProjectData& a, const zohost::ProjectData& b) {
  return a.name == b.name && a.userInstance == b.userInstance && a.valid == b.valid &&
         a.simulatorCase.present == b.simulatorCase.present && a.simulatorCase.texts[0] == b.simulatorCase.texts[0] &&
         a.simulatorCase.texts[1] == b.simulatorCase.texts[1] &&
         a.economics.hoursPerYear == b.economics.hoursPerYear;
}

bool SameSimulatorObjects(const zohost::SimulatorCase& a, const zohost::SimulatorCase& b) {
  return a.objects.size() == b.objects.size() &&
         std::equal(a.objects.begin(), a.objects.end(), b.objects.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && x.second.type == y.second.type && x.second.displayName == y.second.displayName;
         });
}

}  // namespace opcost::internal

namespace opcost {

// A new file beside the target, written without a journal, flushed, then
// put in place of the old store under that store's lock.
void WriteStore(const zohost::ProjectData& project, const std::string& path, int busyTimeoutMs) {
  CheckReplaceable(path);
  internal::CheckSavable(project, path);
  TempFile temp(path);
  temp.AlsoRemove(temp.Path() + "-journal");
  {
    internal::Connection db(temp.Path(), SQLITE_OPEN_READWRITE, internal::kDefaultBusyTimeoutMs, path);
    // Nobody sees this file before it is complete: no journal, and one
    // flush below instead of SQLite's.
    db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
    db.Exec("BEGIN");
    internal::CreateSchema(db);
    internal::StoreWriter(db).WriteProject(project);
    db.Exec("COMMIT");
  }
  temp.SyncAndClose();
  internal::ReplaceStoreFile(temp, path, busyTimeoutMs);
}

}  // namespace opcost
