// Projects on disk: the project file and the store give back exactly the
// project saved, refuse malformed input with its place, and a store
// session writes only what a run changed, or nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "opcost/project_io.h"
#include "test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zohost::Value;

namespace test {
namespace {

// Checks that projects survive both on-disk forms exactly: the JSON project file and the SQLite
// store. It also checks that malformed or out-of-range projects are refused with a message naming
// the file and the place, and that a StoreSession commit writes only the rows a run changed.
// RichProject builds the shared fixture, loaded with the values that are easy to lose. WriteFile
// and SqlRows let a test plant raw bytes or query a store directly. WriteLogger hooks every SQLite
// connection opened while it lives, so it must be created before the session whose writes it is to
// see. The ProjectIo fixture lists its scratch folder, so tests can prove no temporary or
// half-written file was left behind.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every kind of thing a project holds, with the numbers that are easy to
// lose on the way: NaN, infinities, -0, the smallest and largest doubles.
std::shared_ptr<zohost::ProjectData> RichProject() {
  auto project = std::make_shared<zohost::ProjectData>();
  project->name = "Demo plant – Ünïcode";
  // 42 rather than 1, the value a file without "userInstance" reads back as, so a writer that
  // drops the field is caught.
  project->userInstance = 42;
  // false rather than true, the value read when "valid" is absent.
  project->valid = false;
  // Many significant digits, yet inside the accepted range of more than 0 and at most 8784, so
  // only an exact double round trip compares equal.
  project->economics.hoursPerYear = 8760.123456789;

  auto& liquids = project->streamClasses[3105];
  liquids.Add("12-base").attributes.Set("LIQUID MASS DENSITY", Value::Number(998, "KG/M3"));
  // The child is added after its parent in the same class, because a reader refuses a parent that
  // is no stream of the child's class.
  zohost::Stream& child = liquids.Add("12");
  child.parent = "12-base";
  child.attributes.Set("LIQUID MASS FLOW", Value::Number(1200, "KG/H"));
  child.attributes.Set("NOTE", Value::Text("text"));
  auto& numbers = project->streamClasses[3005].Add("A/B ~x").attributes;
  numbers.Set("nan", Value::Number(kNaN));
  numbers.Set("inf", Value::Number(kInf, "KG"));
  numbers.Set("-inf", Value::Number(-kInf));
  // -0 must keep its sign; in text it is written as -0.0, with or without units.
  numbers.Set("-0", Value::Number(-0.0));
  numbers.Set("-0 with units", Value::Number(-0.0, "KG"));
  numbers.Set("tiny", Value::Number(1e-300));
  // The smallest positive subnormal double, which a printer that loses precision turns into 0.
  numbers.Set("denormal", Value::Number(5e-324));
  numbers.Set("max", Value::Number(std::numeric_limits<double>::max()));
  numbers.Set("tenth", Value::Number(0.1));
  numbers.Set("third", Value::Number(1.0 / 3, "USD"));
  numbers.Set("2^60", Value::Number(std::ldexp(1.0, 60)));
  // Above 2^53 not every integer is a double, so this value catches a writer or reader that passes
  // numbers through a narrower integer form.
  numbers.Set("2^53+2", Value::Number(9007199254740994.0));
  numbers.Set("empty text", Value::Text(""));

  zohost::Configuration& raw = project->configurations[kRaw];
  // Four names but only three entries: "Dangling" has no entry and is written as a listed name
  // with "exists": false.
  raw.names = {"Crude", "Dangling", "Locked", "Bare"};
  auto& crude = raw.entries["Crude"].attributes;
  crude.Set("Specification Basis", Value::Text("Mass, Liquid"));
  crude.Set("Process Stream", Value::Number(12));
  crude.Set("Rate", Value::Number(0, "KG/H"));
  crude.Set("Unit Cost", Value::Number(0.45, "USD/KG"));
  raw.entries["Locked"].valid = false;
  // Creating the entry by subscript alone gives one with no attributes and default validity.
  raw.entries["Bare"];
  // The products configuration is created here only to be marked invalid; it has no names or
  // entries.
  project->configurations[kProducts].valid = false;

  zohost::Database& costs = project->databases["COSTS"];
  costs.Add("Zeta Summary").Set("Cost per Hour", Value::Number(12.5));
  costs.Add("Alpha");  // created after Zeta: order of creation, not of name
  // An empty database must still come back as present.
  project->databases["EMPTY"];

  project->simulatorCase.present = true;
  project->simulatorCase.texts[0] = "PROC";
  project->simulatorCase.texts[1] = "BASE";
  project->simulatorCase.objects["Crude"] = {705, "Crude oil feed"};
  // An empty display name must be told apart from an absent object.
  project->simulatorCase.objects["Other"] = {123, ""};
  return project;
}

// Binary and truncating, so the file holds exactly these bytes. The temporary stream is closed at
// the end of the statement, so the file is complete before the caller reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}


// Runs a query against a store outside opcost and returns each row with its columns joined by "|"
// and SQL NULL shown as "NULL". For example, a two-column row 3, "Crude" becomes "3|Crude".
std::vector<std::string> SqlRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int columns, char** values, char**) {
        std::string row;
        for (int i = 0; i < columns; ++i) row += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        // Returning 0 tells SQLite to go on to the next row.
        return 0;
      },
      &rows, nullptr);
  // sqlite3_open hands back a handle even when opening fails, so it is closed either way.
  sqlite3_close(db);
  return rows;
}

