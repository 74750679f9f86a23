// The two readers of project files side by side: whatever the fast path
// (simdjson) takes, the strict reader (nlohmann) takes too, building the
// very same project; whatever the strict reader refuses, the fast path
// declines, so that the strict reader's message is the one shown. The
// cases are the corners where JSON parsers part ways: numbers, escapes,
// UTF-8, repeated keys, what follows the document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json_fast_reader.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

using opcost::internal::FastParseProjectJson;
using opcost::internal::StrictParseProjectJson;

// The fast path reads past the end of its text.
std::shared_ptr<zohost::ProjectData> Fast(const std::string& text) {
  std::string padded;
  // Reserve the text's size plus FastReaderPadding before assigning, so the copy lands in a buffer
  // with room past its last byte for the fast path's over-reads.
  padded.reserve(text.size() + opcost::internal::FastReaderPadding());
  padded = text;
  return FastParseProjectJson(padded);
}

// "" when the readers agree on text; else what differs. taken: whether the
// fast path built the project.
std::string Disagreement(const std::string& text, bool* taken = nullptr) {
  // strict stays null when the strict reader refuses the text, and refusal then holds its message.
  // Only ProjectError is caught, so any other exception escapes and fails the test.
  std::shared_ptr<zohost::ProjectData> strict;
  std::string refusal;
  try {
    strict = StrictParseProjectJson(text, "p.json");
  } catch (const opcost::ProjectError& e) {
    refusal = e.what();
  }
  // A null result means the fast path declined the text.
  const auto fast = Fast(text);
  if (taken) *taken = fast != nullptr;
  // A decline never counts as a disagreement, because the strict reader's project or message is
  // then what is used. Whether the fast path was meant to decline is checked against
  // Case::fastTakes through taken.
  if (!fast) return "";
  // The one unsafe split: the fast path builds a project from text the strict reader refuses, so
  // the refusal message is included to show which rule was skipped.
  if (!strict) return "the fast path takes a file the strict reader refuses (" + refusal + ")";
  // ProjectDifference gives an empty string when the two projects match, so an empty result here
  // means full agreement.
  const std::string difference = ProjectDifference(*strict, *fast);
  return difference.empty() ? "" : "the readers build different projects: " + difference;
}

// A project file with piece as the attributes of an entry.
std::string WithAttributes(const std::string& piece) {
  // piece is spliced in raw, not escaped, so a case can put malformed JSON right where it is
  // meant. The closing "}]}}}" ends the entry, the entries array, the configuration, the
  // configurations object and the root.
  return R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "E", "attributes": )" +
         piece + "}]}}}";
}
// A project file with value as the value of attribute "A".
std::string WithValue(const std::string& value) { return WithAttributes(R"({"A": )" + value + "}"); }
// Like WithValue, but value is spliced raw as the class of a single stream S, so class parsing can
// be tested alone.
std::string WithStreamClass(const std::string& value) {
  return R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": )" + value + "}]}";
}

// One text and the verdict expected from the fast path. The strict reader's own verdict is never
// stated; only its agreement with the fast path is checked.
struct Case {
  std::string text;
  // false only requires a decline. Such a file may still be accepted by the strict reader, and the
  // test does not tell the two apart.
  bool fastTakes;  // a file the fast path is meant to read itself
};

