// Files on Windows: wide-character calls on UTF-8 paths, CreateFile with
// CREATE_NEW for exclusive files, MoveFileEx for replacing.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "file_platform.h"
#include "json_document.h"

namespace opcost::internal {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) throw ProjectError(text + ": not a valid UTF-8 path");
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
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

HANDLE Handle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

class OpenHandle {
 public:
  explicit OpenHandle(HANDLE handle) : handle_(handle) {}
  ~OpenHandle() { ::CloseHandle(handle_); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool SharingViolation(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

std::string ReadTextFile(const std::string& path, std::size_t padding) {
  // Only a file on disk is read: a device (CON, NUL, a pipe) would wait or
  // never end. A folder cannot be opened without asking for it.
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ProjectError(path + ": is a folder, not a file");
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) throw ProjectError(path + ": no such file");
    throw ProjectError(path + ": cannot open: " + Reason(error));
  }
  const OpenHandle file(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) throw ProjectError(path + ": is a device, not a regular file");
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(handle, &length)) throw ProjectError(path + ": cannot read: " + Reason(::GetLastError()));
  // Read in one piece when the size is known; a file that grows is read
  // on to its end.
  std::string text;
  text.reserve(static_cast<std::size_t>(length.QuadPart) + padding);
  text.resize(static_cast<std::size_t>(length.QuadPart));
  std::size_t size = 0;
  char chunk[65536];
  for (;;) {
    const bool known = size < text.size();
    const std::size_t wanted = known ? text.size() - size : sizeof chunk;
    DWORD got = 0;
    const DWORD ask = wanted > 0x40000000 ? 0x40000000 : static_cast<DWORD>(wanted);
    if (!::ReadFile(handle, known ? text.data() + size : chunk, ask, &got, nullptr))
      throw ProjectError(path + ": cannot read: " + Reason(::GetLastError()));
    if (got == 0) break;
    if (!known) text.append(chunk, got);
    size += got;
  }
  text.resize(size);
  if (text.capacity() < size + padding) text.reserve(size + padding);
  return text;
}

bool MayWrite(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A folder's read-only mark does not keep files from being created in
  // it; its permissions show only when a file is created.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  return !(attributes & FILE_ATTRIBUTE_READONLY);
}

NativeFile CreateExclusive(const std::string& path, const std::string& target) {
  // CREATE_NEW fails on any existing name, a link among them. Shared, so
  // that SQLite can open the file to build a store in it.
  const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<NativeFile>(handle);
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return kNoFile;
  throw ProjectError(target + ": cannot create a temporary file beside it: " + Reason(error));
}

// Windows files carry no POSIX mode; a new file takes its folder's
// permissions, as the one it replaces did.
void CopyPermissions(NativeFile, const std::string&) {}

void WriteAll(NativeFile file, std::string_view data, const std::string& target) {
  while (!data.empty()) {
    const DWORD ask = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(Handle(file), data.data(), ask, &written, nullptr))
      throw ProjectError(target + ": cannot write: " + Reason(::GetLastError()));
    data.remove_prefix(written);
  }
}

void SyncAndClose(NativeFile file, const std::string& target) {
  if (!::FlushFileBuffers(Handle(file))) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(Handle(file));
    throw ProjectError(target + ": cannot write: " + Reason(error));
  }
  if (!::CloseHandle(Handle(file))) throw ProjectError(target + ": cannot write: " + Reason(::GetLastError()));
}

void CloseQuietly(NativeFile file) {
  if (file != kNoFile) ::CloseHandle(Handle(file));
}

void RemoveQuietly(const std::string& path) { ::DeleteFileW(Wide(path).c_str()); }

void MoveOver(const std::string& from, const std::string& to, const std::string& target) {
  // A reader that has the target open without allowing its deletion (as
  // virus scanners and indexers do for a moment) keeps it from being
  // replaced: such holders are waited for a little.
  const std::wstring source = Wide(from), destination = Wide(to);
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return;
    const DWORD error = ::GetLastError();
    if (!SharingViolation(error) || attempt == 20)
      throw ProjectError(target + ": cannot replace: " + Reason(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// MOVEFILE_WRITE_THROUGH returns once the move is on disk.
void SyncFolder(const std::string&) {}

bool CanMoveOverOpenFile() { return false; }

}  // namespace opcost::internal
