// Files replaced whole: written beside the target under an unguessable
// name, flushed, then renamed over it.
#include <random>
#include <cstdio>
#include <filesystem>

#include "file_platform.h"
#include "opcost/atomic_file.h"
#include "opcost/project_io.h"

namespace fs = std::filesystem;

namespace opcost {
namespace {

// A bare name such as "out.json" has an empty parent path, so its folder is "." (the current
// directory).
std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// 64 random bits in hex: a name that another process can neither predict
// nor be handed twice.
std::string RandomSuffix() {
  // Two 32-bit draws are combined, and "%016llx" pads the result to 16 hex digits, which fits text
  // with its terminator.
  static std::random_device device;
  const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32) ^ device();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", bits);
  return text;
}

}  // namespace

// A target that does not exist yet passes; only its folder must exist and be writable.
void CheckReplaceable(const std::string& target) {
  if (target.empty()) throw ProjectError("cannot write a file without a name");
  std::error_code ec;
  const std::string folder = FolderOf(target);
  if (!fs::is_directory(folder, ec))
    throw ProjectError(target + ": cannot write: folder " + folder + " does not exist");
  // The temporary file is created in the folder.
  if (!internal::MayWrite(folder))
    throw ProjectError(target + ": cannot write: folder " + folder + " is not writable");
  // If status fails, the type is none and exists is false, so the target counts as absent.
  const auto status = fs::status(target, ec);
  if (status.type() == fs::file_type::directory) throw ProjectError(target + ": is a folder, not a file");
  if (fs::exists(status) && !internal::MayWrite(target))
    throw ProjectError(target + ": cannot write: the file is read-only");
}

// A taken name gives kNoFile and another try, up to 100 names; any other failure throws from
// CreateExclusive.
TempFile::TempFile(const std::string& target) : target_(target) {
  for (int attempt = 0; attempt < 100 && handle_ == internal::kNoFile; ++attempt) {
    path_ = target + ".tmp-" + RandomSuffix();
    handle_ = internal::CreateExclusive(path_, target);
  }
  if (handle_ == internal::kNoFile) throw ProjectError(target + ": cannot create a temporary file beside it");
  internal::CopyPermissions(handle_, target);
}

// Without Replace, the temporary file and its companions go, even after an exception.
TempFile::~TempFile() {
  internal::CloseQuietly(handle_);
  if (!replaced_) {
    internal::RemoveQuietly(path_);
    for (const auto& companion : companions_) internal::RemoveQuietly(companion);
  }
}

void TempFile::Write(std::string_view data) { internal::WriteAll(handle_, data, target_); }

void TempFile::SyncAndClose() {
  // handle_ is cleared first, so the destructor never closes the file a second time, even if
  // SyncAndClose throws.
  const internal::NativeFile file = handle_;
  handle_ = internal::kNoFile;
  internal::SyncAndClose(file, target_);
}

void TempFile::Replace() {
  // replaced_ is set only after the rename succeeds; if it throws, the destructor still removes
  // the temporary file.
  internal::MoveOver(path_, target_, target_);
  replaced_ = true;
  internal::SyncFolder(FolderOf(target_));
}

}  // namespace opcost
