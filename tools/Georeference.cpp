/*
 * Keeps a grid's place in a text sidecar whose path is the grid's path plus .geo. The writer puts
 * down a marker line and then crs, origin and step lines; the reader insists on the marker,
 * accepts the three in any order and passes over lines with other keys. Both take the grid's path
 * and derive the sidecar's from it the same way, so they meet at one file.
 */
#include "tools/Georeference.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "files/SafeFileWriter.h"
#include "tools/Messages.h"

namespace {

constexpr char kFirstLine[] = "scarpwork georeference 1";

}  // namespace

std::string GeoreferencePath(const std::string& gridPath) {
  return gridPath + ".geo";
}

std::optional<Georeference> ReadGeoreference(const std::string& gridPath) {
  std::ifstream in(GeoreferencePath(gridPath));
  std::string line;
  if (!in || !std::getline(in, line) || line != kFirstLine) return std::nullopt;
  Georeference geo;
  bool crs = false, origin = false, step = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "crs") {
      std::getline(words >> std::ws, geo.crs);
      crs = !geo.crs.empty();
    } else if (key == "origin") {
      origin = static_cast<bool>(words >> geo.originX >> geo.originY);
    } else if (key == "step") {
      step = static_cast<bool>(words >> geo.stepX >> geo.stepY);
    }
  }
  // All three lines must have been read in full; a sidecar with, say, an origin but no step counts
  // as none.
  if (!crs || !origin || !step) return std::nullopt;
  return geo;
}

std::optional<std::string> WriteGeoreference(const std::string& gridPath,
                                             const std::optional<Georeference>& georeference) {
  const std::string path = GeoreferencePath(gridPath);
  if (!georeference) {
    std::remove(path.c_str());  // a grid of another source must not keep the old one's place
    return std::nullopt;
  }
  const std::string text = std::string(kFirstLine) + "\ncrs " + georeference->crs +
                           Format("\norigin %.15g %.15g\nstep %.15g %.15g\n", georeference->originX,
                                  georeference->originY, georeference->stepX, georeference->stepY);
  SafeFileWriter writer;
  if (auto failure = writer.Open(path)) return WithReason(*failure, writer.Reason());
  writer.Write(text.data(), text.size());
  if (auto failure = writer.Commit()) return WithReason(*failure, writer.Reason());
  return std::nullopt;
}
