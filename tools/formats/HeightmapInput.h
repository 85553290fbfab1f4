#pragma once
// Reads a heightmap from a file or standard input and tells its format by its content: PNG, binary
// PGM and 8-bit BMP by their first bytes, RAW 16-bit when asked for or when nothing else fits.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/InputFile.h"
#include "import/Heightmap.h"

// The longest input read: the largest RAW heightmap accepted, and room for any header (and the
// largest grid file's stored form).
constexpr uint64_t kMaxHeightmapFileBytes = uint64_t{kMaxHeightmapPixels} * 2 + 65536;

// The whole file at path, or standard input for "-"; `what` names what is read ("heightmap",
// "grid") in the message that refuses a longer one. On failure, the reason in message.
std::optional<std::vector<uint8_t>> ReadInputBytes(const std::string& path, const char* what, std::string& message);

// An input's bytes by position: a regular file (standard input too, when it is one) read where it
// lies, a row at a time; a pipe or a device read whole first, within the same limit.
class HeightmapInput final : public ByteSource {
 public:
  // Opens path ("-": standard input); nothing, with the reason in message, when it cannot be read.
  static std::unique_ptr<HeightmapInput> Open(const std::string& path, std::string& message);
  uint64_t Size() const override;
  bool ReadAt(uint64_t offset, void* out, size_t length) override;
  int error() const override { return file_.error(); }

 private:
  InputFile file_;
  std::optional<FileBytes> where_;  // a regular file
  std::vector<uint8_t> held_;       // anything else, whole
  std::optional<MemoryBytes> memory_;
};

// With raw set the bytes are RAW of that size whatever they hold. Otherwise PNG, PGM and BMP are
// told by their signatures, and anything else is a square RAW when its length fits one. The rows go
// to `rows` as they are decoded. onProgress, when given, hears how far a long decode (PNG's) has
// come, as a fraction.
HeightmapReadResult DecodeHeightmap(ByteSource& bytes, std::optional<RawSize> raw, HeightmapRows& rows,
                                    const std::function<void(double fraction)>& onProgress = nullptr);
