// The New-grid dialog and the About box.
#include <string>

#include "app/GridDialog.h"
#include "app/MenuCommands.h"
#include "app/resources/Resources.h"
#include "tests/app/ShellFixture.h"

namespace {

// Drives the New-grid dialog and the About box as a user would: a menu command opens them, texts
// are typed, a button is clicked, and the grid, the boxes shown and the dialog's life are then
// compared. Sizes in the dialog count cells while a grid counts samples, so each side of a new
// grid is one more than the number typed. Message boxes are answered inside the click that causes
// them, so an answer has to be queued before that click. The last test compares the dialog
// templates and the picture with fixed tables, with no editor started.
constexpr char kConfirmText[] =
    "It is not recommended that you create heightmaps larger than 32x32.  Continue?";

// The tests call StartEditor themselves before using these helpers, which need the main window and
// the start grid.
class ShellNewGrid : public ShellTest {
 protected:
  // Opens the New-grid dialog from the menu; returns it.
  WindowHandle OpenNew() {
    // The command is handled before Send returns, so the editor's slot can be read straight after
    // it.
    Command(ID_FILE_NEW);
    EXPECT_FALSE(system.OpenDialogs().empty());
    return Editor().gridDialog;
  }
  void Type(WindowHandle dialog, const std::string& width, const std::string& height,
            const std::string& scale) {
    system.TypeDialogItem(dialog, IDC_GRIDWIDTH, width);
    system.TypeDialogItem(dialog, IDC_GRIDHEIGHT, height);
    system.TypeDialogItem(dialog, IDC_GRIDSCALE, scale);
  }
  // A mark in the current grid, to see that it is still the same one.
  void MarkGrid() { Editor().grid->At(1, 2) = 77; }
  // Means something only after MarkGrid. A fresh start grid has the same size and scale, but holds
  // 0 where the mark is 77.
  bool GridUntouched() const {
    const HeightGrid& grid = *Editor().grid;
    return grid.width == 17 && grid.height == 17 && grid.scale == 32.0f && grid.At(1, 2) == 77;
  }
};

TEST_F(ShellNewGrid, OpensShownWithTheStartValues) {
  StartEditor();
  WindowHandle dialog = OpenNew();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(system.IsVisible(dialog));
  EXPECT_EQ(system.DialogResourceId(dialog), 103);
  EXPECT_EQ(system.DialogOwner(dialog), main);
  EXPECT_EQ(system.WindowTitle(dialog), "New ScarpField");
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDSCALE), "32");
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDWIDTH), "16");
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDHEIGHT), "16");
  // StartEditor cleared this list, so it holds only what opening the dialog wrote.
  ASSERT_EQ(system.textsSet.size(), 3u);  // scale, width, height, in that order
  EXPECT_EQ(system.textsSet[0].item, IDC_GRIDSCALE);
  EXPECT_EQ(system.textsSet[1].item, IDC_GRIDWIDTH);
  EXPECT_EQ(system.textsSet[2].item, IDC_GRIDHEIGHT);
  EXPECT_TRUE(system.IsInvalidated(main));

  // A second New opens a second dialog; the slot holds the newest.
  WindowHandle second = OpenNew();
  EXPECT_NE(second, dialog);
  EXPECT_EQ(system.OpenDialogs().size(), 2u);
}

TEST_F(ShellNewGrid, OkWithTheStartValuesMakesAFreshStartGrid) {
  StartEditor();
  MarkGrid();
  Editor().grid->path = "old.scg";
  WindowHandle dialog = OpenNew();
  // Opening the dialog has already invalidated the window. Without this the check below would pass
  // even if OK asked for no repaint.
  system.ClearInvalidated(main);
  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);

  const HeightGrid& grid = *Editor().grid;
  EXPECT_EQ(grid.width, 17);
  EXPECT_EQ(grid.height, 17);
  EXPECT_EQ(grid.scale, 32.0f);
  // 16 cells a side give 17 x 17 = 289 samples, and the mark of 77 must be gone.
  EXPECT_EQ(grid.samples, std::vector<int32_t>(17 * 17, 0));
  EXPECT_FALSE(grid.path.has_value());
  EXPECT_FALSE(system.IsAlive(dialog));
  EXPECT_TRUE(system.IsInvalidated(main));
  EXPECT_TRUE(system.messageBoxes.empty());
}

