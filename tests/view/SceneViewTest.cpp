// What a paint draws, read back from the software GL context: background, the three view modes,
// culling, the marker and axes over the terrain, the projection's dependence on the window size.
#include "tests/view/ViewFixture.h"

namespace {

class ViewFrame : public ViewTest {};

// The 3 x 3 grid at height 0 with spacing 32 is drawn at z = 32 with its lines at x, y = -48, -16, 16.
// From 64 above, 0.1 off the line x = y = -16, every line falls on a pixel centre (5 pixels per unit).
void LookAtTheSmallGrid(double above) {
  LookStraightDown(-16.1, -16.1, 32.0 + above);
}

TEST_F(ViewFrame, WireframeDrawsGreyCellOutlinesOnBlack) {
  UseGrid(3, 3, 32.0f, 0);
  LookAtTheSmallGrid(64.0);
  OpenWindow();
  Paint();
  ASSERT_EQ(system.lastFrameWidth, 640);
  ASSERT_EQ(system.lastFrameHeight, 480);

  // Lines at columns 160, 320, 480 and rows 80, 240, 400.
  EXPECT_EQ(PixelAt(320, 200), kGrey);   // x = -16, inner
  EXPECT_EQ(PixelAt(480, 150), kGrey);   // x = 16, right edge
  EXPECT_EQ(PixelAt(250, 80), kGrey);    // y = -48, lower edge
  EXPECT_EQ(PixelAt(250, 240), kGrey);   // y = -16, inner
  EXPECT_EQ(PixelAt(240, 160), kBlack);  // inside a cell: outlines only, no diagonal for a flat cell
  EXPECT_EQ(PixelAt(100, 440), kBlack);  // beyond the grid
  EXPECT_EQ(PixelAt(600, 20), kBlack);
}

struct HeightShade {
  int32_t height;
  Rgb colour;
};

void PrintTo(const HeightShade& c, std::ostream* out) {
  *out << "height " << c.height;
}

class ViewSmoothShade : public ViewTest, public ::testing::WithParamInterface<HeightShade> {};

TEST_P(ViewSmoothShade, ColoursTheSurfaceByHeight) {
  UseGrid(3, 3, 32.0f, GetParam().height);
  Editor().viewMode = ViewMode::Smooth;
  LookStraightDown(-16.1, -16.1, GetParam().height + 32.0 + 64.0);
  OpenWindow();
  Paint();
  EXPECT_EQ(PixelAt(240, 160), GetParam().colour);  // inside cell (0, 0)
  EXPECT_EQ(PixelAt(100, 440), kBlack);
}

// (z / 256, 0.75, z / 256), clamped to [0, 1].
INSTANTIATE_TEST_SUITE_P(ViewHeights, ViewSmoothShade,
                         ::testing::Values(HeightShade{0, {0, 191, 0}}, HeightShade{128, {128, 191, 128}},
                                           HeightShade{300, {255, 191, 255}}, HeightShade{-40, {0, 191, 0}}));

TEST_F(ViewFrame, SmoothShadingBlendsBetweenVertexHeights) {
  // One tilted quad (0 + 256 = 0 + 256): row 0 at 0, row 1 at 256. Halfway up it the heights meet
  // halfway, but perspective makes "halfway on screen" nearer one end, so only the order is checked.
  UseGrid(2, 2, 256.0f, 0);
  Editor().grid->At(0, 1) = 256;
  Editor().grid->At(1, 1) = 256;
  Editor().viewMode = ViewMode::Smooth;
  LookStraightDown(-128.0, -128.0, 800.0);
  OpenWindow();
  Paint();
  double x0, y0, z0, x1, y1, z1;
  DrawnPoint(0, 0, 0, x0, y0, z0);
  DrawnPoint(0, 1, 256, x1, y1, z1);
  const auto at = [&](double t) {
    return PixelAt(Project(x0 + 128.0, y0 + t * (y1 - y0), z0 + t * (z1 - z0)));
  };
  const Rgb low = at(0.1), middle = at(0.5), high = at(0.9);
  EXPECT_EQ(low.g, 191);
  EXPECT_EQ(high.g, 191);
  EXPECT_LT(low.r, middle.r);
  EXPECT_LT(middle.r, high.r);
  EXPECT_EQ(middle.r, middle.b);
  EXPECT_NEAR(low.r, 0.1 * 255, 3);
  EXPECT_NEAR(high.r, 0.9 * 255, 3);
}

TEST_F(ViewFrame, PassableIsGreenUpToSixtyDegreesAndMagentaBeyond) {
  // Cell (0, 0) flat; cell (1, 0) rises 64 over 32: its normal's z is 1 / sqrt(5), below 0.5.
  UseGrid(3, 2, 32.0f, 0);
  Editor().grid->At(2, 0) = 64;
  Editor().grid->At(2, 1) = 64;
  Editor().viewMode = ViewMode::Passable;
  LookStraightDown(-16.0, -16.0, 200.0);
  OpenWindow();
  Paint();

  double x, y, z;
  DrawnPoint(0, 0, 0, x, y, z);
  EXPECT_EQ(PixelAt(Project(x + 16.0, y + 16.0, z)), kGreen);
  DrawnPoint(1, 0, 0, x, y, z);
  EXPECT_EQ(PixelAt(Project(x + 16.0, y + 16.0, z + 32.0)), kMagenta);
}

struct CullingCase {
  const char* name;
  ViewMode mode;
  bool fromBelow;
  int32_t x, y;
  Rgb colour;
};

void PrintTo(const CullingCase& c, std::ostream* out) {
  *out << c.name;
}

class ViewCulling : public ViewTest, public ::testing::WithParamInterface<CullingCase> {};

TEST_P(ViewCulling, FilledFacesShowFromAboveOnlyOutlinesFromBothSides) {
  const CullingCase& c = GetParam();
  UseGrid(3, 3, 32.0f, 0);
  Editor().viewMode = c.mode;
  if (c.fromBelow) {
    // 64 below the surface looking straight up (pitch -90): the screen's top is now -y.
    Editor().camera.position = Vector3(-16.1, -16.1, 32.0 - 64.0);
    Editor().camera.pitch = -90.0f;
    Editor().camera.yaw = 180.0f;
  } else {
    LookAtTheSmallGrid(64.0);
  }
  OpenWindow();
  Paint();
  EXPECT_EQ(PixelAt(c.x, c.y), c.colour);
}

// Inside cell (1, 1): (360, 280) from above, (360, 200) from below; its left outline is column 320.
INSTANTIATE_TEST_SUITE_P(
    ViewModes, ViewCulling,
    ::testing::Values(CullingCase{"SmoothAbove", ViewMode::Smooth, false, 360, 280, kGreen},
                      CullingCase{"SmoothBelow", ViewMode::Smooth, true, 360, 200, kBlack},
                      CullingCase{"PassableAbove", ViewMode::Passable, false, 360, 280, kGreen},
                      CullingCase{"PassableBelow", ViewMode::Passable, true, 360, 200, kBlack},
                      CullingCase{"WireframeBelowOutline", ViewMode::Wireframe, true, 320, 200, kGrey},
                      CullingCase{"WireframeBelowInside", ViewMode::Wireframe, true, 360, 200, kBlack}),
    [](const ::testing::TestParamInfo<CullingCase>& info) { return std::string(info.param.name); });

TEST_F(ViewFrame, MarkerAndAxesShowThroughAHillInFront) {
  // Rows 0 and 2 at height 0, row 1 a ridge at 500. The camera stands beyond row 2 looking back
  // (yaw 0 looks along -y) and down at the marker on row 0, behind the ridge. The axes' origin,
  // under the ridge's near slope, is hidden by it too.
  UseGrid(3, 3, 32.0f, 0);
  for (int32_t c = 0; c < 3; ++c) Editor().grid->At(c, 1) = 500;
  Editor().focusColumn = 1;
  Editor().focusRow = 0;
  Editor().viewMode = ViewMode::Smooth;
  Editor().camera.position = Vector3(-16.0, 200.0, 450.0);
  Editor().camera.yaw = 0.0f;
  Editor().camera.pitch = 56.0f;
  OpenWindow();
  Paint();

  double px, py, pz;
  DrawnPoint(1, 0, 0, px, py, pz);
  // The centre of the tall fin that faces the camera: it lies behind the ridge's slope.
  const ScreenSpot fin = Project(px, py, pz + 64.0 * 2.0 / 3.0);
  EXPECT_EQ(PixelAt(fin), kMarkerRed);
  const Rgb besideFin = PixelAt(static_cast<int32_t>(fin.x) + 20, static_cast<int32_t>(fin.y));
  EXPECT_EQ(besideFin.g, 191) << "the ridge covers the marker's surroundings";

  // Halfway up the vertical axis line (0, 0, 0)-(0, 0, 32).
  const ScreenSpot axis = Project(0.0, 0.0, 16.0);
  bool axisSeen = false;
  for (int32_t dx = -1; dx <= 1; ++dx) {
    axisSeen |= PixelAt(static_cast<int32_t>(axis.x) + dx, static_cast<int32_t>(axis.y)) == kAxisRed;
  }
  EXPECT_TRUE(axisSeen) << "at " << axis.x << ", " << axis.y;
  EXPECT_EQ(PixelAt(static_cast<int32_t>(axis.x) + 8, static_cast<int32_t>(axis.y)).g, 191);
}

TEST_F(ViewFrame, WithoutAGridOnlyTheBlackBackground) {
  UseGrid(3, 3, 32.0f, 0);
  LookAtTheSmallGrid(64.0);
  OpenWindow();
  Paint();
  ASSERT_EQ(PixelAt(320, 200), kGrey);

  Editor().grid.reset();
  Paint();
  EXPECT_EQ(system.framesSwapped, 2);
  bool allBlack = true;
  for (size_t i = 0; i < system.lastFrame.size(); i += 4) {
    allBlack &= system.lastFrame[i] == 0 && system.lastFrame[i + 1] == 0 && system.lastFrame[i + 2] == 0;
  }
  EXPECT_TRUE(allBlack);
}

TEST_F(ViewFrame, OuterSizeSetsTheProjectionAndMovingTheWindowChangesNothing) {
  UseGrid(3, 3, 32.0f, 0);
  LookAtTheSmallGrid(64.0);
  WindowHandle window = OpenWindow();
  Paint();
  const std::vector<uint8_t> first = system.lastFrame;

  system.Resize(window, {100, 50, 740, 530}, 640, 480);  // moved, same size
  Paint();
  EXPECT_TRUE(system.lastFrame == first);

  // Half as wide outside, same client: fovy = 2 atan(1.5), aspect 2/3. The lower edge y = -48
  // moves from row 80 to row 160.
  system.Resize(window, {0, 0, 320, 480}, 640, 480);
  Paint();
  double x, y, z;
  DrawnPoint(0, 0, 0, x, y, z);
  const ScreenSpot edge = Project(x + 40.0, y, z, 320, 480, 640, 480);
  EXPECT_EQ(static_cast<int32_t>(edge.y), 160);
  EXPECT_EQ(PixelAt(edge), kGrey);
  EXPECT_EQ(PixelAt(250, 80), kBlack);
}

struct YawCase {
  float before;
  float afterOne;
  float afterTwo;
};

void PrintTo(const YawCase& c, std::ostream* out) {
  *out << "yaw " << c.before;
}

class ViewYaw : public ViewTest, public ::testing::WithParamInterface<YawCase> {};

TEST_P(ViewYaw, EachPaintBringsItOneStepTowardTheCircle) {
  OpenWindow();
  Editor().camera.yaw = GetParam().before;
  Paint();
  EXPECT_EQ(Editor().camera.yaw, GetParam().afterOne);
  Paint();
  EXPECT_EQ(Editor().camera.yaw, GetParam().afterTwo);
}

INSTANTIATE_TEST_SUITE_P(ViewYawValues, ViewYaw,
                         ::testing::Values(YawCase{360.0f, 0.0f, 0.0f}, YawCase{-0.5f, 359.5f, 359.5f},
                                           YawCase{725.0f, 365.0f, 5.0f}, YawCase{-400.0f, -40.0f, 320.0f},
                                           YawCase{0.0f, 0.0f, 0.0f}, YawCase{359.875f, 359.875f, 359.875f}));

}  // namespace