// The object rows that connections of this process write, as "update
// TABLE ID" (attributes rewritten) and "insert TABLE", taken from SQLite's
// statement trace while a WriteLogger lives (a store carrying triggers of
// its own is refused).
class WriteLogger {
 public:
  // Points the static log at this logger's lines, then registers Install as an auto-extension so
  // every connection opened from now on gets a statement trace. Only one logger can be live at a
  // time, because the log pointer is shared.
  WriteLogger() {
    log_ = &lines_;
    // sqlite3_auto_extension takes a pointer to a function with no arguments; SQLite calls it back
    // with the real entry-point signature.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
  }
  ~WriteLogger() {
    // Unregistering keeps later connections untraced. Connections opened while the logger lived
    // keep their trace, which Trace silences once the log pointer is cleared.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install));
    log_ = nullptr;
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // Runs once for each new connection and attaches the statement trace to it.
  static int Install(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Trace, nullptr);
    return SQLITE_OK;
  }
  // Called as each statement starts. The expanded SQL has bound parameters written in, so the row
  // id of an UPDATE appears in the text.
  static int Trace(unsigned, void*, void* statement, void*) {
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    // sqlite3_expanded_sql may return null, and that counts as a statement with no text.
    const std::string sql = expanded ? expanded : "";
    sqlite3_free(expanded);
    // Connections opened while a logger lived still call back after it is gone; without this check
    // they would write through a pointer to a destroyed vector.
    if (log_ == nullptr) return 0;
    for (const char* table : {"streams", "entries", "db_objects"}) {
      const std::string update = std::string("UPDATE ") + table + " SET attributes = ";
      const std::string insert = std::string("INSERT INTO ") + table + " ";
      // rfind(prefix, 0) == 0 is a prefix test. For an update, the last space-separated word of
      // the statement is logged as the row's id, which the tests compare with ids read back from
      // the store.
      if (sql.rfind(update, 0) == 0) log_->push_back("update " + std::string(table) + " " + sql.substr(sql.rfind(' ') + 1));
      // An insert is logged by table only, since the new row's id is not in the statement.
      if (sql.rfind(insert, 0) == 0) log_->push_back("insert " + std::string(table));
    }
    return 0;
  }
  // Static, because the trace callback is registered with no user data and can reach the live
  // logger only through this pointer.
  static inline std::vector<std::string>* log_ = nullptr;
  std::vector<std::string> lines_;
};

