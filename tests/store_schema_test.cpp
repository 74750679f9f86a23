// What op-cost accepts as a store: the schema op-cost itself creates for the
// store's version, and no other. Stores altered behind its back (triggers,
// views, constraints dropped, columns or indexes added) are refused before
// anything of theirs runs, naming the difference; a name or text holding a
// NUL byte is refused, naming its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "test_support.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Builds table anew from definition (the text after its name), keeping its
// rows, as a schema editor does.
std::string Rebuild(const std::string& table, const std::string& definition) {
  return "CREATE TABLE rebuilt " + definition + "; INSERT INTO rebuilt SELECT * FROM " + table + "; DROP TABLE " +
         table + "; ALTER TABLE rebuilt RENAME TO " + table + ";";
}


// The schema version op-cost writes.
constexpr int kCurrentVersion = 3;

// One value of a query on a store, as text ("NULL" for NULL).
std::string SqlValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value = "(no row)";
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                ? "NULL"
                : reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

int UserVersion(const std::string& path) { return std::stoi(SqlValue(path, "PRAGMA user_version")); }

class StoreSchema : public ScratchDirTest {
 protected:
  // A copy of the fixture store of a version (1 by default).
  std::string FixtureCopy(const std::string& name, int version = 1) const {
    fs::copy_file(FixturePath("store-v" + std::to_string(version) + ".db"), Path(name));
    return Path(name);
  }
  static std::string FixtureProject(int version = 1) {
    return opcost::ProjectToJson(*opcost::ReadProjectJson(FixturePath("store-v" + std::to_string(version) + ".json")));
  }

};

// A store of every schema version op-cost has written opens as it is, for
// reading and for a run. The fixtures also carry sqlite_stat1 (ANALYZE),
// one of SQLite's own tables, which is no difference. Reading leaves a
// store as it was; a run's commit leaves it of the current version.
TEST_F(StoreSchema, TheFixtureStoreOfEveryVersionOpens) {
  for (int version = 1; version <= kCurrentVersion; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const std::string store = FixtureCopy("v" + std::to_string(version) + ".db", version);
    const std::string bytes = ReadFile(store);
    EXPECT_EQ(UserVersion(store), version);
    EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), FixtureProject(version));
    EXPECT_EQ(ReadFile(store), bytes);
    {
      opcost::StoreSession session(store, 100);
      EXPECT_EQ(opcost::ProjectToJson(*session.Project()), FixtureProject(version));
      session.Project()->name = "run once";
      session.Commit();
    }
    EXPECT_EQ(opcost::ReadStore(store)->name, "run once");
    EXPECT_EQ(UserVersion(store), kCurrentVersion);
  }
}

// A version-1 store reads with no operating hours and is never converted
// by reading or by a run that ends without its commit. Whatever first
// writes it (a run's commit, with or without new hours, or a store saved
// over it) leaves a store of the current version holding the same project,
// whose hours a later run can set and clear.
TEST_F(StoreSchema, AnEarlierVersionIsConvertedByWhatFirstWritesIt) {
  const auto fixture = opcost::ReadProjectJson(FixturePath("store-v1.json"));
  const struct {
    const char* what;
    std::optional<double> hours;  // set by the first write
    bool save;                    // a store saved over it, not a run
  } writes[] = {
      {"a run that changes nothing", std::nullopt, false},
      {"a run that sets the hours", 6000.5, false},
      {"a store saved over it", 8784, true},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    const std::string store = FixtureCopy(std::string(w.what) + ".db");
    const std::string bytes = ReadFile(store);
    const auto read = opcost::ReadStore(store);
    EXPECT_FALSE(read->economics.hoursPerYear.has_value());
    ExpectSameProject(*read, *fixture);
    {
      opcost::StoreSession session(store, 100);
      session.Project()->economics.hoursPerYear = 100;
    }  // no commit
    EXPECT_EQ(ReadFile(store), bytes);
    EXPECT_EQ(UserVersion(store), 1);

    zohost::ProjectData expected;
    if (w.save) {
      auto project = opcost::ReadProjectJson(FixturePath("store-v1.json"));
      project->economics.hoursPerYear = w.hours;
      opcost::WriteStore(*project, store, 100);
    } else {
      opcost::StoreSession session(store, 100);
      session.Project()->economics.hoursPerYear = w.hours;
      session.Commit();
    }
    EXPECT_EQ(UserVersion(store), kCurrentVersion);
    EXPECT_EQ(SqlValue(store, "SELECT typeof(hours_per_year) FROM project"), w.hours ? "real" : "null");
    auto converted = opcost::ReadStore(store);
    EXPECT_EQ(converted->economics.hoursPerYear, w.hours);
    converted->economics.hoursPerYear.reset();
    ExpectSameProject(*converted, *fixture);

    for (const std::optional<double> hours : {std::optional<double>(7000.25), std::optional<double>()}) {
      {
        opcost::StoreSession session(store, 100);
        session.Project()->economics.hoursPerYear = hours;
        session.Commit();
      }
      EXPECT_EQ(opcost::ReadStore(store)->economics.hoursPerYear, hours);
    }
  }
}

