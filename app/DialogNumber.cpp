/*
 * Reads a decimal integer by gathering its capped magnitude in 64 bits and applying the sign last.
 */
#include "app/DialogNumber.h"

#include <cctype>
#include <limits>

int32_t ReadDialogInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // One above the int32 maximum, so "-2147483648" comes out exact.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;  // |INT32_MIN|
  int64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;  // stays below int64 overflow: at most 10 * 2^31 + 9
  }
  // "-3000000000" was capped at 2147483648 and gives -2147483648; without the sign it comes down
  // to 2147483647 below.
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(magnitude);
}
