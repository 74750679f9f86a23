#include "workbook_report.h"

#include <signal.h>
#include <stdlib.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "cell_text.h"
#include "cost_factor.h"
#include "op_cost_names.h"

namespace fs = std::filesystem;

namespace opcost::cli {
namespace {

// libxlsxwriter writes only to a named file: the workbook is made in a folder
// of our own (mode 0700, a new name no one else could have chosen), which
// also holds the library's temporary files, and the folder goes with
// everything in it whatever happens.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "op-cost-xlsx-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot create a scratch folder in " + fs::temp_directory_path().string() + ": " +
                               std::strerror(errno));
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The signals that end a run, held while the private folder exists: one
// that comes meanwhile is taken once the folder is gone, so that a run
// stopped while making its workbook leaves nothing behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The workbook, freed unless closed.
class Book {
 public:
  Book(const std::string& file, const std::string& tmpdir) {
    lxw_workbook_options options = {};
    options.tmpdir = const_cast<char*>(tmpdir.c_str());
    book_ = workbook_new_opt(file.c_str(), &options);
    if (!book_) throw std::runtime_error("cannot start the workbook (out of memory?)");
  }
  ~Book() {
    if (book_) lxw_workbook_free(book_);
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;
  lxw_workbook* get() const { return book_; }
  void Close() {
    const lxw_error error = workbook_close(book_);
    book_ = nullptr;  // freed by workbook_close whatever it returns
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string("cannot write the workbook: ") + lxw_strerror(error));
  }

 private:
  lxw_workbook* book_ = nullptr;
};

// Columns of a class sheet.
enum Column : lxw_col_t {
  kName,
  kDescription,
  kBasis,
  kRate,
  kRateUnits,
  kUnitCost,
  kUnitCostUnits,
  kFactor,
  kCostPerHour,
  kCostPerYear,
  kRateFrom,
  kWarnings,
  kColumns
};

// Rows of the plant sheet.
enum PlantRow : lxw_row_t {
  kProjectRow,
  kMadeRow,
  kDatabaseRow,
  kHoursRow,
  kCurrencyRow,
  kFiguresHeadRow = kCurrencyRow + 2,
  kRawRow,
  kProductsRow,
  kMarginRow,
  kMainRow = kMarginRow + 2,
  kMainEntryRow,
  kMainUnitCostRow,
  kMainCostRow,
  kBreakEvenRow,
  kNotesRow = kBreakEvenRow + 2,
};

constexpr const char* kPlantSheet = "Plant";

// "I2" for row 1, column 8 (both from 0); absolute ("$I$2") when asked.
std::string Cell(lxw_row_t row, lxw_col_t col, bool absolute = false) {
  std::string letters;
  for (unsigned long n = col + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  const std::string number = std::to_string(row + 1);
  return absolute ? "$" + letters + "$" + number : letters + number;
}

// A reference to a cell of another sheet, the sheet's name quoted.
std::string On(const std::string& sheet, lxw_row_t row, lxw_col_t col) {
  return "'" + sheet + "'!" + Cell(row, col);
}

const std::string kHours = std::string(kPlantSheet) + "!" + Cell(kHoursRow, 1, true);

// What a spreadsheet shows for a figure op-cost does not have as a finite
// number (JSON's null): #NUM! for an infinity (a spreadsheet's overflow),
// else #N/A.
const char* ErrorText(const std::optional<double>& value) {
  return value && std::isinf(*value) ? "#NUM!" : "#N/A";
}

bool Finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

// A cost per hour over the year; none without one.
std::optional<double> PerYear(const std::optional<double>& perHour, double hours) {
  std::optional<double> perYear;
  if (perHour) perYear.emplace(*perHour * hours);
  return perYear;
}

struct Formats {
  lxw_format* head = nullptr;
  lxw_format* input = nullptr;
  lxw_format* money = nullptr;
  lxw_format* total = nullptr;
};

class Sheet {
 public:
  Sheet(lxw_workbook* book, std::string name, const Formats& formats) : name_(std::move(name)), formats_(formats) {
    sheet_ = workbook_add_worksheet(book, name_.c_str());
    if (!sheet_) throw std::runtime_error("cannot add the sheet " + name_);
  }
  lxw_worksheet* get() const { return sheet_; }
  const std::string& Name() const { return name_; }
  const Formats& Format() const { return formats_; }

  // A text from the project or of our own: always a string, never a formula.
  void Text(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format = nullptr) {
    if (text.empty()) return;
    Check(worksheet_write_string(sheet_, row, col, CellText(text).c_str(), format), row, col);
  }
  // A number the user may change; one a cell cannot hold (NaN, an infinity)
  // is =NA(), so that what is computed from it is not a number either; a
  // missing one is left blank (the module reads it as 0).
  void Number(lxw_row_t row, lxw_col_t col, const std::optional<double>& value, lxw_format* format = nullptr) {
    if (!value) return;
    if (std::isfinite(*value)) Check(worksheet_write_number(sheet_, row, col, *value, format), row, col);
    else ErrorFormula(row, col, "=NA()", "#N/A", format);
  }
  // A formula and the value op-cost computed for it (an error text when that
  // is no finite number).
  void Formula(lxw_row_t row, lxw_col_t col, const std::string& formula, const std::optional<double>& value,
               lxw_format* format = nullptr) {
    if (Finite(value))
      Check(worksheet_write_formula_num(sheet_, row, col, formula.c_str(), format, *value), row, col);
    else
      ErrorFormula(row, col, formula, ErrorText(value), format);
  }
  void ErrorFormula(lxw_row_t row, lxw_col_t col, const std::string& formula, const char* error,
                    lxw_format* format = nullptr) {
    Check(worksheet_write_formula_str(sheet_, row, col, formula.c_str(), format, error), row, col);
  }
  void Check(lxw_error error, lxw_row_t row, lxw_col_t col) const {
    if (error == LXW_NO_ERROR) return;
    std::string why = lxw_strerror(error);
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) why = "a text is longer than a cell holds (32767 characters)";
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) why = "more rows than a sheet holds (1048576)";
    throw std::runtime_error("sheet " + name_ + ", cell " + Cell(row, col) + ": " + why);
  }

