// The terrain drawn from the blocks of vertex arrays kept between paints gives, pixel for pixel, the
// frame of the mesh's polygons sent one by one in immediate mode: in every view mode, in one block
// or many, with blocks dropped for memory, and after every kind of edit; an edit of one sample
// rebuilds only the blocks around it.

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "app/resources/Resources.h"
#include "grid/GridFile.h"
#include "mesh/MeshBuilder.h"
#include "tests/commands/CommandsFixture.h"
#include "tests/support/view/ImmediateTerrain.h"
#include "tests/view/ViewFixture.h"

namespace {

// A tilted plane (quads) with random bumps on a third of its points (triangle pairs around them).
std::unique_ptr<HeightGrid> BumpyPlane() {
  auto grid = HeightGrid::Create(17, 17);
  grid->scale = 32.0f;
  std::mt19937 random(77);
  std::uniform_int_distribution<int32_t> bump(-40, 200);
  for (int32_t r = 0; r < 17; ++r) {
    for (int32_t c = 0; c < 17; ++c) grid->At(c, r) = 8 * c + 5 * r + (random() % 3 == 0 ? bump(random) : 0);
  }
  return grid;
}

// Random heights 0..255, as an 8-bit heightmap gives them: nearly every cell two triangles.
std::unique_ptr<HeightGrid> RandomHeights() {
  auto grid = HeightGrid::Create(33, 33);
  grid->scale = 32.0f;
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> height(0, 255);
  for (int32_t& sample : grid->samples) sample = height(random);
  return grid;
}

// Flat terraces at -30, 100 and 300 joined by cliffs far steeper than 60 degrees, and ramps.
std::unique_ptr<HeightGrid> TerracesAndCliffs() {
  auto grid = HeightGrid::Create(21, 13);
  grid->scale = 32.0f;
  for (int32_t r = 0; r < 13; ++r) {
    for (int32_t c = 0; c < 21; ++c) {
      const int32_t terrace = c < 7 ? -30 : c < 14 ? 100 : 300;
      grid->At(c, r) = terrace + (r > 8 ? 12 * (r - 8) : 0);
    }
  }
  return grid;
}

// A fractional spacing: flat but tilted cells may come out as two triangles through rounding.
std::unique_ptr<HeightGrid> FractionalSpacing() {
  auto grid = HeightGrid::Create(19, 19);
  grid->scale = 7.3f;
  for (int32_t r = 0; r < 19; ++r) {
    for (int32_t c = 0; c < 19; ++c) grid->At(c, r) = 3 * c - 2 * r + ((c * r) % 5 == 0 ? 9 : 0);
  }
  return grid;
}

void Camera(double x, double y, double z, float yaw, float pitch) {
  Editor().camera.position = Vector3(x, y, z);
  Editor().camera.yaw = yaw;
  Editor().camera.pitch = pitch;
}

struct Scene {
  const char* name;
  std::function<std::unique_ptr<HeightGrid>()> grid;
  std::function<void()> camera;
  bool fromBelow = false;  // the filled modes cull nearly every polygon
};

const Scene kScenes[] = {
    // At a slant, so that bumps hide one another and the depth test decides many pixels.
    {"BumpySlanted", BumpyPlane, [] { Camera(-16.0, 330.0, 260.0, 10.0f, 40.0f); }},
    {"RandomStartCamera", RandomHeights, [] { Camera(0.0, 0.0, 256.0, 45.0f, 45.0f); }},
    {"TerracesSideways", TerracesAndCliffs, [] { Camera(-500.0, -60.0, 420.0, 80.0f, 30.0f); }},
    // From below: the filled faces are culled, the outlines stay.
    {"BumpyFromBelow", BumpyPlane, [] { Camera(-16.0, -16.0, -160.0, 180.0f, -70.0f); }, true},
    {"FractionalSpacing", FractionalSpacing, [] { Camera(-10.0, -160.0, 150.0, 190.0f, 45.0f); }},
};

// One block for the whole grid; blocks of 3 x 3 cells; the same with a budget of 0, so that every
// block is dropped once its row of blocks is drawn and built again at the next paint.
enum class Blocks { One, Many, Dropped };

struct FrameCase {
  const Scene* scene;
  ViewMode mode;
  Blocks blocks;
};

void UseBlocks(Blocks blocks) {
  if (blocks == Blocks::One) return;
  Editor().terrainCache.blockCells = 3;
  if (blocks == Blocks::Dropped) Editor().terrainCache.budgetBytes = 0;
}

std::string CaseName(const ::testing::TestParamInfo<FrameCase>& info) {
  static const char* const kModes[] = {"Wireframe", "Smooth", "Passable"};
  static const char* const kBlocks[] = {"OneBlock", "ManyBlocks", "BlocksDropped"};
  return std::string(info.param.scene->name) + kModes[static_cast<int>(info.param.mode)] +
         kBlocks[static_cast<int>(info.param.blocks)];
}

std::vector<FrameCase> AllCases() {
  std::vector<FrameCase> cases;
  for (const Scene& scene : kScenes) {
    for (ViewMode mode : {ViewMode::Wireframe, ViewMode::Smooth, ViewMode::Passable}) {
      for (Blocks blocks : {Blocks::One, Blocks::Many, Blocks::Dropped})
        cases.push_back({&scene, mode, blocks});
    }
  }
  return cases;
}

class ArraysFrames : public ViewTest {
 protected:
  // A 9 x 9 grid with a spike at the focus, seen from above, the window open: in Smooth every
  // height has its shade, and the marker moves with the focus's height.
  void ShowSpikeFromAbove(ViewMode mode) {
    auto grid = HeightGrid::Create(9, 9);
    grid->scale = 32.0f;
    for (int32_t r = 0; r < 9; ++r) {
      for (int32_t c = 0; c < 9; ++c) grid->At(c, r) = 10 * c + 4 * r;
    }
    grid->At(4, 4) = 200;
    SetCurrentGrid(std::move(grid));
    Editor().focusColumn = 4;
    Editor().focusRow = 4;
    Editor().viewMode = mode;
    Editor().terrainCache.blockCells = 3;  // the focus's cells in one block of nine
    Camera(-16.0, -40.0, 330.0, 180.0f, 80.0f);
    OpenWindow();
  }

