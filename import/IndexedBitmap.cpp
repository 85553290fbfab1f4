#include "import/IndexedBitmap.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "files/InputFile.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;  // BI_RGB
constexpr uint32_t kCompressionRle8 = 1;  // BI_RLE8

// Each two bytes of an RLE8 stream set at most 255 pixels (one full run), so a picture needs at least
// two bytes for every 255 of its pixels. A stream that claims more, leaving the rest to end-of-line,
// delta and end-of-bitmap codes, is refused before anything is allocated: a tiny file cannot make us
// allocate a gigabyte.
constexpr uint64_t kRlePixelsPerPair = 255;

constexpr const char kNotEightBitMessage[] = "BMP is not 8-bit!";
constexpr const char kReadFailedMessage[] = "ReadFile failed(%u)";
constexpr const char kOutOfMemoryMessage[] = "Not enough memory for the BMP picture!";
constexpr const char kRleOutsideMessage[] = "BMP RLE8 data runs outside the picture!";

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(U32(p));
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

BitmapLoadResult Fail(std::string message, BitmapLoadResult::Cause cause = BitmapLoadResult::Cause::kOther) {
  return BitmapLoadResult{false, std::move(message), cause};
}

bool HeaderSizeKnown(uint32_t size) {
  // BITMAPINFOHEADER and its longer forms (V2, V3, V4, V5); their first 40 bytes mean the same.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Decodes the RLE8 stream of a width x height picture, handing each row to onRow (the indices the
// stream sets, 0 elsewhere) by its place in the stream, 0 first: bottom-up unless the picture is
// top-down, for the caller to place. Every run and move is checked against the picture before it is
// applied. Returns the failure message, or empty when whole or when onRow stopped it (stopped set).
std::string DecodeRle8(ByteCursor& stream, int32_t width, int32_t height, unsigned readError,
                       const std::function<bool(int64_t fileRow, const uint8_t* indices)>& onRow, bool& stopped) {
  // Runs may reach into the row's filler (ImageMagick encodes it); indices past the width are dropped.
  const int64_t rowLimit = (int64_t{width} + 3) / 4 * 4;
  std::vector<uint8_t> row(static_cast<size_t>(width), 0);
  int64_t x = 0;
  int64_t fileRow = 0;
  int64_t handed = 0;  // rows handed to onRow: the row being set is the next
  // Hands over the rows before `end`: the one being set, then rows the stream moved past (all 0).
  const auto handOver = [&](int64_t end) {
    for (end = std::min<int64_t>(end, height); handed < end; ++handed) {
      if (!onRow(handed, row.data())) return !(stopped = true);
      std::fill(row.begin(), row.end(), uint8_t{0});
    }
    return true;
  };
  for (;;) {
    if (stream.Remaining() < 2) {
      // No end-of-bitmap: accepted only when the rows are complete.
      const bool complete = fileRow >= height || (fileRow == height - 1 && x >= width);
      if (!complete) return Format(kReadFailedMessage, readError);
      handOver(height);
      return {};
    }
    const uint8_t* pair = stream.Take(2);
    if (pair == nullptr) return Format(kReadFailedMessage, readError);
    const uint8_t count = pair[0];
    const uint8_t code = pair[1];
    if (count > 0) {
      // Encoded run: count copies of one index.
      if (fileRow >= height || x + count > rowLimit) return kRleOutsideMessage;
      const int64_t end = std::min<int64_t>(x + count, width);
      if (x < end) std::memset(row.data() + x, code, static_cast<size_t>(end - x));
      x += count;
      continue;
    }
    if (code == 0) {
      // End of line; it may close the last row, never go past it.
      if (fileRow >= height) return kRleOutsideMessage;
      ++fileRow;
      x = 0;
      if (!handOver(fileRow)) return {};
    } else if (code == 1) {
      handOver(height);  // end of bitmap: the pixels not reached stay 0
      return {};
    } else if (code == 2) {
      // Delta: move right and on (up the picture when bottom-up) without setting pixels.
      if (stream.Remaining() < 2) return Format(kReadFailedMessage, readError);
      const uint8_t* move = stream.Take(2);
      if (move == nullptr) return Format(kReadFailedMessage, readError);
      const int64_t toX = x + move[0];
      const int64_t toRow = fileRow + move[1];
      if (toX > rowLimit || toRow >= height) return kRleOutsideMessage;
      x = toX;
      fileRow = toRow;
      if (!handOver(fileRow)) return {};
    } else {
      // Absolute run of `code` literal indices, padded to a whole 16-bit word.
      const size_t literal = code;
      if (stream.Remaining() < literal) return Format(kReadFailedMessage, readError);
      if (fileRow >= height || x + code > rowLimit) return kRleOutsideMessage;
      const uint8_t* indices = stream.Take(literal);
      if (indices == nullptr) return Format(kReadFailedMessage, readError);
      const int64_t end = std::min<int64_t>(x + code, width);
      if (x < end) std::memcpy(row.data() + x, indices, static_cast<size_t>(end - x));
      x += code;
      if ((literal & 1) != 0 && stream.Remaining() > 0 && stream.Take(1) == nullptr) {
        return Format(kReadFailedMessage, readError);
      }
    }
  }
}

// What the file and info headers say, once checked: enough to know the picture's size and where its
// pixels lie.
struct Headers {
  uint8_t fileHeader[kFileHeaderBytes] = {};
  uint8_t infoHeader[kInfoHeaderBytes] = {};
  int32_t width = 0;
  int32_t storedHeight = 0;
  int32_t height = 0;
  bool topDown = false;
  uint32_t compression = 0;
  uint64_t paletteStart = 0;
  uint64_t paletteEnd = 0;
  uint64_t offBits = 0;
};

// Reads the headers from the start of the file (size bytes of it) and applies every check that needs
// nothing else: a refusal, or nothing when the headers are acceptable.
std::optional<BitmapLoadResult> ReadHeaders(const uint8_t* data, size_t size, Headers& headers) {
  // Short header reads are accepted; what the file does not hold stays 0.
  std::memcpy(headers.fileHeader, data, std::min(size, kFileHeaderBytes));
  if (size > kFileHeaderBytes) {
    std::memcpy(headers.infoHeader, data + kFileHeaderBytes,
                std::min(size - kFileHeaderBytes, kInfoHeaderBytes));
  }
  const uint8_t* info = headers.infoHeader;
  // A file of 14 bytes or less leaves the bit count 0, so it lands here too.
  if (U16(info + 14) != 8) {
    const bool cut = size < kFileHeaderBytes + 16;
    return Fail(kNotEightBitMessage, cut ? BitmapLoadResult::Cause::kHeadersCutShort : BitmapLoadResult::Cause::kOther);
  }

  const uint32_t infoSize = U32(info + 0);
  if (!HeaderSizeKnown(infoSize)) return Fail(Format("BMP header size %u is not supported!", infoSize));
  headers.compression = U32(info + 16);
  if (headers.compression != kCompressionNone && headers.compression != kCompressionRle8) {
    return Fail(Format("BMP compression %u is not supported!", headers.compression));
  }

  headers.width = I32(info + 4);
  headers.storedHeight = I32(info + 8);
  // A negative height means the rows are stored top row first. Compare before negating: -INT32_MIN
  // does not exist.
  if (headers.width < 1 || headers.width > kMaxBitmapSide || headers.storedHeight == 0 ||
      headers.storedHeight > kMaxBitmapSide || headers.storedHeight < -kMaxBitmapSide) {
    return Fail(Format("BMP size %dx%d is not supported!", headers.width, headers.storedHeight));
  }
  headers.topDown = headers.storedHeight < 0;
  headers.height = headers.topDown ? -headers.storedHeight : headers.storedHeight;

  const uint32_t colourCount = U32(info + 32);
  if (colourCount > 256) return Fail(Format("BMP palette of %u colours is not supported!", colourCount));
  headers.paletteStart = kFileHeaderBytes + uint64_t{infoSize};
  headers.paletteEnd = headers.paletteStart + uint64_t{colourCount == 0 ? 256u : colourCount} * 4;
  headers.offBits = U32(headers.fileHeader + 10);
  return std::nullopt;
}

// Rows take whole 32-bit words; the filler after the last row is never needed.
uint64_t RowStride(const Headers& headers) {
  return (uint64_t{static_cast<uint32_t>(headers.width)} + 3) / 4 * 4;
}
uint64_t UncompressedBytes(const Headers& headers) {
  return (uint64_t{static_cast<uint32_t>(headers.height)} - 1) * RowStride(headers) +
         static_cast<uint32_t>(headers.width);
}

// How many bytes from the start decide the whole outcome, whatever follows them: an uncompressed
// picture needs nothing after its last row. Unknown (the most there is) for a run-length stream.
uint64_t BytesThatDecide(const Headers& headers) {
  if (headers.compression != kCompressionNone) return UINT64_MAX;
  return std::max(headers.offBits, headers.paletteEnd) + UncompressedBytes(headers);
}

// Where the pixels lie in a file of size bytes whose headers were read, or the refusal that needs
// nothing more: no palette (silent, the caller reports), rows cut short, or a run-length stream too
// short for the picture's size.
struct PixelPlace {
  uint64_t start = 0;
  uint64_t available = 0;  // bytes from start to the end of the file
};
std::optional<BitmapLoadResult> PlacePixels(const Headers& headers, uint64_t size, unsigned readError,
                                            PixelPlace& place) {
  if (headers.paletteStart >= size) return BitmapLoadResult{};  // the palette read delivers nothing
  const uint64_t offBits = headers.offBits;
  place.start = (offBits >= headers.paletteEnd && offBits <= size) ? offBits : headers.paletteEnd;
  place.available = place.start < size ? size - place.start : 0;
  if (headers.compression == kCompressionNone) {
    if (place.available < UncompressedBytes(headers)) {
      return Fail(Format(kReadFailedMessage, readError), BitmapLoadResult::Cause::kRowsCutShort);
    }
    return std::nullopt;
  }
  // A pair begun counts whole, and the shortest stream is granted one pair: what it may claim costs
  // nothing, and a stream cut short is then reported as such.
  const uint64_t pairs = std::max<uint64_t>((place.available + 1) / 2, 1);
  const uint64_t pixelCount =
      uint64_t{static_cast<uint32_t>(headers.width)} * static_cast<uint32_t>(headers.height);
  if (pixelCount > kRlePixelsPerPair * pairs) {
    return Fail(Format("BMP size %dx%d is not supported!", headers.width, headers.storedHeight),
                BitmapLoadResult::Cause::kRunsEndEarly);
  }
  return std::nullopt;
}

// Reads a whole BMP file from memory into target. The order follows the format: identify, accept only
// the listed variants, cap each dimension, check each size product against the file, and only then
// allocate. Everything is built in locals and handed over when whole. An uncompressed picture is
// decoded inside the file's own buffer (taken from bytes), so that it needs no second buffer of its
// size; bytes are left as they were on every failure.
BitmapLoadResult DecodeBitmap(std::vector<uint8_t>& bytes, unsigned readError, IndexedBitmap& target) {
  std::vector<uint8_t>().swap(target.pixels);
  target.width = 0;
  target.height = 0;
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  if (size == 0) return {};

  Headers headers;
  if (auto refusal = ReadHeaders(data, size, headers)) return *refusal;
  const int32_t width = headers.width;
  const int32_t height = headers.height;
  PixelPlace place;
  if (auto refusal = PlacePixels(headers, size, readError, place)) return *refusal;
  uint8_t palette[256][4] = {};
  std::memcpy(palette, data + headers.paletteStart,
              static_cast<size_t>(std::min<uint64_t>(headers.paletteEnd - headers.paletteStart,
                                                     size - headers.paletteStart)));
  const uint64_t pixelCount = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  const size_t rowBytes = static_cast<size_t>(width);

  std::vector<uint8_t> pixels;
  if (headers.compression == kCompressionNone) {
    // The rows move to the front of the buffer in file order, each to a place at or before its own,
    // so they never overwrite one not yet moved; a bottom-up picture then has its row order reversed.
    pixels = std::move(bytes);
    uint8_t* base = pixels.data();
    const uint64_t stride = RowStride(headers);
    for (int32_t i = 0; i < height; ++i) {
      std::memmove(base + static_cast<size_t>(i) * rowBytes,
                   base + place.start + static_cast<uint64_t>(i) * stride, rowBytes);
    }
    if (!headers.topDown) {
      std::vector<uint8_t> spare(rowBytes);
      for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* upper = base + static_cast<size_t>(top) * rowBytes;
        uint8_t* lower = base + static_cast<size_t>(bottom) * rowBytes;
        std::memcpy(spare.data(), upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, spare.data(), rowBytes);
      }
    }
    pixels.resize(static_cast<size_t>(pixelCount));  // smaller: keeps the buffer, never copies it
  } else {
    pixels.assign(static_cast<size_t>(pixelCount), 0);
    MemoryBytes source(bytes);
    ByteCursor stream(source, place.start);
    bool stopped = false;
    std::string message = DecodeRle8(stream, width, height, readError,
                                     [&](int64_t fileRow, const uint8_t* indices) {
                                       const int64_t y = headers.topDown ? fileRow : height - 1 - fileRow;
                                       std::memcpy(pixels.data() + static_cast<size_t>(y) * rowBytes, indices,
                                                   rowBytes);
                                       return true;
                                     },
                                     stopped);
    if (!message.empty()) return Fail(std::move(message));
  }

  target.width = width;
  target.height = height;
  std::memcpy(target.fileHeader, headers.fileHeader, sizeof headers.fileHeader);
  std::memcpy(target.infoHeader, headers.infoHeader, sizeof headers.infoHeader);
  std::memcpy(target.palette, palette, sizeof palette);
  target.pixels = std::move(pixels);
  return BitmapLoadResult{true, {}};
}

