// The module writes its reports into the current directory. A run works in
// a fresh scratch folder and then delivers the reports to the chosen
// folder, so a missing or read-only folder costs the reports, never the
// run, and no stray files are left behind.
#pragma once

#include <string>

namespace opcost::cli {

class ReportFolder {
 public:
  explicit ReportFolder(std::string outDir);
  ~ReportFolder();
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;

  // Returns to the folder the run started in; the reports wait in the
  // scratch folder until Deliver() (and go with it if never delivered).
  void Leave();
  // Moves the reports written so far into the chosen folder; warns about
  // each one that cannot be delivered.
  void Deliver();

 private:
  std::string outDir_;
  std::string scratch_;
  std::string previous_;
};

}  // namespace opcost::cli
