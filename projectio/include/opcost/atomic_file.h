// Files replaced whole. A new file is created exclusively beside its
// target, under a name no other process can guess, written, flushed and
// renamed over the target: a reader sees the old file or the new one,
// never half, and a name planted beside the target (a link, a file) is
// never written through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace opcost {

// An empty file created beside target, removed again unless Replace() moved
// it over target. Errors are ProjectErrors naming target.
class TempFile {
 public:
  explicit TempFile(const std::string& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }
  void Write(std::string_view data);
  // Flushes the file's data to disk and closes it.
  void SyncAndClose();
  // Renames the file over target and flushes the folder.
  void Replace();
  // Files that also go when the temporary file goes (an SQLite journal).
  void AlsoRemove(std::string path) { companions_.push_back(std::move(path)); }

 private:
  std::string target_;
  std::string path_;
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
  bool replaced_ = false;
  std::vector<std::string> companions_;
};

// A ProjectError unless target can be replaced: it has a name, its folder
// exists and is writable, and a file already there is no folder.
void CheckReplaceable(const std::string& target);

}  // namespace opcost