class ProjectIo : public ScratchDirTest {
 protected:
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Sorted, so comparisons do not depend on the order the directory is listed in.
    for (const auto& item : fs::directory_iterator(dir_)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// --- the project file --------------------------------------------------------

TEST_F(ProjectIo, JsonRoundTripIsExactAndDeterministic) {
  auto project = RichProject();
  // Writing the parsed project again must give the same text, which shows the output does not
  // depend on how a project was built.
  const std::string text = opcost::ProjectToJson(*project);
  auto read = opcost::ParseProjectJson(text, "rich.json");
  ExpectSameProject(*project, *read);
  EXPECT_EQ(opcost::ProjectToJson(*read), text);

  // A file already in place proves that saving replaces its contents rather than appending or
  // refusing.
  WriteFile(Path("plant.json"), "old");
  opcost::WriteProjectJson(*project, Path("plant.json"));
  EXPECT_EQ(ReadFile(Path("plant.json")), text);
  EXPECT_EQ(Files(), std::vector<std::string>{"plant.json"});  // no temporary left
  ExpectSameProject(*project, *opcost::ReadProjectJson(Path("plant.json")));
}

TEST_F(ProjectIo, JsonTextHasAStableReadableForm) {
  zohost::ProjectData project;
  project.name = "P";
  zohost::Stream& stream = project.streamClasses[3105].Add("S");
  stream.attributes.Set("b", Value::Number(998));
  stream.attributes.Set("a", Value::Number(-0.0));
  stream.attributes.Set("c", Value::Number(kNaN, "KG"));
  stream.attributes.Set("d", Value::Number(0.1, "KG/H"));
  project.configurations[kRaw].names = {std::nullopt, "E", "Gone", "E"};  // no text, repeated: not kept
  project.configurations[kRaw].entries["E"].valid = false;
  // Attributes come out sorted by name, although "b" was set first. A number without units is a
  // bare JSON number; with units it is an object holding value and units; NaN is the string "NaN".
  // Fields left at their defaults (instance, validity) are not written.
  EXPECT_EQ(opcost::ProjectToJson(project), R"({
  "project": {
    "name": "P"
  },
  "streams": [
    {
      "name": "S",
      "class": 3105,
      "attributes": {
        "a": -0.0,
        "b": 998,
        "c": {
          "value": "NaN",
          "units": "KG"
        },
        "d": {
          "value": 0.1,
          "units": "KG/H"
        }
      }
    }
  ],
  "configurations": {
    "1805": {
      "entries": [
        {
          "name": "E",
          "valid": false
        },
        {
          "name": "Gone",
          "exists": false
        }
      ]
    }
  }
}
)");
}

// The project file is written as a stream of text, not built as a document;
// its text must stay exactly what nlohmann's dump(2) makes of the same
// document (files written before compare equal), with every text escaped
// and every number exact.
TEST_F(ProjectIo, JsonTextIsTheCanonicalDumpOfItself) {
  zohost::ProjectData project;
  // Every control byte but NUL, which no name or text may hold.
  project.name = "quote \" backslash \\ slash / tab \t nl \n cr \r bs \b ff \f soh \x01"
                 " unit \x1f del \x7f euro \xE2\x82\xAC";
  // The largest unsigned 32-bit value, the top of the range the reader accepts for userInstance.
  project.userInstance = 4294967295u;
  project.valid = false;
  project.economics.hoursPerYear = 2000.0 / 3;
  zohost::Stream& stream = project.streamClasses[3105].Add("S \"1\"");
  // Values around the points where a shortest-form printer moves between plain and exponent
  // notation, a negative subnormal, the smallest subnormal, the largest double, thirds that never
  // end, small integers and both zeros.
  const double numbers[] = {0.1, 1e-5, 1e-4, 123456.789, 1e15, 1e16, 1e21, 9007199254740992.0, 9007199254740994.0,
                            -2.5e-308, 5e-324, 1.7976931348623157e308, -1.0 / 3, 2.0 / 3, 100, -7, 0, -0.0};
  int i = 0;
  for (double n : numbers) {
    stream.attributes.Set("n" + std::to_string(i), Value::Number(n));
    // Each number is set both bare and with units, so both written forms are compared with
    // nlohmann's output.
    stream.attributes.Set("u" + std::to_string(i++), Value::Number(n, "KG/H"));
  }
  stream.attributes.Set("inf", Value::Number(-kInf, "X"));
  stream.attributes.Set("text", Value::Text("a\x01z"));
  project.configurations[kProducts].valid = false;
  project.configurations[kProducts].names = {"E", "Gone"};
  project.configurations[kProducts].entries["E"].attributes.Set("Rate", Value::Number(2.5));
  project.configurations[kRaw];  // no entries
  project.databases["D"].Add("O").Set("x", Value::Number(1));
  project.databases["Empty"];
  project.simulatorCase.present = true;
  project.simulatorCase.texts[0] = "PROC";
  project.simulatorCase.objects["E"].displayName = "e";

  const std::string text = opcost::ProjectToJson(project);
  // ordered_json keeps keys in the order written, and dump(2) re-indents with two spaces. The
  // writer ends its text with a newline, so the two compare equal only if every byte in between
  // agrees.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2) + "\n", text);
  EXPECT_NE(text.find(R"(\u0001 unit \u001f del )" "\x7f"), std::string::npos);
  ExpectSameProject(project, *opcost::ParseProjectJson(text, "canonical.json"));
}

// Texts are written as nlohmann writes them, whatever they hold where: the
// writer copies runs of plain bytes at once and escapes the rest one by one.
TEST_F(ProjectIo, JsonWriterWritesEveryTextAsNlohmannDoes) {
  // Pieces: plain ASCII, the characters JSON escapes by name, other control bytes, DEL, UTF-8
  // sequences of two, three and four bytes, and longer plain runs. Joined at random, they make
  // escapes and runs meet at varied places.
  const std::string pieces[] = {"a", "Z", " ", "~", "\"", "\\", "/", "\x01", "\x1f", "\t", "\n", "\r", "\b", "\f",
                                "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "abcdefgh", "12345678901"};
  // A fixed seed gives the same 400 texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  zohost::ProjectData project;
  project.name = "texts";
  zohost::AttributeMap& attributes = project.databases["D"].Add("O");
  for (int i = 0; i < 400; ++i) {
    std::string text;
    // Zero to eleven pieces, so empty texts occur too.
    for (std::size_t n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    attributes.Set("t" + std::to_string(i), Value::Text(text));
    // The same text serves as part of an attribute name and as the units, so names and units both
    // go through the writer.
    attributes.Set(text + std::to_string(i), Value::Number(i, text));
  }
  const std::string written = opcost::ProjectToJson(project);
  EXPECT_EQ(nlohmann::ordered_json::parse(written).dump(2) + "\n", written);
  ExpectSameProject(project, *opcost::ParseProjectJson(written, "texts.json"));
}

// A text that is not UTF-8 cannot be written as JSON: refused, nothing left.
TEST_F(ProjectIo, JsonWriterRefusesTextsThatAreNotUtf8) {
  auto project = RichProject();
  // "\xC3\x28" starts a two-byte sequence whose second byte is not a continuation byte.
  project->configurations[kRaw].entries["Crude"].attributes.Set("Description", Value::Text("bad \xC3\x28"));
  EXPECT_THAT(ErrorOf([&] { opcost::WriteProjectJson(*project, Path("plant.json")); }),
              HasSubstr(Path("plant.json") + ": cannot save: a name or text is not valid UTF-8"));
  // Refusal happens before anything reaches the folder: no project file and no temporary file.
  EXPECT_TRUE(Files().empty());
  EXPECT_THAT(ErrorOf([&] { opcost::ProjectToJson(*project); }), HasSubstr("not valid UTF-8"));
}

TEST_F(ProjectIo, JsonReadsTheDocumentedNotation) {
  auto project = opcost::ParseProjectJson(R"({
    "project": {"name": "Demo plant"},
    "streams": [{"name": "12", "class": 3105, "attributes": {"F": {"value": "-Infinity"}, "N": 3}}],
    "configurations": {"1805": {"valid": true, "entries": [
      {"name": "Crude", "attributes": {"Rate": {"value": 0, "units": "KG/H"}, "Description": "Crude oil"}},
      {"name": "Dangling", "exists": false},
      {"name": "Locked", "valid": false, "attributes": {}}]}},
    "databases": {"COSTS": {"Products Information": {"Cost per Hour": 0}}},
    "simulatorCase": {"objects": {"Crude": {"displayName": "Crude oil feed"}}}
  })",
                                          "plant.json");
  // Absent from the file, the instance reads as 1 and validity as true.
  EXPECT_EQ(project->userInstance, 1u);
  EXPECT_TRUE(project->valid);
  const auto& stream = *project->streamClasses.at(3105).Find("12");
  EXPECT_TRUE(*stream.attributes.Find("F") == Value::Number(-kInf));
  EXPECT_TRUE(*stream.attributes.Find("N") == Value::Number(3));
  const auto& raw = project->configurations.at(kRaw);
  // "Dangling" stays in the name list, though "exists": false gives it no entry.
  EXPECT_EQ(raw.names.size(), 3u);
  EXPECT_EQ(raw.entries.count("Dangling"), 0u);
  EXPECT_FALSE(raw.entries.at("Locked").valid);
  EXPECT_TRUE(*raw.entries.at("Crude").attributes.Find("Rate") == Value::Number(0, "KG/H"));
  // A configuration class the file leaves out is not created at all, rather than created empty.
  EXPECT_EQ(project->configurations.count(kProducts), 0u);  // absent: does not exist
  EXPECT_NE(project->databases.at("COSTS").Find("Products Information"), nullptr);
  // Giving any simulator case data marks the case as present.
  EXPECT_TRUE(project->simulatorCase.present);
  // The type comes back as 705, though the file gives only a display name.
  EXPECT_EQ(project->simulatorCase.objects.at("Crude").type, 705u);
}

TEST_F(ProjectIo, MalformedJsonIsRefusedWithItsPlace) {
  // Opens the entries array of class 1805, so each case below needs to add only its entries and
  // closing brackets.
  const std::string entry = R"({"project": {}, "configurations": {"1805": {"entries": [)";
  // Twenty objects and then a repeat of "o3" put the duplicate far along a single line, so its
  // column (247) tests position counting over a long line.
  std::string manyObjects = R"({"project": {}, "databases": {"D": {)";
  for (int i = 0; i < 20; ++i) manyObjects += "\"o" + std::to_string(i) + "\": {}, ";
  manyObjects += R"("o3": {}}}})";
  struct Case {
    std::string text;
    std::string message;  // after "plant.json"
  };
  const std::vector<Case> cases = {
      {"", ": empty file"},
      {"{\"project\": {}}\n{", ":2:1: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{\"project\": {\n  \"name\": x}}", ":2:11: syntax error while parsing value - invalid literal"},
      {"{\"project\": {\"name\": \"\xff\"}}", ":1:23: invalid UTF-8 (byte \\xFF)"},
      {"{\"project\": {}, \"x\": 1e999}", ":1:26: number out of range of a double: 1e999"},
      {std::string(300, '['), ":1:257: nesting deeper than 256 levels"},
      {R"({"project": {"\"n": 1, "\"n": 2}})", R"(:1:24: duplicate key "\"n" in /project)"},
      {"[]", ": top level: expected an object, found an array"},
      {"{}", ": top level: missing key \"project\""},
      {"{\"project\": {}, \"stream\": []}", ": /stream: unknown key (expected one of: project, streams,"},
      {"{\"project\": {\"userInstance\": -1}}",
       ": /project/userInstance: expected an unsigned 32-bit integer, found -1"},
      {"{\"project\": {\"userInstance\": 4294967296}}", ": /project/userInstance: expected an unsigned 32-bit"},
      {"{\"project\": {\"valid\": 1}}", ": /project/valid: expected true or false, found 1"},
      {R"({"project": {}, "streams": [{"name": "s", "class": "x"}]})",
       R"(: /streams/0/class: expected an unsigned 32-bit integer, found "x")"},
      {R"({"project": {}, "streams": [{"class": 1}]})", ": /streams/0: missing key \"name\""},
      {R"({"project": {}, "streams": [{"name": "s", "class": 1}, {"name": "s", "class": 1}]})",
       ": /streams/1/name: duplicate stream \"s\" in class 1 (also at /streams/0)"},
      {R"({"project": {}, "streams": [{"name": "s", "class": 1, "parent": "t"}, {"name": "t", "class": 2}]})",
       ": /streams/0/parent: stream \"s\" names parent \"t\", which is no stream of class 1"},
      {R"({"project": {}, "streams": [{"name": "a", "class": 1, "parent": "b"},
           {"name": "b", "class": 1, "parent": "a"}]})",
       ": /streams/0/parent: the parent chain of stream \"a\" of class 1 loops: \"a\" -> \"b\" -> \"a\""},
      {R"({"project": {}, "configurations": {"2005": {}}})",
       ": /configurations/2005: unknown entry class \"2005\" (expected 1805 or 1905)"},
      {entry + R"({"name": "E"}, {"name": "E", "exists": false}]}}})",
       ": /configurations/1805/entries/1/name: duplicate entry \"E\" (also at /configurations/1805/entries/0)"},
      {entry + R"({"name": "E", "exists": false, "attributes": {}}]}}})",
       ": /configurations/1805/entries/0/attributes: not allowed with \"exists\": false"},
      {entry + R"({"name": "E", "attributes": {"Rate": {"value": "nan"}}}]}}})",
       ": /configurations/1805/entries/0/attributes/Rate/value: expected a number, \"NaN\", \"Infinity\" or"},
      {entry + R"({"name": "E", "attributes": {"Rate": {"value": 1, "unit": "KG"}}}]}}})",
       ": /configurations/1805/entries/0/attributes/Rate/unit: unknown key (expected one of: value, units)"},
      {entry + R"({"name": "E", "attributes": {"KG/H": true}}]}}})",
       ": /configurations/1805/entries/0/attributes/KG~1H: expected a text, a number or"},
      {R"({"project": {}, "databases": {"COSTS": {"O": []}}})", ": /databases/COSTS/O: expected an object"},
      {manyObjects, ":1:247: duplicate key \"o3\" in /databases/D"},
      {R"({"project": {}, "simulatorCase": {"texts": ["a"]}})",
       ": /simulatorCase/texts: expected exactly 2 texts, found 1"},
      {R"({"project": {}, "economics": {"hoursPerYear": 8785}})",
       ": /economics/hoursPerYear: expected a number of hours more than 0 and at most 8784 (the hours of a leap "
       "year), found 8785"},
      {R"({"project": {}, "economics": {"hours": 8000}})",
       ": /economics/hours: unknown key (expected one of: hoursPerYear)"},
  };
  // Each message is matched as a substring right after "plant.json". Syntax errors carry
  // line:column, such as ":2:1:" for the second line's first byte; errors of shape carry a JSON
  // pointer in which '/' in a key is written ~1, as in KG~1H. The nesting case shows the 257th '['
  // being refused: up to 256 levels are read.
  for (const Case& c : cases) {
    EXPECT_THAT(ErrorOf([&] { opcost::ParseProjectJson(c.text, "plant.json"); }),
                HasSubstr("plant.json" + c.message))
        << c.text.substr(0, 80);
  }
}