  // The frame of the arrays, then the reference frame of the same state.
  void PaintBoth(std::vector<uint8_t>& arrays, std::vector<uint8_t>& reference) {
    Paint();
    arrays = system.lastFrame;
    ASSERT_TRUE(PaintImmediateReference());
    reference = system.lastFrame;
  }

  static size_t DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
      differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    }
    return differing;
  }

  static size_t LitPixels(const std::vector<uint8_t>& frame) {
    size_t lit = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
      lit += frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 0;
    return lit;
  }

  // The terrain's colours in the frame (the marker's and the axes' reds left out).
  static std::set<uint32_t> Colours(const std::vector<uint8_t>& frame) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i < frame.size(); i += 4) {
      colours.insert((uint32_t{frame[i]} << 16) | (uint32_t{frame[i + 1]} << 8) | frame[i + 2]);
    }
    return colours;
  }
};

class ArraysFrameCases : public ArraysFrames, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ArraysFrameCases, EqualTheImmediateModeFrame) {
  const FrameCase& c = GetParam();
  SetCurrentGrid(c.scene->grid());
  Editor().focusColumn = 5;
  Editor().focusRow = 3;
  Editor().viewMode = c.mode;
  c.scene->camera();
  UseBlocks(c.blocks);
  OpenWindow();

