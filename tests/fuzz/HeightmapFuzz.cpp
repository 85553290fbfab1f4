// The heightmap readers (PNG, PGM, BMP, RAW, told by content) on any bytes: they never crash, a
// heightmap read hands over each of its rows once, in the order it announced, with values within
// its range, a refusal has a reason, and a file read where it lies gives what the bytes give.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzFile.h"
#include "tools/formats/HeightmapInput.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// Checks the rows as a reader hands them over, holding none: each row once, in the announced
// order, every value within the range; a digest of them all, to compare readings.
class RowCheck final : public HeightmapRows {
 public:
  bool Begin(const HeightmapHeader& header) override {
    Require(!begun_);
    begun_ = true;
    header_ = header;
    Require(header.width >= 1 && header.height >= 1 && header.maxValue >= 1 && header.maxValue <= 65535);
    return true;
  }
  bool Row(int32_t y, const uint16_t* values) override {
    Require(begun_ && rows_ < header_.height);
    Require(y == (header_.bottomUp ? header_.height - 1 - rows_ : rows_));
    for (int32_t x = 0; x < header_.width; ++x) {
      Require(values[x] <= header_.maxValue);
      digest_ = (digest_ ^ values[x]) * 1099511628211ull;
    }
    ++rows_;
    return true;
  }
  bool Whole() const { return begun_ && rows_ == header_.height; }
  uint64_t Digest() const { return digest_; }

 private:
  bool begun_ = false;
  HeightmapHeader header_;
  int32_t rows_ = 0;
  uint64_t digest_ = 14695981039346656037ull;
};

// A reading: whole with every row handed over, or refused with a reason.
struct Reading {
  bool whole;
  std::string message;
  uint64_t digest;
};

Reading Decode(ByteSource& source, std::optional<RawSize> raw) {
  RowCheck rows;
  const HeightmapReadResult read = DecodeHeightmap(source, raw, rows);
  Require(!read.stopped);
  Require(read.whole ? rows.Whole() : !read.message.empty());
  return Reading{read.whole, read.message, rows.Digest()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  const std::vector<uint8_t> bytes(data, data + size);
  std::string reason;
  const auto read = ReadInputBytes(file.Hold(data, size), "heightmap", reason);
  Require(read.has_value() && *read == bytes);

  MemoryBytes memory(bytes);
  const Reading fromMemory = Decode(memory, std::nullopt);
  // The same bytes in a file, read where they lie.
  const std::unique_ptr<HeightmapInput> input = HeightmapInput::Open(file.Hold(data, size), reason);
  Require(input != nullptr);
  const Reading fromFile = Decode(*input, std::nullopt);
  Require(fromFile.whole == fromMemory.whole && fromFile.message == fromMemory.message &&
          fromFile.digest == fromMemory.digest);
  // As RAW of one row, whatever the content: whole exactly when the length is even.
  if (size >= 2) Require(Decode(memory, RawSize{static_cast<int32_t>(size / 2), 1}).whole == (size % 2 == 0));
  return 0;
}
