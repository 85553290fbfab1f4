#pragma once
// Elevation rasters through GDAL (GeoTIFF, SRTM .hgt, ESRI ASCII grids, VRT mosaics, any format
// GDAL reads): heights in metres scaled to grid heights, the true horizontal scale, geographic
// rasters reprojected to square cells in metres, and nodata filled. Read window by window into the
// grid: the raster is never held whole beside it.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/HeightGrid.h"

// True when GDAL knows the file at path as a raster (by its content, or by its name where the
// format has no signature, as SRTM's .hgt tiles).
bool GdalReadsRaster(const std::string& path);

enum class NodataFill { kInterpolate, kLowest, kHeight };

// What the command line asks of the raster. Lengths in metres, heights in grid units.
struct ElevationRequest {
  int band = 1;
  double unitsPerMetre = 1.0;        // grid units a metre, horizontally and vertically
  double zScale = 1.0;               // vertical exaggeration on top of unitsPerMetre
  std::optional<double> nodata;      // in the raster's own values; else the file's own
  std::string targetSrs;             // any CRS GDAL knows; empty: the UTM zone of the centre
  std::optional<double> resolution;  // the cells' side in metres after reprojection
  std::optional<float> spacing;      // the grid's spacing in units, in place of the true scale
  struct Window {
    int32_t x, y, width, height;
  };
  std::optional<Window> crop;  // in the source's pixels, taken first
  NodataFill fill = NodataFill::kInterpolate;
  int32_t fillHeight = 0;  // for kHeight
};

// An opened raster, reprojected or resampled where it must be, ready to be read into a grid.
class ElevationRaster {
 public:
  ~ElevationRaster();
  // The raster at path as the request asks; null with the reason in message.
  static std::unique_ptr<ElevationRaster> Open(const std::string& path, const ElevationRequest& request,
                                               std::string& message);

  int64_t Width() const { return width_; }    // samples a row
  int64_t Height() const { return height_; }  // rows
  float Spacing() const { return spacing_; }  // grid units between samples
  // Where the grid lies: its CRS (an authority code, else WKT), the first sample's position in it and
  // the steps from column to column and row to row; an empty crs when the raster has none.
  const std::string& Crs() const { return crs_; }
  const double* Placement() const { return placement_; }  // origin x, origin y, step x, step y
  // What was done beyond a plain read (the reprojection, the resampling, the mapping), one line each.
  const std::vector<std::string>& Notes() const { return notes_; }

  // Every sample of the grid from the whole raster, nodata filled; the reason when that cannot be
  // done. Notes gains the fill's count.
  std::optional<std::string> Read(HeightGrid& grid, const std::function<void(double fraction)>& onProgress);
  // Every sample of the grid from the raster's window of the grid's size whose first sample is
  // (left, top). Nodata is filled as the whole raster gives it, so that tiles sharing samples agree:
  // interpolated from the valid samples within a fixed reach of them (read around the window), and
  // the lowest height of the whole raster for --fill lowest and beyond that reach.
  std::optional<std::string> ReadTile(HeightGrid& grid, int64_t left, int64_t top);
  // The samples the tiles read so far have filled, and how: one line.
  uint64_t Filled() const { return filled_; }
  std::string TileFillNote() const;
  // True when the last read failed because its window held no valid sample.
  bool WindowWasEmpty() const { return emptyWindow_; }

 private:
  ElevationRaster() = default;
  struct Scan {
    uint64_t holes = 0;                                    // samples without data
    int32_t lowest = std::numeric_limits<int32_t>::max();  // of the others
  };
  void* Band() const;
  // The window's heights into out (row after row, width apart; holes marked), or only scanned
  // when out is null; the reason when a value cannot be read or becomes no height.
  std::optional<std::string> ReadWindow(int64_t left, int64_t top, int32_t width, int32_t height,
                                        int32_t* out, Scan& scan,
                                        const std::function<void(double)>& onProgress);
  // GDAL's interpolation into the marked holes from the samples within reach of them.
  static std::optional<std::string> Interpolate(int32_t* samples, int32_t width, int32_t height, double reach,
                                                const std::function<void(double fraction)>& onProgress);
  std::optional<std::string> EmptyWindow() const;
  // The lowest height of the whole raster, scanned once.
  std::optional<std::string> RasterLowest(int32_t& lowest);

  void* source_ = nullptr;    // the file's dataset
  std::vector<void*> steps_;  // the virtual datasets made from it, last read
  int64_t width_ = 0, height_ = 0;
  float spacing_ = 0.0f;
  double valueScale_ = 1.0, valueOffset_ = 0.0;  // the band's packing, then its unit in metres
  double heightPerValue_ = 1.0;
  std::optional<double> nodata_;
  bool warped_ = false;
  uint64_t filled_ = 0, unreached_ = 0;
  std::optional<int32_t> rasterLowest_;
  bool emptyWindow_ = false;
  ElevationRequest request_;
  std::vector<std::string> notes_;
  std::string crs_;
  double placement_[4] = {};
};
