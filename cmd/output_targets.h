// The files a command reads and the files it writes, checked before
// anything is written: every output can be written where it is asked for,
// and no output is one of the command's inputs or another of its outputs.
// Files are compared as files, not as names: a link or a hard link to an
// input is that input.
#pragma once

#include <string>
#include <vector>

namespace opcost::cli {

class FilePlan {
 public:
  // shown: the file as the user named it (relative to the current folder);
  // path: the same file, as the command will open it.
  void Input(const std::string& shown, const std::string& path, const std::string& role);
  // A file replaced whole (through a temporary file beside it).
  void Output(const std::string& shown, const std::string& path, const std::string& role);
  // A ProjectError naming the first output that cannot be written or that
  // is an input or another output.
  void Check() const;

 private:
  struct File {
    std::string shown;
    std::string path;
    std::string role;
  };
  std::vector<File> inputs_;
  std::vector<File> outputs_;
};

// A ProjectError unless dir is a folder that this process can create files
// in. shown names it in the message.
void CheckOutputFolder(const std::string& shown, const std::string& dir);

// Whether path names a project file (ends in ".json", in any case), as
// opposed to a store.
bool IsProjectFileName(const std::string& path);

}  // namespace opcost::cli
