// Open, Save and Save As; and the file requests that every File command makes.

#include <functional>

#include "CommandsFixture.h"
#include "app/commands/ExportCommand.h"
#include "app/commands/GridCommands.h"
#include "app/commands/ImportCommand.h"

namespace {

// One command with the file request it must make. The flag save tells a save request from an open
// one, and command only labels the case in a failure trace.
struct RequestCase {
  const char* command;
  std::function<void()> run;
  bool save;
  const char* title;
  const char* filterDescription;
  const char* filterPattern;
  const char* initialName;
  const char* defaultExtension;
};

// Run on the start-up grid, which has no path, so Save asks too.
std::vector<RequestCase> RequestCases() {
  // The reading commands offer the bare pattern as initial name, the writing ones a terrain file
  // name. Two tests run through this table, so a new row is checked for both cancelling and
  // over-long paths.
  return {
      {"Open", OpenCommand, false, "Open", "Scarp Heightfield(*.scg)", "*.scg", "*.scg", "scg"},
      {"Save", SaveCommand, true, "Save", "Scarp Heightfield(*.scg)", "*.scg", "terrain.scg", "scg"},
      {"Save As", SaveAsCommand, true, "Save", "Scarp Heightfield(*.scg)", "*.scg", "terrain.scg", "scg"},
      {"Import", ImportCommand, false, "Import", "Windows BMP(*.bmp)", "*.bmp", "*.bmp", "bmp"},
      {"Export", ExportCommand, true, "Export", "Unreal Text(*.t3d)", "*.t3d", "terrain.t3d", "t3d"},
  };
}

// The grid file of the 2 x 2 grid below (scale 64; 10 is a line feed, stored as 0D 0A).
const std::vector<uint8_t> kSmallGridFile = {0x48, 0x46, 0x31, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x80, 0x42, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A, 0x00,
                                             0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00};
// Apart from 0, the samples are byte values that text-mode files can treat specially: line feed,
// carriage return and 26. In the expected bytes only 10 grows, to two bytes, so the file has 15 +
// 16 + 1 = 32 bytes.
std::unique_ptr<HeightGrid> SmallGrid() {
  return MakeGrid(2, 2, 64.0f, {0, 10, 13, 26});
}

}  // namespace

TEST_F(CommandsTest, CommandsFileRequestsCarryTheirValuesAndCancelChangesNothing) {
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.command);
    // Each round starts from a fresh editor, so one command's leftovers cannot hide or cause a
    // failure in the next. The main window is set again because the reset comes after SetUp stored
    // it.
    ResetEditorState();
    Editor().mainWindow = mainWindow;
    // The mark tells this grid from a newly made one, even if a new grid were placed at the old
    // address.
    Editor().grid->At(3, 4) = 7;
    const HeightGrid* before = Editor().grid.get();
    system.fileRequests.clear();

    c.run();  // no answer queued: the request is cancelled

    ASSERT_EQ(system.fileRequests.size(), 1u);
    const auto& call = system.fileRequests[0];
    EXPECT_EQ(call.save, c.save);
    EXPECT_EQ(call.request.owner, mainWindow);
    EXPECT_EQ(call.request.title, c.title);
    EXPECT_EQ(call.request.filterDescription, c.filterDescription);
    EXPECT_EQ(call.request.filterPattern, c.filterPattern);
    EXPECT_EQ(call.request.initialName, c.initialName);
    EXPECT_EQ(call.request.defaultExtension, c.defaultExtension);

    EXPECT_TRUE(system.messageBoxes.empty());
    EXPECT_EQ(Editor().grid.get(), before);
    EXPECT_EQ(Editor().grid->At(3, 4), 7);
    EXPECT_FALSE(Editor().grid->path.has_value());
    EXPECT_EQ(Editor().pendingBitmap, nullptr);
    EXPECT_TRUE(Editor().importBitmaps.empty());
    EXPECT_TRUE(system.OpenDialogs().empty());
  }
  // Checked once after the loop: none of the cancelled commands may have created a file.
  EXPECT_TRUE(std::filesystem::is_empty(PathTo("")));
}

TEST_F(CommandsTest, CommandsPathOverTheNameFieldIsRefusedNotCut) {
  // 512 characters: one more than the name field holds.
  const std::string base = PathTo("");
  // A base of 40 characters gets 468 x's and the 4 of the extension, 512 in all. The base may have
  // at most 508 characters, or the unsigned subtraction would wrap.
  const std::string longPath = base + std::string(512 - base.size() - 4, 'x') + ".scg";
  ASSERT_EQ(longPath.size(), 512u);
  // The message quotes only the first 64 characters of the path. Comparing the whole text also
  // tells this refusal from a failure to open the file, which has a different message.
  const std::string expected = "The path " + longPath.substr(0, 64) + "... is too long!";
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.command);
    ResetEditorState();
    Editor().mainWindow = mainWindow;
    const HeightGrid* before = Editor().grid.get();
    system.messageBoxes.clear();
    system.fileAnswers = {longPath};

    c.run();

    // Exactly one box: after the refusal the command must not go on to try the path and report a
    // second error.
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    EXPECT_EQ(Editor().grid.get(), before);
    EXPECT_FALSE(Editor().grid->path.has_value());
    EXPECT_EQ(Editor().pendingBitmap, nullptr);
    EXPECT_TRUE(system.OpenDialogs().empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(base));
}

