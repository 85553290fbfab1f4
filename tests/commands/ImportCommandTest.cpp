// File > Import and the import dialog.

#include "CommandsFixture.h"
#include "app/resources/Resources.h"
#include "grid/HeightGrid.h"
#include "app/commands/ImportCommand.h"

namespace {

// A picture of width x height pixels whose index at (x, y) is (x + 3 * y + seed) mod 256.
std::vector<uint8_t> Pattern(int32_t width, int32_t height, int32_t seed) {
  // Rows go top row first, as MakeIndexedBmp expects them. A 2 x 2 picture with seed 10 gives 10,
  // 11, 13, 14.
  std::vector<uint8_t> indices;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) indices.push_back(static_cast<uint8_t>((x + 3 * y + seed) % 256));
  }
  return indices;
}

// A grid built from a picture of its own size takes every pixel once: sample = index * 4.
void ExpectGridFromPattern(const HeightGrid& grid, int32_t width, int32_t height, int32_t seed) {
  // The sizes are asserted first, so a grid of the wrong size ends the helper before samples are
  // compared. The end of the helper does not end the calling test.
  ASSERT_EQ(grid.width, width);
  ASSERT_EQ(grid.height, height);
  const std::vector<uint8_t> indices = Pattern(width, height, seed);
  for (size_t i = 0; i < indices.size(); ++i) {
    // The pattern 10, 11, 13, 14 must give the samples 40, 44, 52, 56. A flipped row order or a
    // skipped pixel would show here, since neighbouring pixels differ.
    ASSERT_EQ(grid.samples[i], indices[i] * 4) << "sample " << i;
  }
}

}  // namespace

// Adds the shared first step of the import tests: putting a picture on disk and leading Import to
// it through the scripted file request.
class CommandsImportTest : public CommandsTest {
 protected:
  // Writes the picture and runs Import on it; returns the dialog it opened, or null.
  WindowHandle ImportPicture(const std::string& name, const std::vector<uint8_t>& file) {
    const std::string path = PathTo(name);
    WriteBytes(path, file);
    system.fileAnswers.push_back(path);
    const size_t dialogsBefore = system.OpenDialogs().size();
    ImportCommand();
    const std::vector<WindowHandle> dialogs = system.OpenDialogs();
    // The count before the command separates a dialog opened now from ones that were already open.
    // Null means the command opened none, so callers check for it before using the handle.
    return dialogs.size() > dialogsBefore ? dialogs.back() : nullptr;
  }
};

TEST_F(CommandsImportTest, CommandsImportDefaultsBuildA17x17GridFromThePicture) {
  // Column 3 also exists in the new 17 x 17 grid, so the import must leave the focus there.
  Editor().focusColumn = 3;
  WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(17, 17, Pattern(17, 17, 0)));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Editor().gridDialog, dialog);
  EXPECT_EQ(system.DialogResourceId(dialog), IDD_NEWGRID);
  EXPECT_EQ(system.DialogOwner(dialog), mainWindow);
  EXPECT_TRUE(system.IsVisible(dialog));
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDSCALE), "32");
  // The fields count cells, not samples: 16 cells across need 17 samples, which matches the 17
  // pixels of the picture.
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDWIDTH), "16");
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDHEIGHT), "16");
  // The dialog holds the picture now; nothing waits in the pending slot.
  EXPECT_EQ(Editor().pendingBitmap, nullptr);
  EXPECT_EQ(Editor().importBitmaps.count(dialog), 1u);
  // Clears what opening the dialog may have marked, so the later check sees only the repaint asked
  // for by OK.
  system.ClearInvalidated(mainWindow);

  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_FALSE(system.IsAlive(dialog));
  EXPECT_TRUE(Editor().importBitmaps.empty());
  EXPECT_TRUE(system.IsInvalidated(mainWindow));
  const HeightGrid& grid = *Editor().grid;
  EXPECT_EQ(grid.scale, 32.0f);
  // An imported grid has no file of its own yet, so the next Save asks for a name.
  EXPECT_FALSE(grid.path.has_value());
  ExpectGridFromPattern(grid, 17, 17, 0);
  EXPECT_EQ(Editor().focusColumn, 3);
}

