#include "tools/formats/PngHeightmap.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

// libpng reports errors by longjmp back to the function that called setjmp. Between that setjmp and
// any libpng call, only objects without destructors live in the frame: everything that owns memory
// (the pixel buffer, the row pointers, the result) belongs to the caller and outlives the jump.

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct ErrorState {
  char message[256] = {};
};

void OnError(png_structp png, png_const_charp text) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (state->message[0] == '\0') std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
  // Warnings (an unknown chunk, a wrong gamma value) leave the values readable; they are not errors.
}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->size - reader->at < length) png_error(png, "the file ends early");
  std::memcpy(out, reader->data + reader->at, length);
  reader->at += length;
}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  size_t rowBytes = 0;
};

// Deflate makes at most 1032 bytes of one: a picture whose rows need more than that many times the
// file's bytes cannot be in the file, and is refused before anything is allocated for it.
constexpr uint64_t kMostInflation = 1032;

// Reads the header, then the image row by row, handing each row (rowBytes, top first) to onRow
// once it is decoded; onRow returns false to stop. Only an interlaced picture is held whole first
// (its passes fill every row several times). The transforms set here only unpack: sub-byte values
// become one byte each, nothing is scaled, no gamma, no palette lookup. onHeader(header) is called
// before the first row, and may refuse too. False with state.message set on any failure.
bool DecodeImage(const std::vector<uint8_t>& bytes, ErrorState& state, PngHeader& header,
                 std::vector<uint8_t>& pixels, std::vector<png_bytep>& rows,
                 const std::function<bool(const PngHeader& header)>& onHeader,
                 const std::function<bool(png_uint_32 y, const uint8_t* row)>& onRow) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{bytes.data(), bytes.size(), 0};
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (state.message[0] == '\0') std::snprintf(state.message, sizeof state.message, "out of memory");
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_set_user_limits(png, kMaxHeightmapSide, kMaxHeightmapSide);
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.bitDepth = png_get_bit_depth(png, info);
  header.colourType = png_get_color_type(png, info);
  if (static_cast<int64_t>(header.width) * header.height > kMaxHeightmapPixels) {
    std::snprintf(state.message, sizeof state.message,
                  "the picture of %ux%u pixels is too large (at most %lld pixels)", header.width,
                  header.height, static_cast<long long>(kMaxHeightmapPixels));
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const bool colour = header.colourType == PNG_COLOR_TYPE_RGB || header.colourType == PNG_COLOR_TYPE_RGBA;
  if ((header.colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
      (header.colourType != PNG_COLOR_TYPE_GRAY && header.colourType != PNG_COLOR_TYPE_PALETTE && !colour)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;  // the caller refuses it by its colour type, with the picture's own words
  }
  if (header.bitDepth < 8) png_set_packing(png);
  const bool interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  header.rowBytes = png_get_rowbytes(png, info);
  // The stored rows (a filter byte each, at most eight bits a value) against what the file's bytes
  // can inflate to.
  const uint64_t storedBytes =
      (uint64_t{header.width} * static_cast<uint64_t>(std::max(header.bitDepth, 1)) * (colour ? 3 : 1) + 7) /
          8 +
      1;
  if (storedBytes * header.height > kMostInflation * bytes.size() + 4096) {
    std::snprintf(state.message, sizeof state.message, "not enough image data for %ux%u pixels", header.width,
                  header.height);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (!onHeader(header)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // One row's buffer, or the whole picture's when interlaced; the caller's, so that a longjmp
  // leaves nothing undestroyed.
  pixels.resize(header.rowBytes * (interlaced ? header.height : 1));
  if (interlaced) {
    rows.resize(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = pixels.data() + y * header.rowBytes;
    png_read_image(png, rows.data());
  }
  for (png_uint_32 y = 0; y < header.height; ++y) {
    const uint8_t* row = pixels.data() + (interlaced ? y * header.rowBytes : 0);
    if (!interlaced) png_read_row(png, pixels.data(), nullptr);
    if (!onRow(y, row)) {
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
  }
  png_read_end(png, nullptr);  // reads on to the end, so a damaged tail is an error too
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

HeightmapReadResult Refuse(std::string message) {
  return HeightmapReadResult{std::nullopt, std::move(message)};
}

struct SinkWriter {
  ByteSink* sink;
};

void WriteToSink(png_structp png, png_bytep data, size_t length) {
  auto* writer = static_cast<SinkWriter*>(png_get_io_ptr(png));
  if (!writer->sink->Write(data, length)) png_error(png, "the output could not be written");
}

void FlushSink(png_structp) {}

// The part of the PNG writer that libpng may leave by longjmp: every local of this frame is set before
// setjmp and the buffers belong to the caller, so nothing here is clobbered or left undestroyed.
bool WritePngRows(png_structp png, png_infop info, SinkWriter* writer, int32_t width, int32_t height,
                  const std::function<void(int32_t row, uint16_t* values)>& fillRow, uint16_t* values,
                  uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, writer, WriteToSink, FlushSink);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    fillRow(y, values);
    for (int32_t x = 0; x < width; ++x) {
      row[2 * x] = static_cast<uint8_t>(values[x] >> 8);  // PNG stores 16-bit values big-endian
      row[2 * x + 1] = static_cast<uint8_t>(values[x] & 0xFF);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool LooksLikePng(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

HeightmapReadResult ReadPng(const std::vector<uint8_t>& bytes, const std::function<void(double fraction)>& onProgress) {
  if (!LooksLikePng(bytes)) return Refuse("not a PNG picture");
  ErrorState state;
  PngHeader header;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  Heightmap map;
  std::string refusal;  // the picture's own reason to stop, beside libpng's
  const auto onHeader = [&](const PngHeader& found) {
    const int type = found.colourType;
    map.width = static_cast<int32_t>(found.width);
    map.height = static_cast<int32_t>(found.height);
    map.maxValue = type == PNG_COLOR_TYPE_PALETTE ? 255u : (1u << found.bitDepth) - 1;  // indices, as a BMP's
    // The values grow as the rows arrive: a picture cut short costs only the rows it holds.
    map.values.reserve(static_cast<size_t>(found.width) * std::min<size_t>(found.height, 64));
    return true;
  };
  const auto onRow = [&](png_uint_32 y, const uint8_t* row) {
    const bool wide = header.bitDepth == 16;
    const size_t channels = header.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t bytesPerValue = wide ? 2 : 1;
    const size_t width = header.width;
    for (size_t x = 0; x < width; ++x) {
      uint16_t sample[3];
      for (size_t k = 0; k < channels; ++k) {
        const uint8_t* p = row + (x * channels + k) * bytesPerValue;
        sample[k] = wide ? static_cast<uint16_t>((p[0] << 8) | p[1]) : p[0];
      }
      if (channels == 3 && (sample[0] != sample[1] || sample[1] != sample[2])) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "PNG is a colour picture (pixel %zu,%u is not grey); scarpwork-cli reads grey or "
                      "palette pictures",
                      x, static_cast<unsigned>(y));
        refusal = text;
        return false;
      }
      map.values.push_back(sample[0]);
    }
    if (onProgress && (y + 1) % 64 == 0) onProgress(static_cast<double>(y + 1) / static_cast<double>(header.height));
    return true;
  };
  if (!DecodeImage(bytes, state, header, pixels, rows, onHeader, onRow)) {
    if (!refusal.empty()) return Refuse(refusal);
    return Refuse(std::string("PNG file is damaged or cut short (") + state.message + ")");
  }
  if ((header.colourType & PNG_COLOR_MASK_ALPHA) != 0) {
    return Refuse(
        "PNG picture has an alpha channel; scarpwork-cli reads grey or palette PNG pictures without one");
  }
  return HeightmapReadResult{std::move(map), {}};
}

std::optional<std::string> WritePngGrey16(ByteSink& sink, int32_t width, int32_t height,
                                          const std::function<void(int32_t row, uint16_t* values)>& fillRow) {
  if (width < 1 || height < 1 || width > kMaxHeightmapSide || height > kMaxHeightmapSide) {
    return "a PNG picture takes 1 to 65536 pixels a side";
  }
  std::vector<uint16_t> values(static_cast<size_t>(width));
  std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
  ErrorState state;
  SinkWriter writer{&sink};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (png == nullptr) return std::string("out of memory");
  png_infop info = png_create_info_struct(png);
  const bool written =
      info != nullptr && WritePngRows(png, info, &writer, width, height, fillRow, values.data(), row.data());
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!written) {
    return std::string("PNG writing failed (") + (state.message[0] ? state.message : "out of memory") + ")";
  }
  return std::nullopt;
}