// The cases are grouped by the parser corner they probe. Each group pairs texts the fast path
// reads itself with near neighbours it must leave to the strict reader.
std::vector<Case> Cases() {
  std::vector<Case> cases = {
      // Plain files of every part.
      {R"({"project": {"name": "P"}})", true},
      {" \t\r\n{\"project\":{\"name\":\"P\",\"userInstance\":7,\"valid\":false}} \n", true},
      {R"({"economics": {"hoursPerYear": 8784}, "project": {"name": "P"}})", true},
      {R"({"project": {"name": "P"}, "streams": [{"class": 3005, "name": "A", "parent": "B"},
                                                  {"name": "B", "class": 3005, "attributes": {"X": 1}}]})",
       true},
      {R"({"project": {"name": "P"}, "configurations": {"1905": {"valid": false, "entries": [
          {"name": "A"}, {"name": "B", "exists": false}, {"name": "C", "exists": true, "valid": false}]},
          "1805": {"entries": []}}})",
       true},
      {R"({"project": {"name": "P"}, "databases": {"COSTS": {"O1": {"A": "x", "B": 2}, "O2": {}}, "X": {}}})", true},
      {R"({"project": {"name": "P"}, "simulatorCase": {"texts": ["a", "b"], "objects": {"o": {"type": 1,
          "displayName": "d"}, "p": {}}}})",
       true},
      {R"({"project": {"name": "P"}, "simulatorCase": {}})", true},
      // Texts and escapes.
      {WithValue(R"("caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")"), true},
      {WithValue(R"("\u00E9\u00e9")"), true},
      {WithValue("\"é 中 😀\""), true},
      {WithValue(R"("\ud83d")"), false},
      {WithValue(R"("\ude00")"), false},
      {WithValue(R"("\ud83d\u0041")"), false},
      {WithValue(R"("\ud83dx")"), false},
      {WithValue(R"("\u0000")"), false},
      {WithValue(R"("a\u0000b")"), false},
      {WithValue(R"("\x41")"), false},
      {WithValue(R"("\u12G4")"), false},
      {WithValue(R"("\u12")"), false},
      {WithValue("\"a\tb\""), false},
      {WithValue("\"a\x01" "b\""), false},
      {WithValue("\"a\x7f" "b\""), true},
      {WithValue("\"\xC3\x28\""), false},
      {WithValue("\"\xC0\xAF\""), false},
      {WithValue("\"\xED\xA0\x80\""), false},
      {WithValue("\"\xF4\x90\x80\x80\""), false},
      {WithValue("\"\xE2\x82\""), false},
      {WithAttributes(R"({"\u0041": 1, "B\u00e9": 2})"), true},
      {WithAttributes(R"({"A": 1, "\u0041": 2})"), false},
      {R"({"pro\u006aect": {"name": "P"}})", true},
      {R"({"project": {"na\u006de": "P", "name": "Q"}})", false},
      // Numbers.
      {WithValue("0"), true},
      {WithValue("-0"), true},
      {WithValue("-0.0"), true},
      {WithValue("-0e0"), true},
      {WithValue("0.1"), true},
      {WithValue("1E5"), true},
      {WithValue("1e+5"), true},
      {WithValue("1.5e-7"), true},
      {WithValue("123456789.123456789e-3"), true},
      {WithValue("9007199254740993"), true},
      {WithValue("-9007199254740993"), true},
      {WithValue("9223372036854775807"), true},
      {WithValue("-9223372036854775808"), true},
      {WithValue("-9223372036854775809"), true},
      {WithValue("18446744073709551615"), true},
      {WithValue("18446744073709551616"), true},
      {WithValue("123456789012345678901234567890"), true},
      {WithValue("-123456789012345678901234567890"), true},
      {WithValue("1.7976931348623157e308"), true},
      {WithValue("2.2250738585072014e-308"), true},
      {WithValue("4.9e-324"), true},
      {WithValue("2.4703282292062328e-324"), true},
      {WithValue("1e-400"), false},
      {WithValue("1e400"), false},
      {WithValue("-1e400"), false},
      {WithValue("1.7976931348623159e308"), false},
      {WithValue("0.30000000000000004441"), true},
      {WithValue("01"), false},
      {WithValue("-01"), false},
      {WithValue("1."), false},
      {WithValue(".5"), false},
      {WithValue("+1"), false},
      {WithValue("-"), false},
      {WithValue("1e"), false},
      {WithValue("1e+"), false},
      {WithValue("0x10"), false},
      {WithValue("NaN"), false},
      {WithValue("Infinity"), false},
      {WithValue("1.5x"), false},
      {WithValue("1 2"), false},
      {WithValue("true"), false},
      {WithValue("null"), false},
      {WithValue("[]"), false},
      {WithValue(R"({"value": "NaN"})"), true},
      {WithValue(R"({"units": "KG", "value": "Infinity"})"), true},
      {WithValue(R"({"value": "-Infinity", "units": ""})"), true},
      {WithValue(R"({"value": -0, "units": "KG"})"), true},
      {WithValue(R"({"value": "nan"})"), false},
      {WithValue(R"({"value": "1"})"), false},
      {WithValue(R"({"units": "KG"})"), false},
      {WithValue(R"({"value": 1, "units": 2})"), false},
      {WithValue(R"({"value": 1, "value": 2})"), false},
      {WithValue(R"({"value": 1, "unit": "KG"})"), false},
      {WithStreamClass("0"), true},
      {WithStreamClass("4294967295"), true},
      {WithStreamClass("4294967296"), false},
      {WithStreamClass("-0"), false},
      {WithStreamClass("-1"), false},
      {WithStreamClass("1.0"), false},
      {WithStreamClass("1e2"), false},
      {WithStreamClass(R"("3005")"), false},
      {R"({"project": {"name": "P", "userInstance": 18446744073709551615}})", false},
      {R"({"project": {"name": "P"}, "economics": {"hoursPerYear": 0}})", false},
      {R"({"project": {"name": "P"}, "economics": {"hoursPerYear": 8784.000000000001}})", false},
      {R"({"project": {"name": "P"}, "economics": {"hoursPerYear": 1e-300}})", true},
      {R"({"project": {"name": "P"}, "economics": {"hoursPerYear": "8000"}})", false},
      {R"({"project": {"name": "P"}, "economics": {}})", true},
      // true, false and what is not quite them.
      {R"({"project": {"name": "P", "valid": true}})", true},
      {R"({"project": {"name": "P", "valid": tru}})", false},
      {R"({"project": {"name": "P", "valid": truex}})", false},
      {R"({"project": {"name": "P", "valid": null}})", false},
      {R"({"project": {"name": "P", "valid": 1}})", false},
      // Repeated keys, at every level.
      {R"({"project": {"name": "P"}, "project": {"name": "P"}})", false},
      {R"({"project": {"name": "P", "name": "Q"}})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "name": "T", "class": 1}]})", false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {}, "1805": {}}})", false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [], "entries": []}}})", false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "E", "valid": true,
          "valid": false}]}}})",
       false},
      {R"({"project": {"name": "P"}, "databases": {"D": {}, "D": {}}})", false},
      {R"({"project": {"name": "P"}, "databases": {"D": {"O": {}, "O": {}}}})", false},
      {R"({"project": {"name": "P"}, "simulatorCase": {"objects": {"o": {}, "o": {}}}})", false},
      {R"({"project": {"name": "P"}, "simulatorCase": {"objects": {"o": {"type": 1, "type": 2}}}})", false},
      {WithAttributes(R"({"A": 1, "B": 2, "A": 3})"), false},
      // What the project file does not allow.
      {R"({"project": {"name": "P"}, "extra": 1})", false},
      {R"({"streams": []})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S"}]})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1}, {"name": "S", "class": 1}]})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1}, {"name": "S", "class": 2}]})", true},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1, "parent": "S"}]})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1, "parent": "T"}]})", false},
      {R"({"project": {"name": "P"}, "configurations": {"1806": {}}})", false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A"}, {"name": "A"}]}}})",
       false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A", "exists": false},
          {"name": "A"}]}}})",
       false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A"},
          {"name": "A", "exists": false}]}}})",
       false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A", "exists": false,
          "valid": true}]}}})",
       false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A", "exists": false,
          "attributes": {}}]}}})",
       false},
      {R"({"project": {"name": "P"}, "configurations": {"1805": {"entries": [{"name": "A"}]},
          "1905": {"entries": [{"name": "A"}]}}})",
       true},
      {R"({"project": {"name": "P"}, "simulatorCase": {"texts": ["a"]}})", false},
      {R"({"project": {"name": "P"}, "simulatorCase": {"texts": ["a", "b", "c"]}})", false},
      {R"({"project": {"name": "P"}, "simulatorCase": {"texts": ["a", 1]}})", false},
      {R"({"project": {"name": "P"}, "databases": {"D": {"O": []}}})", false},
      {R"({"project": {"name": "P"}, "databases": {"D": []}})", false},
      // The document itself: its bounds, blanks and structure.
      {"", false},
      {" \n", false},
      {"[]", false},
      {R"("project")", false},
      {"\xEF\xBB\xBF{\"project\": {\"name\": \"P\"}}", false},
      {R"({"project": {"name": "P"}})" "\n}", false},
      {R"({"project": {"name": "P"}}{})", false},
      {R"({"project": {"name": "P"}} x)", false},
      {R"({"project": {"name": "P"}} 1)", false},
      {std::string(R"({"project": {"name": "P"}})") + '\0', false},
      {std::string(R"({"project": {"name": "P")") + '\0' + "}}", false},
      {R"({"project": {"name": "P"})", false},
      {R"({"project": {"name": "P"},})", false},
      {R"({"project": {"name": "P",}})", false},
      {R"({"project" {"name": "P"}})", false},
      {R"({"project": {"name": "P"} "streams": []})", false},
      {R"({"project": {"name": "P"}, "streams": [,]})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1},]})", false},
      {R"({"project": {"name": "P"}, "streams": [{"name": "S", "class": 1} {"name": "T", "class": 1}]})", false},
      {R"({"project": {"name": "P"}, "streams": ])", false},
      {R"({"project": {"name": "P"}, "streams": [})", false},
      {"{\"project\": {\"name\": \"P\"}\f}", false},
      {"{\"project\":\f{\"name\": \"P\"}}", false},
      {"{\"project\": {\"name\": \"P\"\v}}", false},
      {"{\"project\": {\"name\": \"P\"x}}", false},
      {"{\"project\": {\"name\": \"P\" \"Q\"}}", false},
      {R"({'project': {"name": "P"}})", false},
      {WithValue(std::string(300, '[') + std::string(300, ']')), false},
  };
  // Attribute maps past the size where repeats are looked for in a set.
  std::string many = "{", manyRepeated;
  // Builds {"N40": 40, "N39": 39, ..., "N1": 1}: keys counting down, with a comma before every key
  // but the first.
  for (int i = 40; i > 0; --i) many += (i == 40 ? "" : ", ") + ("\"N" + std::to_string(i) + "\": " + std::to_string(i));
  // manyRepeated is copied before the closing brace is added, so one more key can be appended.
  // "N7" then appears again far from its first place, with a different value.
  manyRepeated = many + ", \"N7\": 0}";
  many += "}";
  // The 40-key map must be read by the fast path itself, while the same map with one repeated key
  // must be declined.
  cases.push_back({WithAttributes(many), true});
  cases.push_back({WithAttributes(manyRepeated), false});
  return cases;
}

