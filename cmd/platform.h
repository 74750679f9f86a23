// What the op-cost command asks of the operating system, one file per
// platform: platform_posix.cpp (Linux) and platform_windows.cpp. Paths are
// UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace opcost::cli::platform {

// Loads the module at path; null with the loader's reason when it cannot.
void* OpenModule(const std::string& path, std::string& reason);
// The export name of module, or null.
void* FindExport(void* module, const char* name);
void CloseModule(void* module);

// The program's own file, or "" when it cannot be told.
std::string ProgramFile();

// A file's identity: two names with equal identities are one file (a link
// or a hard link to it included).
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};
FileIdentity IdentifyFile(const std::string& path);

// Whether files may be created in the folder dir.
bool MayCreateFilesIn(const std::string& dir);

// Standard output as the command writes it: bytes as they are, and a
// reader that closes the pipe ends the command through the write's error,
// not a signal.
void PrepareStandardOutput();
// Writes what it can of data to standard output: the bytes written, or -1
// with the C library's error in errno.
long WriteStandardOutput(const char* data, std::size_t size);
// Whether a write's error says the reader closed the pipe.
bool ClosedByReader(int error);

// A new folder in parent, under a name no other process can be handed,
// removed with the files named in reports (paths below it) should the
// command be interrupted (Ctrl-C, a termination signal) until
// ReleaseScratchFolder(). Throws std::runtime_error when it cannot be made.
std::string MakeScratchFolder(const std::string& parent, const char* const reports[2]);
void ReleaseScratchFolder();

}  // namespace opcost::cli::platform
