#include "tools/formats/HeightmapInput.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/InputFile.h"
#include "import/IndexedBitmap.h"
#include "tools/formats/PngHeightmap.h"

std::optional<std::vector<uint8_t>> ReadInputBytes(const std::string& path, std::string& message) {
  InputFile input;
  if (path == "-") {
    input.OpenStandardInput();
  } else if (!input.Open(path)) {
    message = path + ": " + std::strerror(input.error());
    return std::nullopt;
  }
  WholeInput whole = ReadWholeInput(input, kMaxHeightmapFileBytes);
  const std::string name = path == "-" ? "standard input" : path;
  if (whole.tooLarge) {
    message = name + " is larger than any heightmap read";
    return std::nullopt;
  }
  if (whole.error != 0) {
    message = name + ": " + std::strerror(whole.error);
    return std::nullopt;
  }
  return std::move(whole.bytes);
}

namespace {

// A RAW heightmap of no given size: a square, or the refusal that says how to give its size.
HeightmapReadResult ReadSquareRaw16(const std::vector<uint8_t>& bytes) {
  if (const auto size = SquareRawSize(bytes.size())) return ReadRaw16(bytes, *size);
  return HeightmapReadResult{std::nullopt, "RAW file of " + std::to_string(bytes.size()) +
                                               " bytes fits no square of 16-bit values; give its size with "
                                               "--raw WIDTHxHEIGHT"};
}

// A RAW heightmap whose first value is 0x3550, 0x3250 or 0x4D42 starts "P5", "P2" or "BM" and is
// taken for a PGM or a BMP. When such a file is refused as one and its length fits a square of
// 16-bit values, the message says how to read it as RAW.
HeightmapReadResult WithRawHint(HeightmapReadResult result, const std::vector<uint8_t>& bytes) {
  if (result.heightmap) return result;
  const HeightmapReadResult square = ReadSquareRaw16(bytes);
  if (!square.heightmap) return result;
  const std::string side = std::to_string(square.heightmap->width);
  result.message += "; if it is a 16-bit RAW heightmap, give --raw " + side + "x" + side;
  return result;
}

// The pixel limit every format obeys, for a BMP before its reader allocates the picture (an RLE8
// file of a few bytes may claim any size): the refusal, or nothing.
std::optional<std::string> BmpTooLarge(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 26) return std::nullopt;
  const auto i32 = [&bytes](size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
  };
  if (i32(14) < 40) return std::nullopt;  // no header the reader takes: it refuses the file itself
  const int64_t width = std::abs(int64_t{i32(18)});
  const int64_t height = std::abs(int64_t{i32(22)});
  if (width * height <= kMaxHeightmapPixels) return std::nullopt;
  return "the picture of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels is too large (at most " + std::to_string(kMaxHeightmapPixels) + " pixels)";
}

}  // namespace

HeightmapReadResult DecodeHeightmap(const std::vector<uint8_t>& bytes, std::optional<RawSize> raw,
                                    const std::function<void(double fraction)>& onProgress) {
  if (raw) return ReadRaw16(bytes, *raw);
  if (LooksLikePng(bytes)) return ReadPng(bytes, onProgress);
  if (LooksLikePgm(bytes)) return WithRawHint(ReadPgm(bytes), bytes);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (auto refusal = BmpTooLarge(bytes)) return HeightmapReadResult{std::nullopt, std::move(*refusal)};
    IndexedBitmap bitmap;
    const BitmapLoadResult loaded = bitmap.LoadFromBytes(bytes);
    if (!loaded.loaded) {
      std::string message = loaded.message.empty() ? "BMP file is cut short" : loaded.message;
      // ImageMagick's grey BMP is 24-bit: say what is read instead.
      if (message == "BMP is not 8-bit!") {
        message +=
            " (BMP pictures are read by palette index, 8 bits a pixel; save a grey heightmap as PNG or "
            "PGM)";
      }
      return WithRawHint(HeightmapReadResult{std::nullopt, message}, bytes);
    }
    return HeightmapReadResult{HeightmapFromBitmap(bitmap), {}};
  }
  HeightmapReadResult square = ReadSquareRaw16(bytes);
  if (square.heightmap) return square;
  // The editor's reader never looks at the "BM" mark; what it reads, this reads too.
  IndexedBitmap bitmap;
  if (!BmpTooLarge(bytes) && bitmap.LoadFromBytes(bytes).loaded)
    return HeightmapReadResult{HeightmapFromBitmap(bitmap), {}};
  return HeightmapReadResult{
      std::nullopt,
      "not a heightmap scarpwork-cli reads (8-bit BMP, grey or palette PNG, binary PGM, or 16-bit RAW: " +
          square.message + ")"};
}