TEST_F(ProjectIo, JsonFileErrorsNameTheFile) {
  const std::string missing = Path("missing.json");
  // The message is the path and the reason only, nothing more.
  EXPECT_EQ(ErrorOf([&] { opcost::ReadProjectJson(missing); }), missing + ": no such file");
  EXPECT_EQ(ErrorOf([&] { opcost::ReadProjectJson(dir_); }), dir_ + ": is a folder, not a file");
  const std::string nowhere = Path("no/such/folder/plant.json");
  // A missing parent folder is not created; the write fails naming the path.
  EXPECT_THAT(ErrorOf([&] { opcost::WriteProjectJson(*RichProject(), nowhere); }),
              HasSubstr(nowhere + ": cannot write"));
  EXPECT_THAT(ErrorOf([&] { opcost::WriteStore(*RichProject(), nowhere); }), HasSubstr(nowhere + ": cannot write"));
  // Neither failed write left a folder or file in the scratch folder.
  EXPECT_TRUE(Files().empty());
}

TEST_F(ProjectIo, SavingRefusesWhatNoReaderWouldAccept) {
  auto looping = RichProject();
  looping->streamClasses[3105].Add("12-base").parent = "12";  // 12 -> 12-base -> 12
  auto unknownClass = RichProject();
  // Subscripting creates a configuration of a class the reader refuses ("expected 1805 or 1905").
  unknownClass->configurations[2005];
  std::vector<std::shared_ptr<zohost::ProjectData>> projects = {looping, unknownClass};
  // Hours a host set out of range.
  for (double hours : {0.0, -0.0, -1.0, 8784.5, kInf, kNaN}) {
    projects.push_back(RichProject());
    projects.back()->economics.hoursPerYear = hours;
  }
  for (const auto& project : projects) {
    EXPECT_THAT(ErrorOf([&] { opcost::ProjectToJson(*project); }), HasSubstr("cannot save"));
    // The store writer checks the same rules and names the store's path in its refusal.
    EXPECT_THAT(ErrorOf([&] { opcost::WriteStore(*project, Path("p.store")); }),
                HasSubstr(Path("p.store") + ": cannot save"));
  }
  // No refused save, of either kind, left a file behind.
  EXPECT_TRUE(Files().empty());
}

