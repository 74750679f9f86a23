// Bad input to op-cost run, as a user meets it: every project file or
// store that cannot be read, and every place that cannot be written, ends
// with a message naming the file and the problem, status 2, and no file
// written or changed.
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "cli_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace test {
namespace {

const char kPlant[] = R"({
  "project": {"name": "Mini"},
  "streams": [{"name": "S1", "class": 3105, "attributes": {"LIQUID MASS FLOW": {"value": 1000, "units": "LB/H"}}}],
  "configurations": {"1805": {"entries": [
    {"name": "Feed", "attributes": {"Specification Basis": "Mass, Liquid", "Rate Units": "LB/H",
      "Unit Cost Units": "USD/LB", "Process Stream": "S1", "Rate": 0, "Unit Cost": 0.5}}]}},
  "databases": {"COSTS": {}}
})";

// Every file below dir by relative path, with its bytes ("<folder>" for a
// folder, "<special>" for a FIFO or the like).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(item.path(), dir).string();
    files[name] = item.is_directory()       ? "<folder>"
                  : !item.is_regular_file() ? "<special>"  // a FIFO would block a read
                                            : ReadFile(item.path().string());
  }
  return files;
}

// What changed between two snapshots, by name; empty when nothing did.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    if (was == before.end())
      changes += " new:" + name;
    else if (was->second != bytes)
      changes += " changed:" + name;
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) changes += " gone:" + name;
  return changes;
}

// The page of a store on which a table or index starts (pages count from
// 1).
int RootPage(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  int page = 0;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &statement, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) page = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return page;
}

void Overwrite(const std::string& path, std::size_t from, std::size_t count) {
  std::string bytes = ReadFile(path);
  ASSERT_LE(from + count, bytes.size());
  bytes.replace(from, count, std::string(count, '\xA5'));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BadInput : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Write("plant.json", kPlant);
    ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
    fs::create_directory(Path("out"));
    // Open to the unprivileged runs too.
    fs::permissions(Path("out"), fs::perms::all);
  }

  // A store copied from plant.db.
  std::string Store(const std::string& name) const {
    fs::copy_file(Path("plant.db"), Path(name));
    return Path(name);
  }

  // Expects status 2, a message that starts with file and tells problem,
  // and every file as it was.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& file, const std::string& problem,
                     bool unprivileged = false) {
    SCOPED_TRACE(file);
    const auto before = Snapshot(dir_);
    std::string whyNot;
    const auto r = unprivileged ? OpCostUnprivileged(args, whyNot) : std::optional<CommandResult>(OpCost(args));
    if (!r) GTEST_SKIP() << whyNot;
    EXPECT_EQ(r->status, 2) << r->err;
    EXPECT_EQ(r->err.rfind("op-cost: error: " + file + ":", 0), 0u) << r->err;
    EXPECT_NE(r->err.find(problem), std::string::npos) << r->err;
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(Changes(before, Snapshot(dir_)), "");
  }

  // Runs project with reports to out and the project saved to saved.json.
  void ExpectRefusedRun(const std::string& project, const std::string& problem, bool unprivileged = false) {
    ExpectRefused({"run", project, "--out", "out", "--save", "saved.json"}, project, problem, unprivileged);
  }
};

