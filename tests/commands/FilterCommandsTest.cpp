// Tools > Filter > Smooth, Sharpen and Tools > Random act on the current grid.

#include "CommandsFixture.h"
#include "app/commands/FilterCommands.h"

TEST_F(CommandsTest, CommandsSmoothFiltersTheCurrentGrid) {
  std::vector<int32_t> samples(25, 0);
  samples[2 + 2 * 5] = 60;
  SetCurrentGrid(MakeGrid(5, 5, 32.0f, samples));
  Editor().grid->path = "kept.scg";

  SmoothCommand();

  // (4 * 60) / 6 in the centre, (0.5 * 60) / 6 on the four direct neighbours.
  std::vector<int32_t> expected(25, 0);
  expected[2 + 2 * 5] = 40;
  for (int32_t index : {2 + 1 * 5, 1 + 2 * 5, 3 + 2 * 5, 2 + 3 * 5}) expected[index] = 5;
  EXPECT_EQ(Editor().grid->samples, expected);
  EXPECT_EQ(Editor().grid->path, "kept.scg");
  EXPECT_EQ(Editor().grid->scale, 32.0f);
}

TEST_F(CommandsTest, CommandsSharpenFiltersTheCurrentGrid) {
  // The centre weight alone: unchanged up to 2^24; 2^24 + 1 has no single-precision form.
  SetCurrentGrid(MakeGrid(2, 2, 32.0f, {-5, 16777216, 16777217, 7}));

  SharpenCommand();

  EXPECT_EQ(Editor().grid->samples, (std::vector<int32_t>{-5, 16777216, 16777216, 7}));
}

TEST_F(CommandsTest, CommandsRandomFillsEverySampleOfTheCurrentGrid) {
  SetCurrentGrid(MakeGrid(3, 2, 32.0f, std::vector<int32_t>(6, -1)));
  Editor().grid->path = "kept.scg";

  RandomCommand();

  const HeightGrid& grid = *Editor().grid;
  EXPECT_EQ(grid.width, 3);
  EXPECT_EQ(grid.height, 2);
  EXPECT_EQ(grid.scale, 32.0f);
  EXPECT_EQ(grid.path, "kept.scg");
  ASSERT_EQ(grid.samples.size(), 6u);
  for (int32_t sample : grid.samples) {
    EXPECT_GE(sample, 0);
    EXPECT_LE(sample, 127);
  }
}