// Every test here needs the fast reader, so the fixture skips them all when the build lacks it.
class FastReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!opcost::internal::HasFastProjectReader()) GTEST_SKIP() << "this build reads project files with nlohmann alone";
  }
};

// Each case is checked twice: the readers must not disagree, and the fast path's take-or-decline
// must match fastTakes. The message prefix says "declined:" when a take was expected and "taken:"
// when a decline was.
TEST_F(FastReaderTest, AgreesWithTheStrictReaderOnEveryCase) {
  for (const Case& c : Cases()) {
    bool taken = false;
    EXPECT_EQ(Disagreement(c.text, &taken), "") << c.text;
    EXPECT_EQ(taken, c.fastTakes) << (c.fastTakes ? "declined: " : "taken: ") << c.text;
  }
}

TEST_F(FastReaderTest, ReadsAGeneratedProjectAsTheStrictReaderDoes) {
  // Round trip: the generated project is written out as JSON and read back by the fast path. The
  // result must equal both the strict reader's project and the original.
  const auto generated = opcost::GenerateProject(300, 5);
  const std::string text = opcost::ProjectToJson(*generated);
  const auto fast = Fast(text);
  // A decline here would pass Disagreement, so this requires the fast path to actually read
  // ordinary generated output.
  ASSERT_NE(fast, nullptr);
  ExpectSameProject(*fast, *StrictParseProjectJson(text, "p.json"));
  ExpectSameProject(*fast, *generated);
}