TEST_F(BadInput, ProjectFiles) {
  // Wraps members after a valid "project".
  const auto p = [](const std::string& rest) { return R"({"project": {})" + rest + "}"; };
  const std::string entry = R"(, "configurations": {"1805": {"entries": [{)";
  const std::string sim = R"(, "simulatorCase": {"objects": {"Feed": )";
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "empty file"},
      {std::string(kPlant).substr(0, 200), "syntax error"},
      {"[1, 2]", "top level: expected an object, found an array"},
      {R"({"project": {}, "project": {}})", "duplicate key \"project\""},
      {p(R"(, "plant": {})"), "/plant: unknown key"},
      // A wrong type at each key.
      {R"({"project": 3})", "/project: expected an object"},
      {R"({"project": {"name": 3}})", "/project/name: expected a text"},
      {R"({"project": {"userInstance": -1}})", "/project/userInstance: expected an unsigned 32-bit integer"},
      {R"({"project": {"valid": "yes"}})", "/project/valid: expected true or false"},
      {p(R"(, "streams": {})"), "/streams: expected an array"},
      {p(R"(, "streams": ["S1"])"), "/streams/0: expected an object"},
      {p(R"(, "streams": [{"name": 1, "class": 3105}])"), "/streams/0/name: expected a text"},
      {p(R"(, "streams": [{"name": "S1", "class": "3105"}])"), "/streams/0/class: expected an unsigned 32-bit"},
      {p(R"(, "streams": [{"name": "S1", "class": 3105, "parent": null}])"), "/streams/0/parent: expected a text"},
      {p(R"(, "streams": [{"name": "S1", "class": 3105, "attributes": []}])"),
       "/streams/0/attributes: expected an object"},
      {p(R"(, "configurations": [])"), "/configurations: expected an object"},
      {p(R"(, "configurations": {"1805": []})"), "/configurations/1805: expected an object"},
      {p(R"(, "configurations": {"1805": {"valid": 1}})"), "/configurations/1805/valid: expected true or false"},
      {p(R"(, "configurations": {"1805": {"entries": {}}})"), "/configurations/1805/entries: expected an array"},
      {p(R"(, "configurations": {"1805": {"entries": ["Feed"]}})"), "/entries/0: expected an object"},
      {p(entry + R"("name": 7}]}})"), "/entries/0/name: expected a text"},
      {p(entry + R"("name": "F", "exists": "no"}]}})"), "/entries/0/exists: expected true or false"},
      {p(entry + R"("name": "F", "attributes": {"Rate": true}}]}})"),
       "/entries/0/attributes/Rate: expected a text, a number"},
      {p(entry + R"("name": "F", "attributes": {"Rate": {"value": "1"}}}]}})"), "/Rate/value: expected a number"},
      {p(entry + R"("name": "F", "attributes": {"Rate": {"value": 1, "units": 2}}}]}})"),
       "/Rate/units: expected a text"},
      {p(R"(, "databases": [])"), "/databases: expected an object"},
      {p(R"(, "databases": {"COSTS": []})"), "/databases/COSTS: expected an object"},
      {p(R"(, "databases": {"COSTS": {"Summary": 1}})"), "/databases/COSTS/Summary: expected an object"},
      {p(R"(, "simulatorCase": 1)"), "/simulatorCase: expected an object"},
      {p(R"(, "simulatorCase": {"texts": "PROC"})"), "/simulatorCase/texts: expected an array"},
      {p(R"(, "simulatorCase": {"texts": ["PROC", 2]})"), "/simulatorCase/texts/1: expected a text"},
      {p(R"(, "simulatorCase": {"objects": []})"), "/simulatorCase/objects: expected an object"},
      {p(sim + R"({"type": "705"}}})"), "/simulatorCase/objects/Feed/type: expected an unsigned 32-bit"},
      {p(sim + R"({"displayName": 1}}})"), "/simulatorCase/objects/Feed/displayName: expected a text"},
      // Content no project may hold.
      {p(R"(, "configurations": {"1806": {}})"), "unknown entry class \"1806\""},
      {p(R"(, "streams": [{"name": "S1", "class": 3105}, {"name": "S1", "class": 3105}])"),
       "duplicate stream \"S1\" in class 3105"},
      {p(R"(, "configurations": {"1905": {"entries": [{"name": "P"}, {"name": "P"}]}})"), "duplicate entry \"P\""},
      {p(R"(, "streams": [{"name": "A", "class": 3105, "parent": "B"}, {"name": "B", "class": 3105, "parent": "A"}])"),
       "loops"},
      {p(R"(, "databases": {"COSTS": {"Summary": {"Cost per Hour": 1e400}}})"), "number out of range of a double"},
      {std::string(10000, '[') + std::string(10000, ']'), "nesting deeper than"},
      {R"({"project": {"name": "Mini)" "\xC3\x28" R"("}})", "invalid UTF-8"},
      {"PK\x03\x04 this is a zip archive, not a project", "neither a project file (JSON) nor an op-cost store"},
  };
  for (const auto& c : cases) {
    Write("case.json", c.text);
    ExpectRefusedRun("case.json", c.problem);
    fs::remove(Path("case.json"));
  }
  // Operating hours are a JSON number, 0 < H <= 8784, in an object of
  // known keys.
  const std::string hours =
      "/economics/hoursPerYear: expected a number of hours more than 0 and at most 8784 (the hours of a leap year)";
  const struct {
    const char* economics;
    std::string problem;
  } economics[] = {
      {R"("8000")", hours + R"(, found "8000")"},
      {R"("NaN")", hours + R"(, found "NaN")"},
      {"null", hours + ", found null"},
      {"true", hours + ", found true"},
      {"[8000]", hours + ", found an array"},
      {"0", hours + ", found 0"},
      {"-0.0", hours + ", found -0.0"},
      {"-8000", hours + ", found -8000"},
      {"8784.000001", hours + ", found 8784.000001"},
      {"1e308", hours + ", found 1e+308"},
  };
  for (const auto& e : economics) {
    Write("case.json", p(std::string(R"(, "economics": {"hoursPerYear": )") + e.economics + "}"));
    ExpectRefusedRun("case.json", e.problem);
  }
  for (const auto& [text, problem] : std::vector<std::pair<std::string, std::string>>{
           {R"(, "economics": {"hoursPerYear": 8000, "currency": "USD"})",
            "/economics/currency: unknown key (expected one of: hoursPerYear)"},
           {R"(, "economics": 8000)", "/economics: expected an object, found 8000"},
           {R"(, "economics": [{"hoursPerYear": 8000}])", "/economics: expected an object, found an array"},
       }) {
    Write("case.json", p(text));
    ExpectRefusedRun("case.json", problem);
  }
  fs::remove(Path("case.json"));
  fs::create_directory(Path("folder.json"));
  ExpectRefusedRun("folder.json", "is a folder");
  ExpectRefusedRun("missing.json", "no such file");
  ASSERT_EQ(::mkfifo(Path("fifo.json").c_str(), 0600), 0);
  ExpectRefusedRun("fifo.json", "is a FIFO, not a regular file");
  ExpectRefused({"run", "/dev/zero", "--out", "out"}, "/dev/zero", "is a character device");
}

