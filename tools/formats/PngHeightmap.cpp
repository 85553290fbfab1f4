#include "tools/formats/PngHeightmap.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

// libpng reports errors by longjmp back to the function that called setjmp. Between that setjmp and
// any libpng call, only objects without destructors live in the frame: everything that owns memory
// (the row buffers, the reader, the result) belongs to the caller and outlives the jump.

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

// The file's bytes in order, for libpng. Ancillary chunks (text, colour profiles, gamma, ...) give
// no value, and libpng buffers and clears each one whole, at the length it claims, before reading a
// byte of it (a chunk longer than its allocation limit only makes it warn): a few bytes claiming a
// 2 GB text chunk would cost 2 GB. So once IHDR is in, every ancillary chunk but tRNS is skipped
// unread, as unknown ones are, which costs no memory. Before IHDR libpng refuses those chunks itself.
struct SourceReader {
  explicit SourceReader(ByteSource& source) : size(source.Size()), cursor(source, 0) {}
  uint64_t size;
  ByteCursor cursor;
  bool headerRead = false;  // IHDR's chunk header has been read
  bool skipping = false;
};

void ReadFromSource(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<SourceReader*>(png_get_io_ptr(png));
  const bool chunkHeader = (png_get_io_state(png) & PNG_IO_CHUNK_HDR) != 0;
  if (chunkHeader && reader->headerRead && !reader->skipping) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    reader->skipping = true;
  }
  if (!reader->cursor.TakeInto(out, length)) png_error(png, "the file ends early");
  if (chunkHeader && length == 8 && std::memcmp(out + 4, "IHDR", 4) == 0) reader->headerRead = true;
}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  size_t rowBytes = 0;
  bool interlaced = false;
};

// Deflate makes at most 1032 bytes of one: a picture whose rows need more than that many times the
// file's bytes cannot be in the file, and is refused before anything is allocated for it.
constexpr uint64_t kMostInflation = 1032;
// What libpng may allocate for one chunk, and how many ancillary chunks it may keep: a bound on what
// it still buffers besides the skipped chunks.
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t{1} << 20;
constexpr png_uint_32 kMostCachedChunks = 64;
// An interlaced picture's passes fill every row several times: its rows are put together a band of
// about this many bytes at a time, the file decoded once a band.
constexpr size_t kInterlacedBandBytes = size_t{24} << 20;

// Decodes the picture once: the header, then the image row by row, handing each row (rowBytes, top
// first) to onRow once it is whole; onRow returns false to stop. An interlaced picture's rows are
// whole only after the last pass: those from `first` on, as many as the band holds, are put
// together in `band` and handed over after the whole file is read; `end` is then the row after
// them. The transforms set here only unpack: sub-byte values become one byte each, nothing is
// scaled, no gamma, no palette lookup. onHeader(header) is called before the first row, and may
// refuse too. False with state.message set on any failure.
bool DecodeImage(SourceReader& reader, ErrorState& state, PngHeader& header, png_uint_32 first, png_uint_32& end,
                 std::vector<uint8_t>& band, std::vector<uint8_t>& row,
                 const std::function<bool(const PngHeader& header)>& onHeader,
                 const std::function<bool(png_uint_32 y, const uint8_t* row)>& onRow) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(state.message, sizeof state.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (state.message[0] == '\0') std::snprintf(state.message, sizeof state.message, "out of memory");
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadFromSource);
  png_set_user_limits(png, kMaxHeightmapSide, kMaxHeightmapSide);
  png_set_chunk_malloc_max(png, kMostChunkBytes);
  png_set_chunk_cache_max(png, kMostCachedChunks);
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
  const int passes = png_set_interlace_handling(png);
  header.interlaced = passes > 1;
  png_read_update_info(png, info);
  header.rowBytes = png_get_rowbytes(png, info);
  // The stored rows (a filter byte each, at most eight bits a value) against what the file's bytes
  // can inflate to.
  const uint64_t storedBytes =
      (uint64_t{header.width} * static_cast<uint64_t>(std::max(header.bitDepth, 1)) * (colour ? 3 : 1) + 7) /
          8 +
      1;
  if (storedBytes * header.height > kMostInflation * reader.size + 4096) {
    std::snprintf(state.message, sizeof state.message, "not enough image data for %ux%u pixels", header.width,
                  header.height);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (!(first > 0 || onHeader(header))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  row.resize(header.rowBytes);
  if (!header.interlaced) {
    end = header.height;
    for (png_uint_32 y = 0; y < header.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      if (!onRow(y, row.data())) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
      }
    }
  } else {
    const png_uint_32 bandRows =
        static_cast<png_uint_32>(std::max<size_t>(kInterlacedBandBytes / std::max<size_t>(header.rowBytes, 1), 1));
    end = first + std::min(bandRows, header.height - first);
    band.resize(header.rowBytes * (end - first));
    // Each pass puts its own pixels in their places; a row outside the band gets them in a spare row.
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < header.height; ++y) {
        const bool inBand = y >= first && y < end;
        png_read_row(png, inBand ? band.data() + (y - first) * header.rowBytes : row.data(), nullptr);
      }
    }
  }
  png_read_end(png, nullptr);  // reads on to the end, so a damaged tail is an error too
  png_destroy_read_struct(&png, &info, nullptr);
  for (png_uint_32 y = first; header.interlaced && y < end; ++y) {
    if (!onRow(y, band.data() + (y - first) * header.rowBytes)) return false;
  }
  return true;
}

