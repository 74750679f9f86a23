// The class report: "RawRes.txt" or "ProdRes.txt", one comma-separated row
// per entry. Only file errors are caught here; they end the report, never
// the run, and are told to the user once, with OP_COST_MSG_REPORT_NOT_WRITTEN.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// Rows are gathered in one buffer and handed to the file in pieces of
// about this size.
constexpr std::size_t OP_COST_REPORT_CHUNK = 64 * 1024;

#if defined(__SIZEOF_INT128__)
// value in fixed notation with six decimals, exactly as "%f" prints it: the
// exact binary value rounded to the nearest millionth, ties to even. Works
// for finite values below 2^63; false for the others.
bool op_cost_append_fixed_exact(std::string& row, double value) {
  if (!std::isfinite(value)) return false;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // value = mantissa * 2^exponent = integer + millionths / 10^6.
  std::uint64_t integer = 0;
  std::uint32_t millionths = 0;
  if (exponent >= 0) {
    if (exponent > 10) return false;  // 2^63 or more
    integer = mantissa << exponent;
  } else {
    const int shift = -exponent;
    using u128 = unsigned __int128;
    const u128 fraction = shift < 64 ? mantissa & ((std::uint64_t{1} << shift) - 1) : mantissa;
    if (shift < 64) integer = mantissa >> shift;
    // fraction * 10^6 < 2^73: once shift passes that, it is under half a
    // millionth and rounds to 0.
    if (shift <= 74) {
      const u128 scaled = fraction * 1000000u;
      std::uint64_t rounded = static_cast<std::uint64_t>(scaled >> shift);
      const u128 rest = scaled - (static_cast<u128>(rounded) << shift);
      const u128 half = static_cast<u128>(1) << (shift - 1);
      if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
      if (rounded == 1000000) {
        rounded = 0;
        ++integer;
      }
      millionths = static_cast<std::uint32_t>(rounded);
    }
  }
  char digits[32];
  char* end = digits;
  if (negative) *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, integer).ptr;
  *end++ = '.';
  for (int i = 5; i >= 0; --i) {
    end[i] = static_cast<char>('0' + millionths % 10);
    millionths /= 10;
  }
  row.append(digits, end + 6);
  return true;
}
#else
bool op_cost_append_fixed_exact(std::string&, double) { return false; }
#endif

// The row's numbers in fixed notation with six decimals, exactly as "%f"
// prints them, without printf's cost (a report has a row per entry).
void op_cost_append_fixed(std::string& row, double value) {
  if (op_cost_append_fixed_exact(row, value)) return;
  char digits[400];  // the longest double in fixed notation with 6 decimals fits
  const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  if (written.ec == std::errc()) {
    row.append(digits, written.ptr);
  } else {
    std::snprintf(digits, sizeof digits, "%f", value);
    row += digits;
  }
}

// Appends a row as "\"%s\", \"%s\",  %f, \"%s\", \"%s\", %f\n" formats it, at its
// full length however long its texts are.
void op_cost_append_row(std::string& out, const char* description, const char* basis, double rate,
                        const char* units, const char* rateUnits, double cost) {
  out += '"';
  out += description;
  out += "\", \"";
  out += basis;
  out += "\",  ";
  op_cost_append_fixed(out, rate);
  out += ", \"";
  out += units;
  out += "\", \"";
  out += rateUnits;
  out += "\", ";
  op_cost_append_fixed(out, cost);
  out += '\n';
}

// The report's description of an entry: the display name of its simulator
// case object when that is not blank, else the entry's name. displayName
// holds the text when it is the display name.
const char* op_cost_description(const char* name, const CzoSimCase& simCase,
                                std::optional<CzoString>& displayName) {
  if (simCase.IsValid()) {
    const CzoSimCaseObject object(name, 705, &simCase, 0);
    if (object.IsValid()) {
      displayName.emplace(nullptr);
      object.BaseDisplayName(*displayName);
      if (!displayName->IsBlank()) return displayName->Text();
    }
  }
  return name;
}

// Appends the entry's row to rows.
void op_cost_append_entry_row(std::string& rows, const char* name, const CzoProjectConfig& entry,
                              const CzoSimCase& simCase) {
  std::optional<CzoString> displayName;
  const char* description = op_cost_description(name, simCase, displayName);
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
  op_cost_append_row(rows, description, basis, rate, unitCostUnits, rateUnits, cost);
}

// Hands what rows holds to the file and empties it.
bool op_cost_flush(std::FILE* file, std::string& rows) {
  const bool written = op_cost_write(file, rows);
  rows.clear();
  return written;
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
    std::string rows;
    rows.reserve(OP_COST_REPORT_CHUNK + 1024);
    const bool whole = op_cost_walk_entries(configuration, names, [&](const char* name, CzoProjectConfig& entry) {
      op_cost_append_entry_row(rows, name, entry, simCase);
      return rows.size() < OP_COST_REPORT_CHUNK || op_cost_flush(file.get(), rows);
    });
    if (!whole || !op_cost_flush(file.get(), rows)) return op_cost_report_failed(fileName);
  }
  return op_cost_close(file) ? status : op_cost_report_failed(fileName);
}
