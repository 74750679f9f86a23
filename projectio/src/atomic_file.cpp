// Files replaced whole: written beside the target under an unguessable
// name, flushed, then renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "opcost/atomic_file.h"
#include "opcost/project_io.h"

namespace fs = std::filesystem;

namespace opcost {
namespace {

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Makes a rename in folder durable; a folder that cannot be flushed only
// weakens durability, so failures are ignored.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// 64 random bits in hex: a name that another process can neither predict
// nor be handed twice.
std::string RandomSuffix() {
  static std::random_device device;
  const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32) ^ device();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", bits);
  return text;
}

}  // namespace

void CheckReplaceable(const std::string& target) {
  if (target.empty()) throw ProjectError("cannot write a file without a name");
  std::error_code ec;
  const std::string folder = FolderOf(target);
  if (!fs::is_directory(folder, ec))
    throw ProjectError(target + ": cannot write: folder " + folder + " does not exist");
  // The temporary file is created in the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw ProjectError(target + ": cannot write: folder " + folder + " is not writable");
  const auto status = fs::status(target, ec);
  if (status.type() == fs::file_type::directory) throw ProjectError(target + ": is a folder, not a file");
  if (fs::exists(status) && ::access(target.c_str(), W_OK) != 0)
    throw ProjectError(target + ": cannot write: the file is read-only");
}

TempFile::TempFile(const std::string& target) : target_(target) {
  // O_EXCL: an existing name, a planted link among them, is never opened.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    path_ = target + ".tmp-" + RandomSuffix();
    // 0666 less the umask, as for any new file.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST)
      throw ProjectError(target + ": cannot create a temporary file beside it: " + std::strerror(errno));
  }
  if (fd_ < 0) throw ProjectError(target + ": cannot create a temporary file beside it");
  // A file that replaces another keeps its permissions.
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)::fchmod(fd_, existing.st_mode & 07777);
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!replaced_) {
    ::unlink(path_.c_str());
    for (const auto& companion : companions_) ::unlink(companion.c_str());
  }
}

void TempFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ProjectError(target_ + ": cannot write: " + std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TempFile::SyncAndClose() {
  if (::fsync(fd_) != 0) throw ProjectError(target_ + ": cannot write: " + std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw ProjectError(target_ + ": cannot write: " + std::strerror(errno));
}

void TempFile::Replace() {
  std::error_code ec;
  fs::rename(path_, target_, ec);
  if (ec) throw ProjectError(target_ + ": cannot replace: " + ec.message());
  replaced_ = true;
  SyncFolder(FolderOf(target_));
}

}  // namespace opcost
