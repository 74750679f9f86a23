// Runs started together on one store: one waits for the other's write lock
// (or gives up clearly, naming the lock), the store ends as after the same
// runs one after the other, and a reader meanwhile sees one whole state.
#include <filesystem>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class ConcurrentRuns : public CliTest {
 protected:
  // Starts op-cost with its standard output and error in files.
  static pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    return StartOpCost(args, out, err);
  }
  static int Wait(pid_t pid) { return WaitForExit(pid); }

  std::vector<std::string> RunAll(const std::string& store) {
    return {"run", Path(store), "--class", "all", "--out", Path("out")};
  }

  std::string Export(const std::string& store) { return opcost::ProjectToJson(*opcost::ReadStore(Path(store))); }
};

// Each round starts two runs together on a fresh copy of one store. A run
// that does not get the lock fails with status 2 and says so; the store
// then holds the other's result, and never anything but a whole state.
TEST_F(ConcurrentRuns, EndAsSerialRunsWhileAReaderSeesOneWholeState) {
  fs::create_directory(Path("out"));
  opcost::WriteStore(*opcost::GenerateProject(5000, 21), Path("pristine.db"));
  const std::string untouched = Export("pristine.db");
  fs::copy_file(Path("pristine.db"), Path("serial.db"));
  for (int run = 0; run < 2; ++run) ASSERT_EQ(OpCost(RunAll("serial.db")).status, 0);
  const std::string serial = Export("serial.db");
  ASSERT_NE(serial, untouched);

  const struct {
    const char* what;
    std::vector<std::string> options;
    bool reader;  // an export started with the runs
  } rounds[] = {
      {"waiting for the lock, with a reader", {}, true},
      {"waiting for the lock", {}, false},
      // Not waiting, the loser fails at once; a commit may then also find
      // the loser's brief read in its way, and fail as clearly.
      {"not waiting", {"--lock-timeout", "0"}, false},
  };
  for (std::size_t round = 0; round < std::size(rounds); ++round) {
    const auto& r = rounds[round];
    SCOPED_TRACE(r.what);
    const std::string store = "round-" + std::to_string(round) + ".db";
    fs::copy_file(Path("pristine.db"), Path(store));
    std::vector<std::string> args = RunAll(store);
    args.insert(args.end(), r.options.begin(), r.options.end());
    const pid_t first = Start(args, "/dev/null", Path("first.err"));
    const pid_t second = Start(args, "/dev/null", Path("second.err"));
    const pid_t reader = r.reader ? Start({"export", Path(store)}, Path("export.json"), Path("export.err")) : -1;
    const int statuses[] = {Wait(first), Wait(second)};
    const std::string errors[] = {ReadFile(Path("first.err")), ReadFile(Path("second.err"))};

    int succeeded = 0;
    for (int i = 0; i < 2; ++i) {
      if (statuses[i] == 0) {
        ++succeeded;
        continue;
      }
      EXPECT_EQ(statuses[i], 2) << errors[i];
      EXPECT_TRUE(errors[i].find("locked") != std::string::npos || errors[i].find("busy") != std::string::npos)
          << errors[i];
    }
    RecordProperty(std::string(r.what) + ": runs that succeeded", succeeded);
    if (r.options.empty()) {
      EXPECT_GE(succeeded, 1) << "one run waits for the other";
    }
    EXPECT_EQ(Export(store), succeeded > 0 ? serial : untouched) << "not the state of the runs that succeeded";
    if (r.reader) {
      EXPECT_EQ(Wait(reader), 0) << ReadFile(Path("export.err"));
      const std::string seen = ReadFile(Path("export.json"));
      EXPECT_TRUE(seen == untouched || seen == serial) << "the reader saw a mixture";
    }
  }
}

}  // namespace
}  // namespace test
