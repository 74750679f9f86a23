// Numbers as the tables, the plant figures and the HTML report show them.
#include <gtest/gtest.h>

#include <optional>

#include "number_text.h"

namespace {

// Money is printed whole however many digits it has: a cost per year of a
// large cost per hour runs to dozens of digits before the point.
TEST(NumberText, LargeNumbersArePrintedWhole) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.50"},
      {1e100, "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104.00"},
      {-1.5e70, "-14999999999999998789228234424105239354855075419234053904664469056782336.00"},
      {1e62 * 8000, "799999999999999993672309010269070806582048973553843642924546392064.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opcost::cli::Format("%.2f", c.value), c.text);
    EXPECT_EQ(opcost::cli::Money(c.value), c.text);
  }
  EXPECT_EQ(opcost::cli::Money(std::nullopt), "-");
}

}  // namespace
