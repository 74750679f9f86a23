// Texts from a project as a workbook holds them, so that a spreadsheet shows
// them as they are: invalid UTF-8 bytes become U+FFFD (as in the JSON
// output); the characters XML cannot carry or keep (control characters but
// tab and line feed, a carriage return, which XML readers turn into a line
// feed, U+FFFE, U+FFFF) are written as the workbook's escapes ("_x0007_"),
// and a literal "_xHHHH_" is escaped in turn so that it is not read as one.
// The same text goes into the cells and into the charts' copies of them,
// which libxlsxwriter does not escape.
#pragma once

#include <string>
#include <string_view>

namespace opcost::cli {

std::string CellText(std::string_view text);

}  // namespace opcost::cli