  std::vector<uint8_t> arrays, reference;
  PaintBoth(arrays, reference);
  if (c.blocks == Blocks::One) {
    EXPECT_EQ(Editor().terrainCache.blocks.size(), 1u);
  } else {
    EXPECT_GT(Editor().terrainCache.blocksLastDrawn, 8);
  }
  if (c.blocks == Blocks::Dropped) {
    EXPECT_LE(Editor().terrainCache.held.size(), static_cast<size_t>(Editor().terrainCache.blockColumns));
  }
  // Lines light fewer pixels than faces.
  const size_t pixels = reference.size() / 4;
  if (c.mode == ViewMode::Wireframe) {
    ASSERT_GT(LitPixels(reference), pixels / 100) << "the terrain should show in the frame";
  } else if (c.scene->fromBelow) {
    // Only the steepest bumps' faces turn towards a camera below the surface.
    ASSERT_GT(LitPixels(reference), pixels / 100);
  } else {
    ASSERT_GT(LitPixels(reference), pixels / 20) << "the terrain should show in the frame";
  }
  EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
  // A second frame from the kept blocks (or those built again) is the same.
  Paint();
  EXPECT_EQ(DifferingPixels(system.lastFrame, reference), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ArraysFrameCases, ::testing::ValuesIn(AllCases()), CaseName);

TEST_F(ArraysFrames, BlocksOutsideTheViewAreNeitherBuiltNorDrawn) {
  // From the start camera only a part of the random grid is in view: the rest of its 8 x 8 blocks
  // are skipped, and the frame stays that of every polygon (the equality above).
  SetCurrentGrid(RandomHeights());
  kScenes[1].camera();
  Editor().terrainCache.blockCells = 4;
  OpenWindow();
  Paint();
  const TerrainCache& cache = Editor().terrainCache;
  ASSERT_EQ(cache.blocks.size(), 64u);
  const int64_t cells = 32 * 32;
  EXPECT_GT(cache.cellsLastDrawn, cells / 10);
  EXPECT_LT(cache.cellsLastDrawn, cells * 3 / 4);
  EXPECT_EQ(cache.blocksLastBuilt, cache.blocksLastDrawn);
  EXPECT_EQ(cache.held.size(), static_cast<size_t>(cache.blocksLastDrawn))
      << "only the blocks in view are built";

  // High above every peak, looking at the sky: nothing is drawn or built.
  Editor().camera.position.z = 1000.0;
  Editor().camera.pitch = -60.0f;
  NoteGridChanged();
  Paint();
  EXPECT_EQ(cache.cellsLastDrawn, 0);
  EXPECT_EQ(cache.blocksLastBuilt, 0);

  // Beyond the far plane (8192 world units, 256 cells of 32): a camera 400 cells off the grid's
  // edge, looking at it level, builds nothing either.
  Editor().camera.position = Vector3(-528.0 - 400.0 * 32.0, 0.0, 100.0);
  Editor().camera.yaw = 90.0f;  // looking along +x
  Editor().camera.pitch = 0.0f;
  Paint();
  EXPECT_EQ(cache.cellsLastDrawn, 0);
  // 230 cells off, the grid comes in.
  Editor().camera.position.x = -528.0 - 230.0 * 32.0;
  Paint();
  EXPECT_GT(cache.cellsLastDrawn, 0);
}

TEST_F(ArraysFrames, ScenesShowWhatTheyAreMeantTo) {
  // The equality above is only as strong as its scenes: quads and triangles mixed, many tones in
  // Smooth, both slope colours in Passable.
  size_t quads = 0, triangles = 0;
  for (const Polygon& polygon : BuildMesh(*BumpyPlane(), false))
    (polygon.vertexCount == 4 ? quads : triangles)++;
  EXPECT_GT(quads, 50u);
  EXPECT_GT(triangles, 100u);

  SetCurrentGrid(BumpyPlane());
  Editor().viewMode = ViewMode::Smooth;
  kScenes[0].camera();
  OpenWindow();
  Paint();
  EXPECT_GT(Colours(system.lastFrame).size(), 100u);

  SetCurrentGrid(TerracesAndCliffs());
  Editor().viewMode = ViewMode::Passable;
  kScenes[2].camera();
  Paint();
  const std::set<uint32_t> colours = Colours(system.lastFrame);
  EXPECT_TRUE(colours.count(0x00BF00)) << "passable green";
  EXPECT_TRUE(colours.count(0xFF00FF)) << "steep magenta";
}

TEST_F(ArraysFrames, AreKeptWhileTheGridStaysAsItWas) {
  SetCurrentGrid(BumpyPlane());
  Editor().viewMode = ViewMode::Smooth;
  kScenes[0].camera();
  OpenWindow();
  Paint();

  // A change that nobody reports is not seen: the camera moves, the arrays stay as they were built.
  const std::vector<int32_t> before = Editor().grid->samples;
  const auto raiseARidge = [] {
    for (int32_t c = 0; c < 17; ++c) Editor().grid->At(c, 8) += 150;
  };
  raiseARidge();
  Editor().camera.yaw = 12.0f;
  Paint();
  const std::vector<uint8_t> kept = system.lastFrame;
  Editor().grid->samples = before;
  std::vector<uint8_t> arrays, reference;
  PaintBoth(arrays, reference);
  EXPECT_EQ(DifferingPixels(kept, reference), 0u);

  // Reported, it shows.
  raiseARidge();
  NoteGridChanged();
  PaintBoth(arrays, reference);
  EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
  EXPECT_GT(DifferingPixels(arrays, kept), 100u);
}

TEST_F(ArraysFrames, AnEditAtTheFocusRebuildsOnlyTheBlocksAroundIt) {
  // The random 32 x 32 cells in 4 x 4 blocks of 8, all in view from high above.
  SetCurrentGrid(RandomHeights());
  Editor().terrainCache.blockCells = 8;
  Editor().viewMode = ViewMode::Smooth;
  LookStraightDown(-16.0, -16.0, 1500.0);
  OpenWindow();
  Paint();
  const TerrainCache& cache = Editor().terrainCache;
  ASSERT_EQ(cache.blocksLastDrawn, 16);
  ASSERT_EQ(cache.blocksLastBuilt, 16);
  Paint();
  EXPECT_EQ(cache.blocksLastBuilt, 0) << "nothing changed";

  // A sample is a corner of the cells on both sides of it: inside a block, on a block's edge, at a
  // corner of four blocks, at the grid's corners.
  struct Case {
    int32_t column, row;
    uint32_t key;
    int32_t blocks;
  };
  const Case cases[] = {{3, 5, VK_RETURN, 1}, {8, 3, VK_SHIFT, 2},   {8, 16, VK_RETURN, 4},
                        {0, 0, VK_RETURN, 1}, {32, 32, VK_SHIFT, 1}, {31, 24, VK_RETURN, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.column << ", " << c.row);
    Editor().focusColumn = c.column;
    Editor().focusRow = c.row;
    const int32_t before = Editor().grid->At(c.column, c.row);
    system.Send(Editor().mainWindow, WM_KEYDOWN, c.key);
    ASSERT_NE(Editor().grid->At(c.column, c.row), before);
    std::vector<uint8_t> arrays, reference;
    PaintBoth(arrays, reference);
    EXPECT_EQ(cache.blocksLastBuilt, c.blocks);
    EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
  }

  // Two presses before a paint rebuild the blocks of both.
  Editor().focusColumn = 3;
  Editor().focusRow = 5;
  system.Send(Editor().mainWindow, WM_KEYDOWN, VK_RETURN);
  Editor().focusColumn = 20;
  system.Send(Editor().mainWindow, WM_KEYDOWN, VK_RETURN);
  Paint();
  EXPECT_EQ(cache.blocksLastBuilt, 2);

  // A whole-grid edit, and a replaced grid of the same size, rebuild every block.
  system.Send(Editor().mainWindow, WM_COMMAND, ID_FILTER_SMOOTH);
  Paint();
  EXPECT_EQ(cache.blocksLastBuilt, 16);
  SetCurrentGrid(RandomHeights());
  Paint();
  EXPECT_EQ(cache.blocksLastBuilt, 16);
}

TEST_F(ArraysFrames, BlocksOutOfViewMakeRoomUnderTheBudget) {
  // All 16 blocks of the random grid built; then a budget of half their storage, every block stale,
  // and a view of one corner: the blocks out of view give up their storage, those in view are built.
  SetCurrentGrid(RandomHeights());
  Editor().terrainCache.blockCells = 8;
  Editor().viewMode = ViewMode::Passable;
  LookStraightDown(-16.0, -16.0, 1500.0);
  OpenWindow();
  Paint();
  TerrainCache& cache = Editor().terrainCache;
  ASSERT_EQ(cache.held.size(), 16u);
  cache.budgetBytes = cache.heldBytes / 2;

  // Low over the grid's first corner (drawn at -528, -528): a few blocks in view.
  LookStraightDown(-400.0, -400.0, 32.0 + 255.0 + 200.0);
  NoteGridChanged();
  std::vector<uint8_t> arrays, reference;
  PaintBoth(arrays, reference);
  ASSERT_GT(cache.blocksLastDrawn, 0);
  ASSERT_LT(cache.blocksLastDrawn, 8);
  EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
  EXPECT_LE(cache.heldBytes, cache.budgetBytes);
  EXPECT_LT(cache.held.size(), 16u);
  for (size_t index = 0; index < cache.blocks.size(); ++index) {
    if (cache.blocks[index].lastPaint == cache.paints) {
      EXPECT_TRUE(cache.blocks[index].current) << "block " << index << " is in view";
    }
  }
}

// Every way the editor changes or replaces the grid shows in the next frame.
struct Edit {
  const char* name;
  std::function<void(ArraysFrames&, ScriptedWindowSystem&)> run;
};

void PrintTo(const Edit& e, std::ostream* out) {
  *out << e.name;
}

class ArraysAfterEdits : public ArraysFrames, public ::testing::WithParamInterface<Edit> {
 public:
  TemporaryFolder directory;
};

void Command(ScriptedWindowSystem& system, uint16_t id) {
  system.Send(Editor().mainWindow, WM_COMMAND, id);
}

// Fills a New-grid or import dialog with a 10 x 6-cell grid of spacing 40 and presses OK.
void AcceptGridDialog(ScriptedWindowSystem& system) {
  ASSERT_FALSE(system.OpenDialogs().empty());
  WindowHandle dialog = system.OpenDialogs().back();
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "10");
  system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, "6");
  system.TypeDialogItem(dialog, IDC_GRIDSCALE, "40");
  system.ClickDialogButton(dialog, IDOK);
}

