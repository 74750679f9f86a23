// One products run from end to end: a given product, a product derived from
// stream 12 on "Mass, Liquid", the total, the main product and the report.
#include "test_support.h"

namespace test {
namespace {

class WorkedExample : public HostTest {};

TEST_F(WorkedExample, ProductsRunFromEndToEnd) {
  auto& a = AddEntry(kProducts, "Product A");
  SetText(a, "Specification Basis", "Mass, Solid");
  SetText(a, "Rate Units", "KG/H");
  SetText(a, "Unit Cost Units", "USD/KG");
  SetText(a, "Description", "Product A");
  SetNumber(a, "Rate", 500, "KG/H");
  SetNumber(a, "Unit Cost", 0.2, "USD/KG");

  auto& b = AddDerivedEntry(kProducts, "Product B", "Mass, Liquid", "KG/H", "USD/KG", 0.25, "12");
  SetText(b, "Description", "Product B");
  SetNumber(AddStream(3105, "12").attributes, "LIQUID MASS FLOW", 2000, "LB/H");

  Data().simulatorCase.present = true;
  Data().simulatorCase.texts[0] = "PROC";
  Data().simulatorCase.texts[1] = "BASE";
  Data().simulatorCase.objects["Product A"].displayName = "Product A (sim)";

  // Left from an earlier run: the summary is emptied first.
  SetNumber(Summary(kProducts), "Stale", 1);

  ASSERT_EQ(Run(kProducts), 1);

  EXPECT_DOUBLE_EQ(Number(a, "Rate per Hour"), 500);
  EXPECT_EQ(Units(a, "Rate per Hour"), "KG/H");
  EXPECT_DOUBLE_EQ(Number(a, "Cost per Hour"), 100);
  EXPECT_EQ(Units(a, "Cost per Hour"), "");

  // 2000 LB/H in KG/H; the cost is 2000 LB/H at 0.25 USD/KG = 0.25 x 0.45359237 per LB.
  EXPECT_DOUBLE_EQ(Number(b, "Rate per Hour"), 2000 * 0.45359237);
  EXPECT_EQ(Units(b, "Rate per Hour"), "KG/H");
  EXPECT_DOUBLE_EQ(Number(b, "Cost per Hour"), 2000 * 0.25 * 0.45359237);

  const auto& summary = Summary(kProducts);
  EXPECT_FALSE(Has(summary, "Stale"));
  EXPECT_DOUBLE_EQ(Number(summary, "Cost per Hour"), 100 + 2000 * 0.25 * 0.45359237);
  EXPECT_EQ(Text(summary, "Main Product Name"), "Product B");
  EXPECT_DOUBLE_EQ(Number(summary, "Main Product Rate"), 2000 * 0.45359237);
  EXPECT_EQ(Text(summary, "Main Product Rate Units"), "KG/H");
  EXPECT_DOUBLE_EQ(Number(summary, "Main Product Unit Cost"), 0.25);
  EXPECT_EQ(Text(summary, "Main Product Unit Cost Units"), "USD/KG");
  EXPECT_EQ(Text(summary, "Main Product Production Basis"), "KG");
  EXPECT_TRUE(messages_.empty());

  EXPECT_EQ(ReadReport("ProdRes.txt"),
            "\n\n\n\"Product Information\"\n\n\n"
            "\"Description\",\"Specification Basis\", \"Rate per Hour\", \"Units\",\"Rate Units\",\"Cost per Hour\""
            "\n\n"
            "\"Product B\", \"Mass, Liquid\",  907.184740, \"KG\", \"KG/H\", 226.796185\n"
            "\"Product A (sim)\", \"Mass, Solid\",  500.000000, \"KG\", \"KG/H\", 100.000000\n");
}

}  // namespace
}  // namespace test