TEST_F(BadInput, Stores) {
  const std::size_t size = fs::file_size(Path("plant.db"));
  const struct {
    const char* file;
    std::function<void(const std::string&)> spoil;
    const char* problem;
  } cases[] = {
      {"not-sqlite.db", [](const std::string& path) { std::ofstream(path) << "SQLite format 2\n not quite"; },
       "neither a project file (JSON) nor an op-cost store (SQLite)"},
      {"truncated.db", [&](const std::string& path) { fs::resize_file(path, size / 2 + 100); },
       "the store is damaged"},
      // The middle of this store holds the entries' table.
      {"corrupted.db", [&](const std::string& path) { Overwrite(path, size / 2 - 2048, 4096); },
       "the store is damaged"},
      // Damage that the load does not read, in the index of the database
      // objects, is found when the run's results are written: the run
      // fails, and no report is delivered for results that were not kept.
      {"damaged-index.db",
       [](const std::string& path) {
         const int page = RootPage(path, "sqlite_autoindex_db_objects_1");
         ASSERT_GT(page, 1);
         Overwrite(path, static_cast<std::size_t>(page - 1) * 4096, 4096);
       },
       "the store is damaged"},
      {"newer.db", [](const std::string& path) { RunSql(path, "PRAGMA user_version = 4"); },
       "written by a newer op-cost (schema 4; this one reads 3)"},
      {"other-application.db", [](const std::string& path) { RunSql(path, "PRAGMA application_id = 7"); },
       "an SQLite database of another application"},
  };
  for (const auto& c : cases) {
    c.spoil(Store(c.file));
    ExpectRefusedRun(c.file, c.problem);
  }
}

