#pragma once
// The grid file (.scg): reading and writing one HeightGrid.
//
// Record: "HF1", int32 width, int32 height, float32 scale, then width * height int32 samples,
// row-major, all little-endian. Stored form: every 0x0A byte of the record is written as 0x0D 0x0A;
// reading turns 0x0D 0x0A back into 0x0A and keeps every other byte.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "grid/HeightGrid.h"

class ByteSink;

struct GridLoadResult {
  std::unique_ptr<HeightGrid> grid;  // always set: the grid read, or the fallback grid
  std::string message;               // empty on success, else the text to show the user
  int error = 0;                     // the system's error number when opening or reading failed
};

// Reads the grid at path. Every failure (missing file, wrong magic, impossible sizes, a short file)
// yields the fallback grid and its message: "Couldn't open %s for reading!" or "%s is not a SCG file".
// The loaded grid's path is the given path.
GridLoadResult LoadGrid(const std::string& path);

// The width and height that the grid file at path announces, or nothing when it has no sound header.
struct GridFileSize {
  int32_t width = 0;
  int32_t height = 0;
};
std::optional<GridFileSize> ReadGridFileSize(const std::string& path);

// The grid that a failed load leaves: 9 x 9 zero samples, scale 64, no path.
std::unique_ptr<HeightGrid> MakeFallbackGrid();

// Writes the grid to path through SafeFileWriter: an existing file survives a failure wherever a
// temporary can be used. Returns the message on failure
// ("Couldn't open %s for writing!" or "Couldn't write %s!"), nothing on success. Path is not changed.
// Once stop is requested the write gives up, the file as it was (SafeFileWriter::StopOn).
std::optional<std::string> WriteGridFile(const HeightGrid& grid, const std::string& path,
                                         std::stop_token stop = {});

// The stored form of the grid, and the grid decoded from stored bytes (null unless whole and valid).
std::vector<uint8_t> EncodeGridFile(const HeightGrid& grid);
// The same stored form handed to sink block by block, never whole (nothing for a grid that is not
// whole); false when the sink refused a block.
bool WriteGridRecord(const HeightGrid& grid, ByteSink& sink);
std::unique_ptr<HeightGrid> DecodeGridFile(const std::vector<uint8_t>& stored);
