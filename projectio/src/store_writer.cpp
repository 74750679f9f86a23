// Writing projects into a store, whole or only what a session changed.
#include <algorithm>

#include "store_internal.h"
#include "store_packed_attributes.h"
#include "store_replace.h"

namespace opcost::internal {
namespace {

int64_t Flag(bool value) { return value ? 1 : 0; }

}  // namespace

// The writer keeps a reference to db, which must outlive it. The six statements are prepared once
// and reused for every row, so the tables must already exist: SQLite cannot prepare a statement
// against a missing table, and WriteStore creates the schema first.
StoreWriter::StoreWriter(Connection& db)
    : db_(db),
      insertStream_(db, "INSERT INTO streams (class, name, parent, attributes) VALUES (?, ?, ?, ?)"),
      insertEntry_(db, "INSERT INTO entries (class, name, has_entry, valid, attributes) VALUES (?, ?, ?, ?, ?)"),
      insertObject_(db, "INSERT INTO db_objects (database_name, name, attributes) VALUES (?, ?, ?)"),
      updateStream_(db, "UPDATE streams SET attributes = ? WHERE id = ?"),
      updateEntry_(db, "UPDATE entries SET attributes = ? WHERE id = ?"),
      updateObject_(db, "UPDATE db_objects SET attributes = ? WHERE id = ?") {}

// Every name and text is checked for NUL before any packing, so a refused attribute map binds
// nothing. The blob is bound without a copy from the reused packed_ buffer. Each caller must
// therefore run the statement before the next BindAttributes call overwrites that buffer.
Statement& StoreWriter::BindAttributes(Statement& statement, int index, const zohost::AttributeMap& attributes) {
  for (const auto& [name, value] : attributes.Items()) {
    RefuseNul(db_, name);
    RefuseNul(db_, value.text);
  }
  PackAttributes(attributes, packed_);
  // A blob, even an empty one (a null pointer would bind NULL); packed_
  // outlives the statement's run.
  return statement.BindBlob(index, packed_.data(), packed_.size(), false);
}

void StoreWriter::Update(Statement& statement, int64_t id, const zohost::AttributeMap& attributes) {
  // Parameter 1 is the attributes and parameter 2 the id, matching "SET attributes = ? WHERE id =
  // ?" in all three update statements. Run readies the statement for its next use.
  BindAttributes(statement, 1, attributes).Bind(2, id).Run();
}

void StoreWriter::UpdateStream(int64_t id, const zohost::AttributeMap& attributes) {
  Update(updateStream_, id, attributes);
}
void StoreWriter::UpdateEntry(int64_t id, const zohost::AttributeMap& attributes) {
  Update(updateEntry_, id, attributes);
}
void StoreWriter::UpdateObject(int64_t id, const zohost::AttributeMap& attributes) {
  Update(updateObject_, id, attributes);
}

// Only sim_objects is cleared before writing. Every other table receives its rows as they come,
// which fits the fresh schema that WriteStore builds.
void StoreWriter::WriteProject(const zohost::ProjectData& project) {
  WriteHeader(project);
  WriteSimulatorObjects(project.simulatorCase);
  for (const auto& [streamClass, streams] : project.streamClasses) InsertStreamClass(streamClass, streams);
  for (const auto& [entryClass, configuration] : project.configurations)
    InsertConfiguration(entryClass, configuration);
  for (const auto& [name, database] : project.databases) InsertDatabase(name, database);
}

void StoreWriter::WriteHeader(const zohost::ProjectData& project) {
  // The project table holds a single header row with id 1. INSERT OR REPLACE overwrites that row
  // rather than adding a second one.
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
  // The whole object list is replaced: every old row goes, then one row is inserted per object, in
  // the order the map yields them.
  db_.Exec("DELETE FROM sim_objects");
  Statement insert(db_, "INSERT INTO sim_objects (name, type, display_name) VALUES (?, ?, ?)");
  for (const auto& [name, data] : simulatorCase.objects)
    insert.Bind(1, name).Bind(2, int64_t{data.type}).Bind(3, data.displayName).Run();
}

void StoreWriter::InsertStreamClass(uint32_t streamClass, const zohost::StreamClass& streams) {
  for (const auto& stream : streams.streams) {
    // Each stream in the class becomes one row, with its class, name and parent text, in the order
    // they are held.
    insertStream_.Bind(1, int64_t{streamClass}).Bind(2, stream->name).Bind(3, stream->parent);
    BindAttributes(insertStream_, 4, stream->attributes).Run();
  }
}

void StoreWriter::DeleteStreamClass(uint32_t streamClass) {
  // This removes every stream of the class, so a changed class can be written again with
  // InsertStreamClass.
  Statement rows(db_, "DELETE FROM streams WHERE class = ?");
  rows.Bind(1, int64_t{streamClass}).Run();
}

void StoreWriter::InsertConfiguration(uint32_t entryClass, const zohost::Configuration& configuration) {
  Statement insert(db_, "INSERT INTO configurations (class, valid) VALUES (?, ?)");
  insert.Bind(1, int64_t{entryClass}).Bind(2, Flag(configuration.valid)).Run();
  InsertEntries(entryClass, configuration);
}

void StoreWriter::DeleteConfiguration(uint32_t entryClass) {
  // The class's entries are removed before its configuration row, the reverse of the order
  // InsertConfiguration writes them.
  DeleteEntries(entryClass);
  Statement remove(db_, "DELETE FROM configurations WHERE class = ?");
  remove.Bind(1, int64_t{entryClass}).Run();
}

void StoreWriter::InsertEntries(uint32_t entryClass, const zohost::Configuration& configuration) {
  // A name from SavedNames that has no entry still gets a row. For example, a listed name "X"
  // missing from entries is stored as (class, "X", has_entry 0, valid 1, an empty blob).
  for (const std::string* name : SavedNames(configuration)) {
    auto found = configuration.entries.find(*name);
    const bool exists = found != configuration.entries.end();
    insertEntry_.Bind(1, int64_t{entryClass})
        .Bind(2, *name)
        .Bind(3, Flag(exists))
        .Bind(4, Flag(!exists || found->second.valid));
    // The ternary needs an object for both branches, so this static empty map stands in for the
    // missing entry's attributes. It packs to an empty blob, not NULL.
    static const zohost::AttributeMap kNone;
    BindAttributes(insertEntry_, 5, exists ? found->second.attributes : kNone).Run();
  }
}

void StoreWriter::DeleteEntries(uint32_t entryClass) {
  Statement rows(db_, "DELETE FROM entries WHERE class = ?");
  rows.Bind(1, int64_t{entryClass}).Run();
}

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
  // Starting at 0 writes every object of the new database.
  InsertObjects(name, database, 0);
}