// Load's reading and decoding; the file is closed on every way out, an exception's included.
BitmapLoadResult LoadFileInto(const std::string& path, IndexedBitmap& target) {
  InputFile input;
  if (!input.Open(path)) return {};  // no file: silent, the caller names it
  // Headers that are refused, or a picture whose bytes are all in, need no more reading: an endless
  // input (/dev/zero, a pipe that never closes) stops there or at the limit.
  WholeInput whole =
      ReadWholeInput(input, kMaxBitmapFileBytes, [](std::span<const uint8_t> first) -> uint64_t {
        if (first.size() < kFileHeaderBytes + kInfoHeaderBytes) return UINT64_MAX;
        Headers headers;
        if (ReadHeaders(first.data(), first.size(), headers)) return 0;
        return BytesThatDecide(headers);
      });
  if (whole.tooLarge) return Fail("BMP file is too large!");
  // What was read before a failed read is decoded: a header cut short fails silently, rows cut
  // short report the read's error code.
  return DecodeBitmap(whole.bytes, static_cast<unsigned>(whole.error), target);
}

}  // namespace

BitmapLoadResult IndexedBitmap::Load(const std::string& path) {
  std::vector<uint8_t>().swap(pixels);
  width = 0;
  height = 0;
  // The file's bytes and the pixels may take a gigabyte each: memory that runs out is a refusal
  // like the others, with no file left open and no picture half made.
  try {
    return LoadFileInto(path, *this);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(pixels);
    width = 0;
    height = 0;
    return Fail(kOutOfMemoryMessage);
  }
}

