// What op-cost writes, attacked: names planted beside its targets, standard
// output that fails or closes, a scratch folder or disk that fills up,
// relative paths and a working folder that changes. Every output is whole
// or not there, and the exit status and standard error say which.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace test {
namespace {

// A plant whose raw-materials report is a few kilobytes and whose products
// report is a few hundred bytes.
std::string Plant(int rawEntries) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (int i = 0; i < rawEntries; ++i)
    entries.push_back({{"name", "Feed " + std::to_string(i)},
                       {"attributes",
                        {{"Specification Basis", "Mass, Liquid"},
                         {"Rate Units", "KG/H"},
                         {"Unit Cost Units", "USD/KG"},
                         {"Rate", 10 + i},
                         {"Unit Cost", 0.5}}}});
  nlohmann::ordered_json product = {{"name", "Prod"},
                                    {"attributes",
                                     {{"Description", "Prod"},
                                      {"Specification Basis", "Mass, Liquid"},
                                      {"Rate Units", "KG/H"},
                                      {"Unit Cost Units", "USD/KG"},
                                      {"Rate", 100},
                                      {"Unit Cost", 2}}}};
  nlohmann::ordered_json plant = {
      {"project", {{"name", "Plant"}}},
      {"configurations", {{"1805", {{"entries", entries}}}, {"1905", {{"entries", {product}}}}}},
      {"databases", {{"COSTS", nlohmann::ordered_json::object()}}}};
  return plant.dump(1);
}

class OutputsCli : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Write("plant.json", Plant(60));
    ASSERT_EQ(OpCost({"import", "plant.json", "plant.db"}).status, 0);
    fs::create_directory(Path("out"));
    Write("victim", "the user's own file\n");
  }

  // Links to "victim" at every name beside target that a writer could
  // guess: fixed suffixes, and the process-id names of the next processes.
  std::vector<std::string> PlantLinks(const std::string& target) {
    std::vector<std::string> names = {target + ".partial", target + ".tmp", target + "~", target + ".new"};
    int lastPid = 0;
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> lastPid;
    for (int pid = lastPid + 1; lastPid > 0 && pid <= lastPid + 40; ++pid)
      for (int n = 0; n < 3; ++n) names.push_back(target + ".tmp-" + std::to_string(pid) + "-" + std::to_string(n));
    for (const auto& name : names) fs::create_symlink(Path("victim"), Path(name));
    return names;
  }

  // Files in folder whose names start with prefix.
  std::vector<std::string> Listed(const std::string& folder, const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(Path(folder))) {
      const std::string name = item.path().filename().string();
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }

  // Runs a shell line in the scratch folder; its exit status.
  int Shell(const std::string& line) const {
    const int raw = std::system(("cd " + ShellQuote(dir_) + " && " + line).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

TEST_F(OutputsCli, WritersNeverWriteThroughAPlantedName) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* target;
  } cases[] = {
      {"run, raw materials report", {"run", "plant.json", "--out", "out"}, "out/RawRes.txt"},
      {"run on a store, products report", {"run", "plant.db", "--out", "out"}, "out/ProdRes.txt"},
      {"run --save as JSON", {"run", "plant.json", "--out", "out", "--save", "saved.json"}, "saved.json"},
      {"run --save as a store", {"run", "plant.json", "--out", "out", "--save", "saved.db"}, "saved.db"},
      {"export", {"export", "plant.db", "exported.json"}, "exported.json"},
      {"import", {"import", "plant.json", "imported.db"}, "imported.db"},
      {"run --csv", {"run", "plant.json", "--out", "out", "--csv", "results.csv"}, "results.csv"},
      {"run --html", {"run", "plant.db", "--out", "out", "--html", "out/report.html"}, "out/report.html"},
      {"show --csv", {"show", "plant.db", "--csv", "shown.csv"}, "shown.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto planted = PlantLinks(c.target);
    const auto r = OpCost(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("victim")), "the user's own file\n");
    EXPECT_GT(fs::file_size(Path(c.target)), 0u);
    EXPECT_FALSE(fs::is_symlink(Path(c.target)));
    for (const auto& name : planted) {
      EXPECT_TRUE(fs::is_symlink(Path(name))) << name;
      fs::remove(Path(name));
    }
    const std::string folder = fs::path(c.target).parent_path().string();
    const std::string base = fs::path(c.target).filename().string();
    EXPECT_EQ(Listed(folder.empty() ? "." : folder, base + ".").size(), 0u) << "no temporary file is left";
  }
}

