// The main window's dispatch, the menu commands and ShowError.
#include <string>

#include "app/ShowError.h"
#include "app/resources/Resources.h"
#include "tests/app/ShellFixture.h"

namespace {

using ShellMainWindow = ShellTest;

// Sends messages and menu commands to the main window and looks at what they change, what reaches
// the default procedure and whether a repaint is asked for. StartEditor comes first in the tests
// that send something, as it makes the window and clears the records of start-up. The menu is
// walked recursively, once to run each command in it and once to compare it with a table. The last
// test needs no window and checks the text that ShowError puts in its box.
TEST_F(ShellMainWindow, PassesEveryMessageButCreationOnToTheDefaultProcedure) {
  StartEditor();
  // Where a message carries two numbers they share lParam: (300 << 16) | 400 is a height of 300
  // and a width of 400.
  struct Sent {
    uint32_t message, wParam;
    int32_t lParam;
  };
  // Harmless arguments: a key that edits nothing, a timer that is not the drag timer, an unknown command.
  const Sent messages[] = {
      {WM_SIZE, 0, (300 << 16) | 400},
      {WM_PAINT, 0, 0},
      {WM_KEYDOWN, 'Q', 0},
      {WM_COMMAND, 777, 0},
      {WM_TIMER, 7, 0},
      {WM_MOUSEMOVE, 0, (5 << 16) | 6},
      {WM_LBUTTONDOWN, 1, 0},
      {WM_LBUTTONUP, 0, 0},
      {WM_RBUTTONDOWN, 2, 0},
      {WM_RBUTTONUP, 0, 0},
      {0x0400, 0xDEAD, -17},
  };
  for (const Sent& sent : messages) {
    SCOPED_TRACE(sent.message);
    system.forwarded.clear();
    system.Send(main, sent.message, sent.wParam, sent.lParam);
    // Exactly one entry shows that the message was neither kept back nor passed on twice.
    ASSERT_EQ(system.forwarded.size(), 1u);
    EXPECT_EQ(system.forwarded[0].window, main);
    EXPECT_EQ(system.forwarded[0].message, sent.message);
    EXPECT_EQ(system.forwarded[0].wParam, sent.wParam);
    EXPECT_EQ(system.forwarded[0].lParam, sent.lParam);
  }
  // The default procedure's result is what the window procedure returns.
  EXPECT_EQ(system.Send(main, RecordingWindowSystem::kCookieMessage), RecordingWindowSystem::kCookieResult);
}

TEST_F(ShellMainWindow, CloseDestroysTheWindowAndPostsQuit) {
  StartEditor();
  system.Send(main, WM_CLOSE);
  EXPECT_FALSE(system.IsAlive(main));
  EXPECT_TRUE(system.quitPosted);
  EXPECT_EQ(system.quitCode, 0);
  EXPECT_EQ(system.liveGlContexts, 0);
  ASSERT_EQ(system.forwarded.size(), 2u);  // the close message, and the destruction it led to
  // The window is destroyed while the close message is still being handled. The recorder notes a
  // message before it acts on it, so the close still comes first.
  EXPECT_EQ(system.forwarded[0].message, WM_CLOSE);
  EXPECT_EQ(system.forwarded[1].message, WM_DESTROY);
}

TEST_F(ShellMainWindow, ViewCommandsChangeOnlyTheModeAndRepaint) {
  StartEditor();
  const HeightGrid* grid = Editor().grid.get();
  struct Case {
    uint16_t id;
    ViewMode mode;
  };
  // Smooth first, so that every case changes the mode.
  const Case cases[] = {{ID_VIEW_SMOOTH, ViewMode::Smooth},
                        {ID_VIEW_PASSABLE, ViewMode::Passable},
                        {ID_VIEW_WIREFRAME, ViewMode::Wireframe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int32_t repaints = system.InvalidateCount(main);
    Command(c.id);
    EXPECT_EQ(Editor().viewMode, c.mode);
    EXPECT_EQ(system.InvalidateCount(main), repaints + 1);
  }
  // The high word of the argument is not looked at.
  Command((1u << 16) | ID_VIEW_PASSABLE);
  EXPECT_EQ(Editor().viewMode, ViewMode::Passable);
  EXPECT_EQ(Editor().grid.get(), grid);
  EXPECT_TRUE(Editor().camera.position.Equals(Vector3(0.0, 0.0, 256.0)));
  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_TRUE(system.OpenDialogs().empty());
}

TEST_F(ShellMainWindow, UnknownCommandOnlyRepaints) {
  StartEditor();
  // A non-zero sample, so that a command which replaced or filtered the grid would show.
  Editor().grid->At(2, 3) = 9;
  const int32_t repaints = system.InvalidateCount(main);
  Command(12345);
  EXPECT_EQ(system.InvalidateCount(main), repaints + 1);
  EXPECT_EQ(Editor().grid->At(2, 3), 9);
  EXPECT_EQ(Editor().viewMode, ViewMode::Wireframe);
  EXPECT_FALSE(system.quitPosted);
  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_TRUE(system.fileRequests.empty());
  EXPECT_TRUE(system.OpenDialogs().empty());
}

TEST_F(ShellMainWindow, EveryMenuCommandEndsInARepaint) {
  StartEditor();
  std::vector<uint16_t> ids;
  // A lambda can't name itself, so it is handed to itself as `self` to walk the submenus. Entries
  // with command 0, which are separators and items that open a submenu, are not collected.
  auto collect = [&](auto&& self, const std::vector<MenuItemTemplate>& items) -> void {
    for (const MenuItemTemplate& item : items) {
      if (item.command) ids.push_back(item.command);
      self(self, item.submenu);
    }
  };
  collect(collect, MainMenuTemplate().menus);
  // Guards against a walk that finds too little, which would let the loop below pass without
  // testing much.
  ASSERT_EQ(ids.size(), 14u);
  for (uint16_t id : ids) {
    SCOPED_TRACE(id);
    // Cleared for each command, or the repaint of the one before would count for it. Exit is among
    // the commands, but it leaves the window alive, so the loop can go on.
    system.ClearInvalidated(main);
    Command(id);  // boxes and file requests are answered OK or cancelled
    EXPECT_TRUE(system.IsInvalidated(main));
  }
}

TEST_F(ShellMainWindow, ExitPostsQuitAndLeavesTheWindow) {
  StartEditor();
  Command(ID_FILE_EXIT);
  EXPECT_TRUE(system.quitPosted);
  EXPECT_EQ(system.quitCode, 0);
  // Exit only asks the loop to end. Destroying the window is left to others, here to TearDown.
  EXPECT_TRUE(system.IsAlive(main));
  EXPECT_TRUE(system.IsInvalidated(main));
}

TEST_F(ShellMainWindow, MenuMatchesTheTable) {
  // Each item as "path=label:id"; separators as "-".
  std::vector<std::string> items;
  auto flatten = [&](auto&& self, const std::vector<MenuItemTemplate>& list,
                     const std::string& path) -> void {
    for (const MenuItemTemplate& item : list) {
      // A null label marks a separator. It has to be caught before the label is added to a string.
      if (!item.label) {
        items.push_back(path + "-");
        continue;
      }
      items.push_back(path + item.label + ":" + std::to_string(item.command));
      // The path grows with each level, so the two Smooth items stay distinct: "&View/&Smooth" and
      // "&Tools/&Filter/&Smooth".
      self(self, item.submenu, path + item.label + "/");
    }
  };
  EXPECT_EQ(MainMenuTemplate().resourceId, 101);
  flatten(flatten, MainMenuTemplate().menus, "");
  const std::vector<std::string> expected = {
      "&File:0",
      "&File/&New:40018",
      "&File/&Open:40022",
      "&File/&Save:40021",
      "&File/Save &As:40001",
      "&File/-",
      "&File/&Import:40002",
      "&File/&Export:40003",
      "&File/-",
      "&File/E&xit:40004",
      "&View:0",
      "&View/&Wireframe:40016",
      "&View/&Smooth:40017",
      "&View/&Passable:40019",
      "&Tools:0",
      "&Tools/&Filter:0",
      "&Tools/&Filter/&Smooth:40014",
      "&Tools/&Filter/S&harpen:40015",
      "&Tools/&Random:40013",
      "&Help:0",
      "&Help/&About Scarp:40007",
  };
  EXPECT_EQ(items, expected);
}

TEST_F(ShellMainWindow, ShowErrorFormatsAndCutsAfter511Characters) {
  struct Case {
    std::string argument;
    std::string shown;
  };
  // The fixed words are 14 characters before the path and 13 after it, so 484 + 27 = 511. With
  // 2000 characters the cut falls inside the path, after 511 - 14 = 497 of them.
  const Case cases[] = {
      {"a.scg", "Couldn't open a.scg for writing!"},
      // The fixed words take 27 characters, so a path of 484 fits exactly; one more loses the "!".
      {std::string(484, 'x'), "Couldn't open " + std::string(484, 'x') + " for writing!"},
      {std::string(485, 'x'), "Couldn't open " + std::string(485, 'x') + " for writing"},
      {std::string(2000, 'x'), "Couldn't open " + std::string(497, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.size());
    system.messageBoxes.clear();
    ShowError("Couldn't open %s for writing!", c.argument.c_str());
    ASSERT_EQ(system.messageBoxes.size(), 1u);
    EXPECT_EQ(system.messageBoxes[0].text, c.shown);
    EXPECT_LE(system.messageBoxes[0].text.size(), 511u);
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    // The box has no owner, so errors can also be shown while there is no main window.
    EXPECT_EQ(system.messageBoxes[0].owner, nullptr);
    EXPECT_EQ(system.messageBoxes[0].buttons, MessageBoxButtons::Ok);
  }
}

}  // namespace