uint8_t IndexedBitmap::IndexAt(int32_t x, int32_t y) const {
  if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
}

BitmapLoadResult ReadBitmapRows(ByteSource& bytes, const std::function<bool(const BitmapShape& shape)>& onShape,
                                const std::function<bool(int32_t y, const uint8_t* indices)>& onRow) {
  const uint64_t size = bytes.Size();
  if (size == 0) return {};
  uint8_t head[kFileHeaderBytes + kInfoHeaderBytes] = {};
  const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(size, sizeof head));
  if (!bytes.ReadAt(0, head, headBytes)) return {};
  Headers headers;
  if (auto refusal = ReadHeaders(head, headBytes, headers)) return *refusal;
  PixelPlace place;
  if (auto refusal = PlacePixels(headers, size, 0, place)) return *refusal;
  const int32_t width = headers.width;
  const int32_t height = headers.height;
  if (!onShape(BitmapShape{width, height, headers.topDown})) return {};
  const auto pictureRow = [&](int64_t fileRow) {
    return static_cast<int32_t>(headers.topDown ? fileRow : height - 1 - fileRow);
  };
  if (headers.compression == kCompressionNone) {
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t i = 0; i < height; ++i) {
      if (!bytes.ReadAt(place.start + static_cast<uint64_t>(i) * RowStride(headers), row.data(), row.size())) {
        return Fail(Format(kReadFailedMessage, 0u), BitmapLoadResult::Cause::kRowsCutShort);
      }
      if (!onRow(pictureRow(i), row.data())) return {};
    }
    return BitmapLoadResult{true, {}};
  }
  ByteCursor stream(bytes, place.start);
  bool stopped = false;
  std::string message = DecodeRle8(
      stream, width, height, 0, [&](int64_t fileRow, const uint8_t* indices) { return onRow(pictureRow(fileRow), indices); },
      stopped);
  if (stopped) return {};
  if (message == kRleOutsideMessage) return Fail(std::move(message));
  if (!message.empty()) return Fail(std::move(message), BitmapLoadResult::Cause::kRowsCutShort);
  return BitmapLoadResult{true, {}};
}

BitmapLoadResult IndexedBitmap::LoadFromBytes(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> bytes = file;
  return DecodeBitmap(bytes, 0, *this);
}
