// Altered stores and links to stores, through the command.
#include <gmock/gmock.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "test_support.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class StoreSchemaCli : public CliTest {};

TEST_F(StoreSchemaCli, ARunOnAStoreWithATriggerIsRefused) {
  fs::copy_file(FixturePath("store-v1.db"), Path("plant.db"));
  RunSql(Path("plant.db"),
      "CREATE TRIGGER boom AFTER INSERT ON attributes BEGIN "
      "UPDATE attributes SET number = 999999 WHERE name = 'Cost per Hour'; END;");
  const std::string before = ReadFile(Path("plant.db"));
  const CommandResult r = OpCost({"run", Path("plant.db"), "--out", dir_});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("the store's schema is not op-cost's: a trigger \"boom\" on \"attributes\""));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(Path("plant.db")), before);
}

// Reading a version-1 store (show, export, check) leaves it byte for byte
// as it was; the first run on it converts it, its project intact, and
// from then on it is the current version.
TEST_F(StoreSchemaCli, OnlyAWriteConvertsAnEarlierStore) {
  fs::copy_file(FixturePath("store-v1.db"), Path("plant.db"));
  const std::string bytes = ReadFile(Path("plant.db"));
  const std::string fixture = opcost::ProjectToJson(*opcost::ReadProjectJson(FixturePath("store-v1.json")));
  const CommandResult exported = OpCost({"export", Path("plant.db")});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, fixture);
  EXPECT_EQ(OpCost({"show", Path("plant.db")}).status, 0);
  EXPECT_NE(OpCost({"check", Path("plant.db")}).status, 2);
  EXPECT_EQ(ReadFile(Path("plant.db")), bytes);

  const CommandResult run = OpCost({"run", Path("plant.db"), "--out", dir_});
  EXPECT_NE(run.status, 2) << run.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Path("plant.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), 3);
  sqlite3_finalize(version);
  sqlite3_close(db);
  // What the run read is there as it was; it added its results.
  const auto kept = opcost::ReadStore(Path("plant.db"));
  const auto given = opcost::ReadProjectJson(FixturePath("store-v1.json"));
  EXPECT_EQ(kept->name, given->name);
  EXPECT_FALSE(kept->economics.hoursPerYear);
  const auto streams = [](const std::string& json) {
    return json.substr(json.find("\"streams\""), json.find("\"configurations\"") - json.find("\"streams\""));
  };
  EXPECT_EQ(streams(opcost::ProjectToJson(*kept)), streams(fixture));
  for (const auto& [entryClass, configuration] : given->configurations)
    for (const auto& [name, entry] : configuration.entries)
      for (const auto& [attribute, value] : entry.attributes.Items()) {
        const zohost::Value* now = kept->configurations.at(entryClass).entries.at(name).attributes.Find(attribute);
        EXPECT_TRUE(now != nullptr && *now == value) << name << " / " << attribute;
      }
}

// The operating hours go into a store and come out of it as the project
// file gave them; the version-2 fixture exports as its file.
TEST_F(StoreSchemaCli, HoursGoThroughImportAndExport) {
  const std::string fixture = opcost::ProjectToJson(*opcost::ReadProjectJson(FixturePath("store-v2.json")));
  ASSERT_NE(fixture.find("\"hoursPerYear\": 8322.75"), std::string::npos);
  const CommandResult shipped = OpCost({"export", FixturePath("store-v2.db")});
  EXPECT_EQ(shipped.status, 0) << shipped.err;
  EXPECT_EQ(shipped.out, fixture);
  Write("plant.json", fixture);
  ASSERT_EQ(OpCost({"import", Path("plant.json"), Path("plant.db")}).status, 0);
  const CommandResult exported = OpCost({"export", Path("plant.db")});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, fixture);
}

// A store named through a symbolic link (beside it, from another folder,
// absolute, or a link to a link) is the store the link leads to: shown,
// exported, and run, the run's results kept in that file.
TEST_F(StoreSchemaCli, AStoreNamedThroughALinkIsTheStoreItLeadsTo) {
  fs::create_directory(Path("data"));
  fs::create_directory(Path("links"));
  fs::create_directory(Path("out"));
  const struct {
    const char* what;
    std::string link;
    std::string target;
  } links[] = {
      {"beside it", Path("data/beside.db"), "plant.db"},
      {"from another folder", Path("links/relative.db"), "../data/plant.db"},
      {"absolute", Path("links/absolute.db"), Path("data/plant.db")},
      {"a link to a link", Path("links/twice.db"), "absolute.db"},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(l.what);
    fs::remove(Path("data/plant.db"));
    fs::copy_file(FixturePath("store-v1.db"), Path("data/plant.db"));
    fs::create_symlink(l.target, l.link);
    EXPECT_TRUE(opcost::LooksLikeStore(l.link));
    const CommandResult shown = OpCost({"show", l.link});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("Crude oil"));
    const CommandResult run = OpCost({"run", l.link, "--class", "raw", "--out", Path("out")});
    EXPECT_NE(run.status, 2) << run.err;
    EXPECT_TRUE(fs::is_symlink(l.link)) << "the link stays a link";
    const auto kept = opcost::ReadStore(Path("data/plant.db"));
    EXPECT_NE(kept->configurations.at(kRaw).entries.at("Crude").attributes.Find("Cost per Hour"), nullptr);
    EXPECT_FALSE(fs::exists(Path("data/plant.db-journal")));
  }
}

}  // namespace
}  // namespace test