TEST_F(CommandsImportTest, CommandsImportUnreadablePictureShowsTheReasonThenTheName) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> file;
    std::vector<std::string> before;  // the reader's own message, if any
  };
  const std::vector<Case> cases = {
      {"true-colour.bmp", MakeTrueColourBmp(4, 4), {"BMP is not 8-bit!"}},
      {"missing.bmp", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.messageBoxes.clear();
    const HeightGrid* before = Editor().grid.get();
    const std::string path = PathTo(c.name);
    if (c.file) WriteBytes(path, *c.file);
    system.fileAnswers = {path};

    ImportCommand();

    // The order matters: the reader's own reason comes first, then the command's message with the
    // path. A missing file gives only the second.
    std::vector<std::string> expected = c.before;
    expected.push_back("Couldn't read " + path + "!");
    EXPECT_EQ(MessageTexts(), expected);
    EXPECT_TRUE(system.OpenDialogs().empty());
    EXPECT_EQ(Editor().pendingBitmap, nullptr);
    EXPECT_TRUE(Editor().importBitmaps.empty());
    EXPECT_EQ(Editor().grid.get(), before);
  }
}

TEST_F(CommandsImportTest, CommandsImportAnsweredNoStaysOpenWithItsPicture) {
  WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(21, 21, Pattern(21, 21, 5)));
  ASSERT_NE(dialog, nullptr);
  const HeightGrid* before = Editor().grid.get();
  // 40 x 20 cells would be 41 x 21 samples from a picture of 21 x 21 pixels. OK asks for
  // confirmation first, and the queued answer is No.
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "40");
  system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, "20");
  system.messageBoxAnswers = {IDNO};

  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  ASSERT_EQ(system.messageBoxes.size(), 1u);
  EXPECT_EQ(system.messageBoxes[0].title, "Confirmation");
  EXPECT_EQ(system.messageBoxes[0].owner, dialog);
  EXPECT_TRUE(system.IsAlive(dialog));
  EXPECT_EQ(Editor().importBitmaps.count(dialog), 1u);
  EXPECT_EQ(Editor().grid.get(), before);

  // Only the width is typed again. The height still holds 20 from before, so the grid becomes 21 x
  // 21 and takes each pixel once.
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "20");
  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  EXPECT_EQ(system.messageBoxes.size(), 1u);  // 20 x 20 asks nothing
  EXPECT_FALSE(system.IsAlive(dialog));
  EXPECT_TRUE(Editor().importBitmaps.empty());
  ExpectGridFromPattern(*Editor().grid, 21, 21, 5);
}

// An invalid size ends the dialog after its message and drops the picture, whereas a size too
// large to hold leaves the dialog open for another try.
TEST_F(CommandsImportTest, CommandsImportZeroWidthClosesAndReleases) {
  WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(4, 4, Pattern(4, 4, 0)));
  ASSERT_NE(dialog, nullptr);
  const HeightGrid* before = Editor().grid.get();
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "0");

  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Invalid width, height or scale"});
  EXPECT_FALSE(system.IsAlive(dialog));
  EXPECT_TRUE(Editor().importBitmaps.empty());
  EXPECT_EQ(Editor().grid.get(), before);
}

TEST_F(CommandsImportTest, CommandsImportCancelAndCloseBoxChangeNothing) {
  // Both ways out run in one test with the same checks, so they must stay equal in effect. The
  // second round also starts from whatever the first one left behind.
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Cancel");
    WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(4, 4, Pattern(4, 4, 0)));
    ASSERT_NE(dialog, nullptr);
    const HeightGrid* before = Editor().grid.get();

    EXPECT_EQ(closeBox ? system.CloseDialogBox(dialog) : system.ClickDialogButton(dialog, IDCANCEL), 1);

    EXPECT_FALSE(system.IsAlive(dialog));
    EXPECT_TRUE(Editor().importBitmaps.empty());
    EXPECT_EQ(Editor().pendingBitmap, nullptr);
    EXPECT_EQ(Editor().grid.get(), before);
    EXPECT_TRUE(system.messageBoxes.empty());
  }
}

