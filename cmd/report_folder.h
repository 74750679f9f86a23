// The module writes its reports into the current directory. A run works in
// a fresh scratch folder and then delivers the reports to the chosen
// folder, each written through a temporary file beside its target and
// renamed: a report in the chosen folder is always a whole one. A run
// killed by a signal takes its scratch folder with it.
#pragma once

#include <string>
#include <vector>

namespace opcost::cli {

class ReportFolder {
 public:
  // outDir: an absolute path; shownOut: the folder as the user named it.
  ReportFolder(std::string outDir, std::string shownOut);
  ~ReportFolder();
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;

  // Returns to the folder the run started in; the reports wait in the
  // scratch folder until Deliver() (and go with it if never delivered).
  void Leave();
  // Drops a report the module could not write whole: it is not delivered.
  void Discard(const char* name);
  // Delivers the reports written so far into the chosen folder; warns about
  // each one that cannot be delivered, and returns their names.
  std::vector<std::string> Deliver();

 private:
  std::string outDir_;
  std::string shownOut_;
  std::string scratch_;
  std::string previous_;
};

}  // namespace opcost::cli
