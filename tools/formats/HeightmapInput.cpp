#include "tools/formats/HeightmapInput.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "import/IndexedBitmap.h"
#include "tools/formats/PngHeightmap.h"

namespace {

bool OpenInput(InputFile& input, const std::string& path, std::string& message) {
  if (path == "-") {
    input.OpenStandardInput();
    return true;
  }
  if (input.Open(path)) return true;
  message = path + ": " + std::strerror(input.error());
  return false;
}

std::string InputName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadInputBytes(const std::string& path, const char* what, std::string& message) {
  InputFile input;
  if (!OpenInput(input, path, message)) return std::nullopt;
  WholeInput whole = ReadWholeInput(input, kMaxHeightmapFileBytes);
  if (whole.tooLarge) {
    message = InputName(path) + " is larger than any " + what + " read";
    return std::nullopt;
  }
  if (whole.error != 0) {
    message = InputName(path) + ": " + std::strerror(whole.error);
    return std::nullopt;
  }
  return std::move(whole.bytes);
}

std::unique_ptr<HeightmapInput> HeightmapInput::Open(const std::string& path, std::string& message) {
  std::unique_ptr<HeightmapInput> input(new HeightmapInput());
  if (!OpenInput(input->file_, path, message)) return nullptr;
  if (const auto length = input->file_.Length()) {
    if (*length > kMaxHeightmapFileBytes) {
      message = InputName(path) + " is larger than any heightmap read";
      return nullptr;
    }
    input->where_.emplace(input->file_);
    return input;
  }
  WholeInput whole = ReadWholeInput(input->file_, kMaxHeightmapFileBytes);
  if (whole.tooLarge) {
    message = InputName(path) + " is larger than any heightmap read";
    return nullptr;
  }
  if (whole.error != 0) {
    message = InputName(path) + ": " + std::strerror(whole.error);
    return nullptr;
  }
  input->held_ = std::move(whole.bytes);
  input->memory_.emplace(input->held_);
  return input;
}

uint64_t HeightmapInput::Size() const {
  return where_ ? where_->Size() : memory_->Size();
}

bool HeightmapInput::ReadAt(uint64_t offset, void* out, size_t length) {
  return where_ ? where_->ReadAt(offset, out, length) : memory_->ReadAt(offset, out, length);
}

namespace {

HeightmapReadResult Refused(std::string message) {
  return HeightmapReadResult{false, false, std::move(message)};
}

// A RAW heightmap of no given size: a square, or the refusal that says how to give its size.
HeightmapReadResult ReadSquareRaw16(ByteSource& bytes, HeightmapRows& rows) {
  if (const auto size = SquareRawSize(bytes.Size())) return ReadRaw16(bytes, *size, rows);
  return Refused("RAW file of " + std::to_string(bytes.Size()) +
                 " bytes fits no square of 16-bit values; give its size with --raw WIDTHxHEIGHT");
}

// A RAW heightmap whose first value is 0x3550, 0x3250 or 0x4D42 starts "P5", "P2" or "BM" and is
// taken for a PGM or a BMP. When such a file is refused as one and its length fits a square of
// 16-bit values, the message says how to read it as RAW.
HeightmapReadResult WithRawHint(HeightmapReadResult result, const ByteSource& bytes) {
  if (result.whole || result.stopped) return result;
  const auto square = SquareRawSize(bytes.Size());
  if (!square) return result;
  const std::string side = std::to_string(square->width);
  result.message += "; if it is a 16-bit RAW heightmap, give --raw " + side + "x" + side;
  return result;
}

// The pixel limit every format obeys, for a BMP before its reader looks further (an RLE8 file of a
// few bytes may claim any size): the refusal, or nothing.
std::optional<std::string> BmpTooLarge(const std::vector<uint8_t>& head) {
  if (head.size() < 26) return std::nullopt;
  const auto i32 = [&head](size_t at) {
    return static_cast<int32_t>(uint32_t{head[at]} | uint32_t{head[at + 1]} << 8 |
                                uint32_t{head[at + 2]} << 16 | uint32_t{head[at + 3]} << 24);
  };
  if (i32(14) < 40) return std::nullopt;  // no header the reader takes: it refuses the file itself
  const int64_t width = std::abs(int64_t{i32(18)});
  const int64_t height = std::abs(int64_t{i32(22)});
  if (width * height <= kMaxHeightmapPixels) return std::nullopt;
  return "the picture of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels is too large (at most " + std::to_string(kMaxHeightmapPixels) + " pixels)";
}

// The BMP reader's refusal: the editor's words, then what they come from where they do not say it.
std::string BmpRefusal(const BitmapLoadResult& loaded, uint64_t size) {
  if (loaded.message.empty()) return "BMP file is cut short";
  using Cause = BitmapLoadResult::Cause;
  switch (loaded.cause) {
    case Cause::kHeadersCutShort:
      return loaded.message + " (the file ends after " + std::to_string(size) +
             " bytes, inside its headers: it is not a complete BMP)";
    case Cause::kRowsCutShort:
      return loaded.message + " (the picture is cut short: the file ends before its last row)";
    case Cause::kRunsEndEarly:
      return loaded.message + " (its run-length data ends early: too short for that many pixels)";
    case Cause::kOther:
      break;
  }
  // ImageMagick's grey BMP is 24-bit: say what is read instead.
  if (loaded.message == "BMP is not 8-bit!") {
    return loaded.message +
           " (BMP pictures are read by palette index, 8 bits a pixel; save a grey heightmap as PNG or PGM)";
  }
  return loaded.message;
}

// The palette indices of a BMP, read as the editor reads it, as rows of values 0..255.
BitmapLoadResult ReadBmp(ByteSource& bytes, HeightmapRows& rows, bool& stopped) {
  std::vector<uint16_t> values;
  return ReadBitmapRows(
      bytes,
      [&](const BitmapShape& shape) {
        values.resize(static_cast<size_t>(shape.width));
        stopped = !rows.Begin(HeightmapHeader{shape.width, shape.height, 255, !shape.topDown});
        return !stopped;
      },
      [&](int32_t y, const uint8_t* indices) {
        std::copy(indices, indices + values.size(), values.begin());
        stopped = !rows.Row(y, values.data());
        return !stopped;
      });
}

}  // namespace

HeightmapReadResult DecodeHeightmap(ByteSource& bytes, std::optional<RawSize> raw, HeightmapRows& rows,
                                    const std::function<void(double fraction)>& onProgress) {
  if (raw) return ReadRaw16(bytes, *raw, rows);
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(bytes.Size(), 54)));
  if (!bytes.ReadAt(0, head.data(), head.size())) return Refused("the first bytes could not be read");
  if (LooksLikePng(head)) return ReadPng(bytes, rows, onProgress);
  if (LooksLikePgm(head)) return WithRawHint(ReadPgm(bytes, rows), bytes);
  bool stopped = false;
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') {
    if (auto refusal = BmpTooLarge(head)) return Refused(std::move(*refusal));
    const BitmapLoadResult loaded = ReadBmp(bytes, rows, stopped);
    if (stopped) return HeightmapReadResult{false, true, {}};
    if (!loaded.loaded) return WithRawHint(Refused(BmpRefusal(loaded, bytes.Size())), bytes);
    return HeightmapReadResult{true, false, {}};
  }
  if (SquareRawSize(bytes.Size())) return ReadSquareRaw16(bytes, rows);
  // The editor's reader never looks at the "BM" mark; what it reads, this reads too.
  if (!BmpTooLarge(head)) {
    const BitmapLoadResult loaded = ReadBmp(bytes, rows, stopped);
    if (stopped) return HeightmapReadResult{false, true, {}};
    if (loaded.loaded) return HeightmapReadResult{true, false, {}};
  }
  return Refused("not a heightmap scarpwork-cli reads (8-bit BMP, grey or palette PNG, binary PGM, or 16-bit RAW: " +
                 ReadSquareRaw16(bytes, rows).message + ")");
}
