#include "import/IndexedBitmap.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;  // BI_RGB
constexpr uint32_t kCompressionRle8 = 1;  // BI_RLE8

// An RLE8 stream may describe far more pixels than it has bytes (an end-of-bitmap leaves the rest 0),
// but a picture whose every pixel went through runs has at most 127.5 pixels per byte. A picture
// beyond both of these is refused, so a tiny file cannot make us allocate a gigabyte.
constexpr int64_t kRlePixelsFree = int64_t{16} * 1024 * 1024;
constexpr int64_t kRlePixelsPerByte = 256;

constexpr const char kNotEightBitMessage[] = "BMP is not 8-bit!";
constexpr const char kReadFailedMessage[] = "ReadFile failed(%u)";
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

BitmapLoadResult Fail(std::string message) {
  return BitmapLoadResult{false, std::move(message)};
}

bool HeaderSizeKnown(uint32_t size) {
  // BITMAPINFOHEADER and its longer forms (V2, V3, V4, V5); their first 40 bytes mean the same.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Decodes an RLE8 stream into pixels (already zero, width x height, top row first); the stream's rows
// run bottom-up unless topDown. Every run and move is checked against the picture before it is applied.
// Returns the failure message, or empty when whole.
std::string DecodeRle8(const uint8_t* stream, size_t length, int32_t width, int32_t height, bool topDown,
                       unsigned readError, std::vector<uint8_t>& pixels) {
  // Runs may reach into the row's filler (ImageMagick encodes it); indices past the width are dropped.
  const int64_t rowLimit = (int64_t{width} + 3) / 4 * 4;
  int64_t x = 0;
  int64_t fileRow = 0;
  auto rowStart = [&]() -> uint8_t* {
    const int64_t row = topDown ? fileRow : height - 1 - fileRow;
    return pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
  };
  size_t i = 0;
  for (;;) {
    if (i + 2 > length) {
      // No end-of-bitmap: accepted only when the rows are complete.
      const bool complete = fileRow >= height || (fileRow == height - 1 && x >= width);
      if (complete) return {};
      return Format(kReadFailedMessage, readError);
    }
    const uint8_t count = stream[i];
    const uint8_t code = stream[i + 1];
    i += 2;
    if (count > 0) {
      // Encoded run: count copies of one index.
      if (fileRow >= height || x + count > rowLimit) return kRleOutsideMessage;
      const int64_t end = std::min<int64_t>(x + count, width);
      if (x < end) std::memset(rowStart() + x, code, static_cast<size_t>(end - x));
      x += count;
      continue;
    }
    if (code == 0) {
      // End of line; it may close the last row, never go past it.
      if (fileRow >= height) return kRleOutsideMessage;
      ++fileRow;
      x = 0;
    } else if (code == 1) {
      return {};  // end of bitmap: the pixels not reached stay 0
    } else if (code == 2) {
      // Delta: move right and on (up the picture when bottom-up) without setting pixels.
      if (i + 2 > length) return Format(kReadFailedMessage, readError);
      const int64_t toX = x + stream[i];
      const int64_t toRow = fileRow + stream[i + 1];
      i += 2;
      if (toX > rowLimit || toRow >= height) return kRleOutsideMessage;
      x = toX;
      fileRow = toRow;
    } else {
      // Absolute run of `code` literal indices, padded to a whole 16-bit word.
      const size_t literal = code;
      if (length - i < literal) return Format(kReadFailedMessage, readError);
      if (fileRow >= height || x + code > rowLimit) return kRleOutsideMessage;
      const int64_t end = std::min<int64_t>(x + code, width);
      if (x < end) std::memcpy(rowStart() + x, stream + i, static_cast<size_t>(end - x));
      x += code;
      i += literal + (literal & 1);
    }
  }
}

// Reads a whole BMP file from memory into target. The order follows the format: identify, accept only
// the listed variants, cap each dimension, check each size product against the file, and only then
// allocate. Everything is built in locals and handed over when whole.
BitmapLoadResult DecodeBitmap(const uint8_t* data, size_t size, unsigned readError, IndexedBitmap& target) {
  std::vector<uint8_t>().swap(target.pixels);
  target.width = 0;
  target.height = 0;
  if (size == 0) return {};

  // Short header reads are accepted; what the file does not hold stays 0.
  uint8_t fileHeader[kFileHeaderBytes] = {};
  std::memcpy(fileHeader, data, std::min(size, kFileHeaderBytes));
  uint8_t infoHeader[kInfoHeaderBytes] = {};
  if (size > kFileHeaderBytes) {
    std::memcpy(infoHeader, data + kFileHeaderBytes, std::min(size - kFileHeaderBytes, kInfoHeaderBytes));
  }
  // A file of 14 bytes or less leaves the bit count 0, so it lands here too.
  if (U16(infoHeader + 14) != 8) return Fail(kNotEightBitMessage);

  const uint32_t infoSize = U32(infoHeader + 0);
  if (!HeaderSizeKnown(infoSize)) return Fail(Format("BMP header size %u is not supported!", infoSize));
  const uint32_t compression = U32(infoHeader + 16);
  if (compression != kCompressionNone && compression != kCompressionRle8) {
    return Fail(Format("BMP compression %u is not supported!", compression));
  }

  const int32_t width = I32(infoHeader + 4);
  const int32_t storedHeight = I32(infoHeader + 8);
  // A negative height means the rows are stored top row first. Compare before negating: -INT32_MIN
  // does not exist.
  if (width < 1 || width > kMaxBitmapSide || storedHeight == 0 || storedHeight > kMaxBitmapSide ||
      storedHeight < -kMaxBitmapSide) {
    return Fail(Format("BMP size %dx%d is not supported!", width, storedHeight));
  }
  const bool topDown = storedHeight < 0;
  const int32_t height = topDown ? -storedHeight : storedHeight;

  const uint32_t colourCount = U32(infoHeader + 32);
  if (colourCount > 256) return Fail(Format("BMP palette of %u colours is not supported!", colourCount));
  const uint64_t paletteBytes = uint64_t{colourCount == 0 ? 256u : colourCount} * 4;
  const uint64_t paletteStart = kFileHeaderBytes + uint64_t{infoSize};
  if (paletteStart >= size) return {};  // the palette read delivers nothing: silent, the caller reports
  uint8_t palette[256][4] = {};
  std::memcpy(palette, data + paletteStart,
              static_cast<size_t>(std::min<uint64_t>(paletteBytes, size - paletteStart)));

  const uint64_t paletteEnd = paletteStart + paletteBytes;
  const uint64_t offBits = U32(fileHeader + 10);
  const uint64_t pixelStart = (offBits >= paletteEnd && offBits <= size) ? offBits : paletteEnd;
  const uint64_t available = pixelStart < size ? size - pixelStart : 0;
  const uint64_t pixelCount = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);

  std::vector<uint8_t> pixels;
  if (compression == kCompressionNone) {
    // Rows take whole 32-bit words; the filler after the last row is never needed.
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} + 3) / 4 * 4;
    const uint64_t needed =
        (uint64_t{static_cast<uint32_t>(height)} - 1) * stride + static_cast<uint32_t>(width);
    if (available < needed) return Fail(Format(kReadFailedMessage, readError));
    pixels.resize(static_cast<size_t>(pixelCount));
    const uint8_t* fileRow = data + pixelStart;
    for (int32_t i = 0; i < height; ++i, fileRow += stride) {
      const int32_t row = topDown ? i : height - 1 - i;
      std::memcpy(pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(width), fileRow,
                  static_cast<size_t>(width));
    }
  } else {
    if (pixelCount > static_cast<uint64_t>(
                         std::max(kRlePixelsFree, static_cast<int64_t>(available) * kRlePixelsPerByte))) {
      return Fail(Format("BMP size %dx%d is not supported!", width, storedHeight));
    }
    pixels.assign(static_cast<size_t>(pixelCount), 0);
    std::string message = DecodeRle8(data + pixelStart, static_cast<size_t>(available), width, height,
                                     topDown, readError, pixels);
    if (!message.empty()) return Fail(std::move(message));
  }

  target.width = width;
  target.height = height;
  std::memcpy(target.fileHeader, fileHeader, sizeof fileHeader);
  std::memcpy(target.infoHeader, infoHeader, sizeof infoHeader);
  std::memcpy(target.palette, palette, sizeof palette);
  target.pixels = std::move(pixels);
  return BitmapLoadResult{true, {}};
}

}  // namespace

