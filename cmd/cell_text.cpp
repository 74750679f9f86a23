#include "cell_text.h"

#include <cstdint>
#include <cstdio>

namespace opcost::cli {
namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x" and four hex digits and "_" at text[i]: what a reader of the file
// turns into one character.
bool EscapeAt(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || (text[i + 1] != 'x' && text[i + 1] != 'X') || text[i + 6] != '_')
    return false;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!IsHex(text[k])) return false;
  return true;
}

// The length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t SequenceAt(std::string_view text, std::size_t i, uint32_t* code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
  else return 0;
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
      (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
    return 0;
  *code = value;
  return length;
}

// One character as a reader of the file reads it back: "_x0007_".
std::string Escaped(uint32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "_x%04X_", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::string CellText(std::string_view text) {
  std::string cell;
  cell.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n') cell += Escaped(c);
      else if (EscapeAt(text, i)) cell += "_x005F_";
      else cell += static_cast<char>(c);
      // After an escaped "_", the "xHHHH_" that follows is plain text.
      ++i;
      continue;
    }
    uint32_t code = 0;
    const std::size_t length = SequenceAt(text, i, &code);
    if (length == 0) {
      cell += kReplacement;
      ++i;
    } else if (code == 0xFFFE || code == 0xFFFF) {
      cell += Escaped(code);
      i += length;
    } else {
      cell.append(text.substr(i, length));
      i += length;
    }
  }
  return cell;
}

}  // namespace opcost::cli