TEST_F(CommandsTest, CommandsPathOfExactly511CharactersIsTaken) {
  // Nested folders keep every name under the file system's 255-byte limit.
  std::string folder = PathTo("");
  // Each turn uses up 101 characters and stops with at most 200 left for the file name. From 40
  // characters the rest goes 471, 370, 269, 168, which makes three folders and a name of 164 f's
  // plus the extension.
  while (511 - folder.size() > 200) {
    // PathTo("") ends in a slash, so a folder name can be appended directly.
    folder += std::string(100, 'd') + "/";
    std::filesystem::create_directory(folder);
  }
  const std::string path = folder + std::string(511 - folder.size() - 4, 'f') + ".scg";
  ASSERT_EQ(path.size(), 511u);
  system.fileAnswers = {path};

  SaveCommand();

  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_EQ(Editor().grid->path, path);
  // 15 header bytes and 4 for each of the start-up grid's 289 samples, 1171 in all. A byte of
  // value 10 in the file would be stored as two and make it longer.
  EXPECT_EQ(ReadBytes(path).size(), 15u + 4u * 17u * 17u);
}

TEST_F(CommandsTest, CommandsSaveAsksOnceThenWritesToTheGridsPath) {
  SetCurrentGrid(SmallGrid());
  const std::string path = PathTo("small.scg");
  system.fileAnswers = {path};

  SaveCommand();

  ASSERT_EQ(system.fileRequests.size(), 1u);
  EXPECT_EQ(Editor().grid->path, path);
  EXPECT_EQ(ReadBytes(path), kSmallGridFile);

  // With a path, Save asks nothing and overwrites the file.
  Editor().grid->At(0, 0) = 1;
  SaveCommand();
  // The count is still the one request made by the first Save.
  EXPECT_EQ(system.fileRequests.size(), 1u);
  std::vector<uint8_t> expected = kSmallGridFile;
  // The samples start right after the 15 header bytes, low byte first, so changing sample (0, 0)
  // from 0 to 1 alters this byte alone.
  expected[15] = 0x01;
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_TRUE(system.messageBoxes.empty());
}

TEST_F(CommandsTest, CommandsSaveAsAlwaysAsksAndCancelKeepsPathAndFile) {
  const std::string first = PathTo("first.scg");
  WriteBytes(first, kSmallGridFile);
  SetCurrentGrid(SmallGrid());
  Editor().grid->path = first;
  // The change exists only in memory, so a cancelled Save As that wrote anyway would show up in
  // the first file.
  Editor().grid->At(1, 1) = 99;

  SaveAsCommand();  // cancelled

  ASSERT_EQ(system.fileRequests.size(), 1u);
  EXPECT_EQ(Editor().grid->path, first);
  EXPECT_EQ(ReadBytes(first), kSmallGridFile);

  const std::string second = PathTo("second.scg");
  system.fileAnswers = {second};
  SaveAsCommand();
  EXPECT_EQ(system.fileRequests.size(), 2u);
  EXPECT_EQ(Editor().grid->path, second);
  EXPECT_EQ(ReadBytes(first), kSmallGridFile);
  std::vector<uint8_t> expected = kSmallGridFile;
  // The offset is 28 and not 15 + 3 * 4 = 27, because the second sample, 10, takes five bytes
  // instead of four.
  expected[28] = 99;  // sample (1, 1)
  EXPECT_EQ(ReadBytes(second), expected);
}

// The chosen path is stored in the grid even though the file could not be opened, so the second
// Save repeats the message and not the question.
TEST_F(CommandsTest, CommandsSaveThatCannotOpenKeepsTheChosenPathForTheNextSave) {
  const std::string path = PathTo("no-such-folder/terrain.scg");
  system.fileAnswers = {path};

  SaveCommand();
  SaveCommand();  // tries the same file again without asking

  EXPECT_EQ(system.fileRequests.size(), 1u);
  EXPECT_EQ(Editor().grid->path, path);
  const std::string message = "Couldn't open " + path + " for writing!";
  // The extra parentheses keep the macro from taking the comma inside the braces as the end of an
  // argument.
  ASSERT_EQ(MessageTexts(), (std::vector<std::string>{message, message}));
  EXPECT_EQ(system.messageBoxes[0].title, "Error");
  EXPECT_EQ(system.messageBoxes[0].owner, nullptr);
}

