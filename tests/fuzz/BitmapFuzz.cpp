// The picture reader on any bytes: it never crashes, never holds pixels that do not fit its size,
// and reading the bytes from a file gives exactly what reading them from memory gives.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "import/IndexedBitmap.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  IndexedBitmap fromMemory;
  const BitmapLoadResult memory = fromMemory.LoadFromBytes(std::vector<uint8_t>(data, data + size));
  IndexedBitmap fromFile;
  const BitmapLoadResult read = fromFile.Load(file.Hold(data, size));

  Require(memory.loaded == read.loaded && memory.message == read.message);
  for (const IndexedBitmap* bitmap : {&fromMemory, &fromFile}) {
    if (memory.loaded) {
      Require(bitmap->width >= 1 && bitmap->height >= 1);
      Require(bitmap->pixels.size() ==
              static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height));
    } else {
      Require(bitmap->pixels.empty() && bitmap->width == 0 && bitmap->height == 0);
    }
  }
  Require(fromMemory.width == fromFile.width && fromMemory.height == fromFile.height);
  Require(fromMemory.pixels == fromFile.pixels);
  Require(std::memcmp(fromMemory.fileHeader, fromFile.fileHeader, sizeof fromFile.fileHeader) == 0);
  Require(std::memcmp(fromMemory.infoHeader, fromFile.infoHeader, sizeof fromFile.infoHeader) == 0);
  Require(std::memcmp(fromMemory.palette, fromFile.palette, sizeof fromFile.palette) == 0);
  return 0;
}
