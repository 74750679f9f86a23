// Input built to mislead or to be slow, read in process: names and texts
// holding a NUL byte, bytes after the JSON document, files that are not
// regular files, and objects with very many attributes, entries or streams
// given in the worst order.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "opcost/project_io.h"
#include "test_support.h"
#include "zohost/model.h"

namespace fs = std::filesystem;
using zohost::Value;

namespace test {
namespace {

class OddInput : public ScratchDirTest {};

// --- attribute maps in any order -------------------------------------------

// Names in the order a row asks for: n distinct names, each set `repeats`
// times in all.
std::vector<std::string> Names(std::size_t n, const std::string& order, std::size_t repeats, std::mt19937& random) {
  std::vector<std::string> distinct;
  for (std::size_t i = 0; i < n; ++i) {
    // Prefixes of one another, and bytes above 0x7F, which sort last.
    std::string name = "n" + std::to_string(i * 7919 % (n + 1));
    if (i % 5 == 0) name += "\xC3\xA9";
    if (i % 7 == 0) name = name.substr(0, name.size() / 2 + 1) + std::string(i % 3, ' ');
    distinct.push_back(name);
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::string> names;
  for (std::size_t r = 0; r < repeats; ++r) names.insert(names.end(), distinct.begin(), distinct.end());
  if (order == "ascending") std::stable_sort(names.begin(), names.end());
  if (order == "descending") std::stable_sort(names.begin(), names.end(), std::greater<>());
  if (order == "shuffled") std::shuffle(names.begin(), names.end(), random);
  if (order == "zigzag")  // from both ends towards the middle
    for (std::size_t i = 1; i < names.size(); i += 2) std::swap(names[i], names[names.size() - 1 - i / 2]);
  return names;
}

TEST(AttributeMapOrder, HoldsWhatASortedMapHoldsWhateverTheOrder) {
  const struct {
    std::size_t n;
    const char* order;
    std::size_t repeats;
    std::size_t findEvery;  // 0: no reads until the end
  } cases[] = {
      {0, "ascending", 1, 0},     {1, "descending", 3, 1},     {16, "descending", 1, 0},
      {17, "shuffled", 2, 3},     {65, "descending", 1, 0},    {66, "descending", 2, 5},
      {300, "shuffled", 3, 0},    {300, "zigzag", 2, 17},      {5000, "descending", 2, 0},
      {5000, "shuffled", 2, 101}, {5000, "ascending", 1, 0},  {5000, "zigzag", 1, 1},
  };
  std::mt19937 random(9);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " names " + c.order + ", " + std::to_string(c.repeats) + " times, read every " +
                 std::to_string(c.findEvery));
    zohost::AttributeMap map;
    std::map<std::string, Value> model;
    const std::vector<std::string> names = Names(c.n, c.order, c.repeats, random);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Alternate kinds, so that a value from the wrong Set shows.
      Value value = i % 2 ? Value::Text("t" + std::to_string(i)) : Value::Number(static_cast<double>(i), "KG");
      map.Set(names[i], value);
      model[names[i]] = value;
      if (c.findEvery == 0 || i % c.findEvery != 0) continue;
      const std::string& earlier = names[random() % (i + 1)];
      const Value* found = map.Find(earlier);
      ASSERT_NE(found, nullptr) << earlier;
      ASSERT_TRUE(*found == model[earlier]) << earlier;
      ASSERT_EQ(map.Find(earlier + "\x01"), nullptr);
    }
    ASSERT_EQ(map.Size(), model.size());
    const std::vector<zohost::AttributeMap::Item> want(model.begin(), model.end());
    EXPECT_TRUE(map.Items() == want);
    for (const auto& [name, value] : model) ASSERT_TRUE(map.Find(name) && *map.Find(name) == value) << name;
    EXPECT_EQ(map.Find("missing"), nullptr);

    // A copy taken while names wait to be sorted in equals the original.
    zohost::AttributeMap copy;
    for (auto it = names.rbegin(); it != names.rend(); ++it) copy.Set(*it, model[*it]);
    EXPECT_TRUE(copy == map);
    copy.Clear();
    EXPECT_EQ(copy.Size(), 0u);
    copy.Set("z", Value::Number(1));
    copy.Set("a", Value::Number(2));
    EXPECT_EQ(copy.Items().front().first, "a");
  }
}

