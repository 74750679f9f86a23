// The HTML report's escaping: no text from a project can open a tag, close
// an attribute or start a character reference, and shortened labels never
// split a character.
#include <gtest/gtest.h>

#include <string>

#include "html_escape.h"

namespace {

using opcost::cli::Escaped;
using opcost::cli::Shortened;

TEST(HtmlEscape, EscapesWhatHtmlGivesAMeaningKeepsTheRest) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"Crude oil", "Crude oil"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"\" onmouseover=\"alert(1)", "&quot; onmouseover=&quot;alert(1)"},
      {"' autofocus '", "&#39; autofocus &#39;"},
      {"&lt; stays text", "&amp;lt; stays text"},
      {"</style><script>", "&lt;/style&gt;&lt;script&gt;"},
      {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
      // UTF-8, stray bytes, controls and NUL pass as they are.
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xFF\x80", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xFF\x80"},
      {std::string("a\0b\n\tc", 6), std::string("a\0b\n\tc", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Escaped(c.text), c.escaped);
  }
}

TEST(HtmlEscape, NoByteLeavesAMarkupCharacterBehind) {
  // Every byte, alone and between others: the result holds none of < > " '
  // and each & starts one of the five references.
  for (int b = 0; b < 256; ++b) {
    const std::string text = "x" + std::string(1, static_cast<char>(b)) + "&" + std::string(1, static_cast<char>(b));
    const std::string out = Escaped(text);
    SCOPED_TRACE(b);
    EXPECT_EQ(out.find_first_of("<>\"'"), std::string::npos);
    for (std::size_t at = out.find('&'); at != std::string::npos; at = out.find('&', at + 1)) {
      const std::string rest = out.substr(at, 6);
      EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                  rest.rfind("&quot;", 0) == 0 || rest.rfind("&#39;", 0) == 0)
          << rest;
    }
  }
}

TEST(HtmlEscape, ShortenedCutsBetweenCharacters) {
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    std::size_t most;
    std::string shortened;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "ab" + ellipsis},
      // Two-, three- and four-byte characters count as one each.
      {"\xC3\xA4\xC3\xB6\xC3\xBC", 3, "\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3, "\xC3\xA4\xC3\xB6" + ellipsis},
      {"a\xE2\x82\xAC\xF0\x9F\x94\xA5z", 3, "a\xE2\x82\xAC" + ellipsis},
      {"\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5", 1, ellipsis},
      // A stray byte starts a character of its own, which takes the
      // continuation bytes after it (at most three), as a lead byte would.
      {"\x80\x80\x80\x80\x80x", 2, "\x80\x80\x80\x80" + ellipsis},
      {"\xFF\xFE\xFDxyz", 3, "\xFF\xFE" + ellipsis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.most));
    EXPECT_EQ(Shortened(c.text, c.most), c.shortened);
  }
}

}  // namespace