const Edit kEdits[] = {
    {"Enter",
     [](ArraysFrames&, ScriptedWindowSystem& s) { s.Send(Editor().mainWindow, WM_KEYDOWN, VK_RETURN); }},
    {"Shift",
     [](ArraysFrames&, ScriptedWindowSystem& s) { s.Send(Editor().mainWindow, WM_KEYDOWN, VK_SHIFT); }},
    {"Smooth", [](ArraysFrames&, ScriptedWindowSystem& s) { Command(s, ID_FILTER_SMOOTH); }},
    {"Random", [](ArraysFrames&, ScriptedWindowSystem& s) { Command(s, ID_TOOLS_RANDOM); }},
    {"New",
     [](ArraysFrames&, ScriptedWindowSystem& s) {
       Command(s, ID_FILE_NEW);
       AcceptGridDialog(s);
     }},
    {"Open",
     [](ArraysFrames& test, ScriptedWindowSystem& s) {
       const std::string path = static_cast<ArraysAfterEdits&>(test).directory.PathOf("other.scg");
       auto other = HeightGrid::Create(9, 9);
       for (int32_t i = 0; i < 81; ++i) other->samples[static_cast<size_t>(i)] = (i * 37) % 120;
       ASSERT_FALSE(WriteGridFile(*other, path).has_value());
       s.fileAnswers = {path};
       Command(s, ID_FILE_OPEN);
     }},
    {"Import",
     [](ArraysFrames& test, ScriptedWindowSystem& s) {
       const std::string path = static_cast<ArraysAfterEdits&>(test).directory.PathOf("picture.bmp");
       std::vector<uint8_t> indices;
       for (int32_t i = 0; i < 11 * 7; ++i) indices.push_back(static_cast<uint8_t>((i * 13) % 64));
       WriteBytes(path, MakeIndexedBmp(11, 7, indices));
       s.fileAnswers = {path};
       Command(s, ID_FILE_IMPORT);
       AcceptGridDialog(s);
     }},
};

