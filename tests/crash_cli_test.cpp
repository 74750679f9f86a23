// Killing op-cost at any moment leaves what it writes whole: a store opens
// cleanly and holds the project as it was before the run or the run's
// complete result; a saved or exported project is the previous file (or
// none) or the complete new one. Where the kill lands depends on the
// machine's load, so either outcome passes; a third one never does.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sanitized builds run several times slower; smaller projects keep the
// test's time in bounds (the kill points follow the measured run anyway).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kScale = 3;
#else
constexpr std::size_t kScale = 1;
#endif

bool EndsWithJson(const std::string& name) {
  return name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

bool SameProject(const zohost::ProjectData& a, const zohost::ProjectData& b) { return ProjectDifference(a, b).empty(); }

class KillTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::create_directory(Path("tmp"));
    fs::create_directory(Path("out"));
  }

  // Starts op-cost with its output discarded and its scratch folders in
  // our tmp/, where what a killed run leaves behind can be seen.
  pid_t Start(const std::vector<std::string>& args) {
    return StartOpCost(args, "/dev/null", "/dev/null", {"TMPDIR=" + Path("tmp")});
  }
  static int Wait(pid_t pid) { return WaitForExit(pid); }

  // Runs to the end; returns the seconds it took.
  double TimedRun(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    EXPECT_EQ(Wait(Start(args)), 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // Kills the run after the given seconds (a run that finished first is
  // only reaped).
  void RunAndKill(const std::vector<std::string>& args, double seconds) {
    const auto start = Clock::now();
    const pid_t pid = Start(args);
    if (pid < 0) return;
    std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
    ::kill(pid, SIGKILL);
    Wait(pid);
  }

  std::vector<std::string> RunAll(const std::string& project) {
    return {"run", Path(project), "--class", "all", "--out", Path("out")};
  }

  std::size_t Count(const std::string& folder) const {
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(Path(folder)); it != fs::directory_iterator(); ++it) ++count;
    return count;
  }
};

// Fractions of a full run's time; denser towards the end, where the
// writing happens.
constexpr double kKillPoints[] = {0.05, 0.4, 0.7, 0.85, 0.95};

TEST_F(KillTest, KilledStoreRunLeavesTheOldOrTheNewProject) {
  opcost::WriteStore(*opcost::GenerateProject(20000 / kScale, 11), Path("pristine.db"));
  const auto before = opcost::ReadStore(Path("pristine.db"));
  fs::copy_file(Path("pristine.db"), Path("full.db"));
  const double seconds = TimedRun(RunAll("full.db"));
  const auto after = opcost::ReadStore(Path("full.db"));
  ASSERT_FALSE(SameProject(*before, *after)) << "the run changes the store";
  RecordProperty("run_seconds", std::to_string(seconds));

  int untouched = 0, complete = 0, journalsLeft = 0;
  std::string victim;
  for (double point : kKillPoints) {
    SCOPED_TRACE("killed at " + std::to_string(point * seconds) + " s of " + std::to_string(seconds));
    if (!victim.empty()) fs::remove(Path(victim));
    victim = "victim-" + std::to_string(untouched + complete) + ".db";
    fs::copy_file(Path("pristine.db"), Path(victim));
    RunAndKill(RunAll(victim), point * seconds);

    std::shared_ptr<zohost::ProjectData> now;
    ASSERT_NO_THROW(now = opcost::ReadStore(Path(victim)));
    const bool old = SameProject(*now, *before);
    const bool done = SameProject(*now, *after);
    ASSERT_TRUE(old || done) << "neither the project before the run nor its result";
    untouched += old;
    complete += done;

    // Reading rolls back a journal that holds changes; a run killed before
    // its journal was complete leaves one that SQLite ignores and the next
    // writer reuses. Either way the store runs again to the full result.
    if (FileExists(Path(victim + "-journal")) || point == kKillPoints[std::size(kKillPoints) - 1]) {
      journalsLeft += FileExists(Path(victim + "-journal"));
      EXPECT_EQ(Wait(Start(RunAll(victim))), 0);
      EXPECT_TRUE(SameProject(*opcost::ReadStore(Path(victim)), *after));
    }
  }
  RecordProperty("untouched", untouched);
  RecordProperty("complete", complete);
  RecordProperty("journals left", journalsLeft);
}

