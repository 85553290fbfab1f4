#include "export/FixedSix.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// "00".."99", so that two digits cost one copy.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int DigitCount(uint64_t value) {
  int count = 1;
  for (;;) {
    if (value < 10) return count;
    if (value < 100) return count + 1;
    if (value < 1000) return count + 2;
    if (value < 10000) return count + 3;
    value /= 10000;
    count += 4;
  }
}

// The digits of value, written from the end backwards, two at a time.
char* WriteWhole(char* out, uint64_t value) {
  char* const end = out + DigitCount(value);
  char* at = end;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(at - 2, kDigitPairs + 2 * value, 2);
  } else {
    at[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// ".dddddd" for 0 <= micros < 10^6.
char* WriteMicros(char* out, uint32_t micros) {
  *out++ = '.';
  std::memcpy(out, kDigitPairs + 2 * (micros / 10000), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (micros / 100 % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (micros % 100), 2);
  return out + 6;
}

}  // namespace

char* FormatFixedSix(char* out, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  *out++ = (bits >> 63) != 0 ? '-' : '+';
  const double magnitude = std::fabs(value);
  // Whole numbers below 2^32: every coordinate at a whole spacing, every height.
  if (magnitude < 4294967296.0) {
    const auto whole = static_cast<uint32_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      out = WriteWhole(out, whole);
      std::memcpy(out, ".000000", 7);
      return out + 7;
    }
  }
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biasedExponent == 0x7FF) {
    std::memcpy(out, fraction != 0 ? "nan" : "inf", 3);
    return out + 3;
  }
  // |value| = mantissa * 2^-shift exactly.
  const uint64_t mantissa = biasedExponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int shift = biasedExponent == 0 ? 1074 : 1075 - biasedExponent;
  if (shift <= 0) {
    // A whole number of 2^53 or more: exact as an integer while it fits in 64 bits.
    if (shift > -11) return WriteMicros(WriteWhole(out, mantissa << -shift), 0);
    return std::to_chars(out, out + kFixedSixMaxLength - 1, magnitude, std::chars_format::fixed, 6).ptr;
  }
  if (shift >= 100) {
    // Below 2^-47: far under half a millionth, the six decimals are all zero.
    return WriteMicros(WriteWhole(out, 0), 0);
  }
  // whole + part / 2^shift, then the part times 10^6 exactly in 128 bits (mantissa < 2^53, so the
  // product stays below 2^73), split into the six decimals and a remainder that decides the rounding.
  using Wide = unsigned __int128;
  const uint64_t whole = shift >= 64 ? 0 : mantissa >> shift;
  const uint64_t part = shift >= 64 ? mantissa : mantissa & ((uint64_t{1} << shift) - 1);
  const Wide scaled = static_cast<Wide>(part) * 1000000u;
  auto micros = static_cast<uint64_t>(scaled >> shift);
  const Wide remainder = scaled - (static_cast<Wide>(micros) << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (micros & 1) != 0)) ++micros;
  uint64_t wholePart = whole;
  if (micros == 1000000) {
    micros = 0;
    ++wholePart;
  }
  return WriteMicros(WriteWhole(out, wholePart), static_cast<uint32_t>(micros));
}

size_t FixedSixLength(double value) {
  const double magnitude = std::fabs(value);
  // Below 2^53 the whole part and the fraction are exact; a fraction under 0.999999 cannot round up
  // into the whole part (that takes 0.9999995 or more), so the whole part's digits decide.
  if (magnitude < 9007199254740992.0) {
    const double whole = std::floor(magnitude);
    if (magnitude - whole < 0.999999)
      return 1 + static_cast<size_t>(DigitCount(static_cast<uint64_t>(whole))) + 7;
  }
  char text[kFixedSixMaxLength];
  return static_cast<size_t>(FormatFixedSix(text, value) - text);
}