// A store converted from version 1 and one created by this version have
// the same tables, column for column, and both pass the whole-schema
// check, for reading and for a run.
TEST_F(StoreSchema, AConvertedStoreHasTheSchemaOfANewOne) {
  const std::string converted = FixtureCopy("converted.db");
  {
    opcost::StoreSession session(converted, 100);
    session.Commit();
  }
  const std::string created = Path("created.db");
  opcost::WriteStore(*opcost::ReadProjectJson(FixturePath("store-v1.json")), created);
  const std::string columns =
      "SELECT group_concat(m.name || '.' || c.name || ' ' || c.type || ' ' || c.\"notnull\" || ' ' || "
      "ifnull(c.dflt_value, '-') || ' ' || c.pk, '; ') FROM sqlite_schema m, pragma_table_xinfo(m.name) c "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%' ORDER BY m.name, c.cid";
  EXPECT_EQ(SqlValue(converted, columns), SqlValue(created, columns));
  EXPECT_THAT(SqlValue(created, columns), HasSubstr("project.hours_per_year REAL 0 - 0"));
  for (const std::string& store : {converted, created}) {
    SCOPED_TRACE(store);
    EXPECT_EQ(UserVersion(store), kCurrentVersion);
    EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), FixtureProject());
    opcost::StoreSession session(store, 100);
    session.Project()->economics.hoursPerYear = 8000;
    EXPECT_NO_THROW(session.Commit());
  }
}

