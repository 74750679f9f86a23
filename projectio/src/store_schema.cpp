// The store's schema and what is checked before a store is trusted.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "file_platform.h"
#include "store_internal.h"

namespace fs = std::filesystem;

namespace opcost {
namespace internal {
namespace {

// The tables, as each version creates them. Rows keep their order by id:
// a class's streams and entries and a database's objects are read back in
// id order, and new ones get higher ids. A number is kept in "number" when
// a REAL holds it exactly and in "bits" (its IEEE-754 binary64 bits, 8
// bytes little-endian) when not: a REAL cannot hold NaN (SQLite stores
// NULL) and may lose the sign of -0.
//
// The project row, version 1.
constexpr const char* kProjectTableV1 = R"sql(
CREATE TABLE project (
  id            INTEGER PRIMARY KEY CHECK (id = 1),
  name          TEXT    NOT NULL,
  user_instance INTEGER NOT NULL,
  valid         INTEGER NOT NULL,
  sim_present   INTEGER NOT NULL,
  sim_text1     TEXT    NOT NULL,
  sim_text2     TEXT    NOT NULL
);
)sql";
// Version 2 adds the operating hours per year (NULL: the project gives
// none). The column comes last, where ALTER TABLE ADD COLUMN puts it in a
// store converted from version 1: both texts then read the same to the
// whole-schema check.
constexpr const char* kProjectTableV2 = R"sql(
CREATE TABLE project (
  id             INTEGER PRIMARY KEY CHECK (id = 1),
  name           TEXT    NOT NULL,
  user_instance  INTEGER NOT NULL,
  valid          INTEGER NOT NULL,
  sim_present    INTEGER NOT NULL,
  sim_text1      TEXT    NOT NULL,
  sim_text2      TEXT    NOT NULL,
  hours_per_year REAL
);
)sql";
// The other tables of versions 1 and 2: an attribute is a row of its own.
constexpr const char* kTablesV1 = R"sql(
CREATE TABLE sim_objects (
  name         TEXT    PRIMARY KEY,
  type         INTEGER NOT NULL,
  display_name TEXT    NOT NULL
) WITHOUT ROWID;
CREATE TABLE streams (
  id     INTEGER PRIMARY KEY,
  class  INTEGER NOT NULL,
  name   TEXT    NOT NULL,
  parent TEXT    NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE configurations (
  class INTEGER PRIMARY KEY,
  valid INTEGER NOT NULL
);
CREATE TABLE entries (
  id        INTEGER PRIMARY KEY,
  class     INTEGER NOT NULL,
  name      TEXT    NOT NULL,
  has_entry INTEGER NOT NULL,
  valid     INTEGER NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE databases (
  name TEXT PRIMARY KEY
) WITHOUT ROWID;
CREATE TABLE db_objects (
  id            INTEGER PRIMARY KEY,
  database_name TEXT    NOT NULL,
  name          TEXT    NOT NULL,
  UNIQUE (database_name, name)
);
CREATE TABLE attributes (
  owner_kind INTEGER NOT NULL,
  owner_id   INTEGER NOT NULL,
  name       TEXT    NOT NULL,
  is_text    INTEGER NOT NULL,
  text       TEXT    NOT NULL,
  number     REAL,
  bits       BLOB,
  PRIMARY KEY (owner_kind, owner_id, name)
) WITHOUT ROWID;
)sql";

// Version 3 keeps each object's attributes packed in its own row (see
// store_packed_attributes.h): a run that changes two attributes of every
// entry rewrites one row per entry, not a row per attribute in a table of
// all of them.
constexpr const char* kTablesV3 = R"sql(
CREATE TABLE sim_objects (
  name         TEXT    PRIMARY KEY,
  type         INTEGER NOT NULL,
  display_name TEXT    NOT NULL
) WITHOUT ROWID;
CREATE TABLE streams (
  id         INTEGER PRIMARY KEY,
  class      INTEGER NOT NULL,
  name       TEXT    NOT NULL,
  parent     TEXT    NOT NULL,
  attributes BLOB    NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE configurations (
  class INTEGER PRIMARY KEY,
  valid INTEGER NOT NULL
);
CREATE TABLE entries (
  id         INTEGER PRIMARY KEY,
  class      INTEGER NOT NULL,
  name       TEXT    NOT NULL,
  has_entry  INTEGER NOT NULL,
  valid      INTEGER NOT NULL,
  attributes BLOB    NOT NULL,
  UNIQUE (class, name)
);
CREATE TABLE databases (
  name TEXT PRIMARY KEY
) WITHOUT ROWID;
CREATE TABLE db_objects (
  id            INTEGER PRIMARY KEY,
  database_name TEXT    NOT NULL,
  name          TEXT    NOT NULL,
  attributes    BLOB    NOT NULL,
  UNIQUE (database_name, name)
);
)sql";

// The tables a store of any version holds, dropped when it is converted.
constexpr const char* kEveryTable[] = {"project",  "sim_objects", "streams",    "configurations",
                                       "entries", "databases",   "db_objects", "attributes"};

// The whole schema of a version op-cost has written.
std::string SchemaSql(int64_t version) {
  return std::string(version == 1 ? kProjectTableV1 : kProjectTableV2) + (version <= 2 ? kTablesV1 : kTablesV3);
}

int64_t PragmaInt(Connection& db, const char* sql) {
  Statement pragma(db, sql);
  return pragma.Step() ? pragma.Int(0) : 0;
}

// The folder a store's journal goes in: SQLite keeps it beside the file a
// link leads to.
bool FolderWritable(const std::string& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  const fs::path folder = (ec ? fs::path(path) : real).parent_path();
  return MayWrite(folder.empty() ? "." : folder.string());
}

// --- the whole-schema check ---------------------------------------------------
//
// A store's schema is compared with the schema this version of op-cost
// creates, built once in memory. Everything that changes what a statement
// of ours does is compared: the tables, their columns (order, declared
// type, NOT NULL, default, key), their keys and UNIQUE constraints, foreign
// keys, WITHOUT ROWID and STRICT, the indexes, and last the CREATE TABLE
// text itself (with blanks, comments, case and identifier quotes
// normalised), which also covers CHECK constraints and collations. Views and
// triggers are never op-cost's. SQLite's own tables are left out.

bool IsSqliteOwnTable(const std::string& name) {
  static const char* const kOwn[] = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat2", "sqlite_stat3",
                                     "sqlite_stat4"};
  return std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn);
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c < 0; }

