// Reading a 1024 x 1024 8-bit BMP, and resampling it into grids of 17^2 to 1025^2 samples.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "import/ResampleBitmap.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Builds BMP pictures byte by byte in memory, one with plain pixel rows and one with RLE8 runs,
// and times three stages apart: resampling a picture already loaded, loading one from disk, and
// decoding the runs from memory. Both pictures share the header writer and the index formula. They
// are made before the timed loops, and one that does not load ends its benchmark with an error.
constexpr int32_t kPictureSide = 1024;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The headers and a 256-entry grey palette for a 1024 x 1024 picture with pixel data of dataBytes.
std::vector<uint8_t> Headers(uint32_t compression, uint32_t dataBytes) {
  std::vector<uint8_t> out = {'B', 'M'};
  // The pixels start at 1078: 14 bytes of file header, 40 of info header and 256 palette entries
  // of 4 bytes (14 + 40 + 1024).
  PutU32(out, 1078 + dataBytes);
  PutU32(out, 0);
  PutU32(out, 1078);
  PutU32(out, 40);
  PutU32(out, kPictureSide);
  PutU32(out, kPictureSide);
  PutU16(out, 1);
  PutU16(out, 8);
  PutU32(out, compression);
  PutU32(out, dataBytes);
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  // Entry 5 is 0x050505, stored as 05 05 05 00: equal blue, green and red, then the reserved zero
  // byte.
  for (uint32_t i = 0; i < 256; ++i) PutU32(out, i * 0x010101u);
  return out;
}

uint8_t PixelAt(int32_t x, int32_t y) {
  // The index steps by 7 along a row and wraps at 256: x = 37, y = 0 gives 259 & 255 = 3.
  return static_cast<uint8_t>((x * 7 + y * 13) & 255);
}

// Uncompressed: a different index at nearly every pixel.
std::vector<uint8_t> PlainPicture() {
  std::vector<uint8_t> out = Headers(0, kPictureSide * kPictureSide);
  // BMP rows are padded to a multiple of 4 bytes; 1024 is one already, so no padding is written.
  for (int32_t row = 0; row < kPictureSide; ++row) {
    for (int32_t x = 0; x < kPictureSide; ++x) out.push_back(PixelAt(x, row));
  }
  return out;
}

// RLE8 in runs of 16 equal indices, with an end of line after each row: terrain-like plateaus.
std::vector<uint8_t> RlePicture() {
  std::vector<uint8_t> stream;
  for (int32_t row = 0; row < kPictureSide; ++row) {
    for (int32_t x = 0; x < kPictureSide; x += 16) {
      stream.push_back(16);
      stream.push_back(PixelAt(x, row));
    }
    stream.push_back(0);
    stream.push_back(0);
  }
  stream.push_back(0);
  stream.push_back(1);
  // The headers hold the stream's length, so they come after it: 1024 rows of 64 two-byte runs and
  // a two-byte end of line, plus the end of bitmap, are 1024 * 130 + 2 = 133122 bytes.
  std::vector<uint8_t> out = Headers(1, static_cast<uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

void BM_ResampleBitmap(benchmark::State& state) {
  IndexedBitmap bitmap;
  if (!bitmap.LoadFromBytes(PlainPicture()).loaded) {
    state.SkipWithError("the picture did not load");
    return;
  }
  const auto side = static_cast<int32_t>(state.range(0));
  HeightGrid grid(side, side);
  for (auto _ : state) {
    ResampleBitmap(grid, bitmap);
    benchmark::DoNotOptimize(grid.samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(side) * side);
}
BENCHMARK(BM_ResampleBitmap)->Arg(17)->Arg(129)->Arg(513)->Arg(1025)->Unit(benchmark::kMicrosecond);

void BM_LoadBitmapFile(benchmark::State& state) {
  const TemporaryFolder folder;
  const std::vector<uint8_t> bytes = PlainPicture();
  const std::string path = folder.Write("picture.bmp", bytes);
  IndexedBitmap bitmap;
  for (auto _ : state) {
    if (!bitmap.Load(path).loaded) {
      state.SkipWithError("the picture did not load");
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadBitmapFile)->Unit(benchmark::kMicrosecond);

void BM_DecodeRle8(benchmark::State& state) {
  const std::vector<uint8_t> bytes = RlePicture();
  IndexedBitmap bitmap;
  for (auto _ : state) {
    if (!bitmap.LoadFromBytes(bytes).loaded) {
      state.SkipWithError("the picture did not load");
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels.data());
  }
  // The rate counts decoded pixels, 1048576 a round, not the bytes of the stream.
  state.SetItemsProcessed(state.iterations() * int64_t{kPictureSide} * kPictureSide);
}
BENCHMARK(BM_DecodeRle8)->Unit(benchmark::kMicrosecond);

}  // namespace