// The check knows each version's own schema: a version-1 store holding the
// new column, a version-2 store without it or with it declared otherwise
// are refused, as is a version op-cost has not written yet; the file is
// left as it was.
TEST_F(StoreSchema, EachVersionIsCheckedAgainstItsOwnSchema) {
  const std::string project2 =
      "(id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, user_instance INTEGER NOT NULL, "
      "valid INTEGER NOT NULL, sim_present INTEGER NOT NULL, sim_text1 TEXT NOT NULL, sim_text2 TEXT NOT NULL, ";
  const struct {
    const char* what;
    int version;  // of the fixture altered
    std::string sql;
    std::string problem;  // empty: accepted
  } cases[] = {
      {"version 1 with the column", 1, "ALTER TABLE project ADD COLUMN hours_per_year REAL",
       "the store's schema is not op-cost's: an extra column project.hours_per_year"},
      {"version 2 without the column", 1, "PRAGMA user_version = 2",
       "the store's schema is not op-cost's: no column project.hours_per_year"},
      {"the column as a text", 2, Rebuild("project", project2 + "hours_per_year TEXT)"),
       "the store's schema is not op-cost's: column project.hours_per_year is TEXT, not REAL"},
      {"the column with a default", 2, Rebuild("project", project2 + "hours_per_year REAL NOT NULL DEFAULT 8000)"),
       "the store's schema is not op-cost's: column project.hours_per_year is REAL NOT NULL DEFAULT 8000, not REAL"},
      {"the column with a CHECK", 2, Rebuild("project", project2 + "hours_per_year REAL CHECK (hours_per_year > 0))"),
       "the store's schema is not op-cost's: table project is defined otherwise"},
      {"the column first", 2,
       "CREATE TABLE rebuilt (hours_per_year REAL, id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, "
       "user_instance INTEGER NOT NULL, valid INTEGER NOT NULL, sim_present INTEGER NOT NULL, "
       "sim_text1 TEXT NOT NULL, sim_text2 TEXT NOT NULL);"
       "INSERT INTO rebuilt SELECT hours_per_year, id, name, user_instance, valid, sim_present, sim_text1, sim_text2 "
       "FROM project; DROP TABLE project; ALTER TABLE rebuilt RENAME TO project;",
       "the store's schema is not op-cost's: the columns of project are in another order"},
      {"version 3 with the attribute rows of version 2", 2, "PRAGMA user_version = 3",
       "the store's schema is not op-cost's: a table \"attributes\" that op-cost does not make; "
       "no column db_objects.attributes; no column entries.attributes; no column streams.attributes"},
      {"version 3 with its attributes as a text", 3,
       Rebuild("db_objects", "(id INTEGER PRIMARY KEY, database_name TEXT NOT NULL, name TEXT NOT NULL, "
                             "attributes TEXT NOT NULL, UNIQUE (database_name, name))"),
       "the store's schema is not op-cost's: column db_objects.attributes is TEXT NOT NULL, not BLOB NOT NULL"},
      {"a newer version", 3, "PRAGMA user_version = 4", "written by a newer op-cost (schema 4; this one reads 3)"},
      {"no version", 2, "PRAGMA user_version = 0", "the store is damaged (schema version 0)"},
      {"version 2 rebuilt as it was", 2, Rebuild("project", project2 + "hours_per_year REAL)"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = FixtureCopy(std::string(c.what) + ".db", c.version);
    RunSql(store, c.sql);
    const std::string before = ReadFile(store);
    if (c.problem.empty()) {
      EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), FixtureProject(2));
      opcost::StoreSession session(store, 100);
      EXPECT_NO_THROW(session.Commit());
      continue;
    }
    EXPECT_THAT(ErrorOf([&] { opcost::ReadStore(store); }), HasSubstr(store + ": " + c.problem));
    EXPECT_THAT(ErrorOf([&] {
                  opcost::StoreSession session(store, 100);
                  session.Commit();
                }),
                HasSubstr(store + ": " + c.problem));
    EXPECT_EQ(ReadFile(store), before);
  }
}

