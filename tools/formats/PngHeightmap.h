#pragma once
// tools/formats/: the heightmap formats that need a library beyond the standard one (PNG, through
// libpng), and the reader that tells every heightmap format by its content.
// PNG heightmaps: grey (1 to 16 bits) and palette pictures in, 16-bit grey out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ByteSink.h"
#include "import/Heightmap.h"

// True when the bytes start with the PNG signature.
bool LooksLikePng(const std::vector<uint8_t>& bytes);

// Grey pictures give their values (range 0..2^depth - 1), palette pictures their indices (range
// 0..255, as a BMP's), and RGB pictures whose every pixel is grey their grey. Colour, alpha and a
// damaged or cut-off file are refused with a message; libpng's own reason is part of it.
// The rows go to `rows` as they are decoded; an interlaced picture's a band at a time, the file
// decoded once a band. onProgress, when given, hears the fraction of rows handed over every few
// rows (a progress display).
HeightmapReadResult ReadPng(ByteSource& bytes, HeightmapRows& rows,
                            const std::function<void(double fraction)>& onProgress = nullptr);

// Writes a 16-bit grey PNG of width x height, row by row: fillRow(row, values) fills the width
// values of one row, top row first. Returns the message on failure, nothing when every byte went
// to the sink.
std::optional<std::string> WritePngGrey16(ByteSink& sink, int32_t width, int32_t height,
                                          const std::function<void(int32_t row, uint16_t* values)>& fillRow);
