// The editor's command line, and start-up with a grid named on it.

#include "app/CommandLine.h"
#include "tests/app/ShellFixture.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using Action = EditorCommandLine::Action;

// Checks how arguments become an action, a grid path or an error, then follows a path through
// RunEditor to the grid it opens or the error it shows. The parser cases need no window system.
// The start-up cases write small files into a directory of their own and look at the editor from
// inside a message box callback, because the order of opening, painting and boxes can't be seen
// once RunEditor has returned.
TEST(EditorCommandLine, ParsesHelpVersionAPathAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::optional<std::string> gridPath;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::Run, std::nullopt, ""},
      {{"hill.scg"}, Action::Run, "hill.scg", ""},
      {{"-"}, Action::Run, "-", ""},  // a name like any other
      {{"--", "-odd.scg"}, Action::Run, "-odd.scg", ""},
      {{"--help"}, Action::Help, std::nullopt, ""},
      {{"hill.scg", "-h"}, Action::Help, std::nullopt, ""},
      // Wins over what would be an error, and over options only the window system knows.
      {{"--bogus", "a.scg", "b.scg", "--version"}, Action::Version, std::nullopt, ""},
      {{"--", "--help"}, Action::Run, "--help", ""},
      {{"--bogus"}, Action::Error, std::nullopt, "unknown option --bogus"},
      {{"a.scg", "b.scg"}, Action::Error, std::nullopt, "one grid file at a time, not 2"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "] ";
    SCOPED_TRACE(shown);
    const EditorCommandLine parsed = ParseEditorCommandLine(c.arguments);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.gridPath, c.gridPath);
    EXPECT_EQ(parsed.error, c.error);
  }
}

class ShellCommandLine : public ShellTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return directory_.Write(name, bytes);
  }

  TemporaryFolder directory_;
};

// The length of 32 is passed because the bytes contain zeros, at the first of which a plain
// conversion to std::string would stop. It is made up of 3 bytes of signature, 12 of width, height
// and scale, and 17 of samples, the 10 taking five bytes instead of four.
TEST_F(ShellCommandLine, StartsWithTheNamedGridOpenAfterTheFirstPaint) {
  // 2 x 2 samples 0, 10, 13, 26 at scale 64 (the 10 is a line feed, stored as 0D 0A).
  const std::string path =
      Write("small.scg", std::string("HF1\x02\0\0\0\x02\0\0\0\0\0\x80\x42\0\0\0\0\x0D\x0A\0\0\0"
                                     "\x0D\0\0\0\x1A\0\0\0",
                                     32));
  bool openWhenWelcomed = false;
  system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall& box) {
    const HeightGrid& grid = *Editor().grid;
    openWhenWelcomed = box.title == "Welcome" && grid.width == 2 && grid.path == path &&
                       system.IsInvalidated(system.MainWindow());  // the grid opened is still to be drawn
  };
  ASSERT_EQ(RunEditor(path), 0);
  EXPECT_TRUE(openWhenWelcomed);
  ASSERT_EQ(system.BoxTexts(), std::vector<std::string>{kWelcomeText});
  const HeightGrid& grid = *Editor().grid;
  EXPECT_EQ(grid.height, 2);
  EXPECT_EQ(grid.scale, 64.0f);
  EXPECT_EQ(grid.samples, (std::vector<int32_t>{0, 10, 13, 26}));
}

TEST_F(ShellCommandLine, AGridThatDoesNotOpenIsReportedBeforeTheWelcomeBox) {
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string broken = Write("broken.scg", "HF2\x02\0\0\0");
  const std::string missing = directory_.PathOf("missing.scg");
  const Case cases[] = {
      {broken, broken + " is not a SCG file"},
      {missing, "Couldn't open " + missing + " for reading!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    system.messageBoxes.clear();
    bool errorOverTheWindow = false;
    system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall& box) {
      if (box.title == "Error") errorOverTheWindow = system.IsVisible(system.MainWindow());
    };
    ASSERT_EQ(RunEditor(c.path), 0);
    EXPECT_TRUE(errorOverTheWindow);
    ASSERT_EQ(system.BoxTexts(), (std::vector<std::string>{c.message, kWelcomeText}));
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    // As after a failed File > Open, the grid being edited stays: here the start-up grid.
    ASSERT_NE(Editor().grid, nullptr);
    EXPECT_EQ(Editor().grid->width, 17);
    EXPECT_EQ(Editor().grid->scale, 32.0f);
    EXPECT_FALSE(Editor().grid->path.has_value());  // Save will ask for a name
    system.DestroyWindow(Editor().mainWindow);
  }
}

}  // namespace
