// Tools > Filter > Smooth, Sharpen and Tools > Random act on the current grid.

#include "CommandsFixture.h"
#include "app/commands/ExportCommand.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GridCommands.h"
#include "app/commands/ImportCommand.h"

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

TEST_F(CommandsTest, CommandsLongWorkRunsAsSuchAndItsBoxesComeAfterIt) {
  // Each command whose time grows with the grid or waits on a file does that part as long work,
  // which asks nothing of the window system: its boxes come once the work is over.
  struct Case {
    const char* what;
    void (*command)();
    std::vector<std::optional<std::string>> answers;  // file requests
    size_t boxes;                                     // shown afterwards
  };
  SetCurrentGrid(MakeGrid(3, 3, 32.0f, std::vector<int32_t>(9, 7)));
  const std::string saved = PathTo("saved.scg");
  const std::string unwritable = PathTo("no-such-folder/x.scg");
  const Case cases[] = {
      {"Smooth", SmoothCommand, {}, 0},
      {"Sharpen", SharpenCommand, {}, 0},
      {"Random", RandomCommand, {}, 0},
      {"Save As", SaveAsCommand, {saved}, 0},
      {"Save As, unwritable", SaveAsCommand, {unwritable}, 1},
      {"Open", OpenCommand, {saved}, 0},
      {"Open, missing", OpenCommand, {PathTo("missing.scg")}, 1},
      {"Export", ExportCommand, {PathTo("terrain.t3d")}, 0},
      {"Export, unwritable", ExportCommand, {PathTo("no-such-folder/x.t3d")}, 1},
      {"Import, missing", ImportCommand, {PathTo("missing.bmp")}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    system.messageBoxes.clear();
    system.fileAnswers.assign(k.answers.begin(), k.answers.end());
    const int32_t runsBefore = system.longWorkRuns;
    k.command();
    EXPECT_GE(system.longWorkRuns, runsBefore + 1);
    EXPECT_EQ(system.callsDuringLongWork, 0);
    EXPECT_EQ(system.messageBoxes.size(), k.boxes);
    EXPECT_FALSE(system.inLongWork);
  }
}
