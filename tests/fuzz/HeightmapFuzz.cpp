// The heightmap readers (PNG, PGM, BMP, RAW, told by content) on any bytes: they never crash, a
// heightmap read hands over each of its rows once, in the order it announced, with values within
// its range, a refusal has a reason, and a file read where it lies gives what the bytes give.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/FuzzFile.h"
#include "tests/support/WholeHeightmap.h"
#include "tools/formats/HeightmapInput.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void RequireWholeOrRefused(const WholeRead& read) {
  if (!read.heightmap) {
    Require(!read.message.empty());
    return;
  }
  const Heightmap& map = *read.heightmap;
  Require(read.inOrder);
  Require(map.header.width >= 1 && map.header.height >= 1 && map.header.maxValue >= 1 &&
          map.header.maxValue <= 65535);
  for (const uint16_t value : map.values) Require(value <= map.header.maxValue);
}

WholeRead Decode(const std::vector<uint8_t>& bytes, std::optional<RawSize> raw) {
  return ReadWhole(bytes, [raw](ByteSource& source, HeightmapRows& rows) { return DecodeHeightmap(source, raw, rows); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  const std::vector<uint8_t> bytes(data, data + size);
  std::string reason;
  const auto read = ReadInputBytes(file.Hold(data, size), "heightmap", reason);
  Require(read.has_value() && *read == bytes);

  const WholeRead memory = Decode(bytes, std::nullopt);
  RequireWholeOrRefused(memory);
  // The same bytes in a file, read where they lie.
  const std::unique_ptr<HeightmapInput> input = HeightmapInput::Open(file.Hold(data, size), reason);
  Require(input != nullptr);
  WholeHeightmap rows;
  const HeightmapReadResult fromFile = DecodeHeightmap(*input, std::nullopt, rows);
  Require(fromFile.whole == memory.heightmap.has_value() && fromFile.message == memory.message);
  if (fromFile.whole) Require(rows.Map().values == memory.heightmap->values);
  // As RAW of one row, whatever the content: whole exactly when the length is even.
  if (size >= 2) {
    const WholeRead raw = Decode(bytes, RawSize{static_cast<int32_t>(size / 2), 1});
    RequireWholeOrRefused(raw);
    Require(raw.heightmap.has_value() == (size % 2 == 0));
  }
  return 0;
}
