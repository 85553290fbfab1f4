// The adaptive surface on the two kinds of terrain a heightmap brings: a smooth model (a coarse
// seeded random grid, upsampled bicubically, as an elevation model upsampled from a coarser survey)
// and a fractal one (spectral synthesis, amplitude falling as frequency^-2.2, seeded), at 1025^2 to
// 4097^2 (and the smooth one at 8191^2), within 0.01 %, 0.1 % and 1 % of the relief. Timed on all
// cores. Measured in the same run: the same code on one thread, and the plain greedy insertion over
// the whole grid as one tile (one thread; up to 4097^2). Counters: the triangles, whether every
// sample is within the error as measured from the triangles (not as the mesher reports it), the
// one-thread and one-tile times, the one-tile triangles and the ratio of ours to them.
//
// The budget: --max-polygons' surface on one thread, and one meshing on one thread within the error
// it ends at; their time ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

#include "grid/HeightGrid.h"
#include "mesh/AdaptiveSurface.h"

namespace {

enum Kind { kSmooth = 0, kFractal = 1 };

// Catmull-Rom weights at t in [0, 1).
void CubicWeights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = 0.5 * (-t3 + 2 * t2 - t);
  w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5 * (t3 - t2);
}

// A 65 x 65 seeded random survey (0..3000 height units, smoothed once so that it looks like ground)
// upsampled bicubically to n x n.
HeightGrid SmoothGrid(int32_t n) {
  constexpr int kCoarse = 65;
  std::mt19937 random(2049);
  std::uniform_real_distribution<double> height(0.0, 3000.0);
  std::vector<double> coarse(kCoarse * kCoarse);
  for (double& h : coarse) h = height(random);
  std::vector<double> soft(coarse.size());
  const auto at = [&](const std::vector<double>& g, int c, int r) {
    return g[std::clamp(c, 0, kCoarse - 1) + std::clamp(r, 0, kCoarse - 1) * kCoarse];
  };
  for (int r = 0; r < kCoarse; ++r) {
    for (int c = 0; c < kCoarse; ++c) {
      double sum = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) sum += at(coarse, c + dc, r + dr);
      soft[c + r * kCoarse] = sum / 9.0;
    }
  }
  HeightGrid grid(n, n);
  grid.scale = 32.0f;
  const double step = static_cast<double>(kCoarse - 1) / (n - 1);
  for (int32_t r = 0; r < n; ++r) {
    const double y = r * step;
    const int y0 = std::min(static_cast<int>(y), kCoarse - 2);
    double wy[4];
    CubicWeights(y - y0, wy);
    for (int32_t c = 0; c < n; ++c) {
      const double x = c * step;
      const int x0 = std::min(static_cast<int>(x), kCoarse - 2);
      double wx[4];
      CubicWeights(x - x0, wx);
      double v = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) v += wy[j] * wx[i] * at(soft, x0 - 1 + i, y0 - 1 + j);
      grid.At(c, r) = static_cast<int32_t>(std::lround(v));
    }
  }
  return grid;
}

void Fft(std::vector<std::complex<float>>& a, size_t n, size_t stride, size_t offset) {
  // Iterative radix-2 over a[offset + k * stride], k < n (a power of two).
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[offset + i * stride], a[offset + j * stride]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = 2 * M_PI / static_cast<double>(length);
    for (size_t i = 0; i < n; i += length) {
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<float> w(static_cast<float>(std::cos(angle * k)),
                                    static_cast<float>(std::sin(angle * k)));
        std::complex<float>& u = a[offset + (i + k) * stride];
        std::complex<float>& v = a[offset + (i + k + length / 2) * stride];
        const std::complex<float> t = v * w;
        v = u - t;
        u += t;
      }
    }
  }
}

// Spectral synthesis on an (n - 1)^2 torus: seeded Gaussian coefficients whose amplitude falls as
// f^-beta, beta = 2.2 (the power as f^-4.4), scaled to 0..4000 height units; the last row and column
// repeat the first.
HeightGrid FractalGrid(int32_t n) {
  const size_t m = static_cast<size_t>(n - 1);
  std::vector<std::complex<float>> spectrum(m * m);
  std::mt19937 random(2200);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  for (size_t v = 0; v < m; ++v) {
    for (size_t u = 0; u < m; ++u) {
      const double fu = u <= m / 2 ? double(u) : double(u) - double(m);
      const double fv = v <= m / 2 ? double(v) : double(v) - double(m);
      const double f = std::sqrt(fu * fu + fv * fv);
      const float amplitude = f == 0 ? 0.0f : static_cast<float>(std::pow(f, -2.2));
      spectrum[u + v * m] = std::complex<float>(gauss(random), gauss(random)) * amplitude;
    }
  }
  for (size_t r = 0; r < m; ++r) Fft(spectrum, m, 1, r * m);
  for (size_t c = 0; c < m; ++c) Fft(spectrum, m, m, c);
  float lowest = spectrum[0].real(), highest = lowest;
  for (const auto& z : spectrum) lowest = std::min(lowest, z.real()), highest = std::max(highest, z.real());
  HeightGrid grid(n, n);
  grid.scale = 32.0f;
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const float z = spectrum[(c % m) + (r % m) * m].real();
      grid.At(c, r) = static_cast<int32_t>(std::lround(4000.0 * (z - lowest) / (highest - lowest)));
    }
  }
  return grid;
}

const HeightGrid& Terrain(Kind kind, int32_t n) {
  static std::map<std::pair<int, int32_t>, HeightGrid> grids;
  auto found = grids.find({kind, n});
  if (found == grids.end())
    found =
        grids.emplace(std::make_pair(int(kind), n), kind == kSmooth ? SmoothGrid(n) : FractalGrid(n)).first;
  return found->second;
}

