// The fast "%+f" conversion against the C library's own, value by value.

#include "export/FixedSix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Fast(double value) {
  char text[kFixedSixMaxLength + 1];
  return std::string(text, FormatFixedSix(text, value));
}

std::string CFormat(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%+f", value);
  return text;
}

TEST(FixedSixTest, AwkwardValuesReadAsCFormatWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -3.0,
                           0.6000000000000001,
                           0.0000005,
                           -0.0000005,
                           0.0000015,
                           2.5e-7,
                           0.0078125,
                           0.0234375,
                           -0.0234375,
                           0.9999995,
                           999999.9999995,
                           0.5,
                           1.5,
                           9007199254740991.5 - 0.5,
                           9007199254740992.0,
                           9007199254740994.0,
                           1e20,
                           -1e-300,
                           4.9e-324,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::max(),
                           18446744073709549568.0,
                           18446744073709551616.0,
                           2147483647.0,
                           -2147483648.0,
                           2147483647.0 * 3.4028234663852886e38,
                           inf,
                           -inf};
  for (double value : values) {
    EXPECT_EQ(Fast(value), CFormat(value)) << value;
    EXPECT_EQ(FixedSixLength(value), CFormat(value).size()) << value;
  }
  // Fractions that round up into one more whole digit, and their neighbours just below.
  for (double value : {9.9999995, 9.9999994, 99.99999951, 0.9999994999, 999999.99999949}) {
    EXPECT_EQ(FixedSixLength(value), CFormat(value).size()) << value;
    EXPECT_EQ(FixedSixLength(-value), CFormat(-value).size()) << value;
  }
  // By hand, whatever the C library does: ties go to the even last digit, -0.0 keeps its sign.
  EXPECT_EQ(Fast(0.0078125), "+0.007812");
  EXPECT_EQ(Fast(0.0234375), "+0.023438");
  EXPECT_EQ(Fast(-0.0), "-0.000000");
  EXPECT_EQ(Fast(5e-7), "+0.000000");       // 4.99999999999999977e-7 in binary: just below the tie
  EXPECT_EQ(Fast(0.9999995), "+1.000000");  // 0.99999950000000004 in binary: just above it
  EXPECT_EQ(Fast(-16.0), "-16.000000");
  EXPECT_EQ(Fast(std::numeric_limits<double>::quiet_NaN()), "+nan");
  EXPECT_EQ(Fast(-std::numeric_limits<double>::quiet_NaN()), "-nan");
}

TEST(FixedSixTest, ManyValuesReadAsCFormatWrites) {
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<int> exponent(-40, 80);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 5) {
      case 0:  // any magnitude from tiny to beyond 2^64
        value = std::ldexp(unit(random), exponent(random));
        break;
      case 1:  // a normal component: below one in size
        value = unit(random);
        break;
      case 2:  // exact ties: odd multiples of 2^-7 (the only binary fractions halfway between micros)
        value = static_cast<double>(static_cast<int64_t>(random() % 2000000) * 2 - 1000001) / 128.0;
        break;
      case 3: {  // a neighbour of a decimal halfway point, a few steps of the last bit away
        const double tie = (static_cast<double>(random() % 100000000) + 0.5) / 1e6;
        const auto bits = std::bit_cast<int64_t>(tie) + static_cast<int64_t>(random() % 7) - 3;
        value = std::bit_cast<double>(bits) * ((random() & 1) != 0 ? -1.0 : 1.0);
        break;
      }
      default:  // any bit pattern at all, non-numbers aside
        value = std::bit_cast<double>(random());
        if (std::isnan(value)) value = 0.0;
        break;
    }
    const std::string expected = CFormat(value);
    ASSERT_EQ(Fast(value), expected) << std::hexfloat << value;
    ASSERT_EQ(FixedSixLength(value), expected.size()) << std::hexfloat << value;
  }
}

}  // namespace
