// The run record: what the host saw the module do, entry by entry.
#include "test_support.h"
#include "zohost/run_record.h"

namespace test {
namespace {

class RunRecord : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    auto& stream = AddStream(3105, "S1");
    SetNumber(stream.attributes, "LIQUID MASS FLOW", 1000, "LB/H");
    AddDerivedEntry(kRaw, "Crude", "Mass, Liquid", "KG/H", "USD/KG", 0.45, "S1");
    AddDerivedEntry(kRaw, "Odd", "Mass, Liquid", "KG/H", "USD/GAL", 2, "S1");  // cannot convert
    AddDerivedEntry(kRaw, "Lost", "Mass, Gas", "KG/H", "USD/KG", 1, "NOWHERE");  // zero rate
    AddGivenEntry(kProducts, "Small", 1, 1, "Small");
    AddGivenEntry(kProducts, "Big", 10, 10, "Big one");
    AddGivenEntry(kProducts, "Last", 2, 2, "Last");
  }
  static const zohost::EntryRecord* Find(const zohost::RunRecord& record, const std::string& name) {
    for (const auto& entry : record.entries)
      if (entry.name == name) return &entry;
    return nullptr;
  }
};

TEST_F(RunRecord, TiesEventsToTheEntryThatCausedThem) {
  for (bool detailed : {false, true}) {
    SCOPED_TRACE(detailed ? "detailed" : "plain");
    zohost::StartRecording(detailed);
    ASSERT_EQ(Run(kRaw), 1);
    ASSERT_EQ(Run(kProducts), 1);
    const zohost::RunRecord record = zohost::StopRecording();

    // In detail each entry of each loop once (the main product and the
    // report add none); plain, those that had something go wrong.
    ASSERT_EQ(record.entries.size(), detailed ? 6u : 2u);
    const auto* crude = Find(record, "Crude");
    const auto* odd = Find(record, "Odd");
    const auto* lost = Find(record, "Lost");
    ASSERT_TRUE(odd && lost);
    EXPECT_EQ(odd->entryClass, kRaw);
    EXPECT_EQ(crude != nullptr, detailed) << "an entry with nothing to tell has a record only in detail";
    ASSERT_EQ(odd->failedConversions.size(), 1u);
    EXPECT_EQ(odd->failedConversions[0].from, "USD/GAL");
    EXPECT_EQ(odd->failedConversions[0].to, "Cost/LB");
    ASSERT_EQ(lost->messages.size(), 1u);
    EXPECT_EQ(lost->messages[0].format, "Rate for %s is zero. Please check specification basis (%s)");
    if (detailed) {
      EXPECT_EQ(Find(record, "Big")->entryClass, kProducts);
    }

    // The main product's figures are written while it is current.
    std::string main;
    for (const auto& write : record.laterWrites)
      if (write.attribute == "Main Product Unit Cost Units") main = write.currentEntry;
    EXPECT_EQ(main, "Big");

    if (!detailed) {
      EXPECT_TRUE(odd->conversions.empty());
      EXPECT_TRUE(odd->streamReads.empty());
      continue;
    }
    EXPECT_TRUE(crude->failedConversions.empty());
    ASSERT_EQ(crude->streamReads.size(), 1u);
    EXPECT_EQ(crude->streamReads[0].stream, "S1");
    EXPECT_EQ(crude->streamReads[0].streamClass, 3105u);
    EXPECT_EQ(crude->streamReads[0].attribute, "LIQUID MASS FLOW");
    EXPECT_EQ(crude->streamReads[0].value.number, 1000);
    EXPECT_EQ(crude->streamReads[0].value.text, "LB/H");
    // The flow into the rate units, then the rate and the unit cost into
    // the basis's common units.
    ASSERT_EQ(crude->conversions.size(), 3u);
    EXPECT_EQ(crude->conversions[0].from, "LB/H");
    EXPECT_EQ(crude->conversions[0].to, "KG/H");
    EXPECT_DOUBLE_EQ(crude->conversions[0].out, 453.59237);
    bool wroteCost = false;
    for (const auto& write : crude->writes)
      if (write.attribute == "Cost per Hour") wroteCost = write.value.number > 0;
    EXPECT_TRUE(wroteCost);
  }
}

TEST_F(RunRecord, OffRecordsNothing) {
  ASSERT_EQ(Run(kRaw), 1);
  zohost::StartRecording(false);
  const zohost::RunRecord record = zohost::StopRecording();
  EXPECT_TRUE(record.entries.empty());
  EXPECT_TRUE(record.laterWrites.empty());
}

}  // namespace
}  // namespace test
