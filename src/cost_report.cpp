// The class report: "RawRes.txt" or "ProdRes.txt", one comma-separated row
// per entry. Only file errors are caught here; they end the report, never
// the run, and are told to the user once, with OP_COST_MSG_REPORT_NOT_WRITTEN.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "entry_walk.h"
#include "op_cost_names.h"
#include "op_cost_steps.h"
#include "util32.h"

namespace {

struct op_cost_file_closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using op_cost_file = std::unique_ptr<std::FILE, op_cost_file_closer>;

// Closes the file and tells whether everything written reached it.
bool op_cost_close(op_cost_file& file) {
  const bool ok = std::ferror(file.get()) == 0;
  return (std::fclose(file.release()) == 0) && ok;
}

bool op_cost_write(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// The row's numbers in fixed notation with six decimals, exactly as "%f"
// prints them, without printf's cost (a report has a row per entry).
void op_cost_append_fixed(std::string& row, double value) {
  char digits[400];  // the longest double in fixed notation with 6 decimals fits
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  if (written.ec == std::errc()) {
    row.append(digits, written.ptr);
  } else {
    std::snprintf(digits, sizeof digits, "%f", value);
    row += digits;
  }
}

// A row as "\"%s\", \"%s\",  %f, \"%s\", \"%s\", %f\n" formats it, at its full
// length however long its texts are.
std::string op_cost_format_row(const char* description, const char* basis, double rate,
                               const char* units, const char* rateUnits, double cost) {
  std::string row;
  row.reserve(96 + std::strlen(description) + std::strlen(basis) + std::strlen(units) + std::strlen(rateUnits));
  row.append("\"").append(description).append("\", \"").append(basis).append("\",  ");
  op_cost_append_fixed(row, rate);
  row.append(", \"").append(units).append("\", \"").append(rateUnits).append("\", ");
  op_cost_append_fixed(row, cost);
  row.append("\n");
  return row;
}

// The report's description of an entry: the display name of its simulator
// case object when that is not blank, else the entry's name.
std::string op_cost_description(const char* name, const CzoSimCase& simCase) {
  if (simCase.IsValid()) {
    const CzoSimCaseObject object(name, 705, &simCase, 0);
    if (object.IsValid()) {
      CzoString displayName(nullptr);
      object.BaseDisplayName(displayName);
      if (!displayName.IsBlank()) return displayName.Text();
    }
  }
  return name;
}

bool op_cost_write_row(std::FILE* file, const char* name, const CzoProjectConfig& entry,
                       const CzoSimCase& simCase) {
  const std::string description = op_cost_description(name, simCase);
  char basis[OP_COST_TEXT] = {};
  char rateUnits[OP_COST_TEXT] = {};
  char scratchUnits[OP_COST_TEXT] = {};
  char unitCostUnits[OP_COST_TEXT] = {};
  double rate = 0;
  double cost = 0;
  op_cost_read_basis_and_cost_units(entry, basis, unitCostUnits, sizeof basis);
  op_cost_get_number(entry, OP_COST_ATTR_RATE_PER_HOUR, rate, rateUnits);
  op_cost_get_number(entry, OP_COST_ATTR_COST_PER_HOUR, cost, scratchUnits);
  op_cost_cost_units_column(unitCostUnits);
  return op_cost_write(file, op_cost_format_row(description.c_str(), basis, rate, unitCostUnits, rateUnits, cost));
}

// A file error ends the report: the user learns that the file is not whole.
int op_cost_report_failed(const char* fileName) {
  m_printf(OP_COST_MSG_REPORT_NOT_WRITTEN, fileName);
  return 0;
}

}  // namespace

void op_cost_cost_units_column(char* units) {
  if (char* slash = std::strchr(units, '/')) std::memmove(units, slash + 1, std::strlen(slash + 1) + 1);
  text_remove_initial_and_trailing_blanks(units);
}

int op_cost_write_report(const CzoProject* project, const CzoGenericObject* summary, uint32_t entryClass,
                         const char* fileName) {
  if (project == nullptr || !project->IsValid() || fileName == nullptr || fileName[0] == '\0') return 0;
  op_cost_file file(std::fopen(fileName, "w"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return op_cost_report_failed(fileName);
  const char* title = entryClass == OP_COST_CLASS_RAW ? "\n\n\n\"Raw Material Information\"\n\n\n"
                                                      : "\n\n\n\"Product Information\"\n\n\n";
  static const char header[] =
      "\"Description\",\"Specification Basis\", \"Rate per Hour\", \"Units\",\"Rate Units\",\"Cost per Hour\"";
  if (!op_cost_write(file.get(), title) || !op_cost_write(file.get(), header) || !op_cost_close(file))
    return op_cost_report_failed(fileName);
  op_cost_write_report_rows(project, summary, entryClass, fileName);
  return 1;
}

int op_cost_write_report_rows(const CzoProject* project, const CzoGenericObject* summary, uint32_t entryClass,
                              const char* fileName) {
  op_cost_file file(std::fopen(fileName, "a"));
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0 || !op_cost_write(file.get(), "\n\n"))
    return op_cost_report_failed(fileName);

  const CzoProjectStreamsConfig configuration(project, entryClass, 0);
  const int status = configuration.IsValid() ? 1 : 0;
  const CzoSimCase simCase(project->UserInstance(), "proc", project->SimCaseText(1), project->SimCaseText(0), 0,
                           ZO_SIMULATOR_PROCESS);
  if (status == 1) {
    CStrList names;
    configuration.GetEntries(&names, nullptr, nullptr);
    // The products report leads with the main product. The summary names it
    // by its "Description", so this finds it when that equals its name.
    char mainName[OP_COST_TEXT] = {};
    if (entryClass == OP_COST_CLASS_PRODUCTS && summary != nullptr &&
        summary->GetValue(OP_COST_ATTR_MAIN_PRODUCT_NAME, mainName) && mainName[0] != '\0' && names.IsMember(mainName)) {
      names.Delete(mainName);
      names.Prepend(mainName, 0);
    }
    const bool whole = op_cost_walk_entries(configuration, names, [&](const char* name, CzoProjectConfig& entry) {
      return op_cost_write_row(file.get(), name, entry, simCase);
    });
    if (!whole) return op_cost_report_failed(fileName);
  }
  return op_cost_close(file) ? status : op_cost_report_failed(fileName);
}
