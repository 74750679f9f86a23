// The HTML report as op-cost writes it, read as bytes (the browser tests
// render it): when the results were made, and nothing in the page that
// would run or fetch anything.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli_support.h"

namespace {

class HtmlReportCli : public test::CliTest {};

std::string Example() { return test::FixturePath("../../examples/demo-plant.json"); }

// Whatever would make a browser run code or fetch something.
void ExpectInert(const std::string& page) {
  for (const char* active : {"<script", "<img", "<link", "<iframe", "<object", "<embed", "src=", "href=\"http",
                             "url(", "@import", "javascript:", " on"}) {
    const std::string needle = active;
    // " on" as an attribute: inside a tag, before "=".
    if (needle == " on") {
      EXPECT_FALSE(std::regex_search(page, std::regex(R"(<[a-zA-Z][^<>]*\son[a-z]+=)"))) << "an event handler";
      continue;
    }
    EXPECT_EQ(page.find(needle), std::string::npos) << needle;
  }
}

TEST_F(HtmlReportCli, RunSaysWhenShowSaysFromSavedResults) {
  ASSERT_EQ(OpCost({"import", Example(), Path("plant.db")}).status, 0);
  const auto run = OpCost({"run", Path("plant.db"), "--out", dir_, "--html", Path("run.html")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto show = OpCost({"show", Path("plant.db"), "--html", Path("show.html")});
  ASSERT_EQ(show.status, 0) << show.err;
  const std::string ran = test::ReadFile(Path("run.html")), shown = test::ReadFile(Path("show.html"));
  for (const std::string* page : {&ran, &shown}) {
    EXPECT_EQ(page->rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_EQ(page->substr(page->size() - 8), "</html>\n");
    EXPECT_NE(page->find("<h1>Demo plant</h1>"), std::string::npos);
    ExpectInert(*page);
  }
  EXPECT_TRUE(std::regex_search(ran, std::regex(R"(<dt>Made</dt><dd>\d{4}-\d\d-\d\d \d\d:\d\d UTC</dd>)")));
  EXPECT_NE(shown.find("<dt>Made</dt><dd>from saved results</dd>"), std::string::npos);
  // The same results either way: only when they were made differs, and
  // the warnings (a run's from what went wrong, show's from what check
  // finds).
  const auto body = [](std::string page) {
    for (std::size_t at; (at = page.find("<h3>Warnings</h3>")) != std::string::npos;)
      page.erase(at, page.find("</ol>\n", at) + 6 - at);
    return page.substr(page.find("<dt>Database"));
  };
  EXPECT_EQ(body(ran), body(shown));
}

}  // namespace
