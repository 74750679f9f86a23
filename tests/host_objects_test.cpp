// The host layer as the module relies on it: reads that fail leave their
// outputs alone, texts are never cut, streams inherit, and objects find
// their project by user instance.
#include <cmath>
#include <cstring>

#include "test_support.h"
#include "util32.h"
#include "vkereg.h"

namespace test {
namespace {

// Adds nothing to HostTest; it gives these tests their own suite name.
class HostObjects : public HostTest {};

TEST_F(HostObjects, FailedReadsLeaveOutputsUntouched) {
  auto& attrs = AddEntry(kRaw, "E");
  SetText(attrs, "Word", "abc");
  SetNumber(attrs, "Count", 3, "KG");
  CzoProjectStreamsConfig config(&Project(), kRaw, 0);
  std::unique_ptr<CzoProjectConfig> entry(config.InstantiateEntry("E"));
  ASSERT_TRUE(entry && entry->IsValid());

  // Sentinel outputs: each failed read below must leave them exactly as they are.
  char text[8] = "keep";
  double number = 42;
  char units[8] = "kept";
  // Four failures: the wrong kind both ways, an unknown name, and a null name.
  EXPECT_EQ(entry->GetValue("Count", text), 0);           // a number read as a text
  EXPECT_EQ(entry->GetValue("Word", number, units), 0);   // a text read as a number
  EXPECT_EQ(entry->GetValue("Missing", number, units), 0);
  EXPECT_EQ(entry->GetValue(nullptr, text), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(number, 42);
  EXPECT_STREQ(units, "kept");

  EXPECT_EQ(entry->GetValue("Word", text), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(entry->GetValue("Count", number, units), 1);
  EXPECT_EQ(number, 3);
  EXPECT_STREQ(units, "KG");
}

TEST_F(HostObjects, TextsThatDoNotFitFailTheRead) {
  auto& attrs = AddEntry(kRaw, "E");
  // Seven characters plus the terminator fill an 8-byte buffer exactly; eight do not fit.
  SetText(attrs, "Exact", std::string(7, 'x'));
  SetText(attrs, "Long", std::string(8, 'y'));
  SetNumber(attrs, "Wide", 5, std::string(8, 'u'));
  CzoProjectStreamsConfig config(&Project(), kRaw, 0);
  std::unique_ptr<CzoProjectConfig> entry(config.InstantiateEntry("E"));
  // Nine bytes, so the 8-character "Long" fits here although it fails in small.
  char buffer[9] = "--------";
  char small[8] = {};
  double number = 1;
  EXPECT_EQ(entry->GetValue("Exact", small), 1);
  EXPECT_STREQ(small, "xxxxxxx");
  // Refilled with a different text, so the failed read's untouched output can be told apart from
  // the earlier "xxxxxxx".
  std::memcpy(small, "zzzzzzz", 8);
  EXPECT_EQ(entry->GetValue("Long", small), 0);
  EXPECT_STREQ(small, "zzzzzzz");
  // A number whose units text does not fit the units buffer fails as a whole, and number stays 1.
  EXPECT_EQ(entry->GetValue("Wide", number, small), 0);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(entry->GetValue("Long", buffer), 1);
  EXPECT_STREQ(buffer, "yyyyyyyy");
}

TEST_F(HostObjects, SlotsTakeEitherKind) {
  auto& attrs = AddEntry(kRaw, "E");
  SetText(attrs, "T", "12");
  SetNumber(attrs, "N", 12.5, "KG");
  CzoProjectStreamsConfig config(&Project(), kRaw, 0);
  std::unique_ptr<CzoProjectConfig> entry(config.InstantiateEntry("E"));
  // A slot built from nullptr and 0 starts invalid, and a failed read keeps it so. Successful
  // reads switch it between text and number.
  CzoSlot slot(nullptr, 0);
  EXPECT_FALSE(slot.IsValid());
  EXPECT_EQ(entry->GetValue("Missing", &slot), 0);
  EXPECT_FALSE(slot.IsValid());
  ASSERT_EQ(entry->GetValue("T", &slot), 1);
  EXPECT_TRUE(slot.IsValid() && slot.IsText());
  EXPECT_STREQ(slot.Text(), "12");
  ASSERT_EQ(entry->GetValue("N", &slot), 1);
  EXPECT_FALSE(slot.IsText());
  EXPECT_EQ(slot.Number(), 12.5);
}

TEST_F(HostObjects, ConfigurationsListAndInstantiateOnlyWhenValid) {
  AddEntry(kRaw, "A");
  // A listed name with no entry behind it: it is listed but cannot be instantiated.
  Config(kRaw).names.emplace_back("Dangling");
  AddEntry(kRaw, "Locked");
  // An entry flagged invalid is still instantiated, but it reports invalid and rejects writes.
  Config(kRaw).entries.at("Locked").valid = false;
  CzoProjectStreamsConfig config(&Project(), kRaw, 0);
  CStrList list;
  ASSERT_TRUE(config.IsValid());
  config.GetEntries(&list, nullptr, nullptr);
  ASSERT_EQ(list.GetLength(), 3);
  // Indices start at 0 and follow names order (A, Dangling, Locked); index 3 is past the end and
  // gives nullptr.
  EXPECT_STREQ(list.GetTextAt(1, nullptr), "Dangling");
  EXPECT_EQ(list.GetTextAt(3, nullptr), nullptr);
  EXPECT_EQ(std::unique_ptr<CzoProjectConfig>(config.InstantiateEntry("Dangling")), nullptr);
  std::unique_ptr<CzoProjectConfig> locked(config.InstantiateEntry("Locked"));
  ASSERT_TRUE(locked);
  EXPECT_FALSE(locked->IsValid());
  EXPECT_EQ(locked->SetValue("X", 1.0, "", 0), 0);

  // Once the whole configuration is invalid, GetEntries empties the list, which held 3, and
  // nothing instantiates.
  Config(kRaw).valid = false;
  CzoProjectStreamsConfig invalid(&Project(), kRaw, 0);
  EXPECT_FALSE(invalid.IsValid());
  invalid.GetEntries(&list, nullptr, nullptr);
  EXPECT_EQ(list.GetLength(), 0);
  EXPECT_EQ(std::unique_ptr<CzoProjectConfig>(invalid.InstantiateEntry("A")), nullptr);
}

TEST_F(HostObjects, StreamInheritanceStopsAtTheNearestDefinitionAndAtLoops) {
  // grand defines X and Y, parent overrides Y, and child defines neither. In 3005, a and b are
  // each other's parent, a cycle.
  auto& grand = AddStream(3105, "grand");
  SetNumber(grand.attributes, "X", 1, "KG/H");
  SetNumber(grand.attributes, "Y", 1, "KG/H");
  auto& parent = AddStream(3105, "parent");
  parent.parent = "grand";
  SetNumber(parent.attributes, "Y", 2, "LB/H");
  auto& child = AddStream(3105, "child");
  child.parent = "parent";
  auto& a = AddStream(3005, "a");
  a.parent = "b";
  AddStream(3005, "b").parent = "a";

  CzoStream stream("child", 3105, &Project(), 0);
  ASSERT_TRUE(stream.IsValid());
  double value = 0;
  char units[16] = {};
  // X comes from grand, two levels up. Y comes from the nearest definition, parent, together with
  // its units.
  EXPECT_EQ(stream.GetValueWithInheritance("X", value, units, nullptr), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(stream.GetValueWithInheritance("Y", value, units, nullptr), 1);
  EXPECT_EQ(value, 2);
  EXPECT_STREQ(units, "LB/H");
  EXPECT_EQ(stream.GetValue("Y", value, units), 0) << "plain reads do not inherit";
  CzoStream looping("a", 3005, &Project(), 0);
  // Z exists nowhere in the a-b cycle; the walk must still end and report failure.
  EXPECT_EQ(looping.GetValueWithInheritance("Z", value, units, nullptr), 0);
  // Stream names belong to one class: "child" exists only in 3105.
  EXPECT_FALSE(CzoStream("child", 3005, &Project(), 0).IsValid());
}

TEST_F(HostObjects, ObjectsFindTheirProjectByUserInstance) {
  Project();
  // The lookup succeeds only when both the user instance and the database name match, as the 8 and
  // "OTHER" cases show.
  CzoODB odb(7, kDatabase, 0);
  EXPECT_TRUE(odb.Exists());
  EXPECT_STREQ(odb.DB(), kDatabase);
  EXPECT_EQ(odb.UserInstance(), 7u);
  EXPECT_FALSE(CzoODB(8, kDatabase, 0).Exists());
  EXPECT_FALSE(CzoODB(7, "OTHER", 0).Exists());
  // With 0 as the fourth argument, an object not yet in the database is invalid; with 1 it is
  // created.
  EXPECT_FALSE(CzoGenericObject(7, kDatabase, "New", 0, nullptr, 0).IsValid());
  CzoGenericObject created(7, kDatabase, "New", 1, nullptr, 0);
  ASSERT_TRUE(created.IsValid());
  created.SetValue("A", "text", 0);
  EXPECT_EQ(Text(*Data().databases.at(kDatabase).Find("New"), "A"), "text");
  // DeleteSlots empties the object's slots but leaves the object in the database.
  EXPECT_EQ(created.DeleteSlots(), 1);
  EXPECT_EQ(Data().databases.at(kDatabase).Find("New")->Size(), 0u);
}

TEST_F(HostObjects, SystemDatabasesAcceptEitherSeparator) {
  // Backslashes, forward slashes, mixed, doubled and trailing separators must all reach the same
  // system database.
  for (const char* path : {"C:\\opcost\\system\\QJPROP", "C:/opcost/system/QJPROP", "C:\\opcost/system\\\\QJPROP\\"}) {
    CzoSysGenericObject object(7, path, "Specification Units Object", 0, nullptr);
    EXPECT_TRUE(object.IsValid() && object.Exists()) << path;
    char basis[8] = {};
    EXPECT_EQ(object.GetValue("KG/H", basis), 1);
    EXPECT_STREQ(basis, "KG");
    EXPECT_EQ(object.SetValue("KG/H", "G", 0), 0) << "system data is read-only";
  }
  CzoSysGenericObject missingObject(7, "C:/opcost/system/QJPROP", "Other", 0, nullptr);
  EXPECT_TRUE(missingObject.IsValid());
  EXPECT_FALSE(missingObject.Exists());
  EXPECT_FALSE(CzoSysGenericObject(7, "C:/nowhere/QJPROP", "Specification Units Object", 0, nullptr).IsValid());

  int loads = 0;
  // A replacement loader that counts its calls and returns a database holding "O" only for
  // "/data/QJPROP".
  zohost::SetSystemDatabaseLoader([&loads](const std::string& path) {
    ++loads;
    auto db = std::make_shared<zohost::SystemDatabase>();
    if (path == "/data/QJPROP") db->objects["O"];
    return path == "/data/QJPROP" ? db : nullptr;
  });
  EXPECT_TRUE(CzoSysGenericObject(7, "\\data\\QJPROP", "O", 0, nullptr).Exists());
  EXPECT_TRUE(CzoSysGenericObject(7, "/data/QJPROP", "O", 0, nullptr).Exists());
  // The backslash and slash spellings trigger a single load, so the second object reuses the
  // database the first one loaded.
  EXPECT_EQ(loads, 1);
  // Restores the default loader so later tests are not affected.
  zohost::SetSystemDatabaseLoader(nullptr);
}

TEST_F(HostObjects, SimulatorCaseIsNamedByTheProjectTextsSecondFirst) {
  auto& sim = Data().simulatorCase;
  sim.texts[0] = "PROC";
  sim.texts[1] = "BASE";
  sim.objects["Crude"] = {705, "Crude oil"};
  // Without present set, no case opens, even with correct texts.
  EXPECT_FALSE(CzoSimCase(7, "proc", "BASE", "PROC", 0, 4).IsValid()) << "a project without a case";
  sim.present = true;
  EXPECT_STREQ(Project().SimCaseText(0), "PROC");
  // The constructor takes the project's second text and then its first; swapping them fails, as
  // the next check shows.
  CzoSimCase simCase(7, "proc", Project().SimCaseText(1), Project().SimCaseText(0), 0, 4);
  ASSERT_TRUE(simCase.IsValid());
  EXPECT_FALSE(CzoSimCase(7, "proc", "PROC", "BASE", 0, 4).IsValid());
  CzoSimCaseObject object("Crude", 705, &simCase, 0);
  CzoString name(nullptr);
  EXPECT_TRUE(name.IsBlank());
  ASSERT_TRUE(object.IsValid());
  object.BaseDisplayName(name);
  EXPECT_STREQ(name.Text(), "Crude oil");
  // An object is found by both name and type: "Crude" exists as 705, so asking for 706 fails.
  EXPECT_FALSE(CzoSimCaseObject("Crude", 706, &simCase, 0).IsValid());
}

// A case asked for many objects finds each by its name, first and last
// alike, however many it was asked for before: a name it does not hold, or
// an object of another type, is no object.
TEST_F(HostObjects, SimulatorCaseFindsEveryObjectAmongMany) {
  auto& sim = Data().simulatorCase;
  sim.present = true;
  sim.texts[0] = "PROC";
  sim.texts[1] = "BASE";
  // Every fifth object (i = 0, 5, …, 195) has type 706, so a search for 705 finds 160 of the 200.
  for (int i = 0; i < 200; ++i) sim.objects["S-" + std::to_string(i)] = {i % 5 == 0 ? 706u : 705u, "shown " + std::to_string(i)};
  const CzoSimCase simCase(7, "proc", Project().SimCaseText(1), Project().SimCaseText(0), 0, 4);
  ASSERT_TRUE(simCase.IsValid());
  // A second round shows that earlier lookups do not change later results.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::string name = "S-" + std::to_string(i);
      const CzoSimCaseObject object(name.c_str(), 705, &simCase, 0);
      ASSERT_EQ(object.IsValid(), i % 5 != 0) << name;
      if (!object.IsValid()) continue;
      CzoString shown(nullptr);
      object.BaseDisplayName(shown);
      EXPECT_EQ(shown.Text(), "shown " + std::to_string(i));
    }
    // Near misses: a number past the range, an empty suffix, an empty name, the wrong case, and a
    // trailing space.
    for (const char* missing : {"S-200", "S-", "", "s-1", "S-1 "})
      EXPECT_FALSE(CzoSimCaseObject(missing, 705, &simCase, 0).IsValid()) << missing;
  }
}

TEST_F(HostObjects, ListsMoveAnItemToTheFront) {
  CStrList list;
  for (const char* text : {"a", "b", "c", "b"}) list.Append(text);
  EXPECT_TRUE(list.IsMember("c"));
  EXPECT_FALSE(list.IsMember("d"));
  // The joined result "bacb" shows Delete removes only the first "b"; Prepend then puts one at the
  // front.
  EXPECT_EQ(list.Delete("b"), 1);
  list.Prepend("b", 0);
  std::string joined;
  for (int i = 0; i < list.GetLength(); ++i) joined += list.GetTextAt(i, nullptr);
  EXPECT_EQ(joined, "bacb");
}

TEST_F(HostObjects, MessagesTrimmingAndInstallRegistry) {
  // The printf-style call is captured as one message, with %% giving a single %.
  m_printf("%s has %d%%", "tank", 50);
  EXPECT_EQ(messages_, std::vector<std::string>{"tank has 50%"});

  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"  a b \t", "a b"}, {"", ""}, {"   ", ""}, {"x", "x"}, {"\tx", "x"}};
  for (const auto& t : trims) {
    std::string text = t.in;
    text_remove_initial_and_trailing_blanks(text.data());
    EXPECT_STREQ(text.c_str(), t.out) << '"' << t.in << '"';
  }

  char dir[16] = "untouched";
  zohost::SetInstallDir("Key", "C:\\short");
  EXPECT_EQ(VkeRegGetInstallDir("Key", dir, sizeof dir), 1);
  EXPECT_STREQ(dir, "C:\\short");
  // Sixteen characters need 17 bytes with the terminator, so the 16-byte read fails and dir keeps
  // "C:\short".
  zohost::SetInstallDir("Key", std::string(16, 'x'));
  EXPECT_EQ(VkeRegGetInstallDir("Key", dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "C:\\short");
  EXPECT_EQ(VkeRegGetInstallDir("Unset", dir, sizeof dir), 0);
  // Clears the key so later tests do not see it.
  zohost::ClearInstallDir("Key");
}

}  // namespace
}  // namespace test
