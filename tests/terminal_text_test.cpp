// Texts escaped for the terminal, and the size a table measures them by.
#include <gtest/gtest.h>

#include <string>

#include "terminal_text.h"

namespace {

using opcost::cli::EscapedSize;
using opcost::cli::EscapeControls;

// Every byte alone, after a letter and before one, and every byte after
// 0xC2 (the lead byte of the C1 controls) and 0xC2 at the end: the size a
// column is measured by is the size of the text it then holds.
TEST(TerminalText, EscapedSizeIsTheSizeOfTheEscapedText) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    for (const std::string& text :
         {std::string(1, byte), "a" + std::string(1, byte) + "z", std::string("\xC2") + byte, std::string(1, byte) + "\xC2"}) {
      SCOPED_TRACE(b);
      EXPECT_EQ(EscapedSize(text), EscapeControls(text).size());
    }
  }
  EXPECT_EQ(EscapeControls("a\x1b[2J\r\n\t\x7f\xC2\x9B" "b\xC2\xA0"), "a\\x1b[2J\\r\\n\\t\\x7f\\u009bb\xC2\xA0");
}

}  // namespace
