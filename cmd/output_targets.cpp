/*
 * Collects a command's inputs and outputs and refuses, before anything is written, any output that
 * is empty, cannot be replaced, is an input, or repeats an earlier output. Files are compared by
 * the identity the platform layer reports, falling back on resolved paths for files not yet
 * created. The file also checks a reports folder and tells project files from stores by their
 * extension.
 */
#include "output_targets.h"

#include <cctype>
#include <filesystem>

#include "opcost/atomic_file.h"
#include "opcost/project_io.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {

// Two names are one file when both exist and are the same file, or when
// they resolve to the same place (a file that does not exist yet).
bool SameFile(const std::string& a, const std::string& b) {
  const platform::FileIdentity ia = platform::IdentifyFile(a), ib = platform::IdentifyFile(b);
  // When both files exist, device and file number decide, so a link or a second hard link to the
  // same file matches.
  if (ia.exists && ib.exists) return ia.device == ib.device && ia.file == ib.file;
  // An existing file and one not yet created cannot be one file.
  if (ia.exists != ib.exists) return false;
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ea);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), eb);
  // weakly_canonical resolves the part of each path that exists. If either resolution fails, the
  // two are treated as different.
  return !ea && !eb && ca == cb;
}

}  // namespace

void FilePlan::Input(const std::string& shown, const std::string& path, const std::string& role) {
  inputs_.push_back({shown, path, role});
}

void FilePlan::Output(const std::string& shown, const std::string& path, const std::string& role) {
  outputs_.push_back({shown, path, role});
}

void FilePlan::Check() const {
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const File& out = outputs_[i];
    // An empty name is refused before any other check, since it could not be opened or compared.
    if (out.path.empty()) throw ProjectError("'': cannot write " + out.role + ": the file name is empty");
    // Checked under the name the user gave, so that messages show it.
    CheckReplaceable(out.shown);
    for (const File& in : inputs_)
      if (SameFile(out.path, in.path))
        throw ProjectError(out.shown + ": cannot write " + out.role + " there: it is " + in.role +
                           (out.shown == in.shown ? "" : " (" + in.shown + ")") + ", which op-cost reads");
    // Each output is compared only with the outputs before it, so every pair is checked once and
    // the message names the later of the two.
    for (std::size_t j = 0; j < i; ++j)
      if (SameFile(out.path, outputs_[j].path))
        throw ProjectError(out.shown + ": cannot write " + out.role + " there: it is also " + outputs_[j].role +
                           (out.shown == outputs_[j].shown ? "" : " (" + outputs_[j].shown + ")"));
  }
}

void CheckOutputFolder(const std::string& shown, const std::string& dir) {
  std::error_code error;
  const auto status = fs::status(dir, error);
  if (!fs::exists(status)) throw ProjectError(shown + ": cannot write the reports there: no such folder");
  if (!fs::is_directory(status)) throw ProjectError(shown + ": cannot write the reports there: not a folder");
  // Checked only after existence and folder type, so each message gives one precise reason.
  if (!platform::MayCreateFilesIn(dir))
    throw ProjectError(shown + ": cannot write the reports there: the folder is not writable");
}

bool IsProjectFileName(const std::string& path) {
  static const char kTail[] = ".json";
  const std::size_t n = sizeof kTail - 1;
  // Names shorter than ".json" cannot end in it. "Plant.JSON" counts as a project file because
  // each character is lowered before comparing.
  if (path.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != kTail[i]) return false;
  return true;
}

}  // namespace opcost::cli
