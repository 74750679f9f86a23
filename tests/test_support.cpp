#include "test_support.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "unit32.h"

namespace fs = std::filesystem;

namespace test {

void SetText(zohost::AttributeMap& object, const std::string& name, const std::string& text) {
  object.Set(name, zohost::Value::Text(text));
}

void SetNumber(zohost::AttributeMap& object, const std::string& name, double number, const std::string& units) {
  object.Set(name, zohost::Value::Number(number, units));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FixturePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
}

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string OddText(std::size_t length, char tag) {
  static const std::string piece = "%s%n \"\xC3\xA9\xE2\x82\xAC %d ";  // é €
  std::string text;
  while (text.size() + piece.size() < length) text += piece;
  text.append(length - 1 - text.size(), 'x');
  return text + tag;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

void HostTest::SetUp() {
  previousDir_ = fs::current_path().string();
  char pattern[] = "/tmp/op_cost_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  workDir_ = pattern;
  fs::current_path(workDir_);

  data_ = std::make_shared<zohost::ProjectData>();
  data_->name = "test plant";
  data_->userInstance = 7;
  data_->databases[kDatabase];

  zohost::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
  zohost::SetInstallDir("SystemCacheDir", kSystemDir);
  auto system = std::make_shared<zohost::SystemDatabase>();
  auto& units = system->objects["Specification Units Object"];
  SetText(units, "KG/H", "KG");
  SetText(units, "LB/H", "LB");
  SetText(units, "BTU/H", "BTU");
  SetText(units, "M3/H", "M3");
  zohost::RegisterSystemDatabase(std::string(kSystemDir) + "\\QJPROP", system);
  zohost::TakeUnitWarnings();
}

void HostTest::TearDown() {
  project_.reset();
  zohost::SetMessageSink(nullptr);
  zohost::ClearInstallDir("SystemCacheDir");
  zohost::ClearSystemDatabases();
  zohost::TakeUnitWarnings();
  units_close();
  fs::current_path(previousDir_);
  std::error_code ignored;
  fs::remove_all(workDir_, ignored);
}

CzoProject& HostTest::Project() {
  if (!project_) project_ = std::make_unique<CzoProject>(data_);
  return *project_;
}

zohost::AttributeMap& HostTest::AddEntry(uint32_t entryClass, const std::string& name) {
  auto& config = Config(entryClass);
  config.names.emplace_back(name);
  return config.entries[name].attributes;
}

zohost::AttributeMap& HostTest::AddGivenEntry(uint32_t entryClass, const std::string& name, double rate,
                                              double unitCost, const std::string& description) {
  auto& entry = AddEntry(entryClass, name);
  SetText(entry, "Specification Basis", "Mass, Gas");
  SetText(entry, "Rate Units", "KG/H");
  SetText(entry, "Unit Cost Units", "USD/KG");
  SetNumber(entry, "Rate", rate, "KG/H");
  SetNumber(entry, "Unit Cost", unitCost, "USD/KG");
  if (!description.empty()) SetText(entry, "Description", description);
  return entry;
}

zohost::AttributeMap& HostTest::AddDerivedEntry(uint32_t entryClass, const std::string& name,
                                                const std::string& basis, const std::string& rateUnits,
                                                const std::string& unitCostUnits, double unitCost,
                                                const std::string& stream) {
  auto& entry = AddEntry(entryClass, name);
  SetText(entry, "Specification Basis", basis);
  SetText(entry, "Rate Units", rateUnits);
  SetText(entry, "Unit Cost Units", unitCostUnits);
  SetText(entry, "Process Stream", stream);
  SetNumber(entry, "Rate", 0, rateUnits);
  SetNumber(entry, "Unit Cost", unitCost, unitCostUnits);
  return entry;
}

zohost::Stream& HostTest::AddStream(uint32_t streamClass, const std::string& name) {
  return data_->streamClasses[streamClass].Add(name);
}

zohost::AttributeMap& HostTest::Entry(uint32_t entryClass, const std::string& name) {
  return Config(entryClass).entries.at(name).attributes;
}

zohost::AttributeMap& HostTest::Summary(uint32_t entryClass) {
  return data_->databases.at(kDatabase).Add(op_cost_summary_object_name(entryClass));
}

int HostTest::Run(uint32_t entryClass, const char* database) {
  return api_op_cost_calc_total_cost_init(&Project(), 0, database, entryClass);
}

double HostTest::Number(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && !value->isText) << name;
  return value && !value->isText ? value->number : -12345.678;
}

std::string HostTest::Units(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && !value->isText) << name;
  return value && !value->isText ? value->text : "<missing>";
}

std::string HostTest::Text(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && value->isText) << name;
  return value && value->isText ? value->text : "<missing>";
}

bool HostTest::Has(const zohost::AttributeMap& object, const std::string& name) {
  return object.Find(name) != nullptr;
}

}  // namespace test