void StoreWriter::DeleteDatabase(const std::string& name) {
  DeleteObjects(name);
  Statement remove(db_, "DELETE FROM databases WHERE name = ?");
  remove.Bind(1, name).Run();
}

void StoreWriter::InsertObjects(const std::string& database, const zohost::Database& objects, std::size_t first) {
  // Objects before index first are skipped, so objects added at the end can be appended without
  // rewriting the earlier ones. Passing 0 writes them all.
  for (std::size_t i = first; i < objects.objects.size(); ++i) {
    insertObject_.Bind(1, database).Bind(2, objects.objects[i].first);
    BindAttributes(insertObject_, 3, *objects.objects[i].second).Run();
  }
}

void StoreWriter::DeleteObjects(const std::string& database) {
  Statement objects(db_, "DELETE FROM db_objects WHERE database_name = ?");
  objects.Bind(1, database).Run();
}

bool SameHeader(const zohost::ProjectData& a, const zohost::ProjectData& b) {
  // The fields compared are exactly those WriteHeader stores. An empty hoursPerYear equals only
  // another empty one, so a value set or cleared counts as a change.
  return a.name == b.name && a.userInstance == b.userInstance && a.valid == b.valid &&
         a.simulatorCase.present == b.simulatorCase.present && a.simulatorCase.texts[0] == b.simulatorCase.texts[0] &&
         a.simulatorCase.texts[1] == b.simulatorCase.texts[1] &&
         a.economics.hoursPerYear == b.economics.hoursPerYear;
}

bool SameSimulatorObjects(const zohost::SimulatorCase& a, const zohost::SimulatorCase& b) {
  // The sizes are checked first because std::equal with three iterators reads b in step with a.
  // The same objects in a different order compare as different.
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
  // Both checks run before any temporary file exists, so a refused save leaves nothing behind.
  CheckReplaceable(path);
  internal::CheckSavable(project, path);
  TempFile temp(path);
  temp.AlsoRemove(temp.Path() + "-journal");
  {
    // Without SQLITE_OPEN_CREATE, SQLite opens only an existing file, so the temporary file must
    // already exist. Only the replace step uses the caller's busyTimeoutMs; messages name the
    // target path.
    internal::Connection db(temp.Path(), SQLITE_OPEN_READWRITE, internal::kDefaultBusyTimeoutMs, path);
    // Nobody sees this file before it is complete: no journal, and one
    // flush below instead of SQLite's.
    db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
    // The schema and all the project's rows are written in one transaction.
    db.Exec("BEGIN");
    internal::CreateSchema(db);
    internal::StoreWriter(db).WriteProject(project);
    db.Exec("COMMIT");
  }
  temp.SyncAndClose();
  // The finished file takes the old store's place, waiting up to busyTimeoutMs for that store's
  // lock.
  internal::ReplaceStoreFile(temp, path, busyTimeoutMs);
}

}  // namespace opcost
