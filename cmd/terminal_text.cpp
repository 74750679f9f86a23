#include "terminal_text.h"

#include <cstdio>

namespace opcost::cli {

namespace {

// Whether text[i] starts a C1 control in UTF-8 (U+0080..U+009F): CSI
// (U+009B) among them starts an escape sequence on many terminals.
bool IsC1(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::size_t EscapedSize(std::string_view text) {
  std::size_t size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F && byte != 0xC2) continue;
    if (byte == '\n' || byte == '\r' || byte == '\t') {
      size += 1;  // \n
    } else if (IsC1(text, i)) {
      size += 4, ++i;  // two bytes as \u00HH
    } else if (byte != 0xC2) {
      size += 3;  // \xHH
    }
  }
  return size;
}

std::string EscapeControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char hex[8];
  std::size_t kept = 0;  // text[kept, i) is shown as it is, copied in one piece
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F && byte != 0xC2) continue;
    const bool c1 = IsC1(text, i);
    if (byte == 0xC2 && !c1) continue;
    shown.append(text.data() + kept, i - kept);
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (c1) {
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[++i]));
      shown += hex;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
    kept = i + 1;
  }
  shown.append(text.data() + kept, text.size() - kept);
  return shown;
}

}  // namespace opcost::cli
