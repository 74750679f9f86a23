// Texts from a project (names, descriptions, units) shown on a terminal.
// A control character in them (ESC, CR, LF, ...) could move the cursor,
// recolour or fake a line of the command's own; shown escaped, it cannot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace opcost::cli {

// text with C0 controls and DEL as \n, \r, \t or \xHH, and the C1 controls
// U+0080..U+009F as \u0080..\u009f; everything else, backslashes and
// invalid UTF-8 included, as it is.
std::string EscapeControls(std::string_view text);
// EscapeControls(text).size(), without making the text: a table measures
// its columns with it.
std::size_t EscapedSize(std::string_view text);

}  // namespace opcost::cli
