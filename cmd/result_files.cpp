/*
 * Turns the --html, --xlsx and --csv options into target paths and adds them to the file plan
 * checked before any write. It then makes each file in memory and delivers it through a temporary
 * file renamed over its target. Write keeps going after a failure, so one bad file does not stop
 * the others. AttachFindings and MadeNow supply the warnings and the time the files show.
 */
#include "result_files.h"

#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>

#include "commands.h"
#include "csv_report.h"
#include "html_report.h"
#include "opcost/atomic_file.h"
#include "workbook_report.h"

namespace fs = std::filesystem;

namespace opcost::cli {

ResultFiles ResultFiles::FromOptions(const ParsedArgs& parsed) {
  ResultFiles files;
  // An absent option gives no file and an empty one is a usage error. Otherwise the path is made
  // absolute now, so a later change of working folder does not move it, and the name as typed is
  // kept for messages.
  const auto file = [&](const char* option) -> std::optional<File> {
    const auto shown = parsed.Option(option);
    if (!shown) return std::nullopt;
    if (shown->empty()) throw UsageError(std::string("--") + option + " needs a file name");
    return File{*shown, fs::absolute(*shown).string()};
  };
  files.html = file("html");
  files.xlsx = file("xlsx");
  // Refused while reading options, before any file is planned or written.
  if (files.xlsx && !WorkbooksAvailable())
    throw UsageError("--xlsx: this build of op-cost makes no workbooks; --html and --csv write the results");
  files.csv = file("csv");
  return files;
}

void ResultFiles::Plan(FilePlan& files) const {
  if (html) files.Output(html->shown, html->path, "the HTML report");
  if (xlsx) files.Output(xlsx->shown, xlsx->path, "the workbook");
  if (csv) files.Output(csv->shown, csv->path, "the CSV file");
}

bool ResultFiles::Write(const ResultContext& context, const std::string& kept) const {
  bool whole = true;
  const auto deliver = [&](const std::optional<File>& file, const char* role,
                           const std::function<std::string(const ResultContext&)>& make) {
    if (!file) return;
    try {
      // The bytes are made whole before the temporary file exists, so a failure while making them
      // leaves the target as it was.
      const std::string bytes = make(context);
      TempFile temp(file->path);
      temp.Write(bytes);
      temp.SyncAndClose();
      temp.Replace();
    } catch (const std::exception& e) {
      std::string why = e.what();
      // Drops a leading "path: " from the error text, because the warning already names the file
      // by its shown name.
      if (why.compare(0, file->path.size() + 2, file->path + ": ") == 0) why.erase(0, file->path.size() + 2);
      PrintWarning(std::string(role) + " could not be written to " + file->shown + ": " + why +
                   (kept.empty() ? "" : "; " + kept));
      whole = false;
    }
  };
  deliver(html, "the HTML report", HtmlReport);
  deliver(xlsx, "the workbook", WorkbookBytes);
  deliver(csv, "the CSV file", CsvReport);
  return whole;
}

void AttachFindings(std::vector<ClassResult>& results, const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    // Findings with no entry, ignored findings and notes are skipped. A finding is matched by
    // class and entry name, and it is attached to every entry of that class with that name.
    if (!finding.entry || finding.ignored || finding.severity == Severity::kNote) continue;
    for (ClassResult& result : results) {
      if (result.entryClass != finding.entryClass) continue;
      for (EntryResult& entry : result.entries)
        if (entry.name == *finding.entry) entry.warnings.push_back({finding.code, finding.message});
    }
  }
}

std::string MadeNow() {
  const std::time_t now = std::time(nullptr);
  // Called once per run, before any other thread exists.
  const std::tm* utc = std::gmtime(&now);
  char text[32] = "";
  // If gmtime fails, the buffer stays empty and an empty string is returned.
  if (utc) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", utc);
  return text;
}

}  // namespace opcost::cli
