// Replacing a store that other processes hold. A holder is a child process
// using SQLite as any other program would. Whatever it does, the store at
// the name is afterwards the old one or the new one whole: a holder that
// locks the store (in WAL mode, or inside a transaction) is waited for, or
// the replacement is refused and both files stay as they were; a holder
// without a lock reads the old store or the new one whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads the whole store: its name, every entry and the attributes of all.
constexpr const char* kWholeStore =
    "SELECT (SELECT name FROM project) || '|' || (SELECT group_concat(name, ',') FROM (SELECT name FROM entries "
    "ORDER BY id)) || '|' || (SELECT count(*) || ':' || total(length(attributes)) FROM entries)";

// Messages over a pipe: a length, then the bytes.
bool Send(int fd, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  return write(fd, &size, sizeof size) == sizeof size &&
         write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}
bool Receive(int fd, std::string& text) {
  uint32_t size = 0;
  if (read(fd, &size, sizeof size) != sizeof size) return false;
  text.assign(size, '\0');
  std::size_t at = 0;
  while (at < size) {
    const ssize_t got = read(fd, text.data() + at, size - at);
    if (got <= 0) return false;
    at += static_cast<std::size_t>(got);
  }
  return true;
}

// A child process holding a store: it opens it, runs setup, and then runs
// what it is sent. "Q sql" answers the rows of sql; "C ms" closes the store
// ms milliseconds later and ends; "R ms from" renames from over the store
// ms milliseconds later, then rolls back, closes and ends.
class Holder {
 public:
  Holder(const std::string& path, const std::string& setup) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      _exit(Serve(path, setup, toChild[0], toParent[1]));
    }
    close(toChild[0]);
    close(toParent[1]);
    out_ = toChild[1];
    in_ = toParent[0];
    std::string ready;
    EXPECT_TRUE(Receive(in_, ready));
    EXPECT_EQ(ready, "ready");
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(out_);
    close(in_);
  }

  std::string Query(const std::string& sql) {
    std::string rows;
    EXPECT_TRUE(Send(out_, "Q " + sql) && Receive(in_, rows)) << "the holder is gone";
    return rows;
  }
  void CloseAfter(int ms) { Send(out_, "C " + std::to_string(ms)); }
  void RenameOverAfter(int ms, const std::string& from) { Send(out_, "R " + std::to_string(ms) + " " + from); }
  void Kill() { kill(pid_, SIGKILL); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  static std::string Rows(sqlite3* db, const std::string& sql) {
    std::string rows;
    char* error = nullptr;
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          auto& text = *static_cast<std::string*>(out);
          for (int i = 0; i < columns; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
          text += "\n";
          return 0;
        },
        &rows, &error);
    if (rc != SQLITE_OK) rows = "error: " + std::string(error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    return rows;
  }

  static int Serve(const std::string& path, const std::string& setup, int in, int out) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 3;
    sqlite3_busy_timeout(db, 5000);
    const std::string result = Rows(db, setup);
    if (!Send(out, result.rfind("error: ", 0) == 0 ? result : "ready")) return 4;
    std::string command;
    while (Receive(in, command)) {
      if (command[0] == 'Q') {
        Send(out, Rows(db, command.substr(2)));
        continue;
      }
      const std::size_t blank = command.find(' ', 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(command.substr(2, blank - 2))));
      if (command[0] == 'R' && std::rename(command.substr(blank + 1).c_str(), path.c_str()) != 0) return 5;
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return 0;
    }
    return 0;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

class StoreHoldersCli : public CliTest {
 protected:
  std::string WholeStore(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string whole;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kWholeStore, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      whole = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)) + std::string("\n");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return whole;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir_)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::shared_ptr<zohost::ProjectData> Project(uint32_t seed, const std::string& name) {
    auto project = opcost::GenerateProject(40, seed);
    project->name = name;
    return project;
  }
};