// A large file is let go of as it is read: a file found wrong near its end
// is read again from disk, and the strict reader's message is the one given.
class FastReaderFileTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    // Skip before ScratchDirTest::SetUp, so no scratch directory is made for a test that will not
    // run.
    if (!opcost::internal::HasFastProjectReader()) GTEST_SKIP() << "this build reads project files with nlohmann alone";
    ScratchDirTest::SetUp();
  }
};

TEST_F(FastReaderFileTest, ReadsALargeFileAgainWhenItIsWrongAtTheEnd) {
  const auto generated = opcost::GenerateProject(6000, 3);
  const std::string text = opcost::ProjectToJson(*generated);
  // The text must exceed 8 << 20 = 8,388,608 bytes, large enough that the reader lets go of its
  // input as it goes.
  ASSERT_GT(text.size(), std::size_t(8) << 20);
  // FastParseProjectJson sets released through the pointer when it has let go of part of its text
  // while reading.
  bool released = false;
  std::string padded;
  padded.reserve(text.size() + opcost::internal::FastReaderPadding());
  padded = text;
  const auto fast = FastParseProjectJson(padded, &released);
  ASSERT_NE(fast, nullptr);
  // The project must still match the original after the input was let go of, so the release did
  // not drop anything still needed.
  EXPECT_TRUE(released);
  ExpectSameProject(*fast, *generated);

  // Reading from disk goes through ReadProjectJson, which picks the reader itself; a valid large
  // file must come back whole.
  Write("good.json", text);
  ExpectSameProject(*opcost::ReadProjectJson(Path("good.json")), *generated);
  // The last "}" of the file, and a key no project file has after it.
  const std::string wrong = text.substr(0, text.rfind('}')) + ", \"extra\": 1}\n";
  Write("wrong.json", wrong);
  // Taken from the in-memory text, the strict message is the reference the file read must
  // reproduce exactly.
  const std::string strict = ErrorOf([&] { StrictParseProjectJson(wrong, Path("wrong.json")); });
  EXPECT_THAT(strict, ::testing::HasSubstr("extra"));
  // Equal messages show that after a late failure the reader went back to the file and let the
  // strict reader report. The fast path's own message is not the one shown.
  EXPECT_EQ(ErrorOf([&] { opcost::ReadProjectJson(Path("wrong.json")); }), strict);
}