TEST_F(ShellNewGrid, SizesAndScalesWithinTheRecommendationNeedNoQuestion) {
  StartEditor();
  struct Case {
    const char *width, *height, *scale;
    int32_t columns, rows;
    float gridScale;
  };
  // 32 is the largest size that asks nothing. In the last case 4 x 9 cells become 5 x 10 samples,
  // and "0100" is read as decimal 100, not as an octal number.
  const Case cases[] = {
      {"32", "32", "32", 33, 33, 32.0f},
      {"1", "1", "7", 2, 2, 7.0f},
      {"4", "9", "0100", 5, 10, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + "x" + c.height);
    WindowHandle dialog = OpenNew();
    Type(dialog, c.width, c.height, c.scale);
    system.ClickDialogButton(dialog, IDOK);
    EXPECT_EQ(Editor().grid->width, c.columns);
    EXPECT_EQ(Editor().grid->height, c.rows);
    EXPECT_EQ(Editor().grid->scale, c.gridScale);
    EXPECT_FALSE(system.IsAlive(dialog));
  }
  // The list is not cleared between the cases, so this covers them all.
  EXPECT_TRUE(system.messageBoxes.empty());
}

TEST_F(ShellNewGrid, ZeroOrEmptyValuesCloseTheDialogThenComplain) {
  StartEditor();
  struct Case {
    const char *width, *height, *scale;
  };
  const Case cases[] = {
      {"0", "16", "32"}, {"16", "", "32"}, {"16", "16", "0"}, {"", "", ""}, {"a", "16", "32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + "," + c.height + "," + c.scale);
    MarkGrid();
    Editor().focusColumn = 3;
    Editor().camera.position = Vector3(1.0, 2.0, 3.0);
    system.messageBoxes.clear();
    WindowHandle dialog = OpenNew();
    Type(dialog, c.width, c.height, c.scale);
    bool closedBeforeBox = false;
    system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall&) {
      closedBeforeBox = !system.IsAlive(dialog);
    };
    EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);
    system.whileMessageBoxOpen = nullptr;
    ASSERT_EQ(system.messageBoxes.size(), 1u);
    EXPECT_EQ(system.messageBoxes[0].text, "Invalid width, height or scale");
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    EXPECT_TRUE(closedBeforeBox);
    EXPECT_TRUE(GridUntouched());
    EXPECT_EQ(Editor().focusColumn, 3);
    EXPECT_TRUE(Editor().camera.position.Equals(Vector3(1.0, 2.0, 3.0)));
  }
}

TEST_F(ShellNewGrid, ReadsFieldsLikeAtoiFromTheir31Characters) {
  StartEditor();
  struct Case {
    const char* width;
    GridDialogDecision decision;
    int32_t widthCells;
  };
  // Texts a paste could leave in the fields (typing keeps only digits).
  const Case cases[] = {
      {"12abc", GridDialogDecision::Accepted, 12},
      {" 7", GridDialogDecision::Accepted, 7},
      {"-5", GridDialogDecision::Invalid, -5},
      {"x12", GridDialogDecision::Invalid, 0},
      // 31 zeros and a 9: only the zeros are read.
      {"00000000000000000000000000000009", GridDialogDecision::Invalid, 0},
      {"0000000000000000000000000000009", GridDialogDecision::Accepted, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WindowHandle dialog = OpenNew();
    // Sets the text directly instead of typing it, so letters, spaces and signs reach the field.
    // Height and scale keep their start values of 16 and 32.
    system.SetDialogItemText(dialog, IDC_GRIDWIDTH, c.width);
    GridDialogValues values;
    // Called directly instead of through OK, so the decision and the numbers read can be seen. The
    // values are filled in even when refused: "-5" gives Invalid together with -5.
    EXPECT_EQ(ReadGridDialog(dialog, values), c.decision);
    EXPECT_EQ(values.widthCells, c.widthCells);
    EXPECT_EQ(values.heightCells, 16);
    EXPECT_EQ(values.scale, 32);
    // Whether the dialog outlives the call depends on the decision, so it is destroyed only if it
    // is still there.
    if (system.IsAlive(dialog)) system.DestroyWindow(dialog);
  }
}

TEST_F(ShellNewGrid, LargerThan32AsksAndYesMakesTheGrid) {
  StartEditor();
  WindowHandle dialog = OpenNew();
  // One side over 32 is enough to ask, although 33 x 1 has far fewer cells than 32 x 32.
  Type(dialog, "33", "1", "32");
  system.messageBoxAnswers.push_back(IDYES);
  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);
  ASSERT_EQ(system.messageBoxes.size(), 1u);
  EXPECT_EQ(system.messageBoxes[0].text, kConfirmText);
  EXPECT_EQ(system.messageBoxes[0].title, "Confirmation");
  // The question belongs to the dialog, which is still open while it is asked.
  EXPECT_EQ(system.messageBoxes[0].owner, dialog);
  EXPECT_EQ(system.messageBoxes[0].buttons, MessageBoxButtons::YesNo);
  EXPECT_EQ(Editor().grid->width, 34);
  EXPECT_EQ(Editor().grid->height, 2);
  EXPECT_FALSE(system.IsAlive(dialog));
}