// Two runs delivering into one folder at once: each report is whole.
TEST_F(OutputsCli, TwoRunsIntoOneFolderAtOnce) {
  Write("big.json", Plant(3000));
  fs::create_directory(Path("serial"));
  ASSERT_EQ(OpCost({"run", "big.json", "--out", "serial"}).status, 0);
  const std::string expected = ReadFile(Path("serial/RawRes.txt"));
  for (int round = 0; round < 3; ++round) {
    pid_t runs[2];
    for (auto& run : runs) run = StartOpCost({"run", Path("big.json"), "--out", Path("out")}, "/dev/null", "/dev/null");
    for (auto run : runs) EXPECT_EQ(WaitForExit(run), 0);
    EXPECT_EQ(ReadFile(Path("out/RawRes.txt")), expected);
    EXPECT_EQ(Listed("out", "RawRes.txt.").size(), 0u);
  }
}

TEST_F(OutputsCli, StandardOutputThatCannotBeWritten) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"run", "plant.db", "--out", "out"}, 1},  // the results are kept first
      {{"run", "plant.json", "--out", "out", "--format", "json"}, 1},
      {{"show", "plant.db"}, 2},
      {{"export", "plant.db"}, 2},
      {{"convert", "1", "KG", "LB"}, 2},
      {{"--help"}, 2},
      {{"--version"}, 2},
  };
  for (const char* target : {"/dev/full", "&-"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(target) + " " + c.args[0]);
      const auto r = OpCostShell("", c.args, target);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find("op-cost: error: cannot write"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
      if (c.args[0] == "run" && c.args[1] == "plant.db") {
        EXPECT_NE(r.err.find("the results were kept in plant.db"), std::string::npos) << r.err;
      }
    }
  }
}

// A reader that stops early (| head) wanted no more: no error, status 0.
TEST_F(OutputsCli, ReaderClosingThePipeEndsQuietly) {
  ASSERT_EQ(std::system((ShellQuote(OP_COST_GENERATE_PATH) + " 3000 " + ShellQuote(Path("big.db"))).c_str()), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", "big.db"}, {"show", "big.db"}, {"run", "big.db", "--out", "out", "--format", "json"}}) {
    SCOPED_TRACE(args[0]);
    std::string line = "{ " + ShellQuote(OP_COST_CLI_PATH);
    for (const auto& arg : args) line += " " + ShellQuote(arg);
    line += " 2>err; echo $? >status; } | head -c 100 >/dev/null";
    ASSERT_EQ(Shell(line), 0);
    EXPECT_EQ(ReadFile(Path("status")), "0\n");
    // The module's own messages may come; no line of the command's.
    EXPECT_EQ(ReadFile(Path("err")).find("op-cost: error"), std::string::npos) << ReadFile(Path("err"));
    EXPECT_EQ(ReadFile(Path("err")).find("op-cost: warning"), std::string::npos) << ReadFile(Path("err"));
  }
}

