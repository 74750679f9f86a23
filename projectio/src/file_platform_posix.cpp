// Files on POSIX systems (Linux).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "file_platform.h"
#include "json_document.h"

namespace opcost::internal {
namespace {

std::string Reason() { return std::strerror(errno); }

// What a file that is not a regular one is, for a message.
const char* FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void NotAFile(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) throw ProjectError(path + ": is a folder, not a file");
  throw ProjectError(path + ": is " + std::string(FileKind(mode)) + ", not a regular file");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadTextFile(const std::string& path, std::size_t padding) {
  // Only a regular file is read: a FIFO or a device would wait for a writer
  // forever or never end. Its kind is looked at before opening (opening some
  // devices does something) and checked again on the descriptor, opened
  // without waiting, so that what is read is what was checked.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) NotAFile(path, info.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw ProjectError(path + ": no such file");
    if (error == ENXIO) throw ProjectError(path + ": is a socket, not a regular file");
    throw ProjectError(path + ": cannot open: " + std::strerror(error));
  }
  const Descriptor file(fd);
  if (::fstat(fd, &info) != 0) throw ProjectError(path + ": cannot read: " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) NotAFile(path, info.st_mode);
  // Read in one piece when the size is known; a file that grows is read
  // on to its end.
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size) + padding);
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t size = 0;
  char chunk[65536];
  for (;;) {
    const bool known = size < text.size();
    const ssize_t got = known ? ::read(fd, text.data() + size, text.size() - size) : ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ProjectError(path + ": cannot read: " + std::strerror(errno));
    }
    if (!known) text.append(chunk, static_cast<std::size_t>(got));
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  if (text.capacity() < size + padding) text.reserve(size + padding);
  return text;
}

bool MayWrite(const std::string& path) {
  std::error_code ec;
  // A folder is searched too when a file is created in it.
  const int mode = std::filesystem::is_directory(path, ec) ? W_OK | X_OK : W_OK;
  return ::access(path.c_str(), mode) == 0;
}

NativeFile CreateExclusive(const std::string& path, const std::string& target) {
  // 0666 less the umask, as for any new file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) return fd;
  if (errno == EEXIST) return kNoFile;
  throw ProjectError(target + ": cannot create a temporary file beside it: " + Reason());
}

void CopyPermissions(NativeFile file, const std::string& model) {
  struct stat existing;
  if (::stat(model.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    (void)::fchmod(static_cast<int>(file), existing.st_mode & 07777);
}

void WriteAll(NativeFile file, std::string_view data, const std::string& target) {
  while (!data.empty()) {
    const ssize_t written = ::write(static_cast<int>(file), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ProjectError(target + ": cannot write: " + Reason());
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void SyncAndClose(NativeFile file, const std::string& target) {
  const int fd = static_cast<int>(file);
  if (::fsync(fd) != 0) {
    const std::string reason = Reason();
    ::close(fd);
    throw ProjectError(target + ": cannot write: " + reason);
  }
  if (::close(fd) != 0) throw ProjectError(target + ": cannot write: " + Reason());
}

void CloseQuietly(NativeFile file) {
  if (file != kNoFile) ::close(static_cast<int>(file));
}

void RemoveQuietly(const std::string& path) { ::unlink(path.c_str()); }

void MoveOver(const std::string& from, const std::string& to, const std::string& target) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) throw ProjectError(target + ": cannot replace: " + ec.message());
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool CanMoveOverOpenFile() { return true; }

}  // namespace opcost::internal
