// What project files and stores ask of the operating system, one
// implementation per platform: file_platform_posix.cpp and
// file_platform_windows.cpp. Paths are UTF-8. Errors are ProjectErrors
// naming the file the caller is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace opcost::internal {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using NativeFile = std::intptr_t;
constexpr NativeFile kNoFile = -1;

// True when the file at path may be written, or, for a folder, files may
// be created in it. False when there is nothing at path.
bool MayWrite(const std::string& path);

// Creates the file at path for writing, exclusively: an existing name, a
// link among them, is never opened. kNoFile when the name is taken;
// another failure is a ProjectError naming target.
NativeFile CreateExclusive(const std::string& path, const std::string& target);
// Gives file the permissions of the regular file at model, if there is
// one (a file that replaces another keeps its permissions).
void CopyPermissions(NativeFile file, const std::string& model);
void WriteAll(NativeFile file, std::string_view data, const std::string& target);
// Flushes the file's data to disk and closes it; file is closed even when
// this throws.
void SyncAndClose(NativeFile file, const std::string& target);
void CloseQuietly(NativeFile file);
void RemoveQuietly(const std::string& path);
// Moves from over to, which may exist: a reader of to sees the old file or
// the new one, never half. Throws a ProjectError naming target.
void MoveOver(const std::string& from, const std::string& to, const std::string& target);
// Makes a rename in folder durable, where the platform asks for it; a
// folder that cannot be flushed only weakens durability.
void SyncFolder(const std::string& folder);
// Whether a file can be moved over while another file handle, such as
// SQLite's, keeps it open. On Windows it cannot: SQLite opens its files
// without allowing their deletion.
bool CanMoveOverOpenFile();

}  // namespace opcost::internal
