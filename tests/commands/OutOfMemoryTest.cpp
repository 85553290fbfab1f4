// Memory that runs out in a command on an allowed grid is a message, and the grid being edited
// stays as it was: New, Import, Open and the filters, with large allocations made to fail.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CommandsFixture.h"
#include "app/MenuCommands.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GridCommands.h"
#include "app/commands/ImportCommand.h"
#include "app/resources/Resources.h"
#include "grid/GridFile.h"
#include "grid/HeightGrid.h"
#include "tests/support/allocator/Allocations.h"

namespace {

// Allocations of this size and more fail: the current 41 x 41 grid's samples (6724 bytes) and
// every grid the cases make are larger, the boxes' texts and records smaller.
constexpr size_t kFailFrom = 4096;

struct OutOfMemoryCase {
  const char* name;
  // Prepares what the command needs (files, dialogs) while memory is still there; returns the
  // command to run once it runs out.
  std::function<std::function<void()>(CommandsTest&, ScriptedWindowSystem&)> prepare;
  const char* message;
  bool dialogStays;
};

void PrintTo(const OutOfMemoryCase& c, std::ostream* out) {
  *out << c.name;
}

// A New-grid or import dialog filled in for 50 x 50 cells, the confirmation answered Yes.
std::function<void()> PressOkFor50x50(ScriptedWindowSystem& system) {
  WindowHandle dialog = system.OpenDialogs().back();
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "50");
  system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, "50");
  system.messageBoxAnswers = {IDYES};
  return [&system, dialog] { system.ClickDialogButton(dialog, IDOK); };
}

class CommandsOutOfMemory : public CommandsTest, public ::testing::WithParamInterface<OutOfMemoryCase> {
 public:
  std::string Path(const std::string& name) const { return PathTo(name); }
};

const OutOfMemoryCase kCases[] = {
    {"New",
     [](CommandsTest&, ScriptedWindowSystem& system) {
       HandleCommand(Editor().mainWindow, ID_FILE_NEW);
       return PressOkFor50x50(system);
     },
     "Not enough memory for a grid of 51x51 samples!", true},
    {"Import",
     [](CommandsTest& test, ScriptedWindowSystem& system) {
       const std::string path = static_cast<CommandsOutOfMemory&>(test).Path("picture.bmp");
       WriteBytes(path, MakeIndexedBmp(5, 5, std::vector<uint8_t>(25, 7)));
       system.fileAnswers = {path};
       ImportCommand();
       return PressOkFor50x50(system);
     },
     "Not enough memory for a grid of 51x51 samples!", true},
    {"Open",
     [](CommandsTest& test, ScriptedWindowSystem& system) {
       const std::string path = static_cast<CommandsOutOfMemory&>(test).Path("bigger.scg");
       auto other = HeightGrid::Create(60, 70);
       EXPECT_FALSE(WriteGridFile(*other, path).has_value());
       system.fileAnswers = {path};
       return std::function<void()>(OpenCommand);
     },
     "Not enough memory for a grid of 60x70 samples!", false},
};

