#pragma once
// Reads a heightmap from a file or standard input and tells its format by its content: PNG, binary
// PGM and 8-bit BMP by their first bytes, RAW 16-bit when asked for or when nothing else fits.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/Heightmap.h"

// The longest input read: the largest RAW heightmap accepted, and room for any header.
constexpr uint64_t kMaxHeightmapFileBytes = uint64_t{kMaxHeightmapPixels} * 2 + 65536;

// The whole file at path, or standard input for "-". On failure, the reason in message.
std::optional<std::vector<uint8_t>> ReadInputBytes(const std::string& path, std::string& message);

// With raw set the bytes are RAW of that size whatever they hold. Otherwise PNG, PGM and BMP are
// told by their signatures, and anything else is a square RAW when its length fits one.
// onProgress, when given, hears how far a long decode (PNG's) has come, as a fraction.
HeightmapReadResult DecodeHeightmap(const std::vector<uint8_t>& bytes, std::optional<RawSize> raw,
                                    const std::function<void(double fraction)>& onProgress = nullptr);
