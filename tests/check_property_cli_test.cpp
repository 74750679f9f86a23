// check and run agree: over generated plants, with some units spoiled,
// every entry that a run costs with a failed conversion or a zero-rate
// message has an error in check.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

#include "cli_support.h"
#include "op_cost.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"
#include "zohost/run_record.h"

namespace test {
namespace {

using Key = std::pair<uint32_t, std::string>;

const char kZeroRate[] = "Rate for %s is zero. Please check specification basis (%s)";

// Spoils some entries' units the ways users do: a price per volume on any
// basis, a rate-units text the units service cannot read, a flow in a
// mass rather than a rate.
void Spoil(zohost::ProjectData& project) {
  std::size_t i = 0;
  for (auto& config : project.configurations)
    for (auto& item : config.second.entries) {
      auto& a = item.second.attributes;
      if (++i % 11 == 0) a.Set("Unit Cost Units", zohost::Value::Text("USD/GAL"));
      if (i % 17 == 0) a.Set("Rate Units", zohost::Value::Text("KGG/H"));
    }
  std::size_t j = 0;
  for (auto& streams : project.streamClasses)
    for (auto& stream : streams.second.streams)
      if (++j % 13 == 0)
        for (const char* flow : {"LIQUID MASS FLOW", "VAPOR MASS FLOW", "SOLID MASS FLOW"})
          if (const zohost::Value* v = stream->attributes.Find(flow); v && !v->isText)
            stream->attributes.Set(flow, zohost::Value::Number(v->number, "KG"));
}

// The entries a run of both classes costs with a failed conversion or a
// zero-rate message, from the host's record.
std::set<Key> RunTroubles(const std::string& path, const std::string& scratch) {
  const auto data = opcost::ReadProjectJson(path);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch);
  zohost::SetMessageSink([](const std::string&) {});
  const auto project = zohost::MakeProject(data);
  zohost::StartRecording(false);
  for (uint32_t entryClass : {kRaw, kProducts}) api_op_cost_calc_total_cost_init(project.get(), 0, "COSTS", entryClass);
  const zohost::RunRecord record = zohost::StopRecording();
  zohost::SetMessageSink(nullptr);
  zohost::TakeUnitWarnings();
  std::filesystem::current_path(previous);
  std::set<Key> troubles;
  for (const auto& entry : record.entries) {
    bool zero = false;
    for (const auto& message : entry.messages) zero = zero || message.format == kZeroRate;
    if (zero || !entry.failedConversions.empty()) troubles.insert({entry.entryClass, entry.name});
  }
  return troubles;
}

class CheckAgreesWithRun : public CliTest {};

TEST_F(CheckAgreesWithRun, EveryTroubledEntryOfARunHasAnError) {
  std::filesystem::create_directory(Path("scratch"));
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto project = opcost::GenerateProject(150, seed);
    Spoil(*project);
    opcost::WriteProjectJson(*project, Path("plant.json"));
    const std::set<Key> troubles = RunTroubles(Path("plant.json"), Path("scratch"));
    ASSERT_GT(troubles.size(), 10u) << "the property must be tried on troubled entries";

    const auto r = OpCost({"check", "plant.json", "--format", "json"});
    ASSERT_EQ(r.status, 1) << r.err;
    std::set<Key> errors;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    for (const auto& f : doc["findings"])
      if (f["severity"] == "error" && f["entry"].is_string()) errors.insert({f["class"].get<uint32_t>(), f["entry"].get<std::string>()});
    for (const auto& key : troubles)
      EXPECT_TRUE(errors.count(key)) << key.first << " " << key.second << " has no error in check";
  }
}

}  // namespace
}  // namespace test
