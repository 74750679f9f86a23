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
