// The New-grid dialog's number reading on any text: it reads what atoi would (leading blanks, a
// sign, the leading digits), saturating at the int32 limits where atoi would overflow. strtoll, which
// saturates too, is the independent reading it is held to.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/DialogNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t value = ReadDialogInteger(text);
  // strtoll stops at the first NUL, as the reading does (a NUL is no digit).
  const long long reference = std::strtoll(text.c_str(), nullptr, 10);
  const long long clamped =
      std::min<long long>(std::max<long long>(reference, std::numeric_limits<int32_t>::min()),
                          std::numeric_limits<int32_t>::max());
  if (value != clamped) std::abort();
  return 0;
}
