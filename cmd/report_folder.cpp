#include "report_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "op_cost_names.h"
#include "opcost/atomic_file.h"
#include "opcost/project_io.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {

constexpr const char* kReportNames[] = {OP_COST_REPORT_RAW_MATERIALS, OP_COST_REPORT_PRODUCTS};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that cannot be opened leaves the stream failed without reaching its end, which raises
  // the error.
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return bytes.str();
}

}  // namespace

ReportFolder::ReportFolder(std::string outDir, std::string shownOut)
    : outDir_(std::move(outDir)), shownOut_(std::move(shownOut)) {
  previous_ = fs::current_path().string();
  scratch_ = platform::MakeScratchFolder(fs::temp_directory_path().string(), kReportNames);
  fs::current_path(scratch_);
}

ReportFolder::~ReportFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(scratch_, ignored);
  platform::ReleaseScratchFolder();
}

void ReportFolder::Leave() { fs::current_path(previous_); }

void ReportFolder::Discard(const char* name) {
  std::error_code ignored;
  fs::remove(fs::path(scratch_) / name, ignored);
}

std::vector<std::string> ReportFolder::Deliver() {
  std::vector<std::string> failed;
  for (const char* name : kReportNames) {
    const fs::path written = fs::path(scratch_) / name;
    std::error_code error;
    if (!fs::exists(written, error)) continue;
    try {
      // Each report is written to a temporary file beside its target, synced, then put in the
      // target's place.
      TempFile temp((fs::path(outDir_) / name).string());
      temp.Write(ReadWhole(written));
      temp.SyncAndClose();
      temp.Replace();
    } catch (const std::exception& e) {
      failed.push_back(name);
      const std::string shown = (fs::path(shownOut_) / name).string();
      std::string why = e.what();
      const std::string target = (fs::path(outDir_) / name).string();
      // The message's leading target path is dropped, so "/out/name: reason" becomes "reason" and
      // the warning names the path as shown instead.
      if (why.compare(0, target.size() + 2, target + ": ") == 0) why.erase(0, target.size() + 2);
      PrintWarning("the report could not be written to " + shown + ": " + why);
    }
    // The scratch copy is removed whether delivery succeeded or not.
    fs::remove(written, error);
  }
  return failed;
}

}  // namespace opcost::cli