// A project's operating hours, given or not, through the project file, a
// store and a store's session: exact, and a project without them is
// written as before, with no "economics".
TEST_F(ProjectIo, OperatingHoursSurviveEveryFormat) {
  // None, a whole number, exactly the upper bound 8784, a tiny positive number and two fractions
  // that binary cannot hold exactly.
  const std::optional<double> cases[] = {std::nullopt, 8000, 8784, 1e-300, 2000.0 / 3, 8760.1};
  for (const auto& hours : cases) {
    SCOPED_TRACE(hours ? std::to_string(*hours) : "none");
    auto project = RichProject();
    project->economics.hoursPerYear = hours;
    const std::string text = opcost::ProjectToJson(*project);
    // The "economics" key appears in the text exactly when hours are given.
    EXPECT_EQ(text.find("\"economics\"") != std::string::npos, hours.has_value());
    ExpectSameProject(*project, *opcost::ParseProjectJson(text, "plant.json"));

    const std::string store = Path("plant.store");
    opcost::WriteStore(*project, store);
    ExpectSameProject(*project, *opcost::ReadStore(store));

    // A run's commit writes hours changed to these, and only then the row.
    opcost::WriteStore(*RichProject(), store);
    {
      opcost::StoreSession session(store);
      session.Project()->economics.hoursPerYear = hours;
      session.Commit();
    }
    ExpectSameProject(*project, *opcost::ReadStore(store));
  }

  zohost::ProjectData project;
  project.name = "P";
  project.economics.hoursPerYear = 8000;
  EXPECT_EQ(opcost::ProjectToJson(project), R"({
  "project": {
    "name": "P"
  },
  "economics": {
    "hoursPerYear": 8000
  }
}
)");
  // Given at the end or empty, as a hand-written file may.
  EXPECT_EQ(opcost::ParseProjectJson(R"({"streams": [], "economics": {"hoursPerYear": 7.5e3}, "project": {}})", "p.json")
                ->economics.hoursPerYear,
            7500);
  // An empty "economics" object reads as no hours, not as an error.
  EXPECT_FALSE(opcost::ParseProjectJson(R"({"project": {}, "economics": {}})", "p.json")->economics.hoursPerYear);

  // A run that leaves hours no reader would take keeps nothing.
  const std::string store = Path("plant.store");
  opcost::WriteStore(*RichProject(), store);
  const std::string before = ReadFile(store);
  EXPECT_THAT(ErrorOf([&] {
                opcost::StoreSession session(store);
                // Hours of 0 break the save rule; the name change is added to show that the whole
                // commit is refused, not just the hours.
                session.Project()->economics.hoursPerYear = 0;
                session.Project()->name = "changed";
                session.Commit();
              }),
              HasSubstr(store + ": cannot save: the hours per year, 0, are not more than 0 and at most 8784"));
  // Byte-for-byte the same file: nothing of the refused commit was kept.
  EXPECT_EQ(ReadFile(store), before);
}