TEST_F(CommandsTest, CommandsOpenReplacesTheGridAndBringsTheFocusInside) {
  const std::string path = PathTo("small.scg");
  WriteBytes(path, kSmallGridFile);
  // Both values are valid on the 17 x 17 start-up grid but outside the 2 x 2 one being opened.
  // They are expected to become 0, not the nearest remaining sample, 1.
  Editor().focusColumn = 16;
  Editor().focusRow = 5;
  system.fileAnswers = {path};

  OpenCommand();

  EXPECT_TRUE(system.messageBoxes.empty());
  const HeightGrid& grid = *Editor().grid;
  EXPECT_EQ(grid.width, 2);
  EXPECT_EQ(grid.height, 2);
  EXPECT_EQ(grid.scale, 64.0f);
  EXPECT_EQ(grid.samples, (std::vector<int32_t>{0, 10, 13, 26}));
  EXPECT_EQ(grid.path, path);
  EXPECT_EQ(Editor().focusColumn, 0);
  EXPECT_EQ(Editor().focusRow, 0);
}

TEST_F(CommandsTest, CommandsOpenOfABrokenFileKeepsTheGridItsPathAndTheFocus) {
  // The message is a printf pattern whose %s takes the full path. The two-byte file covers input
  // that ends before the three-byte magic is complete.
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> content;  // none: the file does not exist
    const char* message;
  };
  std::vector<uint8_t> wrongMagic = kSmallGridFile;
  wrongMagic[2] = 0x32;  // "HF2"
  const std::vector<Case> cases = {
      {"missing.scg", std::nullopt, "Couldn't open %s for reading!"},
      {"wrong-magic.scg", wrongMagic, "%s is not a SCG file"},
      {"two-bytes.scg", std::vector<uint8_t>{0x48, 0x46}, "%s is not a SCG file"},
  };
  const std::string kept = PathTo("kept.scg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEditorState();
    Editor().mainWindow = mainWindow;
    // An edited grid with a path, the focus inside it (on the small grid's last sample).
    SetCurrentGrid(SmallGrid());
    Editor().grid->path = kept;
    Editor().focusColumn = 1;
    Editor().focusRow = 1;
    const HeightGrid* before = Editor().grid.get();
    system.messageBoxes.clear();
    system.fileRequests.clear();
    const std::string path = PathTo(c.name);
    if (c.content) WriteBytes(path, *c.content);
    // Paints go on while the box is open: the grid being edited is the one they draw.
    const HeightGrid* shownWhileOpen = nullptr;
    // Called while the error box is open, it records which grid the editor holds at that moment.
    // Looking only after the command would miss a grid that was swapped out and put back.
    system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall&) {
      shownWhileOpen = Editor().grid.get();
    };
    system.fileAnswers = {path};

    OpenCommand();

    char expected[600];
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{expected});
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    EXPECT_EQ(shownWhileOpen, before);
    ASSERT_EQ(Editor().grid.get(), before);
    EXPECT_EQ(Editor().grid->samples, (std::vector<int32_t>{0, 10, 13, 26}));
    EXPECT_EQ(Editor().grid->path, kept);
    EXPECT_EQ(Editor().focusColumn, 1);
    EXPECT_EQ(Editor().focusRow, 1);

    // The kept path is still the one Save writes, without asking.
    SaveCommand();
    // The one request counted here is Open's own; Save must not have added a second.
    EXPECT_EQ(system.fileRequests.size(), 1u);
    EXPECT_EQ(ReadBytes(kept), kSmallGridFile);
    // The callback refers to a local of this round, so it is taken off before that local goes out
    // of scope.
    system.whileMessageBoxOpen = nullptr;
  }
}

// OpenGridPath gets the path as an argument, so no file answer is queued. The failing call comes
// first, to show that false goes with an untouched start-up grid.
TEST_F(CommandsTest, CommandsOpenGridPathReportsWhetherTheGridWasReplaced) {
  const std::string good = PathTo("small.scg");
  WriteBytes(good, kSmallGridFile);
  const std::string missing = PathTo("missing.scg");

  EXPECT_FALSE(OpenGridPath(missing));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't open " + missing + " for reading!"});
  EXPECT_EQ(Editor().grid->width, 17);  // the start-up grid stays

  EXPECT_TRUE(OpenGridPath(good));
  EXPECT_EQ(Editor().grid->width, 2);
  EXPECT_EQ(Editor().grid->path, good);
  EXPECT_EQ(MessageTexts().size(), 1u);  // no further message
}