// One table of holders. A holder that locks the store keeps it from being
// replaced: the replacement waits, and when the holder lets go within the
// wait it goes ahead; when not, it is refused and the store, its WAL and
// its index stay byte for byte. Either way the store then read is the old
// or the new one whole, never the new file with the old WAL replayed into
// it.
TEST_F(StoreHoldersCli, ReplacingAStoreWaitsForItsHoldersOrLeavesItAsItWas) {
  const auto oldProject = Project(1, "old plant");
  const auto newProject = Project(2, "new plant");
  const std::string newJson = opcost::ProjectToJson(*newProject);
  const char* kWal = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE project SET name = 'in WAL';";
  const struct {
    const char* what;
    std::string setup;
    bool locks;   // holds a lock on the store as long as it is open
    bool killed;  // killed before the replacement, its files left behind
  } holders[] = {
      {"WAL mode, changes not checkpointed", kWal, true, false},
      {"WAL mode, killed", kWal, false, true},
      {"rollback mode, inside a read transaction", "BEGIN; SELECT count(*) FROM entries;", true, false},
      {"rollback mode, inside a write transaction", "BEGIN IMMEDIATE; UPDATE project SET name = 'uncommitted';",
       true, false},
      {"rollback mode, open without a transaction", "SELECT count(*) FROM entries;", false, false},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    for (const auto& item : fs::directory_iterator(dir_)) fs::remove_all(item.path());
    const std::string store = Path("plant.db");
    opcost::WriteStore(*oldProject, store);
    Holder holder(store, h.setup);
    const std::string oldWhole = holder.Query(kWholeStore);
    if (h.killed) {
      holder.Kill();
      holder.Wait();
    }
    if (h.locks) {
      std::map<std::string, std::string> before;
      for (const auto& name : Files()) before[name] = ReadFile(Path(name));
      const auto started = std::chrono::steady_clock::now();
      EXPECT_THAT(ErrorOf([&] { opcost::WriteStore(*newProject, store, 300); }),
                  HasSubstr(store + ": another process holds the store"));
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300)) << "it waited";
      std::map<std::string, std::string> after;
      for (const auto& name : Files()) after[name] = ReadFile(Path(name));
      EXPECT_EQ(after, before) << "the store and its companions as they were, nothing left beside them";
      EXPECT_EQ(holder.Query(kWholeStore), oldWhole) << "the holder's store as it was";
      holder.CloseAfter(300);
    }
    ASSERT_NO_THROW(opcost::WriteStore(*newProject, store, 10000));
    EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), newJson);
    if (!h.locks && !h.killed) {
      const std::string next = holder.Query(kWholeStore);
      EXPECT_TRUE(next == oldWhole || next == WholeStore(store)) << next;
    }
    EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), newJson) << "after the holder's next read";
    EXPECT_EQ(Files(), std::vector<std::string>{"plant.db"});
  }
}

// The command: `import --force` over a store that another program holds in
// WAL mode waits for it to close, then replaces it whole.
TEST_F(StoreHoldersCli, ImportForceWaitsForAProgramHoldingTheStoreInWalMode) {
  const std::string store = Path("plant.db");
  opcost::WriteStore(*Project(1, "old plant"), store);
  opcost::WriteProjectJson(*Project(2, "new plant"), Path("new.json"));
  Holder holder(store, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE project SET name = 'x';");
  holder.CloseAfter(500);
  const CommandResult r = OpCost({"import", Path("new.json"), store, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)),
            opcost::ProjectToJson(*opcost::ReadProjectJson(Path("new.json"))));
  EXPECT_EQ(holder.Wait(), 0);
}

// A run that opens a store just as another process replaces it (the run
// opened the old file, the replacement renamed the new one in before the
// run had its lock) runs on the new store and keeps its results there,
// instead of failing at commit on a file that is no longer the store.
TEST_F(StoreHoldersCli, ARunThatOpensAStoreBeingReplacedRunsOnTheNewOne) {
  const std::string store = Path("plant.db");
  opcost::WriteStore(*Project(1, "old plant"), store);
  opcost::WriteStore(*Project(2, "replacement"), Path("replacement.db"));
  fs::create_directory(Path("out"));
  // The holder has the write lock: the run opens the old file and waits.
  Holder holder(store, "BEGIN IMMEDIATE; UPDATE project SET name = 'uncommitted';");
  const pid_t run = StartOpCost({"run", store, "--class", "all", "--out", Path("out")}, "/dev/null", Path("err"));
  holder.RenameOverAfter(700, Path("replacement.db"));
  const int status = WaitForExit(run);
  const std::string err = ReadFile(Path("err"));
  EXPECT_NE(status, 2) << err;
  EXPECT_THAT(err, ::testing::Not(HasSubstr("read-only")));
  EXPECT_EQ(holder.Wait(), 0);
  const auto kept = opcost::ReadStore(store);
  EXPECT_EQ(kept->name, "replacement");
  const auto& entries = kept->configurations.at(kRaw).entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries.begin()->second.attributes.Find("Cost per Hour") != nullptr) << "the run's results were kept";
}

}  // namespace
}  // namespace test