// --- the store ---------------------------------------------------------------

TEST_F(ProjectIo, StoreRoundTripIsExact) {
  auto project = RichProject();
  // A NaN with a sign and a payload: the store keeps a number's bits.
  uint64_t bits = 0xFFF4000000000123ull;
  double payload;
  // memcpy reinterprets the bit pattern without breaking aliasing rules; an assignment could not
  // carry these exact bits.
  std::memcpy(&payload, &bits, sizeof payload);
  project->databases["COSTS"].Add("Alpha").Set("payload", Value::Number(payload));
  // Lengths past one byte of a packed length (127), and empty texts.
  auto& wide = project->configurations[kRaw].entries["Bare"].attributes;
  wide.Set(std::string(300, 'n'), Value::Text(std::string(70000, 't')));
  wide.Set(std::string(128, 'u'), Value::Number(1, std::string(16384, 'K')));
  // An empty name and an empty text must stay apart from absent ones.
  wide.Set("", Value::Text(""));

  const std::string store = Path("plant.store");
  opcost::WriteStore(*project, store);
  // A file just written by WriteStore must be recognised as a store.
  EXPECT_TRUE(opcost::LooksLikeStore(store));
  auto read = opcost::ReadStore(store);
  ExpectSameProject(*project, *read);
  // The JSON comparison also checks the order and text form of everything read back, beyond what
  // ExpectSameProject compares.
  EXPECT_EQ(opcost::ProjectToJson(*read), opcost::ProjectToJson(*project));

  // Replacing a store leaves one file, holding the new project.
  project->name = "second";
  // Writing over an existing store replaces it rather than merging with it.
  opcost::WriteStore(*project, store);
  EXPECT_EQ(opcost::ReadStore(store)->name, "second");
  EXPECT_EQ(Files(), std::vector<std::string>{"plant.store"});
}

