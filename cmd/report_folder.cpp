#include "report_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "commands.h"

namespace fs = std::filesystem;

namespace opcost::cli {

ReportFolder::ReportFolder(std::string outDir) : outDir_(std::move(outDir)) {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "op-cost-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch folder in " + fs::temp_directory_path().string() + ": " +
                             std::strerror(errno));
  scratch_ = pattern;
  fs::current_path(scratch_);
}

ReportFolder::~ReportFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(scratch_, ignored);
}

void ReportFolder::Leave() { fs::current_path(previous_); }

void ReportFolder::Deliver() {
  for (const char* name : {"RawRes.txt", "ProdRes.txt"}) {
    const fs::path written = fs::path(scratch_) / name;
    if (!fs::exists(written)) continue;
    const fs::path target = fs::path(previous_) / outDir_ / name;
    // Copied beside the target, then renamed over it: a reader never sees
    // half a report.
    const fs::path partial = target.string() + ".partial";
    std::error_code error;
    fs::copy_file(written, partial, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(partial, target, error);
    if (error) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      PrintWarning("the report could not be written to " + (fs::path(outDir_) / name).string() + ": " +
                   error.message());
    }
    fs::remove(written, error);
  }
}

}  // namespace opcost::cli
