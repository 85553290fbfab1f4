// new, smooth, sharpen, random and info: the grid commands that write no picture and no mesh.

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <new>
#include <string>

#include "export/AdaptiveT3d.h"
#include "export/T3dStream.h"
#include "base/ByteSink.h"
#include "grid/GridFilters.h"
#include "mesh/MeshBuilder.h"
#include "tools/Commands.h"
#include "tools/Georeference.h"
#include "tools/Progress.h"

namespace {

// Counts the bytes it is given and keeps none of them.
class CountingSink : public ByteSink {
 public:
  bool Write(const void*, size_t size) override {
    count_ += size;
    return true;
  }
  uint64_t Count() const { return count_; }

 private:
  uint64_t count_ = 0;
};

}  // namespace

int RunNew(Invocation& call) {
  GridValues values{};
  if (const auto reason = ParseGridValues(call.arguments[0], call.arguments[1], values))
    return call.UsageError(*reason);
  if (!GridOutputAllowed(call, call.arguments[2])) return kExitFailed;
  const std::unique_ptr<HeightGrid> grid = MakeGrid(values, call.grid);
  if (!grid) return kExitFailed;
  return WriteGrid(*grid, call.arguments[2]);
}

namespace {

// A filter's work: reading, filtering and writing take about a third each.
int RunFilter(Invocation& call, const char* name, const Kernel3x3& kernel) {
  if (!GridOutputAllowed(call, call.arguments[1])) return kExitFailed;
  Progress progress(name);
  const std::unique_ptr<HeightGrid> grid = ReadGrid(call.arguments[0], call.grid);
  if (!grid) return kExitFailed;
  progress.Set(0.35);
  ApplyKernel(*grid, kernel, 0, [&](double linesDone) { progress.SetPart(0.35, 0.65, linesDone); });
  progress.Set(0.65);
  return WriteGrid(*grid, call.arguments[1], &progress, 0.65);
}

}  // namespace

int RunSmooth(Invocation& call) {
  return RunFilter(call, "smooth", SmoothKernel);
}

int RunSharpen(Invocation& call) {
  return RunFilter(call, "sharpen", SharpenKernel);
}

int RunRandom(Invocation& call) {
  std::optional<uint32_t> seed;
  if (const auto text = call.arguments.Option("--seed")) {
    seed = ParseNumber<uint32_t>(*text);
    if (!seed) return call.UsageError("--seed takes a whole number 0 to 4294967295: " + *text);
  }
  if (!GridOutputAllowed(call, call.arguments[1])) return kExitFailed;
  Progress progress("random");
  const std::unique_ptr<HeightGrid> grid = ReadGrid(call.arguments[0], call.grid);
  if (!grid) return kExitFailed;
  progress.Set(0.35);
  if (seed) {
    FillRandomWithSeed(*grid, *seed);
  } else {
    FillRandom(*grid);
  }
  progress.Set(0.5);
  return WriteGrid(*grid, call.arguments[1], &progress, 0.5);
}

int RunInfo(Invocation& call) {
  std::optional<AdaptiveBounds> adaptive;
  if (const auto reason = ParseAdaptiveOptions(call.arguments, adaptive)) return call.UsageError(*reason);
  std::optional<double> base;
  if (const auto reason = ParseBaseOption(call.arguments, base)) return call.UsageError(*reason);
  const std::unique_ptr<HeightGrid> grid = ReadGrid(call.arguments[0], call.grid);
  if (!grid) return kExitFailed;
  const double floorLevel = FloorLevelOf(*grid, base);
  // The shortest text that reads back as the same float, in no locale.
  char scale[64];
  const auto written = std::to_chars(scale, scale + sizeof scale - 1, grid->scale);
  *written.ptr = '\0';
  const auto [lowest, highest] = std::minmax_element(grid->samples.begin(), grid->samples.end());
  const int64_t atOrBelowFloor = std::count_if(grid->samples.begin(), grid->samples.end(),
                                               [floorLevel](int32_t sample) { return sample <= floorLevel; });
  // What File > Export would write: the closed solid's polygons and the bytes of their text, counted
  // from the lengths of their numbers, without formatting the text or making a list of the mesh;
  // the adaptive export's by counting the text it writes.
  uint64_t polygons = 0;
  uint64_t bytes = 0;
  std::optional<AdaptiveSurface> surface;
  try {
    if (adaptive) {
      // The export with the same bounds: its surface made, its text counted.
      CountingSink counter;
      surface = BuildAdaptiveSurface(*grid, *adaptive, 0);
      WriteAdaptiveT3d(*grid, *surface, floorLevel, counter, 0);
      polygons = static_cast<uint64_t>(AdaptiveT3dPolygonCount(*surface));
      bytes = counter.Count();
    } else {
      const T3dSize t3d = MeasureT3d(*grid, floorLevel, 0);
      polygons = static_cast<uint64_t>(t3d.polygons);
      bytes = t3d.bytes;
    }
  } catch (const std::bad_alloc&) {
    ReportError(adaptive ? AdaptiveOutOfMemoryMessage(*grid, *adaptive) : call.grid.NotEnoughMemoryMessage());
    return kExitFailed;
  }
  std::printf("width %d\nheight %d\nscale %s\nlowest %d\nhighest %d\n", grid->width, grid->height, scale,
              grid->samples.empty() ? 0 : *lowest, grid->samples.empty() ? 0 : *highest);
  std::printf("cells %dx%d\nsamples %zu\nat or below floor %" PRId64 "\npolygons %" PRIu64
              "\nt3d bytes %" PRIu64 "\n",
              std::max(grid->width - 1, 0), std::max(grid->height - 1, 0), grid->samples.size(),
              atOrBelowFloor, polygons, bytes);
  if (surface) {
    char largest[64];
    const auto end = std::to_chars(largest, largest + sizeof largest - 1, surface->largestError);
    *end.ptr = '\0';
    std::printf("surface triangles %zu\nlargest error %s\n", surface->TriangleCount(), largest);
  }
  if (call.arguments[0] != "-") {
    if (const auto geo = ReadGeoreference(call.arguments[0])) {
      std::printf("crs %s\norigin %.15g %.15g\nstep %.15g %.15g\n", geo->crs.c_str(), geo->originX, geo->originY,
                  geo->stepX, geo->stepY);
    }
  }
  return kExitDone;
}