// Files one edit away from a valid one: a byte replaced by one that means
// something to a JSON parser, removed, or repeated.
TEST_F(FastReaderTest, AgreesOnFilesOneEditAwayFromAValidOne) {
  // The base file touches every part of a project: an escaped name, a fractional hoursPerYear,
  // units on numbers, a parent stream, -0, an integer past the signed 64-bit range, an entry that
  // does not exist, "NaN" as a text value and simulator objects.
  const std::string base = R"({"project": {"name": "P\u00e9", "userInstance": 3},
  "economics": {"hoursPerYear": 8000.5},
  "streams": [{"name": "S", "class": 3005, "attributes": {"F": {"value": 1.25e3, "units": "KG/H"}, "T": "x"}},
              {"name": "U", "class": 3005, "parent": "S"}],
  "configurations": {"1805": {"entries": [{"name": "A", "attributes": {"Rate": -0, "N": 12345678901234567890}},
                                         {"name": "B", "exists": false}]}},
  "databases": {"COSTS": {"O": {"V": {"value": "NaN"}}}},
  "simulatorCase": {"texts": ["a", "b"], "objects": {"o": {"type": 2, "displayName": "d"}}}})";
  // The fuzzing below assumes the unedited base is one both readers agree on. This assertion makes
  // a failure here point at the base, not at an edit.
  ASSERT_EQ(Disagreement(base), "");
  // Replacement bytes are ones that change how a JSON parser reads text: structure, escapes,
  // blanks, number and literal characters, and some control and non-ASCII bytes.
  const std::string kMeaningful = "{}[]:,\"\\/ \t\n-+.0123456789eEtfnu\x01\x7f\xC3\xA9\xED";
  // A fixed seed makes the 4000 edits the same on every run, so a failure can be reproduced from
  // its printed text.
  std::mt19937 random(20261213);
  int taken = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = base;
    // at is always a valid index, because base is never empty.
    const std::size_t at = random() % text.size();
    // Each edit is one of three, picked at random. A byte is replaced, a byte is removed, or a
    // copy of 1 to 8 bytes starting at at is inserted before them. substr stops at the end of the
    // text, so the copy may be shorter near the end.
    switch (random() % 3) {
      case 0: text[at] = kMeaningful[random() % kMeaningful.size()]; break;
      case 1: text.erase(at, 1); break;
      case 2: text.insert(at, text.substr(at, 1 + random() % 8)); break;
    }
    bool fast = false;
    // ASSERT stops at the first disagreement and prints the edited text, rather than flooding the
    // output with later ones.
    ASSERT_EQ(Disagreement(text, &fast), "") << text;
    // The bool adds 0 or 1, counting the edits the fast path read itself.
    taken += fast;
  }
  // Many edits land in blanks or texts and leave a valid file.
  EXPECT_GT(taken, 400);
}

}  // namespace
}  // namespace test
