// What op-cost accepts as a store: the schema op-cost itself creates for the
// store's version, and no other. Stores altered behind its back (triggers,
// views, constraints dropped, columns or indexes added) are refused before
// anything of theirs runs, naming the difference; a name or text holding a
// NUL byte is refused, naming its place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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


class StoreSchema : public ScratchDirTest {
 protected:
  // A copy of the version-1 fixture store.
  std::string FixtureCopy(const std::string& name) const {
    fs::copy_file(FixturePath("store-v1.db"), Path(name));
    return Path(name);
  }
  static std::string FixtureProject() {
    return opcost::ProjectToJson(*opcost::ReadProjectJson(FixturePath("store-v1.json")));
  }

};

// A store of every schema version op-cost has written opens as it is, for
// reading and for a run. The fixture also carries sqlite_stat1 (ANALYZE),
// one of SQLite's own tables, which is no difference.
TEST_F(StoreSchema, TheFixtureStoreOfEveryVersionOpens) {
  const std::string store = FixtureCopy("v1.db");
  EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), FixtureProject());
  {
    opcost::StoreSession session(store, 100);
    EXPECT_EQ(opcost::ProjectToJson(*session.Project()), FixtureProject());
    session.Project()->name = "run once";
    session.Commit();
  }
  EXPECT_EQ(opcost::ReadStore(store)->name, "run once");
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
       "table project is defined otherwise"},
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

// The reported attack end to end: a trigger planted on attributes would
// have the store keep 999999 where the run printed its own cost. The run
// is refused before the module runs, the store untouched.
}  // namespace
}  // namespace test
