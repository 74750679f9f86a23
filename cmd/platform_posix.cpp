// The op-cost command on POSIX systems (Linux).
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform.h"

namespace fs = std::filesystem;

namespace opcost::cli::platform {

void* OpenModule(const std::string& path, std::string& reason) {
  // RTLD_NOW resolves every symbol at load, so a module with an unresolved dependency fails here
  // with the loader's reason rather than at a later call; RTLD_LOCAL keeps its symbols out of the
  // lookup for modules loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    reason = why ? why : "unknown error";
  }
  return module;
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

std::string ProgramFile() {
  std::error_code error;
  // On Linux /proc/self/exe is a link to the running executable; any failure to read it gives "".
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

FileIdentity IdentifyFile(const std::string& path) {
  struct stat info;
  // stat follows links, so a link and its target give the same device and inode pair; a name that
  // cannot be stat'ed gives exists false.
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Creating an entry needs both write and search permission on the folder.
bool MayCreateFilesIn(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

// With SIGPIPE ignored, a write to a closed pipe returns -1 with errno EPIPE instead of killing
// the process.
void PrepareStandardOutput() { std::signal(SIGPIPE, SIG_IGN); }

long WriteStandardOutput(const char* data, std::size_t size) { return ::write(STDOUT_FILENO, data, size); }

bool ClosedByReader(int error) { return error == EPIPE; }

namespace {

// What a signal handler removes: the scratch folder and the reports in it,
// as paths made before any signal can come (a handler may not allocate).
struct ScratchPaths {
  char folder[4096];
  // 16 bytes beyond the folder's size leave room for "/" and a report name; snprintf truncates
  // anything longer.
  char reports[2][4096 + 16];
};
ScratchPaths g_scratch;
volatile sig_atomic_t g_scratchSet = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only unlink and rmdir run here; the default action is then restored and the signal raised again,
// so the process ends with that signal's status.
extern "C" void RemoveScratchAndDie(int signal) {
  if (g_scratchSet) {
    for (const char* report : g_scratch.reports) ::unlink(report);
    ::rmdir(g_scratch.folder);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void GuardScratch(const std::string& folder, const char* const reports[2]) {
  // A folder path too long for the buffer is still made and returned, but is left unguarded.
  if (folder.size() >= sizeof g_scratch.folder) return;
  std::strcpy(g_scratch.folder, folder.c_str());
  for (std::size_t i = 0; i < 2; ++i)
    std::snprintf(g_scratch.reports[i], sizeof g_scratch.reports[i], "%s/%s", folder.c_str(), reports[i]);
  g_scratchSet = 1;
  struct sigaction action = {};
  action.sa_handler = RemoveScratchAndDie;
  sigemptyset(&action.sa_mask);
  // The cleanup signals are blocked while the handler runs, so a second one cannot interrupt the
  // removal midway.
  for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kCleanupSignals) {
    struct sigaction previous = {};
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

std::string MakeScratchFolder(const std::string& parent, const char* const reports[2]) {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the new folder's path.
  std::string pattern = (fs::path(parent) / "op-cost-XXXXXX").string();
  // No signal between creating the folder and guarding it.
  sigset_t cleanup, previous;
  sigemptyset(&cleanup);
  for (int signal : kCleanupSignals) sigaddset(&cleanup, signal);
  ::sigprocmask(SIG_BLOCK, &cleanup, &previous);
  const bool made = mkdtemp(pattern.data()) != nullptr;
  // errno is saved at once, before sigprocmask or GuardScratch can change it.
  const int error = errno;
  if (made) GuardScratch(pattern, reports);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!made) throw std::runtime_error("cannot create a scratch folder in " + parent + ": " + std::strerror(error));
  return pattern;
}

void ReleaseScratchFolder() {
  for (int signal : kCleanupSignals) {
    struct sigaction current = {};
    // Only handlers this file installed are reset; one set elsewhere stays.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == RemoveScratchAndDie)
      ::signal(signal, SIG_DFL);
  }
  g_scratchSet = 0;
}

}  // namespace opcost::cli::platform