BitmapLoadResult IndexedBitmap::Load(const std::string& path) {
  std::vector<uint8_t>().swap(pixels);
  width = 0;
  height = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};  // no file: silent, the caller names it

  // The size is only a hint (the file may be a pipe or change meanwhile); the read below decides.
  long sizeHint = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) sizeHint = std::ftell(file);
  std::rewind(file);
  if (sizeHint > kMaxBitmapFileBytes) {
    // Unless nothing can be read at all (a directory reports a huge size), it is too large.
    const bool readable = std::fgetc(file) != EOF;
    std::fclose(file);
    if (readable) return Fail("BMP file is too large!");
    return {};
  }

  std::vector<uint8_t> bytes;
  if (sizeHint > 0) bytes.reserve(static_cast<size_t>(sizeHint));
  unsigned readError = 0;  // errno of a failed read; 0 when the file simply ends
  constexpr size_t kChunk = size_t{1} << 20;
  for (;;) {
    const size_t had = bytes.size();
    if (static_cast<int64_t>(had) > kMaxBitmapFileBytes) {
      std::fclose(file);
      return Fail("BMP file is too large!");
    }
    bytes.resize(had + kChunk);
    errno = 0;
    const size_t got = std::fread(bytes.data() + had, 1, kChunk, file);
    bytes.resize(had + got);
    if (got < kChunk) {
      if (std::ferror(file)) readError = static_cast<unsigned>(errno);
      break;
    }
  }
  std::fclose(file);
  // What was read before a failed read is decoded: a header cut short fails silently, rows cut
  // short report the read's error code.
  return DecodeBitmap(bytes.data(), bytes.size(), readError, *this);
}

uint8_t IndexedBitmap::IndexAt(int32_t x, int32_t y) const {
  if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
}

BitmapLoadResult IndexedBitmap::LoadFromBytes(const std::vector<uint8_t>& file) {
  return DecodeBitmap(file.data(), file.size(), 0, *this);
}