// Root writes whatever the modes say: these run as an unprivileged user.
TEST_F(BadInput, ReadOnlyStores) {
  fs::permissions(Store("read-only.db"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectRefusedRun("read-only.db", "the store is read-only", true);

  fs::create_directory(Path("sealed"));
  fs::copy_file(Path("plant.db"), Path("sealed/plant.db"));
  fs::permissions(Path("sealed/plant.db"), fs::perms::all);
  fs::permissions(Path("sealed"), fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write &
                                      ~fs::perms::others_write);
  ExpectRefusedRun("sealed/plant.db", "its folder is not writable", true);
}

TEST_F(BadInput, StoreLockedByAnotherWriter) {
  const auto before = Snapshot(dir_);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Path("plant.db").c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // No file of the folder may be read while the lock is held: closing a
  // descriptor of plant.db would drop this process's locks on it.
  const auto start = std::chrono::steady_clock::now();
  const auto r = OpCost({"run", "plant.db", "--lock-timeout", "0.5", "--out", "out", "--save", "saved.json"});
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "op-cost: error: plant.db: store is locked by another writer\n");
  EXPECT_GE(waited.count(), 0.5) << "the lock is waited for";
  EXPECT_LT(waited.count(), 8.0) << "for the time given, not the default 10 s";
  EXPECT_EQ(Changes(before, Snapshot(dir_)), "");

  // Once the writer is gone the same run goes through.
  EXPECT_EQ(OpCost({"run", "plant.db", "--lock-timeout", "0"}).status, 0);
}

TEST_F(BadInput, LockTimeoutMustBeSeconds) {
  for (const char* value : {"-1", "ten", "", "nan", "inf", "1e10", "2s"}) {
    const auto r = OpCost({"run", "plant.db", "--lock-timeout", value});
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_NE(r.err.find("--lock-timeout must be a number of seconds"), std::string::npos) << r.err;
  }
}

TEST_F(BadInput, SaveTargetInAMissingFolder) {
  for (const char* project : {"plant.json", "plant.db"})
    for (const char* target : {"missing/after.json", "missing/after.db"})
      ExpectRefused({"run", project, "--out", "out", "--save", target}, target,
                    "cannot write: folder missing does not exist");
}

// A report folder that cannot take the reports is refused before anything
// runs: the store and every other file stay as they were.
TEST_F(BadInput, ReportFolderThatCannotTakeTheReports) {
  fs::permissions(Path("plant.db"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::create_directory(Path("sealed"));
  fs::permissions(Path("sealed"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  Write("a-file", "not a folder");
  const struct {
    const char* project;
    const char* out;
    const char* problem;
    bool unprivileged;
  } cases[] = {
      {"plant.json", "missing", "cannot write the reports there: no such folder", false},
      {"plant.db", "missing", "cannot write the reports there: no such folder", false},
      {"plant.db", "a-file", "cannot write the reports there: not a folder", false},
      {"plant.json", "sealed", "cannot write the reports there: the folder is not writable", true},
      {"plant.db", "sealed", "cannot write the reports there: the folder is not writable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.project) + " --out " + c.out);
    ExpectRefused({"run", c.project, "--out", c.out, "--save", "saved.json"}, c.out, c.problem, c.unprivileged);
  }
}

// Every output target is checked before anything is written: a target
// that cannot be written, that is one of the command's inputs (as a file:
// through a link or a hard link too), or that is another of its outputs is
// refused with status 2 and every file as it was.
TEST_F(BadInput, OutputTargetsRefusedUpFront) {
  fs::create_directory(Path("folder.json"));
  fs::create_symlink(Path("plant.json"), Path("link.json"));
  fs::create_hard_link(Path("plant.json"), Path("hard.json"));
  fs::create_hard_link(Path("plant.db"), Path("hard.db"));
  const struct {
    std::vector<std::string> args;
    std::string file;
    std::string problem;
  } cases[] = {
      {{"run", "plant.json", "--save", ""}, "''", "the file name is empty"},
      {{"run", "plant.db", "--save", ""}, "''", "the file name is empty"},
      {{"run", "plant.db", "--save", "missing/after.db"}, "missing/after.db", "folder missing does not exist"},
      {{"run", "plant.db", "--save", "folder.json"}, "folder.json", "is a folder"},
      {{"run", "plant.json", "--save", "plant.json"}, "plant.json", "it is the project, which op-cost reads"},
      {{"run", "plant.json", "--save", "link.json"}, "link.json", "it is the project (plant.json)"},
      {{"run", "plant.json", "--save", "hard.json"}, "hard.json", "it is the project (plant.json)"},
      {{"run", "plant.db", "--save", "plant.db"}, "plant.db", "it is the project"},
      {{"run", "plant.db", "--save", "hard.db"}, "hard.db", "it is the project (plant.db)"},
      {{"run", "plant.json", "--out", "out", "--save", "out/RawRes.txt"}, "out/RawRes.txt",
       "it is also the report RawRes.txt"},
      {{"run", "hard.json", "--out", ".", "--class", "raw", "--save", "RawRes.txt"}, "RawRes.txt",
       "it is also the report RawRes.txt"},
      {{"export", "plant.db", "plant.db"}, "plant.db", "it is the store"},
      {{"export", "plant.db", "hard.db"}, "hard.db", "it is the store (plant.db)"},
      {{"import", "plant.json", "plant.json", "--force"}, "plant.json", "it is the project file"},
      {{"import", "plant.json", "link.json", "--force"}, "link.json", "it is the project file (plant.json)"},
      {{"import", "plant.json", "folder.json", "--force"}, "folder.json", "is a folder"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    ExpectRefused(c.args, c.file, c.problem);
  }
}

// The extension that makes a save target a project file is compared in any
// case: "P.JSON" is a project file, not a store named ".JSON".
TEST_F(BadInput, SaveTargetExtensionInAnyCase) {
  ASSERT_EQ(OpCost({"run", "plant.db", "--out", "out", "--save", "after.JSON"}).status, 0);
  EXPECT_EQ(ReadFile(Path("after.JSON")).rfind("{", 0), 0u);
}

}  // namespace
}  // namespace test
