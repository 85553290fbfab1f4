// The immediate-mode reference drawing as it is organised for speed: smooth runs in one
// glBegin/glEnd draw the pixels of one primitive per polygon; and storage kept for a bigger grid.
#include <random>
#include <set>

#include "mesh/MeshBuilder.h"
#include "tests/support/view/ImmediateTerrain.h"
#include "tests/view/ViewFixture.h"

namespace {

class ViewTerrainDrawing : public ViewTest {
 protected:
  size_t LitPixels() const {
    size_t lit = 0;
    for (size_t i = 0; i < system.lastFrame.size(); i += 4) {
      lit += system.lastFrame[i] != 0 || system.lastFrame[i + 1] != 0 || system.lastFrame[i + 2] != 0;
    }
    return lit;
  }
};

TEST_F(ViewTerrainDrawing, SmoothRunsGiveThePixelsOfOnePrimitivePerPolygon) {
  // A tilted plane (quads) with random bumps on a third of its points (triangle pairs around each),
  // seen at a slant so that bumps hide one another and the depth test decides many pixels.
  auto grid = HeightGrid::Create(17, 17);
  ASSERT_TRUE(grid);
  grid->scale = 32.0f;
  std::mt19937 random(77);
  std::uniform_int_distribution<int32_t> bump(-40, 200);
  for (int32_t r = 0; r < 17; ++r) {
    for (int32_t c = 0; c < 17; ++c) grid->At(c, r) = 8 * c + 5 * r + (random() % 3 == 0 ? bump(random) : 0);
  }
  int32_t switches = 0;
  const PolygonChain mesh = BuildMesh(*grid, false);
  for (size_t i = 1; i < mesh.size(); ++i) switches += mesh[i].vertexCount != mesh[i - 1].vertexCount;
  ASSERT_GE(switches, 20) << "the grid should mix runs of triangles and of quads";
  SetCurrentGrid(std::move(grid));
  Editor().viewMode = ViewMode::Smooth;
  Editor().camera.position = Vector3(-16.0, 330.0, 260.0);
  Editor().camera.yaw = 10.0f;
  Editor().camera.pitch = 40.0f;
  OpenWindow();

  ASSERT_TRUE(PaintImmediateReference(SmoothRuns::Grouped));
  const std::vector<uint8_t> grouped = system.lastFrame;
  ASSERT_GT(LitPixels(), grouped.size() / 4 / 3) << "the terrain should fill a good part of the frame";
  std::set<int> reds;
  for (size_t i = 0; i < grouped.size(); i += 4) reds.insert(grouped[i]);
  EXPECT_GT(reds.size(), 100u) << "the heights should shade the surface in many tones";

  ASSERT_TRUE(PaintImmediateReference(SmoothRuns::OnePerPolygon));
  EXPECT_TRUE(system.lastFrame == grouped);
}

TEST_F(ViewTerrainDrawing, NothingOfABiggerGridOutlivesItsReplacement) {
  // A 33 x 33 grid covers the whole window in grey lines; the 3 x 3 grid painted after it leaves
  // black everything beyond its own outline.
  UseGrid(33, 33, 32.0f, 0);
  LookStraightDown(-16.1, -16.1, 32.0 + 64.0);
  OpenWindow();
  Paint();
  // Row 240 is the line y = -16 and column 480 the line x = 16 of both grids; the small grid's
  // lines end at x = -48 (column 160) and y = 16 (row 400).
  ASSERT_EQ(PixelAt(50, 240), kGrey);
  ASSERT_EQ(PixelAt(480, 445), kGrey);
  const size_t bigCapacity = Editor().terrainCache.heldBytes;
  EXPECT_GE(bigCapacity, 33u * 33u * 12u);

  UseGrid(3, 3, 32.0f, 0);
  Paint();
  EXPECT_EQ(PixelAt(320, 200), kGrey);
  EXPECT_EQ(PixelAt(50, 240), kBlack);
  EXPECT_EQ(PixelAt(480, 445), kBlack);
  EXPECT_LT(Editor().terrainCache.heldBytes, bigCapacity / 4)
      << "storage kept for a far bigger grid is given back";
}

}  // namespace