TEST_F(ShellNewGrid, NoKeepsTheDialogOpenAndOkAsksAgain) {
  StartEditor();
  MarkGrid();
  WindowHandle dialog = OpenNew();
  // Here the height is the side over the limit, where the test before this one used the width.
  Type(dialog, "1", "40", "32");
  EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);  // an empty answer queue says No
  EXPECT_TRUE(system.IsAlive(dialog));
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDWIDTH), "1");
  EXPECT_EQ(system.DialogItemText(dialog, IDC_GRIDHEIGHT), "40");
  EXPECT_TRUE(GridUntouched());

  // The typed 1 x 40 is still in the fields, so a second OK asks the same question again and Yes
  // then gives 2 x 41 samples.
  system.messageBoxAnswers.push_back(IDYES);
  system.ClickDialogButton(dialog, IDOK);
  // The box answered with No is still in the list, so the new one is at index 1.
  ASSERT_EQ(system.messageBoxes.size(), 2u);
  EXPECT_EQ(system.messageBoxes[1].text, kConfirmText);
  EXPECT_EQ(Editor().grid->width, 2);
  EXPECT_EQ(Editor().grid->height, 41);
}

TEST_F(ShellNewGrid, CancelAndTheCloseBoxChangeNothing) {
  StartEditor();
  MarkGrid();
  WindowHandle cancelled = OpenNew();
  // Valid values that differ from the current grid, so that a Cancel which applied them would be
  // noticed.
  Type(cancelled, "3", "3", "3");
  EXPECT_EQ(system.ClickDialogButton(cancelled, IDCANCEL), 1);
  EXPECT_FALSE(system.IsAlive(cancelled));
  WindowHandle closed = OpenNew();
  EXPECT_EQ(system.CloseDialogBox(closed), 1);
  EXPECT_FALSE(system.IsAlive(closed));
  EXPECT_TRUE(GridUntouched());
  EXPECT_TRUE(system.messageBoxes.empty());
  // Anything else is not the dialog's.
  WindowHandle open = OpenNew();
  // 1003 is one of the dialog's edit fields, not a button. The result 0 says that the dialog did
  // not handle the message, where OK and Cancel give 1.
  EXPECT_EQ(system.ClickDialogButton(open, 1003), 0);
  EXPECT_EQ(system.Send(open, WM_PAINT), 0);
  EXPECT_TRUE(system.IsAlive(open));
}

TEST_F(ShellNewGrid, FocusWrapsIntoTheNewGrid) {
  StartEditor();
  struct Case {
    int32_t columns, rows, focusColumn, focusRow;
    int32_t wrappedColumn, wrappedRow;
  };
  // New 4 x 4 cells makes 5 x 5 samples: a column or row of 5 or more goes back to 0.
  const Case cases[] = {
      {33, 9, 20, 5, 0, 0},
      {5, 21, 3, 20, 3, 0},
      {9, 9, 4, 4, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.focusColumn) + "," + std::to_string(c.focusRow));
    // The current grid is made large enough for the focus to be valid before the dialog replaces
    // it.
    SetCurrentGrid(HeightGrid::Create(c.columns, c.rows));
    Editor().focusColumn = c.focusColumn;
    Editor().focusRow = c.focusRow;
    WindowHandle dialog = OpenNew();
    Type(dialog, "4", "4", "32");
    system.ClickDialogButton(dialog, IDOK);
    EXPECT_EQ(Editor().grid->width, 5);
    EXPECT_EQ(Editor().focusColumn, c.wrappedColumn);
    EXPECT_EQ(Editor().focusRow, c.wrappedRow);
  }
}

