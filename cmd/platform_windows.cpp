// The op-cost command on Windows.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform.h"

namespace fs = std::filesystem;

namespace opcost::cli::platform {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
  return narrow;
}

// The system's text for an error code, without its line end.
std::string Reason(DWORD error) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace

void* OpenModule(const std::string& path, std::string& reason) {
  // The module's own folder is searched for the DLLs it needs.
  HMODULE module = ::LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) reason = Reason(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::string ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

FileIdentity IdentifyFile(const std::string& path) {
  // Opened for its attributes only, a folder too, through links.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!known) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool MayCreateFilesIn(const std::string& dir) {
  // A folder's read-only mark does not keep files from being created in it;
  // its permissions show when a file is created.
  const DWORD attributes = ::GetFileAttributesW(Wide(dir).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void PrepareStandardOutput() {
  // The same bytes as on Linux: JSON and tables with LF line ends.
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

long WriteStandardOutput(const char* data, std::size_t size) {
  // Written with WriteFile, whose error tells a closed pipe (the C
  // library's _write calls it EINVAL, or loses it).
  const DWORD chunk = size > 0x40000000 ? 0x40000000u : static_cast<DWORD>(size);
  DWORD written = 0;
  if (::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), data, chunk, &written, nullptr)) return written;
  switch (::GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED: errno = EPIPE; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_INVALID_HANDLE: errno = EBADF; break;
    default: errno = EIO; break;
  }
  return -1;
}

bool ClosedByReader(int error) { return error == EPIPE; }

namespace {

// What the interrupt handler removes, as paths made before it can run.
struct ScratchPaths {
  wchar_t folder[4096];
  wchar_t parent[4096];
  wchar_t reports[2][4096 + 16];
};
ScratchPaths g_scratch;
volatile sig_atomic_t g_scratchSet = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void RemoveScratchAndDie(int signal) {
  if (g_scratchSet) {
    for (const wchar_t* report : g_scratch.reports) ::DeleteFileW(report);
    // The scratch folder is the current one, which cannot be removed.
    ::SetCurrentDirectoryW(g_scratch.parent);
    ::RemoveDirectoryW(g_scratch.folder);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string RandomName() {
  std::random_device device;
  const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32) ^ device();
  char text[32];
  std::snprintf(text, sizeof text, "op-cost-%016llx", bits);
  return text;
}

}  // namespace

std::string MakeScratchFolder(const std::string& parent, const char* const reports[2]) {
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    const std::string folder = (fs::path(parent) / RandomName()).string();
    // Fails on any existing name: the folder is new.
    if (::CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
      const std::wstring wideFolder = Wide(folder), wideParent = Wide(parent);
      if (wideFolder.size() + 20 < sizeof g_scratch.folder / sizeof(wchar_t) &&
          wideParent.size() < sizeof g_scratch.parent / sizeof(wchar_t)) {
        std::wcscpy(g_scratch.folder, wideFolder.c_str());
        std::wcscpy(g_scratch.parent, wideParent.c_str());
        for (std::size_t i = 0; i < 2; ++i)
          std::wcscpy(g_scratch.reports[i], (wideFolder + L"\\" + Wide(reports[i])).c_str());
        g_scratchSet = 1;
        for (int signal : kCleanupSignals) std::signal(signal, RemoveScratchAndDie);
      }
      return folder;
    }
    error = ::GetLastError();
  }
  throw std::runtime_error("cannot create a scratch folder in " + parent + ": " + Reason(error));
}

void ReleaseScratchFolder() {
  for (int signal : kCleanupSignals) {
    // A handler someone else set stays.
    const auto previous = std::signal(signal, SIG_DFL);
    if (previous != RemoveScratchAndDie && previous != SIG_ERR) std::signal(signal, previous);
  }
  g_scratchSet = 0;
}

}  // namespace opcost::cli::platform
