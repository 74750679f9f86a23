#include "html_escape.h"

namespace opcost::cli {
namespace {

// The references of the characters HTML gives a meaning to.
const char* Reference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

bool ContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t special = text.find_first_of("&<>\"'", start);
    if (special == std::string_view::npos) {
      out.append(text.substr(start));
      return;
    }
    out.append(text.substr(start, special - start));
    out += Reference(text[special]);
    start = special + 1;
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

std::string Shortened(std::string_view text, std::size_t maxCharacters) {
  std::size_t characters = 0, last = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    // One more character than allowed: keep one fewer, and the ellipsis.
    if (characters == maxCharacters) return std::string(text.substr(0, last)) + "\xE2\x80\xA6";
    last = i++;
    // A lead byte takes the continuation bytes that follow it (at most three).
    for (int more = 0; more < 3 && i < text.size() && ContinuationByte(static_cast<unsigned char>(text[i])); ++more) ++i;
  }
  return std::string(text);
}

}  // namespace opcost::cli