HeightmapReadResult Refuse(std::string message) {
  return HeightmapReadResult{false, false, std::move(message)};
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

HeightmapReadResult ReadPng(ByteSource& bytes, HeightmapRows& rows,
                            const std::function<void(double fraction)>& onProgress) {
  std::vector<uint8_t> signature(std::min<uint64_t>(bytes.Size(), sizeof kSignature));
  if (!bytes.ReadAt(0, signature.data(), signature.size()) || !LooksLikePng(signature)) {
    return Refuse("not a PNG picture");
  }
  ErrorState state;
  PngHeader header;
  std::vector<uint8_t> band;
  std::vector<uint8_t> row;
  std::vector<uint16_t> values;
  bool stopped = false;
  std::string refusal;  // the picture's own reason to stop, beside libpng's
  const auto onHeader = [&](const PngHeader& found) {
    const int type = found.colourType;
    values.resize(found.width);
    const uint32_t maxValue = type == PNG_COLOR_TYPE_PALETTE ? 255u : (1u << found.bitDepth) - 1;  // indices, as a BMP's
    stopped = !rows.Begin(HeightmapHeader{static_cast<int32_t>(found.width), static_cast<int32_t>(found.height),
                                          maxValue, false});
    return !stopped;
  };
  const auto onRow = [&](png_uint_32 y, const uint8_t* stored) {
    const bool wide = header.bitDepth == 16;
    const size_t channels = header.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const size_t bytesPerValue = wide ? 2 : 1;
    const size_t width = header.width;
    for (size_t x = 0; x < width; ++x) {
      uint16_t sample[3];
      for (size_t k = 0; k < channels; ++k) {
        const uint8_t* p = stored + (x * channels + k) * bytesPerValue;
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
      values[x] = sample[0];
    }
    if (!rows.Row(static_cast<int32_t>(y), values.data())) {
      stopped = true;
      return false;
    }
    if (onProgress && (y + 1) % 64 == 0) onProgress(static_cast<double>(y + 1) / static_cast<double>(header.height));
    return true;
  };
  // One decode of the file, or one a band of rows for an interlaced picture.
  png_uint_32 first = 0;
  do {
    SourceReader reader(bytes);
    png_uint_32 end = 0;
    if (!DecodeImage(reader, state, header, first, end, band, row, onHeader, onRow)) {
      if (stopped) return HeightmapReadResult{false, true, {}};
      if (!refusal.empty()) return Refuse(refusal);
      return Refuse(std::string("PNG file is damaged or cut short (") + state.message + ")");
    }
    first = end;
  } while (header.interlaced && first < header.height);
  if ((header.colourType & PNG_COLOR_MASK_ALPHA) != 0) {
    return Refuse(
        "PNG picture has an alpha channel; scarpwork-cli reads grey or palette PNG pictures without one");
  }
  return HeightmapReadResult{true, false, {}};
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
