// The heightmap readers on damaged input: cut at every length and with bytes changed at random,
// each picture either reads whole or is refused with a reason; nothing reads or writes outside its
// buffers (the sanitizer build runs this too).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/WholeHeightmap.h"
#include "tests/tools/PngFixture.h"
#include "tools/formats/HeightmapInput.h"

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::string pgm8 = std::string("P5\n# c\n3 2\n255\n") + std::string("\x01\x02\x03\x04\x05\x06", 6);
  const std::string pgm16 =
      std::string("P5 2 2 65535\n") + std::string("\x00\x01\xFF\xFF\x12\x34\x00\x00", 8);
  std::vector<uint8_t> bmp = {'B', 'M'};
  const uint32_t header[] = {1086, 0, 1078, 40, 3, 2};
  for (uint32_t v : header) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  bmp.insert(bmp.end(), {1, 0, 8, 0});
  bmp.resize(1078, 0);
  bmp.insert(bmp.end(), {10, 11, 12, 0, 20, 21, 22, 0});
  // The same picture as RLE8: a run, two literals, end of line; a run, a delta, end of bitmap.
  std::vector<uint8_t> rle = bmp;
  rle[30] = 1;
  rle.resize(1078);
  rle.insert(rle.end(), {1, 10, 0, 3, 11, 12, 7, 0, 0, 0, 2, 20, 0, 2, 1, 0, 0, 1});
  return {
      MakePng(5, 3, 8, PNG_COLOR_TYPE_GRAY, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}, 0, true),
      rle,
      MakePng(3, 2, 16, PNG_COLOR_TYPE_GRAY,
              {{0, 0, 0, 1, 0xFF, 0xFF}, {0x80, 0x00, 0x01, 0x00, 0x12, 0x34}}),
      MakePng(4, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0x12, 0x3F}}, 16),
      MakePng(2, 2, 8, PNG_COLOR_TYPE_RGB, {{1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4}}),
      std::vector<uint8_t>(pgm8.begin(), pgm8.end()),
      std::vector<uint8_t>(pgm16.begin(), pgm16.end()),
      bmp,
      {1, 0, 2, 0, 3, 0, 4, 0},  // square RAW
  };
}

WholeRead Decode(const std::vector<uint8_t>& bytes) {
  return ReadWhole(bytes, [](ByteSource& source, HeightmapRows& rows) {
    return DecodeHeightmap(source, std::nullopt, rows);
  });
}

void ExpectWholeOrRefused(const std::vector<uint8_t>& bytes) {
  const WholeRead read = Decode(bytes);
  if (!read.heightmap) {
    EXPECT_FALSE(read.message.empty());
    return;
  }
  const Heightmap& map = *read.heightmap;
  ASSERT_GE(map.header.width, 1);
  ASSERT_GE(map.header.height, 1);
  ASSERT_TRUE(read.inOrder);
  for (uint16_t value : map.values) ASSERT_LE(value, map.header.maxValue);
}

TEST(HeightmapDecodeRobustness, EveryCutAndRandomChanges) {
  std::mt19937 random(12);  // a fixed seed: the same cases every run
  for (const std::vector<uint8_t>& seed : Seeds()) {
    ASSERT_TRUE(Decode(seed).heightmap) << Decode(seed).message;
    for (size_t length = 0; length < seed.size(); ++length) {
      SCOPED_TRACE("cut at " + std::to_string(length));
      ExpectWholeOrRefused(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<long>(length)));
    }
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> bytes = seed;
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      SCOPED_TRACE("round " + std::to_string(round));
      ExpectWholeOrRefused(bytes);
    }
  }
}

}  // namespace
