// A paint whose arrays cannot be had leaves the terrain out of that frame and goes on; the next
// paint with memory draws it again.
#include "tests/support/allocator/Allocations.h"
#include "tests/view/ViewFixture.h"

namespace {

class PaintOutOfMemory : public ViewTest {
 protected:
  size_t GreyPixels() const {
    size_t grey = 0;
    for (size_t i = 0; i < system.lastFrame.size(); i += 4) grey += system.lastFrame[i + 2] == 191;
    return grey;
  }
};

TEST_F(PaintOutOfMemory, LeavesTheTerrainOutOfThatFrameOnly) {
  UseGrid(33, 33, 32.0f, 0);
  LookStraightDown(-16.1, -16.1, 32.0 + 200.0);
  OpenWindow();
  Paint();  // the frame's own buffers are made here, while there is memory
  ASSERT_GT(GreyPixels(), 1000u);
  ReleaseTerrainArrays();  // the arrays must be built again, from no storage

  const int32_t frames = system.framesSwapped;
  {
    // The arrays of the grid's one block (147 kB) are refused.
    FailingAllocations failing(4096);
    Paint();
  }
  EXPECT_EQ(system.framesSwapped, frames + 1);
  EXPECT_EQ(GreyPixels(), 0u);
  EXPECT_EQ(PixelAt(100, 440), kBlack);

  Paint();
  EXPECT_GT(GreyPixels(), 1000u);
}

}  // namespace