// Hours another program wrote into a store are taken only when they are a
// number in range; anything else is damage, named, for reading and for a
// run.
TEST_F(StoreSchema, StoredHoursOutOfRangeAreDamage) {
  const struct {
    const char* value;  // SQL
    std::string outcome;  // the hours read, or the damage
  } cases[] = {
      {"NULL", "none"},
      {"8784", "8784"},
      {"'8000'", "8000"},  // REAL affinity: stored as the number
      {"1e-9", "1e-09"},
      {"0", "the hours per year, 0, are not more than 0 and at most 8784"},
      {"-8000", "the hours per year, -8000, are not more than"},
      {"8784.000001", "the hours per year, 8784.000001, are not more than"},
      {"9e999", "the hours per year, inf, are not more than"},
      {"'many'", "the hours per year are not a number"},
      {"x'0000'", "the hours per year are not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string store = FixtureCopy("hours.db", 2);
    RunSql(store, std::string("UPDATE project SET hours_per_year = ") + c.value);
    std::string read;
    try {
      const auto hours = opcost::ReadStore(store)->economics.hoursPerYear;
      char shown[32] = "none";
      if (hours) std::snprintf(shown, sizeof shown, "%g", *hours);
      read = shown;
    } catch (const opcost::ProjectError& e) {
      read = e.what();
    }
    const bool damaged = c.outcome.rfind("the ", 0) == 0;
    if (damaged) {
      EXPECT_THAT(read, HasSubstr(store + ": the store is damaged (" + c.outcome));
      EXPECT_THAT(ErrorOf([&] { opcost::StoreSession session(store, 100); }),
                  HasSubstr(store + ": the store is damaged (" + c.outcome));
    } else {
      EXPECT_EQ(read, c.outcome);
    }
    fs::remove(store);
  }
}

// One table of stores altered behind op-cost's back. Each altered store is
// refused for reading and for a run, with the difference named, and a
// refused run leaves the file byte for byte as it was. Alterations that
// change nothing op-cost relies on are accepted.
TEST_F(StoreSchema, AlteredStoresAreRefusedNamingTheDifference) {
  const std::string entries =
      "(id INTEGER PRIMARY KEY, class INTEGER NOT NULL, name TEXT NOT NULL, has_entry INTEGER NOT NULL, "
      "valid INTEGER NOT NULL";
  const std::string streams = "(id INTEGER PRIMARY KEY, class INTEGER NOT NULL, name TEXT NOT NULL, parent ";
  const std::string attributes =
      "(owner_kind INTEGER NOT NULL, owner_id INTEGER NOT NULL, name TEXT NOT NULL, is_text INTEGER NOT NULL, "
      "text TEXT NOT NULL, number REAL, bits BLOB, ";
  const struct {
    const char* what;
    std::string sql;
    std::string difference;  // empty: accepted
  } cases[] = {
      // A trigger would run at commit and change what the run wrote.
      {"a trigger on attributes",
       "CREATE TRIGGER boom AFTER UPDATE ON attributes BEGIN UPDATE attributes SET number = 999999; END;",
       "a trigger \"boom\" on \"attributes\""},
      {"a trigger on another table", "CREATE TRIGGER t AFTER INSERT ON db_objects BEGIN SELECT 1; END;",
       "a trigger \"t\" on \"db_objects\""},
      // Reading it would never end, with the store locked.
      {"a recursive view in place of a table",
       "DROP TABLE entries; CREATE VIEW entries AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
       "SELECT i AS id, 1805 AS class, 'E' || i AS name, 1 AS has_entry, 1 AS valid FROM n;",
       "a view \"entries\""},
      // Without it an entry can be listed twice and counted twice.
      {"a table rebuilt without its UNIQUE constraint", Rebuild("entries", entries + ")"),
       "table entries lacks its UNIQUE (class, name)"},
      {"an extra column", "ALTER TABLE streams ADD COLUMN note TEXT", "an extra column streams.note"},
      {"an extra index", "CREATE INDEX by_name ON attributes (name)",
       "an index \"by_name\" on \"attributes\" that op-cost does not make"},
      {"an extra UNIQUE index", "CREATE UNIQUE INDEX one_name ON entries (name)",
       "an index \"one_name\" on \"entries\""},
      {"an extra table", "CREATE TABLE notes (x)", "a table \"notes\" that op-cost does not make"},
      {"a missing table", "DROP TABLE sim_objects", "no table sim_objects"},
      {"a changed type",
       Rebuild("sim_objects", "(name TEXT PRIMARY KEY, type TEXT NOT NULL, display_name TEXT NOT NULL) WITHOUT ROWID"),
       "column sim_objects.type is TEXT NOT NULL, not INTEGER NOT NULL"},
      {"NOT NULL dropped", Rebuild("streams", streams + "TEXT, UNIQUE (class, name))"),
       "column streams.parent is TEXT, not TEXT NOT NULL"},
      {"a default added", Rebuild("streams", streams + "TEXT NOT NULL DEFAULT '', UNIQUE (class, name))"),
       "column streams.parent is TEXT NOT NULL DEFAULT '', not TEXT NOT NULL"},
      {"columns in another order",
       "CREATE TABLE rebuilt (valid INTEGER NOT NULL, class INTEGER PRIMARY KEY);"
       "INSERT INTO rebuilt SELECT valid, class FROM configurations; DROP TABLE configurations;"
       "ALTER TABLE rebuilt RENAME TO configurations;",
       "the columns of configurations are in another order"},
      // Attributes are read in key order, each appended to its object.
      {"a key in another order", Rebuild("attributes", attributes + "PRIMARY KEY (owner_id, owner_kind, name)) WITHOUT ROWID"),
       "table attributes lacks its PRIMARY KEY (owner_kind, owner_id, name)"},
      {"a collation on a key", Rebuild("attributes", attributes + "PRIMARY KEY (owner_kind, owner_id, name COLLATE NOCASE)) WITHOUT ROWID"),
       "PRIMARY KEY (owner_kind, owner_id, name COLLATE NOCASE)"},
      {"WITHOUT ROWID dropped", Rebuild("attributes", attributes + "PRIMARY KEY (owner_kind, owner_id, name))"),
       "table attributes is not WITHOUT ROWID"},
      {"a CHECK constraint dropped",
       Rebuild("project",
               "(id INTEGER PRIMARY KEY, name TEXT NOT NULL, user_instance INTEGER NOT NULL, valid INTEGER NOT NULL, "
               "sim_present INTEGER NOT NULL, sim_text1 TEXT NOT NULL, sim_text2 TEXT NOT NULL)"),
       "the store's schema is not op-cost's: table project is defined otherwise"},
      {"a foreign key added",
       Rebuild("db_objects", "(id INTEGER PRIMARY KEY, database_name TEXT NOT NULL REFERENCES databases (name), "
                             "name TEXT NOT NULL, UNIQUE (database_name, name))"),
       "FOREIGN KEY (database_name) REFERENCES databases(name)"},
      // Not differences: data edited in the shell, a table rebuilt as it
      // was (its text then names it in quotes), SQLite's statistics.
      {"a value edited", "UPDATE project SET name = 'edited in the shell'", ""},
      {"a table rebuilt as it was", Rebuild("entries", entries + ", UNIQUE (class, name))"), ""},
      {"statistics gathered again", "ANALYZE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = FixtureCopy(std::string(c.what) + ".db");
    RunSql(store, c.sql);
    const std::string before = ReadFile(store);
    if (c.difference.empty()) {
      EXPECT_NO_THROW(opcost::ReadStore(store));
      opcost::StoreSession session(store, 100);
      session.Project()->name = "run";
      EXPECT_NO_THROW(session.Commit());
      continue;
    }
    const std::string refused = store + ": the store's schema is not op-cost's: ";
    const std::string read = ErrorOf([&] { opcost::ReadStore(store); });
    EXPECT_THAT(read, HasSubstr(refused));
    EXPECT_THAT(read, HasSubstr(c.difference));
    const std::string run = ErrorOf([&] {
      opcost::StoreSession session(store, 100);
      session.Project()->name = "run";
      session.Commit();
    });
    EXPECT_THAT(run, HasSubstr(refused));
    EXPECT_THAT(run, HasSubstr(c.difference));
    EXPECT_EQ(ReadFile(store), before);
  }
}

// A name or text with a NUL byte would reach the module cut short (an
// entry "A\0B" as the entry "A"): a store holding one is refused, naming
// the place, in every text column there is.
TEST_F(StoreSchema, NulBytesInNamesAndTextsAreRefusedWithTheirPlace) {
  const std::string nul = "'A' || char(0) || 'B'";
  const struct {
    const char* column;
    std::string sql;
    std::string place;
  } cases[] = {
      {"project.name", "UPDATE project SET name = " + nul, "the project's name"},
      {"project.sim_text2", "UPDATE project SET sim_text2 = " + nul, "simulator-case text 2"},
      {"sim_objects.name", "UPDATE sim_objects SET name = " + nul,
       "the name of simulator-case object \"A\\u0000B\""},
      {"sim_objects.display_name", "UPDATE sim_objects SET display_name = " + nul,
       "the display name of simulator-case object \"Crude\""},
      {"streams.name", "UPDATE streams SET name = " + nul + " WHERE name = 'STEAM'",
       "the name of stream \"A\\u0000B\" of class 3305"},
      {"streams.parent", "UPDATE streams SET parent = " + nul + " WHERE name = '12'",
       "the parent of stream \"12\" of class 3105"},
      {"entries.name", "UPDATE entries SET name = 'Crude' || char(0) || 'x' WHERE name = 'Steam'",
       "the name of entry \"Crude\\u0000x\" of class 1805"},
      {"databases.name", "UPDATE databases SET name = " + nul, "the name of database \"A\\u0000B\""},
      {"db_objects.database_name", "UPDATE db_objects SET database_name = " + nul, "the database of object row 1"},
      {"db_objects.name", "UPDATE db_objects SET name = " + nul,
       "the name of object \"A\\u0000B\" of database \"COSTS\""},
      {"attributes.name", "UPDATE attributes SET name = " + nul + " WHERE name = 'NOTE'",
       "the name of attribute \"A\\u0000B\" of stream row 2"},
      {"attributes.text of a text", "UPDATE attributes SET text = " + nul + " WHERE name = 'Description'",
       "the text of attribute \"Description\" of entry row 1"},
      {"attributes.text of a number", "UPDATE attributes SET text = " + nul + " WHERE name = 'Unit Cost'",
       "the units of attribute \"Unit Cost\" of entry row 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const std::string store = FixtureCopy(std::string(c.column) + ".db");
    RunSql(store, c.sql);
    const std::string refused = store + ": the store is damaged (a NUL byte in " + c.place + ")";
    EXPECT_THAT(ErrorOf([&] { opcost::ReadStore(store); }), HasSubstr(refused));
    EXPECT_THAT(ErrorOf([&] { opcost::StoreSession session(store, 100); }), HasSubstr(refused));
  }
}

// From version 3 on an object's attributes are packed in its row: a blob
// another program wrote that is no packing of attributes is damage, named
// with its row, for reading and for a run.
TEST_F(StoreSchema, PackedAttributesThatAreNoPackingAreDamage) {
  const std::string number = "00" "000000000000F03F";  // a number, 1.0
  const struct {
    const char* what;
    std::string blob;  // hex
    std::string problem;  // empty: accepted
  } cases[] = {
      {"none at all", "", ""},
      {"one text", "0141" "01" "0178", ""},
      {"cut in a name", "05", "the attributes of entry row ROW are cut short"},
      {"cut in a number", "0141" "00" "0000", "the attributes of entry row ROW are cut short"},
      {"a length past the end", "0141" "01" "7F78", "the attributes of entry row ROW are cut short"},
      {"a varint of eleven bytes", "FFFFFFFFFFFFFFFFFFFF01", "the attributes of entry row ROW are cut short"},
      {"a kind that is none", "0141" "02" "00", "attribute \"A\" of entry row ROW is of no known kind"},
      {"out of order", "0142" "01" "00" "0141" "01" "00",
       "attribute \"A\" of entry row ROW is out of order or repeated"},
      {"repeated", "0141" "01" "00" "0141" + number + "00",
       "attribute \"A\" of entry row ROW is out of order or repeated"},
      {"a NUL byte in a name", "03410042" "01" "00",
       "a NUL byte in the name of attribute \"A\\u0000B\" of entry row ROW"},
      {"a NUL byte in a text", "0141" "01" "03410042", "a NUL byte in the text of attribute \"A\" of entry row ROW"},
      {"a NUL byte in units", "0141" + number + "03410042",
       "a NUL byte in the units of attribute \"A\" of entry row ROW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = FixtureCopy(std::string(c.what) + ".db", 3);
    const std::string row = SqlValue(store, "SELECT min(id) FROM entries WHERE has_entry = 1");
    RunSql(store, "UPDATE entries SET attributes = X'" + c.blob + "' WHERE id = " + row);
    if (c.problem.empty()) {
      EXPECT_NO_THROW(opcost::ReadStore(store));
      continue;
    }
    std::string problem = c.problem;
    problem.replace(problem.find("ROW"), 3, row);
    const std::string refused = store + ": the store is damaged (" + problem + ")";
    EXPECT_THAT(ErrorOf([&] { opcost::ReadStore(store); }), HasSubstr(refused));
    EXPECT_THAT(ErrorOf([&] { opcost::StoreSession session(store, 100); }), HasSubstr(refused));
  }
}

// The reported attack end to end: a trigger planted on attributes would
// have the store keep 999999 where the run printed its own cost. The run
// is refused before the module runs, the store untouched.
}  // namespace
}  // namespace test
