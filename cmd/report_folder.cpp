#include "report_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "op_cost_names.h"
#include "opcost/atomic_file.h"
#include "opcost/project_io.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {

constexpr const char* kReportNames[] = {OP_COST_REPORT_RAW_MATERIALS, OP_COST_REPORT_PRODUCTS};

// What a signal handler removes: the scratch folder and the reports in it,
// as paths made before any signal can come (a handler may not allocate).
struct ScratchPaths {
  char folder[4096];
  char reports[2][4096 + 16];
};
ScratchPaths g_scratch;
volatile sig_atomic_t g_scratchSet = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveScratchAndDie(int signal) {
  if (g_scratchSet) {
    for (const char* report : g_scratch.reports) ::unlink(report);
    ::rmdir(g_scratch.folder);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void GuardScratch(const std::string& folder) {
  if (folder.size() >= sizeof g_scratch.folder) return;
  std::strcpy(g_scratch.folder, folder.c_str());
  for (std::size_t i = 0; i < 2; ++i)
    std::snprintf(g_scratch.reports[i], sizeof g_scratch.reports[i], "%s/%s", folder.c_str(), kReportNames[i]);
  g_scratchSet = 1;
  struct sigaction action = {};
  action.sa_handler = RemoveScratchAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kCleanupSignals) {
    struct sigaction previous = {};
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void UnguardScratch() {
  for (int signal : kCleanupSignals) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == RemoveScratchAndDie)
      ::signal(signal, SIG_DFL);
  }
  g_scratchSet = 0;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return bytes.str();
}

}  // namespace

ReportFolder::ReportFolder(std::string outDir, std::string shownOut)
    : outDir_(std::move(outDir)), shownOut_(std::move(shownOut)) {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "op-cost-XXXXXX").string();
  // No signal between creating the folder and guarding it.
  sigset_t cleanup, previous;
  sigemptyset(&cleanup);
  for (int signal : kCleanupSignals) sigaddset(&cleanup, signal);
  ::sigprocmask(SIG_BLOCK, &cleanup, &previous);
  const bool made = mkdtemp(pattern.data()) != nullptr;
  const int error = errno;
  if (made) GuardScratch(pattern);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!made)
    throw std::runtime_error("cannot create a scratch folder in " + fs::temp_directory_path().string() + ": " +
                             std::strerror(error));
  scratch_ = pattern;
  fs::current_path(scratch_);
}

ReportFolder::~ReportFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(scratch_, ignored);
  UnguardScratch();
}

void ReportFolder::Leave() { fs::current_path(previous_); }

void ReportFolder::Discard(const char* name) {
  std::error_code ignored;
  fs::remove(fs::path(scratch_) / name, ignored);
}

std::vector<std::string> ReportFolder::Deliver() {
  std::vector<std::string> failed;
  for (const char* name : kReportNames) {
    const fs::path written = fs::path(scratch_) / name;
    std::error_code error;
    if (!fs::exists(written, error)) continue;
    try {
      TempFile temp((fs::path(outDir_) / name).string());
      temp.Write(ReadWhole(written));
      temp.SyncAndClose();
      temp.Replace();
    } catch (const std::exception& e) {
      failed.push_back(name);
      const std::string shown = (fs::path(shownOut_) / name).string();
      std::string why = e.what();
      const std::string target = (fs::path(outDir_) / name).string();
      if (why.compare(0, target.size() + 2, target + ": ") == 0) why.erase(0, target.size() + 2);
      PrintWarning("the report could not be written to " + shown + ": " + why);
    }
    fs::remove(written, error);
  }
  return failed;
}

}  // namespace opcost::cli