// The largest vertical distance of any sample from the surface, from the triangles alone.
double MeasuredError(const HeightGrid& grid, const AdaptiveSurface& surface) {
  const int64_t w = grid.width;
  double largest = 0.0;
  for (size_t t = 0; t < surface.TriangleCount(); ++t) {
    int64_t x[3], y[3];
    double z[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = surface.triangles[3 * t + k];
      x[k] = v % w, y[k] = v / w, z[k] = grid.samples[v];
    }
    const double twice = double((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]));
    for (int64_t r = *std::min_element(y, y + 3); r <= *std::max_element(y, y + 3); ++r) {
      for (int64_t c = *std::min_element(x, x + 3); c <= *std::max_element(x, x + 3); ++c) {
        double e[3];
        for (int k = 0; k < 3; ++k) {
          const int i = (k + 1) % 3, j = (k + 2) % 3;
          e[k] = double((x[j] - x[i]) * (r - y[i]) - (y[j] - y[i]) * (c - x[i]));
        }
        if (e[0] < 0 || e[1] < 0 || e[2] < 0) continue;
        const double at = (e[0] * z[0] + e[1] * z[1] + e[2] * z[2]) / twice;
        largest = std::max(largest, std::abs(at - grid.samples[c + r * w]));
      }
    }
  }
  return largest;
}

double Relief(const HeightGrid& grid) {
  const auto [lowest, highest] = std::minmax_element(grid.samples.begin(), grid.samples.end());
  return static_cast<double>(*highest - *lowest);
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Within an error of 0.01 % (0), 0.1 % (1) or 1 % (2) of the relief.
void BM_AdaptiveSurface(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  const HeightGrid& grid = Terrain(kind, n);
  const double maxError = Relief(grid) * std::pow(10.0, static_cast<double>(state.range(2)) - 4.0);
  const AdaptiveBounds bounds{maxError, std::nullopt};
  AdaptiveSurface surface;
  for (auto _ : state) {
    surface = BuildAdaptiveSurface(grid, bounds, 0);
    benchmark::DoNotOptimize(surface.triangles.data());
  }
  const auto start = std::chrono::steady_clock::now();
  const AdaptiveSurface alone = BuildAdaptiveSurface(grid, bounds, 1);
  const double oneThread = Seconds(start);
  state.counters["triangles"] = static_cast<double>(surface.TriangleCount());
  state.counters["max_error"] = maxError;
  state.counters["within_error"] = MeasuredError(grid, surface) <= maxError * (1 + 1e-9) ? 1 : 0;
  state.counters["same_as_1_thread"] = alone.triangles == surface.triangles ? 1 : 0;
  state.counters["1_thread_s"] = oneThread;
  if (n <= 4097) {
    AdaptiveBounds whole = bounds;
    whole.tileCells = n - 1;
    const auto begin = std::chrono::steady_clock::now();
    const AdaptiveSurface plain = BuildAdaptiveSurface(grid, whole, 1);
    state.counters["1_tile_s"] = Seconds(begin);
    state.counters["1_tile_triangles"] = static_cast<double>(plain.TriangleCount());
    state.counters["triangles_vs_1_tile"] =
        static_cast<double>(surface.TriangleCount()) / static_cast<double>(plain.TriangleCount());
  }
}

// A budget of N triangles on one thread, against one meshing on one thread at the error the budget
// ends at (measured in the same run).
void BM_AdaptiveBudget(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  const int64_t budget = state.range(2);
  const HeightGrid& grid = Terrain(kind, n);
  const AdaptiveBounds bounds{std::nullopt, budget};
  AdaptiveSurface surface;
  for (auto _ : state) {
    surface = BuildAdaptiveSurface(grid, bounds, 1);
    benchmark::DoNotOptimize(surface.triangles.data());
  }
  // The machine is shared: the least of three runs of each, taken in turn.
  double budgetSeconds = 1e300, meshSeconds = 1e300;
  AdaptiveSurface meshed;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const AdaptiveSurface budgeted = BuildAdaptiveSurface(grid, bounds, 1);
    budgetSeconds = std::min(budgetSeconds, Seconds(start));
    const auto begin = std::chrono::steady_clock::now();
    meshed = BuildAdaptiveSurface(grid, AdaptiveBounds{budgeted.largestError, std::nullopt}, 1);
    meshSeconds = std::min(meshSeconds, Seconds(begin));
  }
  state.counters["triangles"] = static_cast<double>(surface.TriangleCount());
  state.counters["within_budget"] = static_cast<int64_t>(surface.TriangleCount()) <= budget ? 1 : 0;
  state.counters["error"] = surface.largestError;
  state.counters["mesh_at_error_s"] = meshSeconds;
  state.counters["mesh_triangles"] = static_cast<double>(meshed.TriangleCount());
  state.counters["budget_vs_mesh"] = budgetSeconds / meshSeconds;
}

}  // namespace

BENCHMARK(BM_AdaptiveSurface)
    ->ArgNames({"fractal", "n", "error"})
    ->ArgsProduct({{kSmooth, kFractal}, {1025, 2049, 4097}, {0, 1, 2}})
    ->Args({kSmooth, 8191, 1})  // the largest grid: it must finish
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(BM_AdaptiveBudget)
    ->ArgNames({"fractal", "n", "budget"})
    ->ArgsProduct({{kSmooth, kFractal}, {1025}, {10000, 100000}})
    ->ArgsProduct({{kSmooth, kFractal}, {4097}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
