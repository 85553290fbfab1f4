// The grid-file reader on any bytes: it never crashes, the file reader and the memory reader agree,
// and a grid that reads back is written again into a stored form that reads back as the same grid.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "grid/GridFile.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

bool SameGrid(const HeightGrid& a, const HeightGrid& b) {
  return a.width == b.width && a.height == b.height &&
         std::bit_cast<uint32_t>(a.scale) == std::bit_cast<uint32_t>(b.scale) && a.samples == b.samples;
}

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  const std::vector<uint8_t> stored(data, data + size);
  const std::unique_ptr<HeightGrid> decoded = DecodeGridFile(stored);

  GridLoadResult loaded = LoadGrid(file.Hold(data, size));
  Require(loaded.grid != nullptr);
  Require(loaded.message.empty() == (decoded != nullptr));
  if (decoded == nullptr) return 0;
  Require(SameGrid(*loaded.grid, *decoded));

  // Written again: a stored form that reads back as the same grid and is written the same way again.
  const std::vector<uint8_t> again = EncodeGridFile(*decoded);
  const std::unique_ptr<HeightGrid> reread = DecodeGridFile(again);
  Require(reread != nullptr && SameGrid(*reread, *decoded));
  Require(EncodeGridFile(*reread) == again);
  // An input whose every 0x0A stands in a 0x0D 0x0A pair is already in the form the writer gives:
  // the grid's stored form is then exactly its start (whatever follows the last sample is not read).
  bool canonical = true;
  for (size_t i = 0; i < size && canonical; ++i)
    canonical = data[i] != 0x0A || (i > 0 && data[i - 1] == 0x0D);
  Require(!canonical || (again.size() <= size && std::memcmp(again.data(), data, again.size()) == 0));
  return 0;
}