// Sorting a name into place in a flat vector moves every item after it:
// n names in descending order made n^2/2 moves, minutes for these sizes.
// A map says whether it changed since it was saved, so that a store writes
// back only what changed: a value it did not hold, a removal, a map copied
// or moved in; never a value set to what it holds, bit for bit.
TEST(AttributeMapChanges, OnlyWhatChangesTheMapCounts) {
  using zohost::AttributeMap;
  using zohost::Value;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    std::function<void(AttributeMap&)> change;
    bool changed;
  } cases[] = {
      {"nothing", [](AttributeMap&) {}, false},
      {"the same number", [](AttributeMap& m) { m.Set("n", Value::Number(1.5, "KG")); }, false},
      {"the same NaN", [&](AttributeMap& m) { m.Set("nan", Value::Number(nan)); }, false},
      {"the same text", [](AttributeMap& m) { m.Set("t", Value::Text("x")); }, false},
      {"another number", [](AttributeMap& m) { m.Set("n", Value::Number(2, "KG")); }, true},
      {"other units", [](AttributeMap& m) { m.Set("n", Value::Number(1.5, "LB")); }, true},
      {"-0 for 0", [](AttributeMap& m) { m.Set("zero", Value::Number(-0.0)); }, true},
      {"a number for a text", [](AttributeMap& m) { m.Set("t", Value::Number(0, "x")); }, true},
      {"a new name", [](AttributeMap& m) { m.Set("a", Value::Text("")); }, true},
      {"cleared", [](AttributeMap& m) { m.Clear(); }, true},
      {"copied in", [](AttributeMap& m) { m = AttributeMap(m); }, true},
      {"moved in", [](AttributeMap& m) {
         AttributeMap other = m;
         m = std::move(other);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AttributeMap map;
    EXPECT_TRUE(map.Changed());  // a new map was never saved
    map.Set("n", Value::Number(1.5, "KG"));
    map.Set("nan", Value::Number(nan));
    map.Set("t", Value::Text("x"));
    map.Set("zero", Value::Number(0));
    map.MarkSaved();
    c.change(map);
    EXPECT_EQ(map.Changed(), c.changed);
  }
}

TEST(AttributeMapOrder, ManyNamesInTheWorstOrderCostNoMoreThanSorting) {
  constexpr std::size_t kNames = 200000;
  std::mt19937 random(4);
  for (const char* order : {"descending", "shuffled", "zigzag"}) {
    SCOPED_TRACE(order);
    zohost::AttributeMap map;
    const std::vector<std::string> names = Names(kNames, order, 1, random);
    for (std::size_t i = 0; i < names.size(); ++i) {
      map.Set(names[i], Value::Number(static_cast<double>(i)));
      // Reads now and then merge what waits.
      if (i % 20000 == 0) {
        ASSERT_NE(map.Find(names[i / 2]), nullptr);
      }
    }
    ASSERT_EQ(map.Size(), names.size());
    EXPECT_TRUE(std::is_sorted(map.Items().begin(), map.Items().end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
  }
}

// The same through the readers: every kind of named thing a project file
// or the system data holds, many of them, named in descending order.
TEST_F(OddInput, ProjectsWithManyItemsInTheWorstOrderReadInLinearithmicTime) {
  constexpr int kAttributes = 160000;
  constexpr int kItems = 50000;
  const auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "n%07d", i);
    return std::string(text);
  };
  // Written out directly: nlohmann's ordered objects look keys up one by one.
  const auto object = [&](int count, const std::string& value) {
    std::string text = "{";
    for (int i = count; i > 0; --i) text += (i == count ? "\"" : ", \"") + name(i) + "\": " + value;
    return text + "}";
  };
  const std::string attributes = object(kAttributes, "1");
  std::string streams, entries;
  for (int i = kItems; i > 0; --i) {
    streams += R"({"class": 3105, "name": ")" + name(i) + "\"}, ";
    entries += R"({"name": ")" + name(i) + "\"}, ";
  }
  streams += R"({"class": 3005, "name": "wide", "attributes": )" + attributes + "}";
  entries += R"({"name": "wide", "attributes": )" + attributes + "}";
  const std::string project = R"({"project": {"name": "slow"}, "streams": [)" + streams +
                              R"(], "configurations": {"1805": {"entries": [)" + entries +
                              R"(]}}, "databases": {"COSTS": )" + object(kItems, R"({"a": 1})") +
                              R"(}, "simulatorCase": {"objects": )" + object(kItems, "{}") + "}}";
  const auto read = opcost::ParseProjectJson(project, "slow.json");
  EXPECT_EQ(read->streamClasses.at(3105).streams.size(), static_cast<std::size_t>(kItems));
  const zohost::AttributeMap& wide = read->streamClasses.at(3005).Find("wide")->attributes;
  EXPECT_EQ(wide.Size(), static_cast<std::size_t>(kAttributes));
  ASSERT_NE(wide.Find(name(1)), nullptr);
  EXPECT_NE(wide.Find(name(kAttributes)), nullptr);
  const zohost::Configuration& raw = read->configurations.at(1805);
  EXPECT_EQ(raw.entries.size(), static_cast<std::size_t>(kItems) + 1);
  EXPECT_EQ(raw.entries.at("wide").attributes.Size(), static_cast<std::size_t>(kAttributes));
  EXPECT_EQ(read->databases.at("COSTS").objects.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(read->simulatorCase.objects.size(), static_cast<std::size_t>(kItems));

  fs::create_directory(Path("QJPROP"));
  std::string system = object(kItems, R"({"a": 1})");
  system.back() = ',';
  Write("QJPROP/objects.json", system + R"( "wide": )" + attributes + "}");
  const auto database = opcost::ReadSystemDatabase(Path("QJPROP"));
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->objects.size(), static_cast<std::size_t>(kItems) + 1);
  EXPECT_EQ(database->objects.at("wide").Size(), static_cast<std::size_t>(kAttributes));
}