 private:
  std::string name_;
  const Formats& formats_;
  lxw_worksheet* sheet_ = nullptr;
};

// Where a class sheet keeps what the plant sheet refers to.
struct ClassSheet {
  const ClassResult* result = nullptr;
  std::string name;
  lxw_row_t totalRow = 0;
};

// The formula of an entry's cost per hour, as the module computes it. A
// rate of the entry's own: rate x unit cost (x 1). A rate from the process
// stream: 0 unless it is a number above 0 (a NaN rate counts as not above
// 0) and the unit cost is not 0, else rate x unit cost x factor; a unit
// cost that is no number (NaN) makes the cost none either. IF evaluates only
// the branch it takes, as the module's test does.
std::string CostFormula(const EntryResult& entry, lxw_row_t row) {
  const std::string d = Cell(row, kRate), f = Cell(row, kUnitCost), h = Cell(row, kFactor);
  const std::string product = d + "*" + f + "*" + h;
  if (!entry.rateDerived) return "=" + product;
  return "=IF(ISNUMBER(" + d + "),IF(" + d + ">0,IF(" + f + "<>0," + product + ",0),0),0)";
}

std::string WarningsText(const EntryResult& entry) {
  std::string text;
  for (const auto& w : entry.warnings) text += (text.empty() ? "" : "\n") + w.code + ": " + w.message;
  return text;
}