// The module cannot write a report whole (a scratch folder on a full disk,
// here a file-size limit): the report is not delivered, the one in --out
// stays, and the run says so with status 1.
TEST_F(OutputsCli, ReportThatCannotBeWrittenWholeIsNotDelivered) {
  const struct {
    const char* limit;
    std::vector<std::string> failed;
  } cases[] = {
      {"1", {"RawRes.txt"}},                  // cut in the middle of a row
      {"0", {"RawRes.txt", "ProdRes.txt"}},  // nothing can be written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ulimit -f ") + c.limit);
    Write("out/RawRes.txt", "an earlier report\n");
    Write("out/ProdRes.txt", "an earlier report\n");
    // Beyond the limit a write fails with EFBIG once SIGXFSZ is ignored;
    // standard error goes through a pipe, which no limit binds.
    ASSERT_EQ(Shell(std::string("{ trap '' XFSZ; ulimit -f ") + c.limit + "; " + ShellQuote(OP_COST_CLI_PATH) +
                    " run plant.json --out out 2>&1 >/dev/null; echo \"status $?\"; } | cat >err"),
              0);
    CommandResult r;
    r.err = ReadFile(Path("err"));
    const std::size_t statusAt = r.err.rfind("status ");
    ASSERT_NE(statusAt, std::string::npos) << r.err;
    r.status = std::stoi(r.err.substr(statusAt + 7));
    EXPECT_EQ(r.status, 1) << r.err;
    for (const auto& name : c.failed) {
      EXPECT_NE(r.err.find("op-cost: Cannot write the report file " + name + ". The report is not complete.\n"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("op-cost: warning: the report " + name + " could not be written whole and was not " +
                           "delivered; any " + name + " in out is from an earlier run"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFile(Path("out/" + name)), "an earlier report\n");
    }
    if (c.failed.size() == 1) {
      EXPECT_NE(ReadFile(Path("out/ProdRes.txt")), "an earlier report\n") << "the whole report is delivered";
    }
    EXPECT_EQ(Listed("out", "").size(), 2u);
  }
}

// Failures of the moment after the store kept the results (a full disk
// under --out or under --save): status 1, the store keeps the results,
// and standard error says so. Needs a small file system of its own.
TEST_F(OutputsCli, FullDiskAfterTheResultsWereKept) {
  fs::create_directory(Path("full"));
  const std::string mountFull = "unshare -rm sh -c 'mount -t tmpfs -o size=4k none out && mount -t tmpfs -o size=4k "
                                "none full && exec \"$0\" \"$@\"' ";
  if (Shell("unshare -rm sh -c 'mount -t tmpfs -o size=4k none full' 2>/dev/null") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (unshare -rm, mount -t tmpfs)";
  const struct {
    std::vector<std::string> args;
    std::string warning;
  } cases[] = {
      {{"run", "plant.db", "--out", "out"}, "the report could not be written to out/"},
      {{"run", "plant.db", "--out", ".", "--save", "full/saved.json"}, "full/saved.json: cannot write: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    ASSERT_EQ(OpCost({"import", "plant.json", "plant.db", "--force"}).status, 0);
    const auto r = OpCostShell(mountFull, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("op-cost: warning: " + c.warning), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the results were kept in plant.db"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Raw materials (1805)"), std::string::npos);
    const auto shown = OpCost({"show", "plant.db", "--format", "json"});
    EXPECT_NE(nlohmann::json::parse(shown.out)["classes"][0]["total"], nullptr) << "the store kept the results";
  }
}

// Relative paths name what they name from where the user stands, never from
// the scratch folder the run works in.
TEST_F(OutputsCli, RelativePathsAreTakenFromTheUsersFolder) {
  const auto system = [this](const std::string& folder, const std::string& basis) {
    fs::create_directories(Path(folder + "/QJPROP"));
    Write(folder + "/QJPROP/objects.json", R"({"Specification Units Object": {"KG/H": ")" + basis + R"("}})");
  };
  fs::create_directories(Path("work/out"));
  fs::copy_file(Path("plant.json"), Path("work/plant.json"));
  system("work/sys", "FROM-SYS");
  system(".", "FROM-PARENT");
  // What a stranger could plant in a shared scratch folder.
  system("scratch", "PLANTED");
  const struct {
    const char* systemDir;
    const char* basis;
  } cases[] = {{"sys", "FROM-SYS"}, {"..", "FROM-PARENT"}, {"./sys/", "FROM-SYS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.systemDir);
    const auto r = OpCostShell("cd work && TMPDIR=" + ShellQuote(Path("scratch")) + " ",
                               {"run", "plant.json", "--out", "out", "--system-dir", c.systemDir, "--save", "s.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("production basis ") + c.basis), std::string::npos) << r.out;
    EXPECT_TRUE(FileExists(Path("work/out/ProdRes.txt")));
    EXPECT_TRUE(FileExists(Path("work/s.json")));
  }
}

// A run stopped by a signal while it works takes its scratch folder with
// it; the reports in --out stay as they were.
TEST_F(OutputsCli, RunStoppedBySignalLeavesNoScratchFolder) {
  ASSERT_EQ(std::system((ShellQuote(OP_COST_GENERATE_PATH) + " 20000 " + ShellQuote(Path("big.db"))).c_str()), 0);
  fs::create_directory(Path("scratch"));
  Write("out/RawRes.txt", "an earlier report\n");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t run = StartOpCost({"run", Path("big.db"), "--out", Path("out")}, "/dev/null", "/dev/null",
                                  {"TMPDIR=" + Path("scratch")});
    // Stopped once it works in its scratch folder.
    for (int i = 0; i < 20000 && fs::is_empty(Path("scratch")); ++i) ::usleep(500);
    ::kill(run, signal);
    EXPECT_EQ(WaitForExit(run), -signal);
    EXPECT_TRUE(fs::is_empty(Path("scratch")));
    EXPECT_EQ(ReadFile(Path("out/RawRes.txt")), "an earlier report\n");
  }
}

}  // namespace
}  // namespace test