// A project written whole by a run's --save or by export: killed while
// writing, the target is as it was (or absent) or complete. A killed writer
// may leave its temporary file beside the target ("TARGET.tmp-" and a random suffix): no
// reader takes that name for the target, and later writers pick fresh names.
struct WriteCase {
  const char* name;
  bool exporting;  // export STORE TARGET; else run PROJECT.json --save TARGET
  const char* target;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class KilledWriter : public KillTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(KilledWriter, LeavesTheOldOrTheWholeFile) {
  const WriteCase& c = GetParam();
  const std::string target = Path(c.target);
  const bool store = !EndsWithJson(c.target);
  const auto project = opcost::GenerateProject(10000 / kScale, 12);
  const std::vector<std::string> args =
      c.exporting ? std::vector<std::string>{"export", Path("in.db"), target}
                  : std::vector<std::string>{"run", Path("in.json"), "--class", "all", "--out", Path("out"), "--save", target};
  if (c.exporting)
    opcost::WriteStore(*project, Path("in.db"));
  else
    opcost::WriteProjectJson(*project, Path("in.json"));
  const std::string previous = Path(store ? "previous.db" : "previous.json");
  if (store)
    opcost::WriteStore(*opcost::GenerateProject(2, 1), previous);
  else
    opcost::WriteProjectJson(*opcost::GenerateProject(2, 1), previous);
  const auto previousProject = store ? opcost::ReadStore(previous) : nullptr;
  const std::string previousText = store ? "" : ReadFile(previous);

  const double seconds = TimedRun(args);
  RecordProperty("run_seconds", std::to_string(seconds));
  const auto completeProject = store ? opcost::ReadStore(target) : nullptr;
  const std::string completeText = store ? "" : ReadFile(target);
  ASSERT_TRUE(store || !completeText.empty());

  std::size_t leftovers = 0, kept = 0, replaced = 0;
  for (std::size_t i = 0; i < std::size(kKillPoints); ++i) {
    SCOPED_TRACE("killed at " + std::to_string(kKillPoints[i] * seconds) + " s of " + std::to_string(seconds));
    // Every other attempt replaces an existing file.
    const bool hadPrevious = i % 2 == 1;
    fs::remove(target);
    if (hadPrevious) fs::copy_file(previous, target);
    RunAndKill(args, kKillPoints[i] * seconds);

    if (!FileExists(target)) {
      EXPECT_FALSE(hadPrevious) << "the previous file is gone";
      ++kept;
    } else if (store) {
      std::shared_ptr<zohost::ProjectData> now;
      ASSERT_NO_THROW(now = opcost::ReadStore(target));
      const bool old = hadPrevious && SameProject(*now, *previousProject);
      ASSERT_TRUE(old || SameProject(*now, *completeProject)) << "a third state";
      (old ? kept : replaced)++;
    } else {
      const std::string now = ReadFile(target);
      const bool old = hadPrevious && now == previousText;
      ASSERT_TRUE(old || now == completeText) << "a partial file of " << now.size() << " bytes";
      (old ? kept : replaced)++;
    }
    // Nothing new beside the target but killed writers' temporary files.
    leftovers = 0;
    for (const auto& item : fs::directory_iterator(dir_)) {
      const std::string name = item.path().filename().string();
      if (name.rfind(std::string(c.target) + ".tmp-", 0) == 0)
        ++leftovers;
      else
        EXPECT_TRUE(name == c.target || name.rfind("in.", 0) == 0 || name.rfind("previous.", 0) == 0 ||
                    name == "tmp" || name == "out")
            << "unexpected " << name;
    }
  }
  RecordProperty("kept", static_cast<int>(kept));
  RecordProperty("replaced", static_cast<int>(replaced));
  RecordProperty("temporary files left", static_cast<int>(leftovers));
  RecordProperty("scratch folders left", static_cast<int>(Count("tmp")));

  // Leftover temporary files do not stand in a later writer's way.
  fs::remove(target);
  fs::copy_file(previous, target);
  EXPECT_EQ(Wait(Start(args)), 0);
  if (store)
    EXPECT_TRUE(SameProject(*opcost::ReadStore(target), *completeProject));
  else
    EXPECT_EQ(ReadFile(target), completeText);
}

INSTANTIATE_TEST_SUITE_P(Targets, KilledWriter,
                         ::testing::Values(WriteCase{"RunSaveJson", false, "saved.json"},
                                           WriteCase{"ExportJson", true, "exported.json"},
                                           WriteCase{"RunSaveStore", false, "saved.db"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test
