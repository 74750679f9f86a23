// A host session for tests: a project built in memory, the messages the
// module shows, and a scratch working directory for the report files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "op_cost.h"
#include "zoapi.h"
#include "zohost/host_objects.h"
#include "zohost/model.h"
#include "zohost/services.h"

namespace test {

constexpr uint32_t kRaw = OP_COST_RAW_MATERIALS;
constexpr uint32_t kProducts = OP_COST_PRODUCTS;
constexpr const char* kDatabase = "COSTS";
constexpr const char* kSystemDir = "C:\\opcost\\system";

// Sets a text or a number attribute.
void SetText(zohost::AttributeMap& object, const std::string& name, const std::string& text);
void SetNumber(zohost::AttributeMap& object, const std::string& name, double number,
               const std::string& units = "");

std::string ReadFile(const std::string& path);
// A report the module wrote, with LF line ends. On Windows the module
// writes CR LF (text mode): any other line end there is a test failure.
std::string ReadReport(const std::string& path);
// A file kept beside the tests (tests/fixtures/NAME).
std::string FixturePath(const std::string& name);
// Runs SQL on a store as any other program would (no defences on).
void RunSql(const std::string& path, const std::string& sql);
// A text of exactly length bytes: printf directives, a quote, two- and
// three-byte UTF-8 characters, and tag as its last byte, so that texts cut
// from the same piece differ only at the end.
std::string OddText(std::size_t length, char tag);
bool FileExists(const std::string& path);
// A new folder in the system's temporary folder (/tmp on Linux).
std::string MakeScratchDir();

// A test with a scratch folder of its own, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;

  std::string dir_;
};

// The first difference between two projects, named ("" when they are the
// same): everything a project file or a store keeps (the operating hours
// too), in order, numbers by
// their bits (NaN and -0 must survive), and the name indexes in step with
// what they index. The one meaning of "the same project" in the tests.
std::string ProjectDifference(const zohost::ProjectData& a, const zohost::ProjectData& b);
inline void ExpectSameProject(const zohost::ProjectData& a, const zohost::ProjectData& b) {
  EXPECT_EQ(ProjectDifference(a, b), "");
}

// What action throws as a ProjectError, or "(no error)".
std::string ErrorOf(const std::function<void()>& action);

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The project, registered under its user instance on first use.
  CzoProject& Project();
  zohost::ProjectData& Data() { return *data_; }

  zohost::Configuration& Config(uint32_t entryClass) { return data_->configurations[entryClass]; }
  // A configured entry with no attributes.
  zohost::AttributeMap& AddEntry(uint32_t entryClass, const std::string& name);
  // A configured entry with a rate of its own: "Mass, Gas" in KG/H at a
  // unit cost in USD/KG, and a "Description" when one is given.
  zohost::AttributeMap& AddGivenEntry(uint32_t entryClass, const std::string& name, double rate, double unitCost,
                                      const std::string& description = "");
  // A configured entry that takes its rate from a stream.
  zohost::AttributeMap& AddDerivedEntry(uint32_t entryClass, const std::string& name,
                                        const std::string& basis, const std::string& rateUnits,
                                        const std::string& unitCostUnits, double unitCost,
                                        const std::string& stream);
  zohost::Stream& AddStream(uint32_t streamClass, const std::string& name);
  zohost::AttributeMap& Entry(uint32_t entryClass, const std::string& name);
  zohost::AttributeMap& Summary(uint32_t entryClass);

  int Run(uint32_t entryClass, const char* database = kDatabase);

  // The value of a number attribute, or NaN-free sentinel failure.
  static double Number(const zohost::AttributeMap& object, const std::string& name);
  static std::string Units(const zohost::AttributeMap& object, const std::string& name);
  static std::string Text(const zohost::AttributeMap& object, const std::string& name);
  static bool Has(const zohost::AttributeMap& object, const std::string& name);

  std::vector<std::string> messages_;

 private:
  std::shared_ptr<zohost::ProjectData> data_;
  std::unique_ptr<CzoProject> project_;
  std::string previousDir_;
  std::string workDir_;
};

}  // namespace test