// SQL text reduced to what changes its meaning: comments and blanks go (one
// space is kept between two words), keywords and identifiers are folded to
// lower case, a quoted identifier that needs no quotes loses them; string
// literals stay as written.
std::string NormaliseSql(std::string_view sql) {
  std::string out;
  bool blank = false;
  auto append = [&](std::string_view token) {
    if (blank && !out.empty() && IsWordChar(out.back()) && IsWordChar(token.front())) out.push_back(' ');
    blank = false;
    out.append(token);
  };
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      const std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end;
      blank = true;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
      blank = true;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t end = i + 1;
      while (end < sql.size() && !(sql[end] == close && (close == ']' || end + 1 >= sql.size() || sql[end + 1] != close)))
        end += sql[end] == close ? 2 : 1;
      const std::string_view token = sql.substr(i, std::min(end + 1, sql.size()) - i);
      const std::string_view inner = token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
      const bool plainIdentifier = c != '\'' && !inner.empty() && !std::isdigit(static_cast<unsigned char>(inner[0])) &&
                                   std::all_of(inner.begin(), inner.end(), IsWordChar);
      if (plainIdentifier) {
        std::string folded(inner);
        for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        append(folded);
      } else {
        append(token);
      }
      i += token.size();
    } else {
      const char folded = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      append(std::string_view(&folded, 1));
      ++i;
    }
  }
  return out;
}

struct TableShape {
  std::vector<std::pair<std::string, std::string>> columns;  // name, definition, in order
  std::vector<std::string> keys;         // PRIMARY KEY and UNIQUE constraints, sorted
  std::vector<std::string> foreignKeys;  // sorted
  bool withoutRowid = false;
  bool strict = false;
  std::string sql;  // normalised
};

struct SchemaShape {
  std::map<std::string, TableShape> tables;
  std::map<std::string, std::pair<std::string, std::string>> indexes;  // name: table, normalised SQL
  std::vector<std::string> foreign;  // views, triggers and anything else, described
};

std::string Quoted(const std::string& name) { return "\"" + Excerpt(name, 60) + "\""; }