// --- NUL bytes in names and texts ------------------------------------------

// A name or a text with a NUL byte reaches the module, which takes C
// strings, cut short: "A\u0000B" would be entry "A" a second time. Every
// place that holds one is refused, named by line, column and path.
TEST(NulInProjectFiles, RefusedAtTheirPlace) {
  const auto p = [](const std::string& rest) { return R"({"project": {})" + rest + "}"; };
  const std::string entry = R"(, "configurations": {"1805": {"entries": [{"name": "A"}, {)";
  const std::string stream = R"(, "streams": [{"class": 3105, )";
  const struct {
    std::string text;
    std::string place;
  } cases[] = {
      {R"({"project": {"name": "Demo\u0000"}})", "1:22: a text holding a NUL byte (\\u0000) at /project/name"},
      {p(entry + R"("name": "A\u0000B"}]}})"), "at /configurations/1805/entries/1/name"},
      {p(entry + R"("name": "B", "attributes": {"Rate\u0000": 1}}]}})"),
       "a key holding a NUL byte (\\u0000) at /configurations/1805/entries/1/attributes/Rate\\u0000"},
      {p(entry + R"("name": "B", "attributes": {"Basis": "Mass\u0000, Liquid"}}]}})"),
       "at /configurations/1805/entries/1/attributes/Basis"},
      {p(entry + R"("name": "B", "attributes": {"Rate": {"value": 1, "units": "KG/H\u0000x"}}}]}})"),
       "at /configurations/1805/entries/1/attributes/Rate/units"},
      {p(stream + R"("name": "\u0000"}])"), "at /streams/0/name"},
      {p(stream + R"("name": "T", "parent": "S\u0000"}])"), "at /streams/0/parent"},
      {p(stream + R"("name": "S", "attributes": {"\u0000FLOW": 1}}])"), "at /streams/0/attributes/\\u0000FLOW"},
      {p(stream + R"("name": "S", "attributes": {"NOTE": "a\u0000"}}])"), "at /streams/0/attributes/NOTE"},
      {p(R"(, "databases": {"CO\u0000STS": {}})"), "at /databases/CO\\u0000STS"},
      {p(R"(, "databases": {"COSTS": {"Sum\u0000": {}}})"), "at /databases/COSTS/Sum\\u0000"},
      {p(R"(, "databases": {"COSTS": {"Sum": {"Cost": "\u0000"}}})"), "at /databases/COSTS/Sum/Cost"},
      {p(R"(, "simulatorCase": {"texts": ["PROC", "BA\u0000SE"]})"), "at /simulatorCase/texts/1"},
      {p(R"(, "simulatorCase": {"objects": {"A\u0000": {}}})"), "at /simulatorCase/objects/A\\u0000"},
      {p(R"(, "simulatorCase": {"objects": {"A": {"displayName": "a\u0000"}}})"),
       "at /simulatorCase/objects/A/displayName"},
      // A key no project has is refused for its NUL first.
      {p(R"(, "configurations": {"18\u000005": {}})"), "at /configurations/18\\u000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ErrorOf([&] { opcost::ParseProjectJson(c.text, "nul.json"); });
    EXPECT_EQ(error.rfind("nul.json:", 0), 0u) << error;
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
    EXPECT_NE(error.find("names and texts cannot hold one"), std::string::npos) << error;
  }
}

TEST_F(OddInput, NulInSystemDataRefusedAtItsPlace) {
  const struct {
    std::string text;
    std::string place;
  } cases[] = {
      {R"({"Specification Units Object\u0000": {}})", "at /Specification Units Object\\u0000"},
      {R"({"Specification Units Object": {"KG/H\u0000": "KG"}})", "at /Specification Units Object/KG~1H\\u0000"},
      {R"({"Specification Units Object": {"KG/H": "KG\u0000"}})", "at /Specification Units Object/KG~1H"},
  };
  fs::create_directory(Path("QJPROP"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Write("QJPROP/objects.json", c.text);
    const std::string error = ErrorOf([&] { opcost::ReadSystemDatabase(Path("QJPROP")); });
    EXPECT_EQ(error.rfind(Path("QJPROP/objects.json") + ":1:", 0), 0u) << error;
    EXPECT_NE(error.find(c.place), std::string::npos) << error;
  }
}

// What no reader takes, no writer writes: a project built in memory with a
// NUL byte anywhere is refused, and no project file is left behind.
TEST_F(OddInput, NulInAProjectToSaveRefusedBeforeWriting) {
  const std::string nul("x\0y", 3);
  const auto entry = [](zohost::ProjectData& p) -> zohost::AttributeMap& {
    return p.configurations[1805].entries["E"].attributes;
  };
  const struct {
    const char* where;
    std::function<void(zohost::ProjectData&)> spoil;
  } cases[] = {
      {"project name", [&](zohost::ProjectData& p) { p.name = nul; }},
      {"stream name", [&](zohost::ProjectData& p) { p.streamClasses[3105].Add(nul); }},
      {"stream parent",  // the parent must be there, or that is the refusal
       [&](zohost::ProjectData& p) {
         p.streamClasses[3105].Add("S").parent = nul;
         p.streamClasses[3105].Add(nul);
       }},
      {"attribute name",
       [&](zohost::ProjectData& p) { p.streamClasses[3105].Add("S").attributes.Set(nul, Value::Number(1)); }},
      {"units", [&](zohost::ProjectData& p) { entry(p).Set("Rate", Value::Number(1, nul)); }},
      {"text", [&](zohost::ProjectData& p) { entry(p).Set("Basis", Value::Text(nul)); }},
      {"listed name", [&](zohost::ProjectData& p) { p.configurations[1905].names.push_back(nul); }},
      {"entry name",
       [&](zohost::ProjectData& p) {
         p.configurations[1805].names.push_back(nul);
         p.configurations[1805].entries[nul];
       }},
      {"database name", [&](zohost::ProjectData& p) { p.databases[nul]; }},
      {"object name", [&](zohost::ProjectData& p) { p.databases["COSTS"].Add(nul); }},
      {"object text", [&](zohost::ProjectData& p) { p.databases["COSTS"].Add("O").Set("Cost", Value::Text(nul)); }},
      {"simulator-case text",
       [&](zohost::ProjectData& p) {
         p.simulatorCase.present = true;
         p.simulatorCase.texts[1] = nul;
       }},
      {"simulator-case object",
       [&](zohost::ProjectData& p) {
         p.simulatorCase.present = true;
         p.simulatorCase.objects[nul];
       }},
      {"display name",
       [&](zohost::ProjectData& p) {
         p.simulatorCase.present = true;
         p.simulatorCase.objects["E"].displayName = nul;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    zohost::ProjectData project;
    project.configurations[1805].names.push_back("E");
    project.configurations[1805].entries["E"];
    c.spoil(project);
    const std::string target = Path("saved.json");
    const std::string refusal = ": cannot save: a name or text holds a NUL byte (\"x\\u0000y\")";
    EXPECT_EQ(ErrorOf([&] { opcost::WriteProjectJson(project, target); }).rfind(target + refusal, 0), 0u);
    EXPECT_EQ(ErrorOf([&] { opcost::ProjectToJson(project); }).rfind("project" + refusal, 0), 0u);
    const std::string store = Path("saved.db");
    EXPECT_EQ(ErrorOf([&] { opcost::WriteStore(project, store); }).rfind(store + refusal, 0), 0u);
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

// --- the end of a JSON document ---------------------------------------------

// nlohmann's reader takes a NUL byte for the end of its input: whatever
// followed one went unread.
TEST(JsonDocumentEnd, OnlyBlanksFollowTheDocument) {
  const std::string doc = R"({"project": {"name": "x"}})";
  const struct {
    std::string text;
    std::string problem;  // empty: read
  } cases[] = {
      {doc, ""},
      {doc + " \r\n\t ", ""},
      {"\xEF\xBB\xBF" + doc + "\n", ""},
      {doc + std::string("\0", 1), "1:27: a NUL byte"},
      {doc + std::string("\0{\"streams\": 1}", 15), "1:27: a NUL byte"},
      {doc + "\n  " + std::string("\0\0garbage", 9), "2:3: a NUL byte"},
      {R"({"project": {"name": ")" + std::string("a\0b", 3) + "\"}}", "1:24: a NUL byte"},
      {std::string("\0", 1) + doc, "1:1: a NUL byte"},
      {doc + " x", "syntax error"},
      {doc + doc, "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ErrorOf([&] { opcost::ParseProjectJson(c.text, "end.json"); });
    if (c.problem.empty()) {
      EXPECT_EQ(error, "(no error)");
    } else {
      EXPECT_EQ(error.rfind("end.json:", 0), 0u) << error;
      EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
  }
}

// --- files that are not regular files -----------------------------------------

#ifdef _WIN32
// Windows: a device (NUL, CON) would never end or wait for a typist; a
// folder is no file. Each is refused, as a project file and as the system
// data.
TEST_F(OddInput, OnlyFilesOnDiskAreRead) {
  fs::create_directory(Path("folder"));
  fs::create_directory(Path("QJPROP"));
  fs::create_directory(Path("QJPROP/objects.json"));
  const struct {
    const char* name;
    std::string path;
    std::string problem;
  } cases[] = {
      {"device NUL", "NUL", "is a device, not a regular file"},
      {"folder", Path("folder"), "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { opcost::ReadProjectJson(c.path); }), c.path + ": " + c.problem);
  }
  EXPECT_EQ(ErrorOf([&] { opcost::ReadSystemDatabase(Path("QJPROP")); }),
            Path("QJPROP/objects.json") + ": is a folder, not a file");
}
#else
// A FIFO waits for a writer that never comes and a device never ends: both
// hung op-cost or ran it out of memory. Each is refused with its kind, as a
// project file and as the system data; what a link points to counts.
TEST_F(OddInput, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Write("plant.json", R"({"project": {"name": "linked"}})");
  Write("system.json", R"({"Specification Units Object": {"KG/H": "KG"}})");

  const struct {
    const char* name;
    std::string target;  // what the file given is, or links to
    std::string problem;  // empty: read
  } cases[] = {
      {"fifo", Path("fifo"), "is a FIFO, not a regular file"},
      {"device", "/dev/null", "is a character device, not a regular file"},
      {"folder", Path("folder"), "is a folder, not a file"},
      {"socket", socketPath, "is a socket, not a regular file"},
      {"link to a file", "", ""},
  };
  fs::create_directory(Path("QJPROP"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool regular = c.problem.empty();
    const std::string project = Path("project-link");
    const std::string objects = Path("QJPROP/objects.json");
    fs::create_symlink(regular ? Path("plant.json") : c.target, project);
    fs::create_symlink(regular ? Path("system.json") : c.target, objects);

    const std::string asProject = ErrorOf([&] { opcost::ReadProjectJson(project); });
    const std::string asSystem = ErrorOf([&] { opcost::ReadSystemDatabase(Path("QJPROP")); });
    if (regular) {
      EXPECT_EQ(asProject, "(no error)");
      EXPECT_EQ(asSystem, "(no error)");
    } else {
      EXPECT_EQ(asProject, project + ": " + c.problem);
      EXPECT_EQ(asSystem, objects + ": " + c.problem);
    }
    fs::remove(project);
    fs::remove(objects);
  }
  close(sock);
}
#endif

}  // namespace
}  // namespace test
