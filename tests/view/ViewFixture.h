#pragma once
// The view tests' fixture: a scripted window system, a fresh editor state, and a main window driven
// by the editor's own window procedure.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "app/EditorState.h"
#include "app/MainWindow.h"
#include "platform/scripted/ScriptedWindowSystem.h"
#include "view/MouseCamera.h"
#include "view/RenderContext.h"
#include "view/SceneView.h"
#include "view/ViewMode.h"

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Colours as an RGBA8 buffer stores them: 0.75 -> 191, 0.5 -> 128.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGrey{191, 191, 191};
constexpr Rgb kGreen{0, 191, 0};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kMarkerRed{255, 0, 0};
constexpr Rgb kAxisRed{191, 0, 0};

// Where a drawn point lands in the client area, worked out from the camera as the view defines it:
// Perspective(fovy = 2 atan(h/w), aspect w/h) . Rx(pitch + 270) . Rz(180 - yaw) . T(-camera).
struct ScreenSpot {
  double x = 0, y = 0;  // pixels, y from the bottom
  double depth = 0;     // distance in front of the eye
};

inline ScreenSpot Project(double x, double y, double z, int32_t outerW = 640, int32_t outerH = 480,
                          int32_t clientW = 640, int32_t clientH = 480) {
  const EditorState& s = Editor();
  const double vx = x - s.camera.position.x, vy = y - s.camera.position.y, vz = z - s.camera.position.z;
  const double a = (180.0 - s.camera.yaw) * std::numbers::pi / 180.0;
  const double x1 = vx * std::cos(a) - vy * std::sin(a);
  const double y1 = vx * std::sin(a) + vy * std::cos(a);
  const double b = (s.camera.pitch + 270.0) * std::numbers::pi / 180.0;
  const double y2 = y1 * std::cos(b) - vz * std::sin(b);
  const double z2 = y1 * std::sin(b) + vz * std::cos(b);
  const double depth = -z2;
  // tan(fovy / 2) = h / w, so the horizontal half-field is 45 degrees whatever the aspect.
  const double ndcX = x1 / depth;
  const double ndcY = (static_cast<double>(outerW) / outerH) * y2 / depth;
  return {(ndcX + 1.0) / 2.0 * clientW, (ndcY + 1.0) / 2.0 * clientH, depth};
}

// Straight down (pitch 90) with the screen's right along +x and its top along +y (yaw 180).
inline void LookStraightDown(double x, double y, double z) {
  Editor().camera.position = Vector3(x, y, z);
  Editor().camera.pitch = 90.0f;
  Editor().camera.yaw = 180.0f;
}

class ViewTest : public ::testing::Test {
 protected:
  static constexpr const char* kClass = "ScarpWorkViewTest";

  void SetUp() override {
    InstallWindowSystem(&system);
    ResetEditorState();
    WindowClass windowClass;
    windowClass.className = kClass;
    windowClass.style = 3;
    windowClass.procedure = MainWindowProc;
    ASSERT_TRUE(system.RegisterWindowClass(windowClass));
  }
  void TearDown() override {
    // The editor deletes its context while the window system still exists.
    if (system.IsAlive(Editor().mainWindow)) system.DestroyWindow(Editor().mainWindow);
    InstallWindowSystem(nullptr);
  }

  // The main window, 640 x 480 at the top-left corner (the scripted client area is the whole window).
  WindowHandle OpenWindow(ScreenRect outer = {0, 0, 640, 480}) {
    WindowHandle window = system.CreateMainWindow(kClass, "ScarpWork", outer, nullptr);
    Editor().mainWindow = window;
    return window;
  }

  void Paint() { system.Send(Editor().mainWindow, WM_PAINT); }

  Rgb PixelAt(int32_t x, int32_t y) const {
    const uint32_t p = system.FramePixel(x, y);
    return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF)};
  }
  Rgb PixelAt(const ScreenSpot& spot) const {
    return PixelAt(static_cast<int32_t>(std::floor(spot.x)), static_cast<int32_t>(std::floor(spot.y)));
  }

  // A grid of the given size and spacing, every height h.
  static void UseGrid(int32_t width, int32_t height, float scale, int32_t h) {
    auto grid = HeightGrid::Create(width, height);
    ASSERT_TRUE(grid);
    grid->scale = scale;
    for (int32_t& sample : grid->samples) sample = h;
    SetCurrentGrid(std::move(grid));
  }

  // Where grid point (c, r) at height h is drawn: the terrain is centred by W*s/2, H*s/2 and lifted 32.
  static void DrawnPoint(int32_t c, int32_t r, double h, double& x, double& y, double& z) {
    const HeightGrid& g = *Editor().grid;
    x = c * static_cast<double>(g.scale) - g.width * static_cast<double>(g.scale) / 2.0;
    y = r * static_cast<double>(g.scale) - g.height * static_cast<double>(g.scale) / 2.0;
    z = h + 32.0;
  }

  ScriptedWindowSystem system;
};