TEST_F(ProjectIo, StoreRefusesWhatIsNoStoreOfThisVersion) {
  const std::string good = Path("good.store");
  opcost::WriteStore(*RichProject(), good);
  const std::string bytes = ReadFile(good);

  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, ": no such file"},
      {"empty", [](const std::string& p) { WriteFile(p, ""); }, ": not an op-cost store (an empty file)"},
      {"json", [](const std::string& p) { WriteFile(p, "{\"project\": {}}"); },
       ": not an op-cost store (not an SQLite file)"},
      {"other application", [](const std::string& p) { RunSql(p, "CREATE TABLE t (x)"); },
       ": not an op-cost store (an SQLite database of another application)"},
      {"newer",
       [&](const std::string& p) {
         WriteFile(p, bytes);
         // A real store whose SQLite user_version is raised to 4 must be refused as newer, since
         // this reader takes schema 3.
         RunSql(p, "PRAGMA user_version = 4");
       },
       ": written by a newer op-cost (schema 4; this one reads 3)"},
      {"truncated", [&](const std::string& p) { WriteFile(p, bytes.substr(0, bytes.size() / 2)); },
       ": the store is damaged"},
      {"garbled pages",
       [&](const std::string& p) {
         std::string garbled = bytes;
         // Every seventh byte from offset 4096 onward is overwritten, leaving the first 4096
         // bytes, SQLite's file header among them, untouched, so the file still opens and the
         // damage is found in its pages.
         for (std::size_t i = 4096; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(0xA5);
         WriteFile(p, garbled);
       },
       ": the store is damaged"},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    c.make(path);
    EXPECT_THAT(ErrorOf([&] { opcost::ReadStore(path); }), HasSubstr(path + c.message)) << c.name;
    // Opening a session must refuse each bad file with the same message as reading it.
    EXPECT_THAT(ErrorOf([&] { opcost::StoreSession session(path); }), HasSubstr(path + c.message)) << c.name;
  }
  EXPECT_FALSE(fs::exists(Path("missing")));  // a session never creates a store
}

TEST_F(ProjectIo, SessionWritesOnlyWhatTheRunChanged) {
  const std::string store = Path("plant.store");
  opcost::WriteStore(*RichProject(), store);
  // Row ids before the run; after commit they must be unchanged, which shows that entries were
  // updated in place rather than deleted and inserted again.
  const auto entryIds = SqlRows(store, "SELECT id, name FROM entries ORDER BY id");

  std::string expected;
  // Every object row written lands in a log.
  WriteLogger log;
  {
    opcost::StoreSession session(store, 100);
    zohost::ProjectData& project = *session.Project();
    auto& crude = project.configurations[kRaw].entries["Crude"].attributes;
    crude.Set("Rate per Hour", Value::Number(12, "KG/H"));
    // Two new attributes on Crude: one update of Crude's entries row.
    crude.Set("Cost per Hour", Value::Number(5.4));
    // Every value set to what it was (NaN, -0 and all): not written.
    auto& numbers = project.streamClasses[3005].streams[0]->attributes;
    const zohost::AttributeMap was = numbers;
    // Reassigning each attribute from a copy makes every value "set", yet equal to what is stored.
    for (const auto& [name, value] : was.Items()) numbers.Set(name, value);
    // Set to the value it already has, so no write is expected.
    project.streamClasses[3105].streams[0]->attributes.Set("LIQUID MASS DENSITY", Value::Number(998, "KG/M3"));
    // A new object in COSTS: the one expected insert.
    auto& summary = project.databases["COSTS"].Add("Raw Materials Information");
    summary.Set("Cost per Hour", Value::Number(5.4));
    auto& zeta = *project.databases["COSTS"].Find("Zeta Summary");
    zeta.Clear();  // a summary replaced whole
    zeta.Set("Main Product Name", Value::Text("LPG"));
    // Taken before commit, from the session's own project, as the text the store must read back
    // as.
    expected = opcost::ProjectToJson(project);
    session.Commit();
  }
  const std::string crudeId = SqlRows(store, "SELECT id FROM entries WHERE name = 'Crude'").at(0);
  const std::string zetaId = SqlRows(store, "SELECT id FROM db_objects WHERE name = 'Zeta Summary'").at(0);
  // Exactly three writes, in this order; any other object row touched would add a line.
  EXPECT_THAT(log.Lines(), ::testing::ElementsAre("update entries " + crudeId, "update db_objects " + zetaId,
                                                  "insert db_objects"));
  EXPECT_EQ(SqlRows(store, "SELECT id, name FROM entries ORDER BY id"), entryIds);
  EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), expected);
}