ClassSheet WriteClassSheet(lxw_workbook* book, const ClassResult& result, const Formats& formats, double hours) {
  Sheet sheet(book, ClassTitle(result.entryClass), formats);
  lxw_worksheet* ws = sheet.get();
  const char* heads[kColumns] = {"Name",          "Description",     "Basis",         "Rate per hour",
                                 "Rate units",    "Unit cost",       "Unit-cost units", "Conversion factor",
                                 "Cost per hour", "Cost per year",   "Rate from",     "Warnings"};
  for (lxw_col_t col = 0; col < kColumns; ++col) sheet.Text(0, col, heads[col], formats.head);
  const double widths[kColumns] = {18, 28, 14, 14, 11, 12, 14, 12, 14, 16, 16, 40};
  for (lxw_col_t col = 0; col < kColumns; ++col)
    sheet.Check(worksheet_set_column(ws, col, col, widths[col], nullptr), 0, col);
  worksheet_freeze_panes(ws, 1, 0);

  lxw_row_t row = 1;
  for (const EntryResult& e : result.entries) {
    sheet.Text(row, kName, std::string(e.name));
    sheet.Text(row, kDescription, std::string(e.description));
    sheet.Text(row, kBasis, std::string(e.basis));
    sheet.Number(row, kRate, e.ratePerHour, formats.input);
    sheet.Text(row, kRateUnits, std::string(e.rateUnits));
    sheet.Number(row, kUnitCost, e.unitCost, formats.input);
    sheet.Text(row, kUnitCostUnits, std::string(e.unitCostUnits));
    sheet.Number(row, kFactor, HourlyCostFactor(e));
    // An entry the module did not cost (its class did not run) has no cost.
    if (e.costPerHour) sheet.Formula(row, kCostPerHour, CostFormula(e, row), e.costPerHour, formats.money);
    else sheet.ErrorFormula(row, kCostPerHour, "=NA()", "#N/A", formats.money);
    sheet.Formula(row, kCostPerYear, "=" + Cell(row, kCostPerHour) + "*" + kHours, PerYear(e.costPerHour, hours),
                  formats.money);
    sheet.Text(row, kRateFrom, e.rateDerived ? "process stream" : "the entry");
    sheet.Text(row, kWarnings, WarningsText(e));
    ++row;
  }
  // A blank row before the total, which the sum takes in: the sum of no
  // entries is a SUM too.
  const lxw_row_t totalRow = row + 1;
  sheet.Text(totalRow, kName, "Total", formats.total);
  sheet.Formula(totalRow, kCostPerHour,
                "=SUM(" + Cell(1, kCostPerHour) + ":" + Cell(totalRow - 1, kCostPerHour) + ")", result.total,
                formats.total);
  sheet.Formula(totalRow, kCostPerYear, "=" + Cell(totalRow, kCostPerHour) + "*" + kHours,
                PerYear(result.total, hours), formats.total);

  if (!result.entries.empty()) {
    lxw_chart* chart = workbook_add_chart(book, LXW_CHART_BAR);
    if (!chart) throw std::runtime_error("cannot add a chart to the sheet " + sheet.Name());
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    if (!series) throw std::runtime_error("cannot add a chart series to the sheet " + sheet.Name());
    const lxw_row_t last = static_cast<lxw_row_t>(result.entries.size());
    chart_series_set_categories(series, sheet.Name().c_str(), 1, kDescription, last, kDescription);
    chart_series_set_values(series, sheet.Name().c_str(), 1, kCostPerHour, last, kCostPerHour);
    chart_series_set_name(series, "Cost per hour");
    chart_title_set_name(chart, (sheet.Name() + ": cost per hour").c_str());
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    lxw_chart_options options = {};
    options.x_scale = 1.5;
    options.y_scale = 2;
    sheet.Check(worksheet_insert_chart_opt(ws, 1, kColumns + 1, chart, &options), 1, kColumns + 1);
  }
  return {&result, sheet.Name(), totalRow};
}

const ClassSheet* FindSheet(const std::vector<ClassSheet>& sheets, uint32_t entryClass) {
  for (const ClassSheet& sheet : sheets)
    if (sheet.result->entryClass == entryClass) return &sheet;
  return nullptr;
}