std::string ColumnDefinition(const Statement& column) {
  std::string definition = column.Text(1).empty() ? std::string("(no type)") : column.Text(1);
  if (column.Int(2) != 0) definition += " NOT NULL";
  if (!column.IsNull(3)) definition += " DEFAULT " + column.Text(3);
  if (column.Int(4) != 0) definition += " PRIMARY KEY";
  if (column.Int(5) == 1) definition += " HIDDEN";
  if (column.Int(5) >= 2) definition += " GENERATED";
  return definition;
}

TableShape DescribeTable(Connection& db, const std::string& name, const std::string& sql) {
  TableShape table;
  table.sql = NormaliseSql(sql);
  Statement kind(db, "SELECT wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'");
  kind.Bind(1, name);
  if (kind.Step()) {
    table.withoutRowid = kind.Int(0) != 0;
    table.strict = kind.Int(1) != 0;
  }
  Statement columns(db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
  columns.Bind(1, name);
  while (columns.Step()) table.columns.emplace_back(columns.Text(0), ColumnDefinition(columns));

  Statement indexes(db, "SELECT name, origin, partial FROM pragma_index_list(?1)");
  indexes.Bind(1, name);
  std::vector<std::pair<std::string, std::string>> keys;  // index name, origin
  while (indexes.Step())
    if (indexes.Text(1) != "c") keys.emplace_back(indexes.Text(0), indexes.Text(1) + (indexes.Int(2) ? "p" : ""));
  for (const auto& [index, origin] : keys) {
    Statement parts(db, "SELECT name, desc, coll FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
    parts.Bind(1, index);
    std::string key = origin.compare(0, 2, "pk") == 0 ? "PRIMARY KEY (" : "UNIQUE (";
    for (bool first = true; parts.Step(); first = false) {
      key += (first ? "" : ", ") + (parts.IsNull(0) ? std::string("(an expression)") : parts.Text(0));
      if (parts.Int(1) != 0) key += " DESC";
      if (parts.Text(2) != "BINARY") key += " COLLATE " + parts.Text(2);
    }
    key += ")";
    if (origin.back() == 'p') key += " WHERE ...";
    table.keys.push_back(key);
  }
  std::sort(table.keys.begin(), table.keys.end());

  Statement references(db, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?1)");
  references.Bind(1, name);
  while (references.Step())
    table.foreignKeys.push_back("FOREIGN KEY (" + references.Text(1) + ") REFERENCES " + references.Text(0) + "(" +
                                references.Text(2) + ")");
  std::sort(table.foreignKeys.begin(), table.foreignKeys.end());
  return table;
}

SchemaShape DescribeSchema(Connection& db) {
  SchemaShape schema;
  Statement objects(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
  while (objects.Step()) {
    const std::string type = objects.Text(0), name = objects.Text(1), table = objects.Text(2);
    if (type == "table") {
      const std::string sql = NormaliseSql(objects.Text(3));
      // A virtual table is never described: that would run its module.
      if (sql.compare(0, 20, "create virtual table") == 0)
        schema.foreign.push_back("a virtual table " + Quoted(name));
      else if (!IsSqliteOwnTable(name))
        schema.tables.emplace(name, DescribeTable(db, name, objects.Text(3)));
    } else if (type == "index") {
      // An index without SQL stands for a PRIMARY KEY or UNIQUE constraint,
      // compared with its table.
      if (!objects.IsNull(3)) schema.indexes.emplace(name, std::make_pair(table, NormaliseSql(objects.Text(3))));
    } else if (type == "trigger") {
      schema.foreign.push_back("a trigger " + Quoted(name) + " on " + Quoted(table));
    } else if (type == "view") {
      schema.foreign.push_back("a view " + Quoted(name));
    } else {
      schema.foreign.push_back("a " + Excerpt(type, 20) + " " + Quoted(name));
    }
  }
  return schema;
}

// Where two normalised texts part, as a short excerpt of the first.
std::string Near(const std::string& text, const std::string& other) {
  std::size_t at = 0;
  while (at < text.size() && at < other.size() && text[at] == other[at]) ++at;
  return "near \"" + Excerpt(std::string_view(text).substr(at), 40) + "\"";
}

template <typename List>
void CompareSets(const List& store, const List& own, const std::string& what, const std::string& table,
                 std::vector<std::string>& differences) {
  for (const auto& item : store)
    if (std::find(own.begin(), own.end(), item) == own.end())
      differences.push_back("a " + what + " " + item + " on " + table + " that op-cost does not make");
  for (const auto& item : own)
    if (std::find(store.begin(), store.end(), item) == store.end())
      differences.push_back("table " + table + " lacks its " + item);
}

void CompareTable(const std::string& name, const TableShape& store, const TableShape& own,
                  std::vector<std::string>& differences) {
  const std::size_t before = differences.size();
  std::vector<std::string> shared;  // the columns both have, in the store's order
  for (const auto& [column, definition] : store.columns) {
    const std::string& wanted = column;  // a structured binding cannot be captured before C++20
    auto match = std::find_if(own.columns.begin(), own.columns.end(), [&](const auto& c) { return c.first == wanted; });
    if (match == own.columns.end()) {
      differences.push_back("an extra column " + name + "." + Excerpt(column, 60));
      continue;
    }
    shared.push_back(column);
    if (match->second != definition)
      differences.push_back("column " + name + "." + column + " is " + definition + ", not " + match->second);
  }
  std::vector<std::string> sharedInOwnOrder;
  for (const auto& [column, definition] : own.columns) {
    if (std::find(shared.begin(), shared.end(), column) == shared.end())
      differences.push_back("no column " + name + "." + column);
    else
      sharedInOwnOrder.push_back(column);
  }
  if (shared != sharedInOwnOrder) differences.push_back("the columns of " + name + " are in another order");
  CompareSets(store.keys, own.keys, "key", name, differences);
  CompareSets(store.foreignKeys, own.foreignKeys, "reference", name, differences);
  if (store.withoutRowid != own.withoutRowid)
    differences.push_back("table " + name + (own.withoutRowid ? " is not" : " is") + " WITHOUT ROWID");
  if (store.strict != own.strict) differences.push_back("table " + name + (own.strict ? " is not" : " is") + " STRICT");
  if (differences.size() == before && store.sql != own.sql)
    differences.push_back("table " + name + " is defined otherwise (" + Near(store.sql, own.sql) + ")");
}

// The schema of a version as op-cost creates it.
const SchemaShape& OwnSchema(int64_t version) {
  static const std::vector<SchemaShape> own = [] {
    std::vector<SchemaShape> shapes;
    for (int64_t v = kOldestSchemaVersion; v <= kSchemaVersion; ++v) {
      Connection memory(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, 0);
      memory.Exec(SchemaSql(v).c_str());
      shapes.push_back(DescribeSchema(memory));
    }
    return shapes;
  }();
  return own[static_cast<std::size_t>(version - kOldestSchemaVersion)];
}

void CheckSchema(Connection& db, int64_t version) {
  const SchemaShape store = DescribeSchema(db);
  const SchemaShape& own = OwnSchema(version);
  std::vector<std::string> differences = store.foreign;
  for (const auto& [name, table] : store.tables) {
    auto match = own.tables.find(name);
    if (match == own.tables.end())
      differences.push_back("a table " + Quoted(name) + " that op-cost does not make");
    else
      CompareTable(name, table, match->second, differences);
  }
  for (const auto& [name, table] : own.tables)
    if (!store.tables.count(name)) differences.push_back("no table " + name);
  for (const auto& [name, index] : store.indexes) {
    auto match = own.indexes.find(name);
    if (match == own.indexes.end())
      differences.push_back("an index " + Quoted(name) + " on " + Quoted(index.first) + " that op-cost does not make");
    else if (match->second != index)
      differences.push_back("index " + name + " is defined otherwise (" + Near(index.second, match->second.second) + ")");
  }
  for (const auto& [name, index] : own.indexes)
    if (!store.indexes.count(name)) differences.push_back("no index " + name);
  if (differences.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < differences.size() && i < 5; ++i) text += (i ? "; " : "") + differences[i];
  if (differences.size() > 5) text += "; and " + std::to_string(differences.size() - 5) + " more";
  throw ProjectError(db.Path() + ": the store's schema is not op-cost's: " + text);
}

// SQLite's defences for a database file from elsewhere: its schema cannot
// run functions with side effects, triggers and views never run, and the
// schema cannot be written through this connection. The whole-schema check
// refuses triggers and views; these make sure none runs before it.
void Distrust(Connection& db) {
  static const int kSettings[][2] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},     {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
      {SQLITE_DBCONFIG_ENABLE_FKEY, 0},    {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
  };
  for (const auto& [option, value] : kSettings) {
    int now = -1;
    if (sqlite3_db_config(db.Handle(), option, value, &now) != SQLITE_OK || now != value)
      throw ProjectError(db.Path() + ": cannot open the store: SQLite refuses its defences against foreign schemas");
  }
  // Page damage is found as the pages are read, not acted upon.
  db.Exec("PRAGMA cell_size_check = ON");
}

}  // namespace

std::unique_ptr<Connection> OpenStore(const std::string& path, OpenFor purpose, int busyTimeoutMs) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) throw ProjectError(path + ": no such file");
  if (status.type() == fs::file_type::directory) throw ProjectError(path + ": is a folder, not a store");
  if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0)
    throw ProjectError(path + ": not an op-cost store (an empty file)");
  if (!LooksLikeStore(path)) throw ProjectError(path + ": not an op-cost store (not an SQLite file)");

  const bool fileWritable = MayWrite(path);
  if (purpose == OpenFor::kWriting) {
    if (!fileWritable) throw ProjectError(path + ": the store is read-only");
    if (!FolderWritable(path))
      throw ProjectError(path + ": cannot write the store: its folder is not writable (the journal is kept there)");
  }
  // Opened for writing when it may be, even to read: a crashed writer's
  // journal is then rolled back instead of making the store unreadable.
  const int flags = fileWritable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  auto db = std::make_unique<Connection>(path, flags, busyTimeoutMs);
  Distrust(*db);
  if (purpose == OpenFor::kWriting && sqlite3_db_readonly(db->Handle(), "main") == 1)
    throw ProjectError(path + ": the store is read-only");
  return db;
}

