#include "grid/GridFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/ByteSink.h"
#include "files/InputFile.h"
#include "files/SafeFileWriter.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr char kMagic[3] = {'H', 'F', '1'};
constexpr size_t kHeaderBytes = 15;  // magic, width, height, scale

// Records are encoded and decoded this many samples at a time (256 KiB of record bytes), so that a
// huge grid needs no second full-size buffer and every write is one large block.
constexpr size_t kBlockSamples = size_t{64} * 1024;
// The largest single read from a grid file.
constexpr size_t kReadBlockBytes = size_t{1} << 20;

constexpr char kNotGridMessage[] = "%s is not a SCG file";
constexpr char kOpenForReadingMessage[] = "Couldn't open %s for reading!";
constexpr char kOpenForWritingMessage[] = "Couldn't open %s for writing!";
constexpr char kWriteFailedMessage[] = "Couldn't write %s!";

// The message with %s replaced by the whole path, however long.
std::string FormatWithPath(const char* format, const std::string& path) {
  const int length = std::snprintf(nullptr, 0, format, path.c_str());
  if (length <= 0) return format;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, path.c_str());
  text.resize(static_cast<size_t>(length));
  return text;
}

void PutUint32LE(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetUint32LE(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// True when the grid's fields agree with each other, so that the record can be written at all.
bool GridIsWhole(const HeightGrid& grid) {
  return GridSizeAllowed(grid.width, grid.height) &&
         grid.samples.size() == static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
}

// Appends the stored form of count record bytes to out: each 0x0A becomes 0x0D 0x0A. out must have
// room for 2 * count bytes; returns the new end.
uint8_t* ExpandLineFeeds(const uint8_t* in, size_t count, uint8_t* out) {
  const uint8_t* end = in + count;
  while (in < end) {
    const void* found = std::memchr(in, kLineFeed, static_cast<size_t>(end - in));
    const uint8_t* stop = found ? static_cast<const uint8_t*>(found) : end;
    const size_t run = static_cast<size_t>(stop - in);
    std::memcpy(out, in, run);
    out += run;
    in = stop;
    if (found) {
      *out++ = kCarriageReturn;
      *out++ = kLineFeed;
      ++in;
    }
  }
  return out;
}

// Hands the stored form of the grid's record to sink(const uint8_t*, size_t) -> bool in blocks of at
// most 2 * 4 * kBlockSamples bytes; stops early when the sink says false. The grid must be whole.
template <typename Sink>
bool EmitStoredRecord(const HeightGrid& grid, Sink&& sink) {
  const size_t count = grid.samples.size();
  const size_t blockSamples = std::min(count, kBlockSamples);
  // Worst case every byte is a line feed and doubles.
  std::vector<uint8_t> stored(2 * std::max(kHeaderBytes, 4 * blockSamples));

  uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof(kMagic));
  PutUint32LE(header + 3, static_cast<uint32_t>(grid.width));
  PutUint32LE(header + 7, static_cast<uint32_t>(grid.height));
  PutUint32LE(header + 11, std::bit_cast<uint32_t>(grid.scale));
  uint8_t* end = ExpandLineFeeds(header, kHeaderBytes, stored.data());
  if (!sink(stored.data(), static_cast<size_t>(end - stored.data()))) return false;

  std::vector<uint8_t> swapped;  // little-endian copies of a block, only on big-endian machines
  if constexpr (std::endian::native != std::endian::little) swapped.resize(4 * blockSamples);

  for (size_t first = 0; first < count; first += blockSamples) {
    const size_t n = std::min(blockSamples, count - first);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(grid.samples.data() + first);
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < n; ++i)
        PutUint32LE(swapped.data() + 4 * i, static_cast<uint32_t>(grid.samples[first + i]));
      record = swapped.data();
    }
    end = ExpandLineFeeds(record, 4 * n, stored.data());
    if (!sink(stored.data(), static_cast<size_t>(end - stored.data()))) return false;
  }
  return true;
}

// Reads record bytes out of stored bytes, from memory or from an input read in large blocks. A 0x0D
// directly followed by 0x0A is dropped, even when the pair straddles two blocks; any other 0x0D,
// also one that ends the file, is an ordinary byte.
class StoredReader {
 public:
  StoredReader(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}
  StoredReader(InputFile& input, size_t blockBytes) : input_(&input), buffer_(blockBytes) {}

  // Fills up to count record bytes; fewer when the stored bytes run out (or a read fails).
  size_t Read(uint8_t* out, size_t count) {
    size_t got = 0;
    while (got < count) {
      if (next_ == end_ && !Refill()) break;
      const size_t want = std::min(count - got, static_cast<size_t>(end_ - next_));
      const void* found = std::memchr(next_, kCarriageReturn, want);
      const size_t run = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - next_) : want;
      std::memcpy(out + got, next_, run);
      got += run;
      next_ += run;
      if (!found) continue;
      // A carriage return: it stands for itself unless a line feed follows.
      ++next_;
      if (next_ == end_ && !Refill()) {
        out[got++] = kCarriageReturn;
        break;
      }
      if (*next_ == kLineFeed) {
        out[got++] = kLineFeed;
        ++next_;
      } else {
        out[got++] = kCarriageReturn;
      }
    }
    return got;
  }

 private:
  bool Refill() {
    const size_t n = input_ != nullptr ? input_->Read(buffer_.data(), buffer_.size()) : 0;
    if (n == 0) return false;
    next_ = buffer_.data();
    end_ = next_ + n;
    return true;
  }

  InputFile* input_ = nullptr;
  std::vector<uint8_t> buffer_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
};

