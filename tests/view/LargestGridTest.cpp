// The largest grid the editor accepts, 8191 x 8191 samples (64 Mi), opens from its file and draws
// in every view mode, from the blocks near the camera alone, within the blocks' memory budget.
#include <string>

#include "app/resources/Resources.h"
#include "grid/GridFile.h"
#include "grid/GridFilters.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/view/ViewFixture.h"

namespace {

class LargestGrid : public ViewTest {};

TEST_F(LargestGrid, OpensAndDrawsInEveryModeWithoutAborting) {
  const TemporaryFolder folder;
  const std::string path = folder.PathOf("largest.scg");
  {
    auto grid = HeightGrid::Create(8191, 8191);
    ASSERT_TRUE(grid);
    grid->scale = 32.0f;
    FillRandomWithSeed(*grid, 7);
    ASSERT_FALSE(WriteGridFile(*grid, path).has_value());
  }
  // A small window keeps the software rasteriser's share small; the vertex work is the same.
  OpenWindow({0, 0, 160, 120});
  system.fileAnswers = {path};
  system.Send(Editor().mainWindow, WM_COMMAND, ID_FILE_OPEN);
  ASSERT_TRUE(system.messageBoxes.empty());
  ASSERT_EQ(Editor().grid->width, 8191);
  ASSERT_EQ(Editor().grid->height, 8191);

  const int64_t cells = int64_t{8190} * 8190;
  for (uint16_t mode : {ID_VIEW_WIREFRAME, ID_VIEW_SMOOTH, ID_VIEW_PASSABLE}) {
    SCOPED_TRACE(mode);
    const int32_t framesBefore = system.framesSwapped;
    system.Send(Editor().mainWindow, WM_COMMAND, mode);
    Paint();
    EXPECT_EQ(system.framesSwapped, framesBefore + 1);
    EXPECT_LE(Editor().terrainCache.heldBytes, Editor().terrainCache.budgetBytes);
    // From the start camera the far plane leaves only the cells near it in view.
    EXPECT_GT(Editor().terrainCache.cellsLastDrawn, 0);
    EXPECT_LT(Editor().terrainCache.cellsLastDrawn, cells / 100);
    size_t terrain = 0;
    for (size_t i = 0; i < system.lastFrame.size(); i += 4) terrain += system.lastFrame[i + 1] == 191;
    EXPECT_GT(terrain, 100u) << "the terrain shows";
  }
}

}  // namespace