void WritePlantSheet(Sheet& sheet, const ResultContext& context, const std::vector<ClassSheet>& classes) {
  const PlantFigures& plant = *context.plant;
  const Formats& formats = sheet.Format();
  lxw_worksheet* ws = sheet.get();
  sheet.Check(worksheet_set_column(ws, 0, 0, 24, nullptr), 0, 0);
  sheet.Check(worksheet_set_column(ws, 1, 2, 18, nullptr), 0, 1);

  sheet.Text(kProjectRow, 0, "Project", formats.head);
  sheet.Text(kProjectRow, 1, context.projectName);
  sheet.Text(kMadeRow, 0, "Results made", formats.head);
  sheet.Text(kMadeRow, 1, context.madeAt);
  sheet.Text(kDatabaseRow, 0, "Database", formats.head);
  sheet.Text(kDatabaseRow, 1, context.database);
  sheet.Text(kHoursRow, 0, "Hours per year", formats.head);
  sheet.Number(kHoursRow, 1, plant.hours.hours, formats.input);
  sheet.Text(kHoursRow, 2, "from " + plant.hours.from);
  sheet.Text(kCurrencyRow, 0, "Currency", formats.head);
  sheet.Text(kCurrencyRow, 1, plant.currency ? *plant.currency : "more than one");

  sheet.Text(kFiguresHeadRow, 1, "Per hour", formats.head);
  sheet.Text(kFiguresHeadRow, 2, "Per year", formats.head);
  const std::string hours = Cell(kHoursRow, 1, true);
  const auto perYear = [&](lxw_row_t row, const std::optional<double>& value) {
    sheet.Formula(row, 2, "=" + Cell(row, 1) + "*" + hours, value, formats.money);
  };
  const ClassSheet* raw = FindSheet(classes, OP_COST_RAW_MATERIALS);
  const ClassSheet* products = FindSheet(classes, OP_COST_PRODUCTS);
  const struct {
    lxw_row_t row;
    const char* label;
    const ClassSheet* sheet;
    const std::optional<double>& perHour;
    const std::optional<double>& perYear;
  } totals[] = {{kRawRow, "Raw materials", raw, plant.rawMaterialsPerHour, plant.rawMaterialsPerYear},
                {kProductsRow, "Products", products, plant.productsPerHour, plant.productsPerYear}};
  for (const auto& t : totals) {
    sheet.Text(t.row, 0, t.label, formats.head);
    // A class that was not run has no sheet to refer to.
    if (t.sheet) sheet.Formula(t.row, 1, "=" + On(t.sheet->name, t.sheet->totalRow, kCostPerHour), t.perHour, formats.money);
    else sheet.ErrorFormula(t.row, 1, "=NA()", "#N/A", formats.money);
    perYear(t.row, t.perYear);
  }
  // Two currencies are never added: with more than one there is no margin.
  const bool margin = raw && products && plant.currency;
  sheet.Text(kMarginRow, 0, "Margin", formats.head);
  if (margin) {
    sheet.Formula(kMarginRow, 1, "=" + Cell(kProductsRow, 1) + "-" + Cell(kRawRow, 1), plant.marginPerHour,
                  formats.money);
    sheet.Formula(kMarginRow, 2, "=" + Cell(kProductsRow, 2) + "-" + Cell(kRawRow, 2), plant.marginPerYear,
                  formats.money);
  } else {
    sheet.ErrorFormula(kMarginRow, 1, "=NA()", "#N/A", formats.money);
    sheet.ErrorFormula(kMarginRow, 2, "=NA()", "#N/A", formats.money);
  }

  const auto& main = plant.mainProduct;
  const EntryResult* row = products && products->result->mainProduct
                               ? MainProductRow(*products->result, *products->result->mainProduct)
                               : nullptr;
  sheet.Text(kMainRow, 0, "Main product", formats.head);
  sheet.Text(kMainEntryRow, 0, "Entry", formats.head);
  sheet.Text(kMainUnitCostRow, 0, "Unit cost", formats.head);
  sheet.Text(kMainCostRow, 0, "Cost per hour", formats.head);
  sheet.Text(kBreakEvenRow, 0, "Break-even unit cost", formats.head);
  if (main) {
    sheet.Text(kMainRow, 1, main->description);
    sheet.Text(kMainUnitCostRow, 2, main->unitCostUnits);
    sheet.Text(kBreakEvenRow, 2, main->unitCostUnits);
  }
  if (main && row) {
    const lxw_row_t at = static_cast<lxw_row_t>(row - products->result->entries.data()) + 1;
    sheet.Text(kMainEntryRow, 1, std::string(row->name));
    sheet.Formula(kMainUnitCostRow, 1, "=" + On(products->name, at, kUnitCost), row->unitCost);
    sheet.Formula(kMainCostRow, 1, "=" + On(products->name, at, kCostPerHour), row->costPerHour, formats.money);
    // The module's cost is linear in the unit cost: priced at
    // u x (C - margin) / C, the main product takes the margin to 0.
    const std::string u = Cell(kMainUnitCostRow, 1), c = Cell(kMainCostRow, 1), m = Cell(kMarginRow, 1);
    const std::string breakEven = "=" + u + "*((" + c + "-" + m + ")/" + c + ")";
    if (!margin) sheet.ErrorFormula(kBreakEvenRow, 1, "=NA()", "#N/A");
    else if (main->breakEvenUnitCost) sheet.Formula(kBreakEvenRow, 1, breakEven, main->breakEvenUnitCost);
    else sheet.ErrorFormula(kBreakEvenRow, 1, breakEven, row->costPerHour && *row->costPerHour == 0 ? "#DIV/0!" : "#N/A");
  } else {
    for (lxw_row_t r : {kMainUnitCostRow, kMainCostRow, kBreakEvenRow}) sheet.ErrorFormula(r, 1, "=NA()", "#N/A");
  }

  sheet.Text(kNotesRow, 0, "Notes", formats.head);
  lxw_row_t noteRow = kNotesRow + 1;
  for (const std::string& note : plant.notes) sheet.Text(noteRow++, 0, note);
}