// The grid in the stored bytes, or null unless the header is sound and every sample is there.
// storedSize, when known, is the length of the whole stored form: a record can never be longer, so
// a header that announces more samples than that is refused before anything is allocated for them.
std::unique_ptr<HeightGrid> ReadRecord(StoredReader& reader, std::optional<uint64_t> storedSize) {
  uint8_t header[kHeaderBytes];
  if (reader.Read(header, sizeof(kMagic)) != sizeof(kMagic)) return nullptr;
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) return nullptr;
  if (reader.Read(header + 3, kHeaderBytes - 3) != kHeaderBytes - 3) return nullptr;

  const int32_t width = static_cast<int32_t>(GetUint32LE(header + 3));
  const int32_t height = static_cast<int32_t>(GetUint32LE(header + 7));
  const float scale = std::bit_cast<float>(GetUint32LE(header + 11));
  // Both at least 1 and their 64-bit product at most kMaxGridSamples: no overflow below.
  if (!GridSizeAllowed(width, height)) return nullptr;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (storedSize && *storedSize < kHeaderBytes + 4 * count) return nullptr;

  // Filled a block at a time, so that even where the length is unknown the memory taken never runs
  // far ahead of the bytes that actually arrived.
  std::vector<int32_t> samples;
  if (storedSize) samples.reserve(static_cast<size_t>(count));
  while (samples.size() < count) {
    const size_t first = samples.size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockSamples, count - first));
    samples.resize(first + n);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(samples.data() + first);
    if (reader.Read(bytes, 4 * n) != 4 * n) return nullptr;  // the file ends early
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < n; ++i) samples[first + i] = static_cast<int32_t>(GetUint32LE(bytes + 4 * i));
    }
  }
  // Anything after the last sample is left unread.

  auto grid = std::make_unique<HeightGrid>(1, 1);
  grid->width = width;
  grid->height = height;
  grid->scale = scale;
  grid->samples = std::move(samples);
  return grid;
}

}  // namespace

std::unique_ptr<HeightGrid> MakeFallbackGrid() {
  // The HeightGrid defaults: zero samples, scale 64, no path.
  return std::make_unique<HeightGrid>(9, 9);
}

std::vector<uint8_t> EncodeGridFile(const HeightGrid& grid) {
  std::vector<uint8_t> stored;
  if (!GridIsWhole(grid)) return stored;
  stored.reserve(kHeaderBytes + 4 * grid.samples.size());
  EmitStoredRecord(grid, [&stored](const uint8_t* bytes, size_t size) {
    stored.insert(stored.end(), bytes, bytes + size);
    return true;
  });
  return stored;
}

bool WriteGridRecord(const HeightGrid& grid, ByteSink& sink) {
  if (!GridIsWhole(grid)) return true;
  return EmitStoredRecord(grid, [&sink](const uint8_t* bytes, size_t size) { return sink.Write(bytes, size); });
}

std::unique_ptr<HeightGrid> DecodeGridFile(const std::vector<uint8_t>& stored) {
  StoredReader reader(stored.data(), stored.size());
  return ReadRecord(reader, stored.size());
}

GridLoadResult LoadGrid(const std::string& path) {
  GridLoadResult result;
  // Closed on every way out, the exception of an allocation that fails included.
  InputFile input;
  if (!input.Open(path)) {
    result.error = input.error();
    result.grid = MakeFallbackGrid();
    result.message = FormatWithPath(kOpenForReadingMessage, path);
    return result;
  }
  const std::optional<uint64_t> length = input.Length();
  // One read for a file of up to a megabyte.
  const size_t blockBytes =
      length ? static_cast<size_t>(std::clamp<uint64_t>(*length + 1, 64, kReadBlockBytes)) : kReadBlockBytes;
  StoredReader reader(input, blockBytes);
  std::unique_ptr<HeightGrid> grid = ReadRecord(reader, length);
  result.error = input.error();

  if (result.error != 0) {
    // Opened but unreadable, such as a directory: the file could not be read, whatever it holds.
    result.grid = MakeFallbackGrid();
    result.message = FormatWithPath(kOpenForReadingMessage, path);
  } else if (grid == nullptr) {
    result.grid = MakeFallbackGrid();
    result.message = FormatWithPath(kNotGridMessage, path);
  } else {
    grid->path = path;
    result.grid = std::move(grid);
  }
  return result;
}

std::optional<std::string> WriteGridFile(const HeightGrid& grid, const std::string& path,
                                         std::stop_token stop) {
  if (path.empty()) return FormatWithPath(kOpenForWritingMessage, path);
  // A grid whose sizes and samples disagree would write a record that cannot be read back.
  if (!GridIsWhole(grid)) return FormatWithPath(kWriteFailedMessage, path);
  SafeFileWriter file;
  file.StopOn(std::move(stop));
  if (auto failure = file.Open(path)) return failure;
  // Every block is already large: it goes to the file as it is.
  EmitStoredRecord(grid, [&file](const uint8_t* bytes, size_t size) { return file.Write(bytes, size); });
  return file.Commit();
}

std::optional<GridFileSize> ReadGridFileSize(const std::string& path) {
  InputFile input;
  if (!input.Open(path)) return std::nullopt;
  StoredReader reader(input, 64);
  uint8_t header[kHeaderBytes];
  if (reader.Read(header, kHeaderBytes) != kHeaderBytes) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  return GridFileSize{static_cast<int32_t>(GetUint32LE(header + 3)),
                      static_cast<int32_t>(GetUint32LE(header + 7))};
}
