// The About box picture: a 48 x 48, 16-colour view of a small terrain block under an evening sky,
// drawn by a few integer rules so it needs no picture file.
#include <cstdlib>

#include "app/resources/Resources.h"

namespace {

enum Colour : uint8_t {
  kNight,
  kDeepSky,
  kSky,
  kLightSky,
  kHaze,
  kSunRim,
  kSunCore,
  kFarLit,
  kFarShade,
  kSnow,
  kDarkGreen,
  kGreen,
  kLightGreen,
  kEarth,
  kDarkEarth,
  kWire,
};

constexpr int32_t kSize = 48;

// The top row of the far range at column x: three peaks with 45-degree flanks.
int32_t FarRidge(int32_t x, int32_t& peakColumn) {
  struct Peak {
    int32_t x, y;
  };
  constexpr Peak kPeaks[] = {{11, 13}, {29, 17}, {45, 19}};
  int32_t best = kSize;
  for (const Peak& peak : kPeaks) {
    const int32_t top = peak.y + std::abs(x - peak.x);
    if (top < best) {
      best = top;
      peakColumn = peak.x;
    }
  }
  return best;
}

// The top row of the near hills at column x: three rounded humps (parabolas).
int32_t NearHills(int32_t x) {
  struct Hill {
    int32_t x, y, spread;
  };
  constexpr Hill kHills[] = {{5, 27, 7}, {24, 30, 10}, {42, 28, 8}};
  int32_t best = kSize;
  for (const Hill& hill : kHills) {
    const int32_t dx = x - hill.x;
    const int32_t top = hill.y + dx * dx / hill.spread;
    if (top < best) best = top;
  }
  return best;
}

uint8_t PixelAt(int32_t x, int32_t y) {
  // The block's cut face along the bottom, like the side wall of an exported solid.
  if (y >= 45) return y == kSize - 1 ? kDarkEarth : kEarth;

  const int32_t nearTop = NearHills(x);
  if (y >= nearTop) {
    if (y - nearTop < 1) return kLightGreen;  // the sunlit crest
    // A lattice over the ground, as the editor draws its wireframe.
    if ((x + y) % 8 == 0 || (x - y + kSize) % 8 == 0) return kWire;
    // Slopes facing away from the sun (which stands to the right) are darker.
    return NearHills(x + 1) < nearTop ? kGreen : kDarkGreen;
  }

  int32_t peakColumn = 0;
  const int32_t farTop = FarRidge(x, peakColumn);
  if (y >= farTop) {
    if (y - farTop < 2 && y < 19) return kSnow;
    return x < peakColumn ? kFarShade : kFarLit;
  }

  const int32_t sunX = x - 36, sunY = y - 8;
  const int32_t sunDistance = sunX * sunX + sunY * sunY;
  if (sunDistance <= 6) return kSunCore;
  if (sunDistance <= 20) return kSunRim;

  if (y < 6) return kDeepSky;
  if (y < 13) return kSky;
  if (y < 19) return kLightSky;
  return kHaze;
}

PictureTemplate BuildAboutPicture() {
  PictureTemplate picture;
  picture.width = kSize;
  picture.height = kSize;
  constexpr uint32_t kPalette[16] = {
      0x101018,  // kNight
      0x1E3C78,  // kDeepSky
      0x3C64B4,  // kSky
      0x6E9CDC,  // kLightSky
      0xE8B890,  // kHaze: the warm band over the horizon
      0xF8C040,  // kSunRim
      0xFFF4C0,  // kSunCore
      0x8494B0,  // kFarLit
      0x5C6A88,  // kFarShade
      0xF4F4FC,  // kSnow
      0x2A5E2A,  // kDarkGreen
      0x4A8E38,  // kGreen
      0x9CD060,  // kLightGreen
      0x8A6A40,  // kEarth
      0x4E3822,  // kDarkEarth
      0x1E4020,  // kWire
  };
  for (int i = 0; i < 16; ++i) picture.palette[i] = kPalette[i];
  picture.pixels.reserve(kSize * kSize);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) picture.pixels.push_back(PixelAt(x, y));
  }
  return picture;
}

}  // namespace

const PictureTemplate& AboutPicture() {
  static const PictureTemplate picture = BuildAboutPicture();
  return picture;
}
