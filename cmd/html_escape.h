// Text for an HTML page: any text from a project goes into the page only
// through these, in element content and in double-quoted attribute values
// alike. The bytes are kept as they are except the five that HTML gives a
// meaning to (& < > " '), which become character references; so a name
// such as "<img src=x onerror=alert(1)>" reads as that text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace opcost::cli {

// Appends text to out with & < > " ' escaped.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escaped(std::string_view text);

// At most maxCharacters (at least 1) characters of text, cut at a
// character boundary, the last one "…" when something was cut. Not escaped.
// A character is a byte and the UTF-8 continuation bytes after it (at most
// three), so invalid UTF-8 is cut too, never inside a valid sequence.
std::string Shortened(std::string_view text, std::size_t maxCharacters);

}  // namespace opcost::cli
