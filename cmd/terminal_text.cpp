#include "terminal_text.h"

#include <cstdio>

namespace opcost::cli {

std::string EscapeControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char hex[8];
  std::size_t kept = 0;  // text[kept, i) is shown as it is, copied in one piece
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != 0x7F && byte != 0xC2) continue;
    // U+0080..U+009F in UTF-8: CSI (U+009B) among them starts an escape
    // sequence on many terminals.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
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
