// op-cost check's findings: mistakes in a project that make a run give a
// wrong or zero figure, found from what the module does when it runs on the
// project (the run record) and from what a run cannot see (units that meet
// on the given path, currencies, texts where numbers belong). Reads the
// project only; writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zohost/model.h"
#include "zohost/run_record.h"

namespace opcost::cli {

enum class Severity { kError, kWarning, kNote };
const char* SeverityName(Severity severity);

struct Finding {
  Severity severity = Severity::kError;
  std::string code;
  uint32_t entryClass = 0;
  std::optional<std::string> entry;   // none: about the class as a whole
  std::optional<std::string> stream;  // the stream it is about, if any
  std::string message;
  bool ignored = false;
};

// Every code check gives, with its severity.
const std::vector<std::pair<const char*, Severity>>& CheckCodes();
bool IsCheckCode(const std::string& code);

// The findings a run cannot see, for the chosen classes. systemData: the
// system data's objects (null when unavailable: production-basis is not
// checked then).
std::vector<Finding> StaticFindings(const zohost::ProjectData& project, const std::vector<uint32_t>& classes,
                                    const zohost::SystemDatabase* systemData);

// Adds what the module's run of one entry class met: a conversion it could
// not make, a zero-rate message, on an entry that has no error yet, becomes
// an error of its own; messages given outside any entry become warnings.
void AddRunFindings(const zohost::ProjectData& project, uint32_t entryClass, const zohost::RunRecord& record,
                    std::vector<Finding>& findings);

// An accepted finding: CODE, or CODE:ENTRY.
struct IgnoreRule {
  std::string code;
  std::optional<std::string> entry;
};
// Parses one --ignore value; throws UsageError for an unknown code.
IgnoreRule ParseIgnoreRule(const std::string& value);
void ApplyIgnoreRules(const std::vector<IgnoreRule>& rules, std::vector<Finding>& findings);

// Sorted by class, then entry (the class's own first), keeping the order
// within an entry.
void GroupFindings(std::vector<Finding>& findings);
bool HasError(const std::vector<Finding>& findings);  // ignored ones do not count

std::string FindingsText(const std::vector<Finding>& findings);
std::string FindingsJson(const std::vector<Finding>& findings);

}  // namespace opcost::cli