TEST_P(ArraysAfterEdits, ShowTheEditInTheNextFrame) {
  ShowSpikeFromAbove(ViewMode::Smooth);
  Paint();
  const std::vector<uint8_t> before = system.lastFrame;

  GetParam().run(*this, system);
  ASSERT_TRUE(system.messageBoxes.empty() || system.messageBoxes.back().title != "Error");

  std::vector<uint8_t> arrays, reference;
  PaintBoth(arrays, reference);
  EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
  EXPECT_GT(DifferingPixels(arrays, before), 0u) << "the edit should change the frame";
}

INSTANTIATE_TEST_SUITE_P(Edits, ArraysAfterEdits, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<Edit>& info) {
                           return std::string(info.param.name);
                         });

// While a filter rewrites the grid in place, a paint reads none of its samples: it shows the grid
// as it was, from the blocks built before, the marker where it stood; the next frame after the
// filter is the new grid's.
TEST_F(ArraysFrames, PaintsDuringAFilterShowTheGridAsItWas) {
  for (ViewMode mode : {ViewMode::Wireframe, ViewMode::Smooth, ViewMode::Passable}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ShowSpikeFromAbove(mode);
    Paint();
    const std::vector<uint8_t> before = system.lastFrame;
    size_t marker = 0;
    for (size_t i = 0; i < before.size(); i += 4)
      marker += before[i] == 255 && before[i + 1] == 0 && before[i + 2] == 0;
    ASSERT_GT(marker, 0u) << "the marker should be in view";

    std::vector<uint8_t> during;
    system.duringLongWork = [&] {
      Paint();
      during = system.lastFrame;
    };
    Command(system, ID_FILTER_SMOOTH);
    system.duringLongWork = nullptr;
    EXPECT_EQ(DifferingPixels(during, before), 0u);

    std::vector<uint8_t> arrays, reference;
    PaintBoth(arrays, reference);
    EXPECT_EQ(DifferingPixels(arrays, reference), 0u);
    EXPECT_GT(DifferingPixels(arrays, before), 0u) << "the filter should change the frame";
  }
}

}  // namespace
