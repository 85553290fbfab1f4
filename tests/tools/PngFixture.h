#pragma once
// PNG fixtures written by libpng itself, for the tests of the PNG reader.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

// A PNG written by libpng itself: rows of packed bytes as the format stores them; interlaced
// (Adam7) when asked.
inline std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, int bitDepth, int colourType,
                                    const std::vector<std::vector<uint8_t>>& rows, int paletteSize = 0,
                                    bool interlaced = false) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not write the fixture";
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (int i = 0; i < paletteSize; ++i) {
    // Colours in no order of brightness: only the indices may count.
    palette.push_back(png_color{static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7), 3});
  }
  if (paletteSize > 0) png_set_PLTE(png, info, palette.data(), paletteSize);
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& row : rows) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}
