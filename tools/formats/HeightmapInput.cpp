#include "tools/formats/HeightmapInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "import/IndexedBitmap.h"
#include "tools/formats/PngHeightmap.h"

std::optional<std::vector<uint8_t>> ReadInputBytes(const std::string& path, std::string& message) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    message = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // A regular file's size is known: it is refused at once when too large, and otherwise read into
  // one buffer of its size (and a byte over, to see a file that grew), so that the buffer's growth
  // never holds twice the file. A pipe's buffer grows as it fills.
  if (!standardInput) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::is_regular_file(path, error)
                                    ? std::filesystem::file_size(path, error)
                                    : std::uintmax_t{0};
    if (!error && size > kMaxHeightmapFileBytes) {
      std::fclose(file);
      message = path + " is larger than any heightmap read";
      return std::nullopt;
    }
    if (!error && size > 0) bytes.reserve(static_cast<size_t>(size) + 1);
  }
  constexpr size_t kChunk = size_t{1} << 20;
  bool failed = false;
  for (;;) {
    const size_t had = bytes.size();
    if (had > kMaxHeightmapFileBytes) {
      message = path + " is larger than any heightmap read";
      failed = true;
      break;
    }
    const size_t room = bytes.capacity() - had;
    const size_t want = room > 0 ? std::min(room, kChunk) : kChunk;
    bytes.resize(had + want);
    errno = 0;
    const size_t got = std::fread(bytes.data() + had, 1, want, file);
    bytes.resize(had + got);
    if (got < want) {
      if (std::ferror(file)) {
        message = path + ": " + std::strerror(errno != 0 ? errno : EIO);
        failed = true;
      }
      break;
    }
  }
  if (!standardInput) std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

namespace {

// A RAW heightmap whose first value is 0x3550, 0x3250 or 0x4D42 starts "P5", "P2" or "BM" and is
// taken for a PGM or a BMP. When such a file is refused as one and its length fits a square of
// 16-bit values, the message says how to read it as RAW.
HeightmapReadResult WithRawHint(HeightmapReadResult result, const std::vector<uint8_t>& bytes) {
  if (result.heightmap) return result;
  const HeightmapReadResult square = ReadRaw16(bytes, std::nullopt);
  if (!square.heightmap) return result;
  const std::string side = std::to_string(square.heightmap->width);
  result.message += "; if it is a 16-bit RAW heightmap, give --raw " + side + "x" + side;
  return result;
}

}  // namespace

HeightmapReadResult DecodeHeightmap(const std::vector<uint8_t>& bytes, std::optional<RawSize> raw) {
  if (raw) return ReadRaw16(bytes, raw);
  if (LooksLikePng(bytes)) return ReadPng(bytes);
  if (LooksLikePgm(bytes)) return WithRawHint(ReadPgm(bytes), bytes);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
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
  HeightmapReadResult square = ReadRaw16(bytes, std::nullopt);
  if (square.heightmap) return square;
  // The editor's reader never looks at the "BM" mark; what it reads, this reads too.
  IndexedBitmap bitmap;
  if (bitmap.LoadFromBytes(bytes).loaded) return HeightmapReadResult{HeightmapFromBitmap(bitmap), {}};
  return HeightmapReadResult{
      std::nullopt,
      "not a heightmap scarpwork-cli reads (8-bit BMP, grey or palette PNG, binary PGM, or 16-bit RAW: " +
          square.message + ")"};
}