TEST_P(CommandsOutOfMemory, IsReportedAndKeepsTheGrid) {
  const OutOfMemoryCase& c = GetParam();
  auto grid = HeightGrid::Create(41, 41);
  for (size_t i = 0; i < grid->samples.size(); ++i) grid->samples[i] = static_cast<int32_t>(i % 97);
  grid->scale = 16.0f;
  grid->path = PathTo("kept.scg");
  SetCurrentGrid(std::move(grid));
  Editor().focusColumn = 40;
  Editor().focusRow = 7;
  const HeightGrid* before = Editor().grid.get();
  const std::vector<int32_t> samples = before->samples;

  std::function<void()> command = c.prepare(*this, system);
  const size_t boxesBefore = system.messageBoxes.size();
  const size_t refusedBefore = FailingAllocations::Refused();
  {
    FailingAllocations failing(kFailFrom);
    command();
  }
  EXPECT_GT(FailingAllocations::Refused(), refusedBefore);

  const std::vector<std::string> texts = MessageTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), c.message);
  EXPECT_EQ(system.messageBoxes.back().title, "Error");
  // The confirmation of a big New or Import size came first; nothing else.
  EXPECT_EQ(system.messageBoxes.size(), boxesBefore + (c.dialogStays ? 2 : 1));
  ASSERT_EQ(Editor().grid.get(), before);
  EXPECT_EQ(before->width, 41);
  EXPECT_EQ(before->samples, samples);
  EXPECT_EQ(before->scale, 16.0f);
  EXPECT_EQ(before->path, PathTo("kept.scg"));
  EXPECT_EQ(Editor().focusColumn, 40);
  EXPECT_EQ(Editor().focusRow, 7);
  EXPECT_EQ(system.OpenDialogs().size(), c.dialogStays ? 1u : 0u);
  if (c.name == std::string("Import")) {
    EXPECT_EQ(Editor().importBitmaps.size(), 1u) << "the dialog keeps its picture";
  }
}

// The filters rewrite the grid in place: with memory for no second grid they still work; without
// memory even for their few lines of copies they are refused, the grid as it was.
TEST_F(CommandsTest, FiltersNeedNoSecondGridAndAreRefusedWithoutTheirCopies) {
  const struct {
    const char* name;
    void (*command)();
  } filters[] = {{"Smooth", SmoothCommand}, {"Sharpen", SharpenCommand}};
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter.name);
    // 41 x 41 samples: 6724 bytes; a band's copies of four rows: 688 bytes.
    auto grid = HeightGrid::Create(41, 41);
    for (size_t i = 0; i < grid->samples.size(); ++i)
      grid->samples[i] = static_cast<int32_t>(i % 97 * 1000003);
    SetCurrentGrid(std::move(grid));
    const HeightGrid* current = Editor().grid.get();
    const std::vector<int32_t> samples = current->samples;
    system.messageBoxes.clear();
    {
      FailingAllocations failing(512);
      filter.command();
    }
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Not enough memory for a grid of 41x41 samples!"});
    EXPECT_EQ(Editor().grid.get(), current);
    EXPECT_EQ(current->samples, samples);

    system.messageBoxes.clear();
    const size_t refused = FailingAllocations::Refused();
    {
      FailingAllocations failing(kFailFrom);
      filter.command();
    }
    EXPECT_EQ(FailingAllocations::Refused(), refused);
    EXPECT_TRUE(system.messageBoxes.empty());
    EXPECT_EQ(Editor().grid.get(), current);
    EXPECT_NE(current->samples, samples);  // heights beyond 2^24 lose bits to Sharpen too
  }
}

size_t OpenFileDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The picture is read before any grid is made: no memory for its bytes is a refusal of the picture,
// the file closed, the grid as it was and no dialog.
TEST_F(CommandsTest, ImportOfAPictureWithoutMemoryForItIsARefusal) {
  const std::string path = PathTo("wide.bmp");
  WriteBytes(path, MakeIndexedBmp(100, 100, std::vector<uint8_t>(10000, 9)));
  const HeightGrid* before = Editor().grid.get();
  const std::vector<int32_t> samples = before->samples;
  system.fileAnswers = {path};
  const size_t descriptors = OpenFileDescriptors();
  {
    FailingAllocations failing(kFailFrom);
    ImportCommand();
  }
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Not enough memory for the BMP picture!",
                                                      "Couldn't read " + path + "!"}));
  EXPECT_EQ(OpenFileDescriptors(), descriptors);
  EXPECT_EQ(Editor().grid.get(), before);
  EXPECT_EQ(before->samples, samples);
  EXPECT_TRUE(system.OpenDialogs().empty());
  EXPECT_EQ(Editor().pendingBitmap, nullptr);
  EXPECT_TRUE(Editor().importBitmaps.empty());

  // With memory back, the same picture imports.
  system.fileAnswers = {path};
  ImportCommand();
  EXPECT_EQ(system.OpenDialogs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandsOutOfMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OutOfMemoryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
