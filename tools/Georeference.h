#pragma once
// Where an imported grid lies on the Earth: a small text file beside the grid (OUT.scg.geo), since
// the grid file holds no coordinates. Written by import from a georeferenced raster, shown by info.

#include <optional>
#include <string>

struct Georeference {
  std::string crs;       // an authority code ("EPSG:32632") or the CRS's WKT on one line
  double originX = 0.0;  // the first sample (row 0, column 0: north-west) in the CRS
  double originY = 0.0;
  double stepX = 0.0;  // the CRS's units from one column to the next
  double stepY = 0.0;  // ... and from one row to the next (negative: rows run south)
};

// The sidecar's name for a grid file.
std::string GeoreferencePath(const std::string& gridPath);
// The sidecar of the grid at gridPath, or nothing when there is none (or it is not one).
std::optional<Georeference> ReadGeoreference(const std::string& gridPath);
// Writes the sidecar whole, or removes a stale one when georeference is empty; the message on failure.
std::optional<std::string> WriteGeoreference(const std::string& gridPath,
                                             const std::optional<Georeference>& georeference);
