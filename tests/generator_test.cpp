// The project generator: deterministic, covering every basis, stream class
// and units text it promises, and a project op-cost reads and runs cleanly.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "cli_support.h"
#include "opcost/project_io.h"
#include "project_generator.h"
#include "test_support.h"

namespace test {
namespace {

// The stream classes searched for a named stream, in this order; the first class holding the name
// is used, and the test expects every one of the four to be used at least once.
constexpr uint32_t kStreamClasses[] = {3305, 3105, 3005, 3205};

// Walks from stream up its parent chain within one stream class and returns the first value stored
// under name. An empty parent name or a parent absent from the class ends the walk with nullptr,
// and the 10-step cap stops a parent cycle.
const zohost::Value* Inherited(const zohost::StreamClass& streams, const zohost::Stream* stream,
                               const std::string& name) {
  for (int depth = 0; stream != nullptr && depth < 10; ++depth) {
    if (const auto* value = stream->attributes.Find(name)) return value;
    stream = stream->parent.empty() ? nullptr : streams.Find(stream->parent);
  }
  return nullptr;
}

// Process Stream may be stored as a text or as a number; a number becomes its integer digits, so
// 705.0 gives "705" and any fraction is dropped.
std::string StreamName(const zohost::Value& processStream) {
  return processStream.isText ? processStream.text : std::to_string(static_cast<long long>(processStream.number));
}

TEST(Generator, DeterministicForASeedAndReadsBack) {
  // The same seed must give identical JSON and another seed different JSON; parsing that JSON and
  // writing it again must reproduce it exactly, and zero entries must still serialize.
  const std::string first = opcost::ProjectToJson(*opcost::GenerateProject(150, 5));
  EXPECT_EQ(first, opcost::ProjectToJson(*opcost::GenerateProject(150, 5)));
  EXPECT_NE(first, opcost::ProjectToJson(*opcost::GenerateProject(150, 6)));
  EXPECT_EQ(opcost::ProjectToJson(*opcost::ParseProjectJson(first, "generated")), first);
  EXPECT_NO_THROW(opcost::ProjectToJson(*opcost::GenerateProject(0, 1)));
}

// Every entry, stream and units text is checked against what the generator
// promises; the sets seen must be exactly the vocabulary.
TEST(Generator, CoversBasesStreamClassesAndUnits) {
  constexpr std::size_t kEntries = 300;
  const auto project = opcost::GenerateProject(kEntries, 5);

  std::map<std::string, std::set<std::string>> seen;
  std::set<uint32_t> foundIn;
  std::size_t given = 0, missing = 0, numbers = 0, texts = 0, inheritedDensities = 0, negativeDuties = 0;
  // Both entry classes follow the same rules; seen, foundIn and the counters gather over both.
  for (uint32_t entryClass : {1805u, 1905u}) {
    SCOPED_TRACE(entryClass);
    const zohost::Configuration& configuration = project->configurations.at(entryClass);
    ASSERT_EQ(configuration.names.size(), kEntries);
    ASSERT_EQ(configuration.entries.size(), kEntries);
    std::set<std::string> bases;
    for (std::size_t i = 0; i < kEntries; ++i) {
      const std::string& name = *configuration.names[i];
      SCOPED_TRACE(name);
      const zohost::AttributeMap& entry = configuration.entries.at(name).attributes;
      // Seven attributes: the four texts checked next, plus Rate, Unit Cost and Process Stream.
      ASSERT_EQ(entry.Size(), 7u);
      for (const char* text : {"Specification Basis", "Rate Units", "Unit Cost Units", "Description"}) {
        ASSERT_TRUE(entry.Find(text) && entry.Find(text)->isText && !entry.Find(text)->text.empty()) << text;
      }
      const zohost::Value* rate = entry.Find("Rate");
      const zohost::Value* unitCost = entry.Find("Unit Cost");
      const zohost::Value* processStream = entry.Find("Process Stream");
      ASSERT_TRUE(rate && !rate->isText && unitCost && !unitCost->isText && processStream);
      // Each numeric value carries its units as text, and those must equal the matching units
      // attribute.
      EXPECT_EQ(rate->text, entry.Find("Rate Units")->text);
      EXPECT_EQ(unitCost->text, entry.Find("Unit Cost Units")->text);
      EXPECT_GT(unitCost->number, 0);
      // The main product is skipped from here on, so it adds nothing to the bases, vocabulary or
      // counters.
      if (name == opcost::kGeneratedMainProduct) continue;

      const std::string basis = entry.Find("Specification Basis")->text;
      bases.insert(basis);
      seen["rate units"].insert(rate->text);
      seen["unit cost units"].insert(unitCost->text);
      (processStream->isText ? texts : numbers)++;
      const std::string streamName = StreamName(*processStream);
      // When i % 97 == 3, the entry names a stream held by no class (the prefix plus the entry
      // name) and has a zero rate. With 300 entries these are positions 3, 100, 197 and 294.
      if (i % 97 == 3) {
        EXPECT_EQ(streamName, opcost::kGeneratedMissingStreamPrefix + name);
        EXPECT_EQ(rate->number, 0);
        ++missing;
        continue;
      }
      // A nonzero rate counts as given whether or not a stream follows.
      if (rate->number != 0) ++given;
      // "NONE" means the entry has no stream to look up.
      if (streamName == "NONE") continue;

      // Found in the first stream class that has it, with the basis's flow
      // and (volume bases) density, on the stream or its parent.
      const zohost::StreamClass* streams = nullptr;
      const zohost::Stream* stream = nullptr;
      for (uint32_t streamClass : kStreamClasses) {
        auto found = project->streamClasses.find(streamClass);
        // The assignment inside the condition keeps the found stream, and the break keeps the
        // first class that holds it.
        if (found != project->streamClasses.end() && (stream = found->second.Find(streamName))) {
          streams = &found->second;
          foundIn.insert(streamClass);
          break;
        }
      }
      ASSERT_NE(stream, nullptr) << streamName;
      if (basis == "Energy") {
        // Energy bases need a nonzero DUTY on the stream or an ancestor. Negative duties are
        // counted because at least one must appear.
        const zohost::Value* duty = Inherited(*streams, stream, "DUTY");
        ASSERT_TRUE(duty && !duty->isText && duty->number != 0);
        seen["duty units"].insert(duty->text);
        negativeDuties += duty->number < 0;
        continue;
      }
      // Other bases read "<kind>, <phase>", and the text after ", " picks the prefix. For example,
      // "Volume, Gas" gives "VAPOR", and any phase other than Gas or Liquid gives "SOLID".
      const std::string phase = basis.substr(basis.find(", ") + 2);
      const std::string prefix = phase == "Gas" ? "VAPOR" : phase == "Liquid" ? "LIQUID" : "SOLID";
      const zohost::Value* flow = Inherited(*streams, stream, prefix + " MASS FLOW");
      const zohost::Value* density = Inherited(*streams, stream, prefix + " MASS DENSITY");
      ASSERT_TRUE(flow && flow->number > 0 && density && density->number > 0);
      seen["flow units"].insert(flow->text);
      seen["density units"].insert(density->text);
      // Counts densities found only on an ancestor, which proves inheritance is exercised.
      inheritedDensities += stream->attributes.Find(prefix + " MASS DENSITY") == nullptr;
    }
    EXPECT_EQ(bases.size(), 7u);
  }

  const std::map<std::string, std::set<std::string>> vocabulary = {
      {"rate units", {"KG/H", "LB/H", "T/D", "M3/H", "CFH", "GPM", "BBL/D", "BTU/H", "KW", "MMBTU/H"}},
      {"unit cost units",
       {"USD/KG", "USD/LB", "Cost/T", "USD/M3", "USD/CF", "USD/GAL", "USD/BBL", "USD/MMBTU", "USD/KWH", "Cost/BTU"}},
      {"flow units", {"KG/H", "LB/H", "T/D", "KLB/H"}},
      {"density units", {"KG/M3", "PCF", "LB/FT3"}},
      {"duty units", {"KW", "BTU/H", "MMBTU/H", "MW"}},
  };
  // Map equality requires every unit in the vocabulary to appear, and no other.
  EXPECT_EQ(seen, vocabulary);
  EXPECT_EQ(foundIn, std::set<uint32_t>(std::begin(kStreamClasses), std::end(kStreamClasses)));
  EXPECT_EQ(missing, 8u);  // positions 3, 100, 197 and 294 of each class
  // Across both classes, given must fall strictly between 600/16 = 37 and 600/4 = 150 (integer
  // division).
  EXPECT_GT(given, 2 * kEntries / 16);
  EXPECT_LT(given, 2 * kEntries / 4);
  EXPECT_GT(numbers, 0u);
  EXPECT_GT(texts, 0u);
  EXPECT_GT(inheritedDensities, 0u);
  EXPECT_GT(negativeDuties, 0u);

  EXPECT_TRUE(project->configurations.at(1905).entries.count(opcost::kGeneratedMainProduct));
  ASSERT_TRUE(project->databases.count("COSTS"));
  EXPECT_TRUE(project->databases.at("COSTS").objects.empty());
  EXPECT_TRUE(project->simulatorCase.present);
  EXPECT_EQ(project->simulatorCase.texts[0], "PROC");
  EXPECT_EQ(project->simulatorCase.texts[1], "BASE");
  // 2 * 300 / 10 = 60 simulator objects.
  EXPECT_EQ(project->simulatorCase.objects.size(), 2 * kEntries / 10);  // every tenth; the main product is one
  EXPECT_EQ(project->simulatorCase.objects.at(opcost::kGeneratedMainProduct).displayName, "Main product");
}

}  // namespace
}  // namespace test