TEST_F(ShellNewGrid, RefusesAGridTooLargeToHoldAndKeepsTheOld) {
  StartEditor();
  MarkGrid();
  struct Case {
    const char *width, *height;
    const char* message;
  };
  // In the second case the width is read as 2147483647, and the message shows 2147483648, so the
  // sum is made in a type wider than int32.
  const Case cases[] = {
      // 100001 x 100001 samples is far beyond what the program holds.
      {"100000", "100000", "Couldn't make a grid of 100001x100001 samples!"},
      // A width past int32 reads as its largest value; one more sample does not wrap.
      {"99999999999999999999", "16", "Couldn't make a grid of 2147483648x17 samples!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    system.messageBoxes.clear();
    WindowHandle dialog = OpenNew();
    Type(dialog, c.width, c.height, "32");
    // Both sizes are over 32, so the question comes first and needs a Yes before the grid is tried
    // at all.
    system.messageBoxAnswers.push_back(IDYES);
    EXPECT_EQ(system.ClickDialogButton(dialog, IDOK), 1);
    ASSERT_EQ(system.messageBoxes.size(), 2u);
    EXPECT_EQ(system.messageBoxes[0].text, kConfirmText);
    EXPECT_EQ(system.messageBoxes[1].text, c.message);
    EXPECT_EQ(system.messageBoxes[1].title, "Error");
    // Unlike zero or empty values, a size that can't be held leaves the dialog open, so the
    // numbers can be changed.
    EXPECT_TRUE(system.IsAlive(dialog));
    EXPECT_TRUE(GridUntouched());
  }
}

TEST_F(ShellNewGrid, DialogsThatCannotBeMadeAreReported) {
  StartEditor();
  // Both commands below are expected to report 1812, so the failure stays in force beyond the
  // first dialog.
  system.Fail(ScriptedWindowSystem::Operation::CreateDialog, 1812);
  for (uint16_t id : {ID_FILE_NEW, ID_HELP_ABOUT}) {
    system.ClearInvalidated(main);
    Command(id);
    EXPECT_TRUE(system.IsInvalidated(main));  // the repaint still follows
  }
  EXPECT_EQ(system.BoxTexts(), (std::vector<std::string>{"Couldn't create new dialog(1812)",
                                                         "Couldn't create about box(1812)"}));
  // A failed creation leaves no handle behind in either slot.
  EXPECT_EQ(Editor().gridDialog, nullptr);
  EXPECT_EQ(Editor().aboutBox, nullptr);
  EXPECT_TRUE(system.OpenDialogs().empty());
}

using ShellAboutBox = ShellTest;

TEST_F(ShellAboutBox, OpensAndClosesFromOkOrTheCloseBox) {
  StartEditor();
  Command(ID_HELP_ABOUT);
  WindowHandle about = Editor().aboutBox;
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(system.IsVisible(about));
  EXPECT_EQ(system.DialogResourceId(about), 102);
  EXPECT_EQ(system.DialogOwner(about), main);
  EXPECT_EQ(system.WindowTitle(about), "About Scarp");
  EXPECT_EQ(system.ClickDialogButton(about, IDOK), 0);  // 1 is not the About box's button
  EXPECT_TRUE(system.IsAlive(about));
  // The About box has its own button id, and only that one closes it here.
  EXPECT_EQ(system.ClickDialogButton(about, IDC_ABOUTOK), 1);
  EXPECT_FALSE(system.IsAlive(about));

  // Opening it again after it was closed gives a new window, this time ended by the close box.
  Command(ID_HELP_ABOUT);
  WindowHandle second = Editor().aboutBox;
  EXPECT_EQ(system.CloseDialogBox(second), 1);
  EXPECT_FALSE(system.IsAlive(second));
}

TEST_F(ShellAboutBox, TemplatesHoldTheirControls) {
  // A plain aggregate, so the expected tables below can be written as braced rows.
  struct Control {
    DialogControlKind kind;
    int32_t id;
    std::string text;
    int32_t x, y, width, height;
  };
  auto controls = [](const DialogTemplate& dialog) {
    std::vector<Control> list;
    for (const DialogControlTemplate& c : dialog.controls) {
      // A control without a text has a null pointer, from which a std::string must not be built.
      // It becomes "" here and so matches the "" in the tables.
      list.push_back({c.kind, c.id, c.text ? c.text : "", c.x, c.y, c.width, c.height});
    }
    return list;
  };
  // Compares position by position, so the order of the controls counts as well as their contents.
  // The sizes are checked first, which keeps b[i] within range.
  auto same = [](const std::vector<Control>& a, const std::vector<Control>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind != b[i].kind || a[i].id != b[i].id || a[i].text != b[i].text || a[i].x != b[i].x ||
          a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height) {
        return false;
      }
    }
    return true;
  };
  using K = DialogControlKind;

  const DialogTemplate& grid = NewGridDialogTemplate();
  EXPECT_EQ(grid.resourceId, 103);
  EXPECT_STREQ(grid.caption, "New ScarpField");
  EXPECT_STREQ(grid.fontName, "MS Sans Serif");
  EXPECT_EQ(grid.fontPoints, 8);
  EXPECT_EQ(grid.width, 152);
  EXPECT_EQ(grid.height, 50);
  // Ids 1 and 2 are the standard IDOK and IDCANCEL. The labels all share the id -1, since nothing
  // needs to address them.
  EXPECT_TRUE(same(controls(grid), {{K::DefaultPushButton, 1, "OK", 95, 7, 50, 14},
                                    {K::PushButton, 2, "Cancel", 95, 24, 50, 14},
                                    {K::StaticText, -1, "Grid scale:", 7, 15, 35, 9},
                                    {K::DigitsEdit, 1002, "", 44, 13, 17, 12},
                                    {K::DigitsEdit, 1003, "", 44, 31, 17, 12},
                                    {K::DigitsEdit, 1004, "", 69, 31, 17, 12},
                                    {K::StaticText, -1, "X", 63, 33, 8, 10},
                                    {K::StaticText, -1, "Grid size:", 7, 32, 33, 11}}));

  const DialogTemplate& about = AboutBoxTemplate();
  EXPECT_EQ(about.resourceId, 102);
  EXPECT_STREQ(about.caption, "About Scarp");
  EXPECT_STREQ(about.fontName, "MS Sans Serif");
  EXPECT_EQ(about.fontPoints, 8);
  EXPECT_EQ(about.width, 244);
  EXPECT_EQ(about.height, 66);
  // A copy, so blanking texts below leaves the template as it is.
  std::vector<Control> aboutControls = controls(about);
  // Stops the test here on a wrong count, because indexes 2 and 5 are used next.
  ASSERT_EQ(aboutControls.size(), 6u);
  // The notice and the thanks are our own words; everything else is fixed.
  EXPECT_FALSE(aboutControls[2].text.empty());
  EXPECT_FALSE(aboutControls[5].text.empty());
  // Once known to be non-empty, both texts are blanked so that one table can still check their
  // kind, place and size.
  aboutControls[2].text = aboutControls[5].text = "";
  EXPECT_TRUE(same(aboutControls, {{K::DefaultPushButton, 1004, "OK", 187, 7, 50, 14},
                                   {K::StaticText, -1, "Scarp 0.1 ALPHA", 47, 7, 64, 8},
                                   {K::StaticText, -1, "", 47, 17, 129, 9},
                                   {K::StaticPicture, -1, "", 7, 7, 35, 32},
                                   {K::StaticText, -1, "Thanks to:", 7, 42, 64, 8},
                                   {K::StaticText, -1, "", 7, 52, 129, 8}}));

  // Compares addresses: the dialog has to refer to this very picture, not to an equal one.
  ASSERT_EQ(about.picture, &AboutPicture());
  const PictureTemplate& picture = AboutPicture();
  EXPECT_EQ(picture.width, 48);
  EXPECT_EQ(picture.height, 48);
  ASSERT_EQ(picture.pixels.size(), 48u * 48u);
  std::vector<bool> used(16, false);
  for (uint8_t index : picture.pixels) {
    // An ASSERT, because the index is used on the 16 flags in the next line.
    ASSERT_LT(index, 16);
    used[index] = true;
  }
  int32_t colours = 0;
  for (bool u : used) colours += u ? 1 : 0;
  EXPECT_GE(colours, 8);  // a picture, not a blank
}

}  // namespace