TEST_F(CommandsImportTest, CommandsImportTwoOpenDialogsEachBuildFromTheirOwnPicture) {
  // 1 x 1 cells: 2 x 2 samples, one per pixel of a 2 x 2 picture.
  WindowHandle first = ImportPicture("first.bmp", MakeIndexedBmp(2, 2, Pattern(2, 2, 10)));
  WindowHandle second = ImportPicture("second.bmp", MakeIndexedBmp(2, 2, Pattern(2, 2, 100)));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  // gridDialog names only the latest dialog, while importBitmaps keeps one picture under each
  // dialog's handle.
  EXPECT_EQ(Editor().gridDialog, second);
  EXPECT_EQ(Editor().importBitmaps.size(), 2u);
  for (WindowHandle dialog : {first, second}) {
    system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "1");
    system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, "1");
  }

  // The older dialog is confirmed first, while gridDialog names the newer one. If OK took the
  // picture of the latest dialog, the first sample would be 400 instead of 40.
  system.ClickDialogButton(first, IDOK);
  ExpectGridFromPattern(*Editor().grid, 2, 2, 10);
  EXPECT_TRUE(system.IsAlive(second));
  // Finishing one import must release that dialog's picture alone; the second dialog still needs
  // its own.
  EXPECT_EQ(Editor().importBitmaps.count(second), 1u);

  system.ClickDialogButton(second, IDOK);
  ExpectGridFromPattern(*Editor().grid, 2, 2, 100);
  EXPECT_TRUE(Editor().importBitmaps.empty());
  EXPECT_TRUE(system.messageBoxes.empty());
}

TEST_F(CommandsImportTest, CommandsImportSizeTooLargeToHoldIsRefusedAndTheDialogStays) {
  WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(4, 4, Pattern(4, 4, 0)));
  ASSERT_NE(dialog, nullptr);
  const HeightGrid* before = Editor().grid.get();
  // 100000 cells a side make 100001 samples a side, or 10,000,200,001 in all, which no longer fits
  // in 32 bits.
  system.TypeDialogItem(dialog, IDC_GRIDWIDTH, "100000");
  system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, "100000");
  // Yes takes the command past the confirmation, so the refusal that follows comes from making the
  // grid and is the second box.
  system.messageBoxAnswers = {IDYES};

  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  ASSERT_EQ(system.messageBoxes.size(), 2u);
  EXPECT_EQ(system.messageBoxes[0].title, "Confirmation");
  EXPECT_EQ(system.messageBoxes[1].text, "Couldn't make a grid of 100001x100001 samples!");
  EXPECT_EQ(system.messageBoxes[1].title, "Error");
  EXPECT_TRUE(system.IsAlive(dialog));
  EXPECT_EQ(Editor().importBitmaps.count(dialog), 1u);
  EXPECT_EQ(Editor().grid.get(), before);
}

TEST_F(CommandsImportTest, CommandsImportDialogThatCannotBeMadeReleasesThePicture) {
  // The scripted error number must reappear in the message text, which shows that the command
  // reports the cause it was given.
  system.Fail(ScriptedWindowSystem::Operation::CreateDialog, 1407);
  const HeightGrid* before = Editor().grid.get();

  EXPECT_EQ(ImportPicture("picture.bmp", MakeIndexedBmp(4, 4, Pattern(4, 4, 0))), nullptr);

  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't create import dialog(1407)"});
  EXPECT_EQ(Editor().gridDialog, nullptr);
  // No dialog exists to take over the picture, so the command itself has to empty the pending
  // slot. A picture left there would still be waiting at the next import.
  EXPECT_EQ(Editor().pendingBitmap, nullptr);
  EXPECT_TRUE(Editor().importBitmaps.empty());
  EXPECT_EQ(Editor().grid.get(), before);
}

TEST_F(CommandsImportTest, CommandsImportDialogIgnoresOtherMessages) {
  WindowHandle dialog = ImportPicture("picture.bmp", MakeIndexedBmp(4, 4, Pattern(4, 4, 0)));
  ASSERT_NE(dialog, nullptr);
  // The procedure is called directly, and 0 means that the message was not handled, where OK and
  // Cancel give 1. This repeated WM_INITDIALOG comes when the dialog already has its picture and
  // must not cost it that entry.
  EXPECT_EQ(ImportDialogProc(dialog, WM_INITDIALOG, 0, 0), 0);
  // A command from an edit field is neither OK nor Cancel, so it must not close the dialog.
  EXPECT_EQ(ImportDialogProc(dialog, WM_COMMAND, IDC_GRIDWIDTH, 0), 0);
  EXPECT_EQ(ImportDialogProc(dialog, WM_PAINT, 0, 0), 0);
  EXPECT_TRUE(system.IsAlive(dialog));
  EXPECT_EQ(Editor().importBitmaps.count(dialog), 1u);
}