// The plant's hourly figures side by side.
void AddPlantChart(lxw_workbook* book, Sheet& sheet) {
  lxw_chart* chart = workbook_add_chart(book, LXW_CHART_COLUMN);
  if (!chart) throw std::runtime_error("cannot add a chart to the sheet " + sheet.Name());
  lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
  if (!series) throw std::runtime_error("cannot add a chart series to the sheet " + sheet.Name());
  chart_series_set_categories(series, sheet.Name().c_str(), kRawRow, 0, kMarginRow, 0);
  chart_series_set_values(series, sheet.Name().c_str(), kRawRow, 1, kMarginRow, 1);
  chart_series_set_name(series, "Per hour");
  chart_title_set_name(chart, "Raw materials, products and margin per hour");
  chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
  sheet.Check(worksheet_insert_chart(sheet.get(), kProjectRow, 4, chart), kProjectRow, 4);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the workbook back from its scratch folder");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the workbook back from its scratch folder");
  return bytes.str();
}

}  // namespace

bool WorkbooksAvailable() { return true; }

std::string WorkbookBytes(const ResultContext& context) {
  const SignalsHeld held;
  const PrivateFolder folder;
  const std::string file = folder.Path() + "/workbook.xlsx";
  Book book(file, folder.Path());
  Formats formats;
  const auto format = [&]() {
    lxw_format* made = workbook_add_format(book.get());
    if (!made) throw std::runtime_error("cannot add a cell format (out of memory?)");
    return made;
  };
  formats.head = format();
  format_set_bold(formats.head);
  formats.input = format();
  format_set_bg_color(formats.input, 0xFFF2CC);
  formats.money = format();
  format_set_num_format(formats.money, "#,##0.00");
  formats.total = format();
  format_set_bold(formats.total);
  format_set_num_format(formats.total, "#,##0.00");

  // The plant sheet first: it is where a reader starts, and its hours cell
  // is what every yearly figure refers to.
  Sheet plant(book.get(), kPlantSheet, formats);
  std::vector<ClassSheet> classes;
  for (const ClassResult& result : *context.results)
    classes.push_back(WriteClassSheet(book.get(), result, formats, context.plant->hours.hours));
  WritePlantSheet(plant, context, classes);
  AddPlantChart(book.get(), plant);
  book.Close();
  return ReadWhole(file);
}

}  // namespace opcost::cli