TEST_F(ProjectIo, SessionSavesEveryKindOfChange) {
  using Change = std::function<void(zohost::ProjectData&)>;
  const std::vector<std::pair<std::string, Change>> changes = {
      {"nothing", [](zohost::ProjectData&) {}},
      {"header",
       [](zohost::ProjectData& p) {
         p.name = "renamed";
         p.valid = true;
         p.simulatorCase.texts[1] = "CASE2";
         p.simulatorCase.objects.erase("Other");
       }},
      {"hours changed", [](zohost::ProjectData& p) { p.economics.hoursPerYear = 4000; }},
      {"hours removed", [](zohost::ProjectData& p) { p.economics.hoursPerYear.reset(); }},
      {"stream attributes",
       [](zohost::ProjectData& p) {
         p.streamClasses[3005].streams[0]->attributes.Set("nan", Value::Number(1));
         // Assigning an empty map clears every attribute of the second liquid stream.
         p.streamClasses[3105].streams[1]->attributes = {};
       }},
      {"streams added and removed",
       [](zohost::ProjectData& p) {
         p.streamClasses[3105].Add("13").parent = "12";
         // Erasing class 3005 removes every stream in it at once.
         p.streamClasses.erase(3005);
         p.streamClasses[3305].Add("FUEL");
       }},
      {"entries listed differently",
       [](zohost::ProjectData& p) {
         auto& raw = p.configurations[kRaw];
         // A reordered list that adds a name and also holds an absent one (nullopt).
         raw.names = {"Bare", "New", "Crude", std::nullopt};
         raw.entries["New"].attributes.Set("Rate", Value::Number(1));
         raw.entries.erase("Locked");
       }},
      {"validity",
       [](zohost::ProjectData& p) {
         p.configurations[kRaw].valid = false;
         p.configurations[kRaw].entries["Locked"].valid = true;
         p.configurations[kProducts].valid = true;
       }},
      {"configurations added and removed",
       [](zohost::ProjectData& p) {
         p.configurations.erase(kRaw);
         p.configurations[kProducts].names = {"LPG"};
         // A name with an entry of its own, in a configuration that was invalid and had no names.
         p.configurations[kProducts].entries["LPG"];
       }},
      {"databases",
       [](zohost::ProjectData& p) {
         p.databases.erase("EMPTY");
         p.databases["NEW"].Add("o").Set("x", Value::Text("y"));
         auto& costs = p.databases["COSTS"];  // objects reordered: the database is rewritten
         std::swap(costs.objects[0], costs.objects[1]);
       }},
  };
  for (const auto& [name, change] : changes) {
    const std::string store = Path(name + ".store");
    opcost::WriteStore(*RichProject(), store);
    std::string expected;
    {
      opcost::StoreSession session(store);
      change(*session.Project());
      expected = opcost::ProjectToJson(*session.Project());
      session.Commit();
      // A session commits once; a second commit throws ProjectError.
      EXPECT_THROW(session.Commit(), opcost::ProjectError);
    }
    // Whatever kind of change was made, the store reads back as the session's project did at
    // commit.
    EXPECT_EQ(opcost::ProjectToJson(*opcost::ReadStore(store)), expected) << name;
  }
}

TEST_F(ProjectIo, SessionWithoutCommitLeavesTheStoreAsItWas) {
  const std::string store = Path("plant.store");
  opcost::WriteStore(*RichProject(), store);
  const std::string before = ReadFile(store);
  {
    opcost::StoreSession session(store);
    session.Project()->configurations[kRaw].entries["Crude"].attributes.Set("Cost per Hour", Value::Number(1));
    // Changes both an existing entry and a database; neither may reach the file.
    session.Project()->databases["COSTS"].Add("Summary");
  }
  // Destroying the session without a commit leaves the bytes as they were and, as the next check
  // shows, no journal or other side file.
  EXPECT_EQ(ReadFile(store), before);
  EXPECT_EQ(Files(), std::vector<std::string>{"plant.store"});
}

TEST_F(ProjectIo, SecondWriterWaitsThenGivesUp) {
  const std::string store = Path("plant.store");
  opcost::WriteStore(*RichProject(), store);
  // Held in a unique_ptr so the first session can be ended in the middle of the test, freeing the
  // lock.
  auto first = std::make_unique<opcost::StoreSession>(store, 100);
  // The second session waits, then gives up with the lock message alone.
  EXPECT_EQ(ErrorOf([&] { opcost::StoreSession second(store, 100); }), store + ": store is locked by another writer");
  // Reading the store still works while a writer holds it, and shows the first session's unsaved
  // name is not visible.
  EXPECT_EQ(opcost::ReadStore(store)->name, RichProject()->name);  // readers are not held up
  first->Project()->name = "first";
  first->Commit();
  // Destroying the first session releases the lock, so the next session can open.
  first.reset();
  opcost::StoreSession second(store, 100);
  // The new session sees what the first one committed.
  EXPECT_EQ(second.Project()->name, "first");
}

// --- system data -----------------------------------------------------------------

TEST_F(ProjectIo, SystemDatabaseFromItsFolder) {
  EXPECT_EQ(opcost::ReadSystemDatabase(Path("missing")), nullptr);
  // A missing folder and a folder without the system file both give null, not an error.
  EXPECT_EQ(opcost::ReadSystemDatabase(dir_), nullptr);
  const std::string file = Path(opcost::kSystemObjectsFile);
  // The system file is a JSON object of objects. Each attribute is a text, or a value with units
  // in the same notation as the project file.
  WriteFile(file, R"({"Specification Units Object": {"KG/H": "KG", "Factor": {"value": 2.5, "units": "X"}}})");
  auto system = opcost::ReadSystemDatabase(dir_);
  ASSERT_NE(system, nullptr);
  const auto& units = system->objects.at("Specification Units Object");
  EXPECT_TRUE(*units.Find("KG/H") == Value::Text("KG"));
  EXPECT_TRUE(*units.Find("Factor") == Value::Number(2.5, "X"));
  // An array is no attribute value, so the file is refused; the error's pointer writes the '/' in
  // "KG/H" as ~1.
  WriteFile(file, R"({"Specification Units Object": {"KG/H": ["KG"]}})");
  EXPECT_THAT(ErrorOf([&] { opcost::ReadSystemDatabase(dir_); }),
              HasSubstr(file + ": /Specification Units Object/KG~1H: expected a text"));
}

}  // namespace
}  // namespace test
