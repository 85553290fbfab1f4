// The heightmap readers (PNG, PGM, BMP, RAW, told by content) on any bytes: they never crash, a
// heightmap read holds exactly its pixels with values within its range, a refusal has a reason, and
// reading the bytes from a file gives exactly the bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/FuzzFile.h"
#include "tools/formats/HeightmapInput.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void RequireWholeOrRefused(const HeightmapReadResult& read) {
  if (!read.heightmap) {
    Require(!read.message.empty());
    return;
  }
  const Heightmap& map = *read.heightmap;
  Require(map.width >= 1 && map.height >= 1 && map.maxValue >= 1 && map.maxValue <= 65535);
  Require(map.values.size() == static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
  for (const uint16_t value : map.values) Require(value <= map.maxValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  const std::vector<uint8_t> bytes(data, data + size);
  std::string reason;
  const auto read = ReadInputBytes(file.Hold(data, size), reason);
  Require(read.has_value() && *read == bytes);

  RequireWholeOrRefused(DecodeHeightmap(bytes, std::nullopt));
  // As RAW of one row, whatever the content: whole exactly when the length is even.
  if (size >= 2) {
    const HeightmapReadResult raw = DecodeHeightmap(bytes, RawSize{static_cast<int32_t>(size / 2), 1});
    RequireWholeOrRefused(raw);
    Require(raw.heightmap.has_value() == (size % 2 == 0));
  }
  return 0;
}
