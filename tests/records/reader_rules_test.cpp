// The rules the JSON readers share, held apart from any reader where a
// reader's answers cannot show them whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "records/reader_rules.h"

namespace vestrel::records {
namespace {

// Whether a number is too large for a double is decided without strtod
// wherever it is far from the limit; the answer is strtod's all the same.
TEST(OverflowsDouble, AnswersAsStrtod) {
  const std::string zeros_308(308, '0');
  const std::string cases[] = {
      // Around the largest double, where only strtod's rounding tells; a
      // sign changes nothing.
      "1.7976931348623158e308", "1.7976931348623159e308", "-1.7976931348623159e308",
      // Long digit strings: 309 digits before the point on either side of
      // the limit, and 310.
      "1" + zeros_308, "17976931348623159" + std::string(292, '0'), "1" + zeros_308 + "0",
      // Leading zeros of a fraction lower the number (1e308).
      "0.000000001e317",
      // Zero, whatever its exponent.
      "0e999999", "-0.000e999999",
      // An exponent past any count of digits (2^64 + 5), and a denormal.
      "1e18446744073709551621", "4.9e-324",
  };
  for (const std::string& number : cases) {
    EXPECT_EQ(overflows_double(number), std::isinf(std::strtod(number.c_str(), nullptr))) << number.substr(0, 30);
  }
}

}  // namespace
}  // namespace vestrel::records
