// op-cost check: reads the project (a store read-only, without a write
// lock), finds what a run cannot see, then runs the module on the project
// in memory with the host recording, in a scratch folder that goes with
// its reports: nothing is saved or delivered, and the module's messages
// become findings instead of lines on standard error.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "check_command.h"
#include "check_findings.h"
#include "class_run_reason.h"
#include "host_session.h"
#include "install_paths.h"
#include "module_loader.h"
#include "options.h"
#include "project_source.h"
#include "report_folder.h"
#include "standard_output.h"
#include "zohost/host_objects.h"
#include "zohost/run_record.h"
#include "zohost/services.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {

// The host services for a run whose messages are findings: a sink that
// keeps them from standard error (the run record has them), the install
// directory and the system data. Undone when it ends, the recording with
// it.
// The host services for a check: the module's messages are not shown (they
// become findings), and the run is recorded.
class QuietSession {
 public:
  explicit QuietSession(const std::string& systemDir) : host_(systemDir, true) {}
  ~QuietSession() {
    if (recording_) zohost::StopRecording();
    zohost::TakeUnitWarnings();
  }
  QuietSession(const QuietSession&) = delete;
  QuietSession& operator=(const QuietSession&) = delete;

  void StartRecording() {
    zohost::StartRecording(false);
    recording_ = true;
  }
  zohost::RunRecord StopRecording() {
    recording_ = false;
    return zohost::StopRecording();
  }

 private:
  HostSession host_;
  bool recording_ = false;
};

// --ignore may be given many times: taken out before the other options.
Args TakeIgnoreRules(const Args& args, std::vector<IgnoreRule>& rules) {
  Args rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg == "--ignore") {
      if (i + 1 >= args.size()) throw UsageError("option --ignore needs a value");
      rules.push_back(ParseIgnoreRule(args[++i]));
    } else if (arg.compare(0, 9, "--ignore=") == 0) {
      rules.push_back(ParseIgnoreRule(arg.substr(9)));
    } else {
      rest.push_back(arg);
    }
  }
  return rest;
}

}  // namespace

int CheckCommand(const Args& args) {
  std::vector<IgnoreRule> rules;
  const ParsedArgs parsed = ParseArgs(TakeIgnoreRules(args, rules), {"class", "database", "system-dir", "format"});
  ExpectPositionals(parsed, 1, 1, "op-cost check PROJECT [options]");
  const std::string format = parsed.Option("format").value_or("text");
  if (format != "text" && format != "json") throw UsageError("--format must be text or json, not '" + format + "'");
  const std::string systemOption = parsed.Option("system-dir").value_or(ShippedSystemDirectory());
  const std::string systemDir = systemOption.empty() ? systemOption : fs::absolute(systemOption).string();

  ProjectSource source = OpenProject(parsed.positionals[0], false);
  const std::vector<uint32_t> classes = ChooseClasses(*source.data, parsed.Option("class"));
  const std::string database = ChooseDatabase(*source.data, parsed.Option("database"));

  std::vector<Finding> findings = FindProblems(source.data, classes, database, systemDir);
  ApplyIgnoreRules(rules, findings);
  GroupFindings(findings);
  WriteOut(format == "json" ? FindingsJson(findings) : FindingsText(findings));
  return std::max(HasError(findings) ? 1 : 0, FinishStandardOutput());
}

std::vector<Finding> FindProblems(const std::shared_ptr<zohost::ProjectData>& project,
                                  const std::vector<uint32_t>& classes, const std::string& database,
                                  const std::string& systemDir) {
  // Found before the run, which writes its results into the project in
  // memory.
  std::shared_ptr<const zohost::SystemDatabase> systemData;
  if (!systemDir.empty()) {
    try {
      systemData = ReadSystemDatabase((fs::path(systemDir) / "QJPROP").string());
    } catch (const ProjectError&) {
      // The run says it cannot obtain the system data: a finding.
    }
  }
  std::vector<Finding> findings = StaticFindings(*project, classes, systemData.get());

  {
    LoadedModule module(ModulePath());
    QuietSession session(systemDir);
    ReportFolder scratch("", "");  // never delivered
    const std::unique_ptr<CzoProject> host = zohost::MakeProject(project);
    for (uint32_t entryClass : classes) {
      session.StartRecording();
      const int status = module.CalcTotalCost()(host.get(), 0, database.c_str(), entryClass);
      AddRunFindings(*project, entryClass, session.StopRecording(), findings);
      // A class the run refuses whose reason no finding gives yet.
      const bool told = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
        return f.entryClass == entryClass && f.code == "configuration";
      });
      if (status != 1 && !told)
        findings.push_back(Finding{Severity::kWarning, "configuration", entryClass, std::nullopt, std::nullopt,
                                   ClassRunFailureReason(*project, entryClass, database), false});
    }
    scratch.Leave();
  }

  return findings;
}

}  // namespace opcost::cli