int64_t CheckStore(Connection& db) {
  const std::string& path = db.Path();
  if (PragmaInt(db, "PRAGMA application_id") != kApplicationId)
    throw ProjectError(path + ": not an op-cost store (an SQLite database of another application)");
  const int64_t version = PragmaInt(db, "PRAGMA user_version");
  if (version > kSchemaVersion)
    throw ProjectError(path + ": written by a newer op-cost (schema " + std::to_string(version) +
                       "; this one reads " + std::to_string(kSchemaVersion) + ")");
  if (version < kOldestSchemaVersion)
    throw ProjectError(path + ": the store is damaged (schema version " + std::to_string(version) + ")");
  CheckSchema(db, version);
  // Damage past the header shows as SQLITE_CORRUPT (or a short read) while
  // the project is read, every row of every table, and becomes the same
  // "damaged" error: no separate integrity pass, which would cost as much
  // as the load itself.
  return version;
}

bool ConvertStore(Connection& db, int64_t version) {
  if (version == kSchemaVersion) return false;
  // Every table is made anew: the caller writes the whole project into it,
  // which costs what a conversion row by row would and needs no second way
  // of writing.
  for (const char* table : kEveryTable) db.Exec(("DROP TABLE IF EXISTS " + std::string(table)).c_str());
  db.Exec(SchemaSql(kSchemaVersion).c_str());
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  // The converted schema must be the one this version creates, or the
  // store could not be opened again: checked before it is committed.
  CheckSchema(db, kSchemaVersion);
  return true;
}

void CreateSchema(Connection& db) {
  db.Exec(SchemaSql(kSchemaVersion).c_str());
  db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

}  // namespace internal

bool LooksLikeStore(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  // Read through SQLite's own file layer: closing a plain descriptor of a
  // file would drop the POSIX locks any SQLite connection of this process
  // holds on it; SQLite's layer defers that close while locks are held.
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return false;
  // The file layer opens full names only, links resolved, as SQLite's own
  // connections do.
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  // (SQLITE_OK_SYMLINK says a link was followed.)
  if ((vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()) & 0xFF) != SQLITE_OK) return false;
  sqlite3_filename name = sqlite3_create_filename(full.data(), "", "", 0, nullptr);
  if (name == nullptr) return false;
  std::vector<unsigned char> storage(static_cast<std::size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
  int outFlags = 0;
  bool sqlite = false;
  if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags) == SQLITE_OK) {
    char header[16];
    sqlite = file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK &&
             std::memcmp(header, "SQLite format 3", sizeof header) == 0;
    file->pMethods->xClose(file);
  }
  sqlite3_free_filename(name);
  return sqlite;
}

}  // namespace opcost
