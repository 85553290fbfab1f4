// File > Export. The expected files were worked out from the T3D layout and the mesh rules by
// tests/data/make_t3d_expected.py, which shares no code with the editor.

#include <sys/stat.h>
#include <unistd.h>

#include "CommandsFixture.h"
#include "app/MainWindow.h"
#include "app/commands/ExportCommand.h"
#include "app/commands/GridCommands.h"
#include "app/resources/Resources.h"

namespace {

std::vector<uint8_t> ExpectedFile(const char* name) {
  return ReadBytes(std::string(SCARPWORK_TEST_DATA) + "/" + name);
}

// Root writes into any folder; the check runs with an ordinary user's rights, so that the folder's
// permissions decide as they do for a user.
class OrdinaryUserRights {
 public:
  OrdinaryUserRights() {
    if (geteuid() == 0) dropped_ = seteuid(65534) == 0;
  }
  ~OrdinaryUserRights() {
    if (dropped_) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }
  bool Held() const { return dropped_ || geteuid() != 0; }

 private:
  bool dropped_ = false;
};

}  // namespace

TEST_F(CommandsTest, CommandsExportOfTheStartGridMatchesTheExpectedFile) {
  const std::vector<uint8_t> expected = ExpectedFile("export_default_17x17.t3d");
  ASSERT_EQ(expected.size(), 139812u);
  const std::string path = PathTo("terrain.t3d");
  system.fileAnswers = {path};

  ExportCommand();

  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(CommandsTest, CommandsExportFromTheMenuWritesTheSameFile) {
  const std::string path = PathTo("menu.t3d");
  system.fileAnswers = {path};
  system.ClearInvalidated(mainWindow);

  MainWindowProc(mainWindow, WM_COMMAND, ID_FILE_EXPORT, 0);

  EXPECT_EQ(ReadBytes(path), ExpectedFile("export_default_17x17.t3d"));
  EXPECT_TRUE(system.IsInvalidated(mainWindow));
}

TEST_F(CommandsTest, CommandsExportOfAOneCellGridMatchesTheExpectedFile) {
  const std::vector<uint8_t> expected = ExpectedFile("export_flat_2x2.t3d");
  ASSERT_EQ(expected.size(), 2586u);
  SetCurrentGrid(MakeGrid(2, 2, 32.0f, {0, 0, 0, 0}));
  const std::string path = PathTo("cell.t3d");
  WriteBytes(path, std::vector<uint8_t>(5000, 'x'));  // an existing file is replaced
  system.fileAnswers = {path};

  ExportCommand();

  EXPECT_TRUE(system.messageBoxes.empty());
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(CommandsTest, CommandsExportThatCannotWriteSaysSoAndKeepsTheOldFile) {
  // A folder that does not exist.
  const std::string missing = PathTo("no-such-folder/terrain.t3d");
  system.fileAnswers = {missing};
  ExportCommand();
  ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't open " + missing + " for writing!"});
  EXPECT_EQ(system.messageBoxes[0].title, "Error");
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A folder the user may not write into, holding a file that the user may not write either, and one
  // that the user may: the first is refused as opening it would be, the second written in place.
  const std::string folder = PathTo("locked");
  const std::string readOnly = folder + "/read-only.t3d";
  const std::string writable = folder + "/terrain.t3d";
  std::filesystem::create_directory(folder);
  const std::vector<uint8_t> old = {'o', 'l', 'd', '\n'};
  WriteBytes(readOnly, old);
  WriteBytes(writable, old);
  ASSERT_EQ(chmod(PathTo("").c_str(), 0755), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  system.messageBoxes.clear();
  system.fileAnswers = {readOnly, writable};
  {
    OrdinaryUserRights rights;
    if (!rights.Held()) GTEST_SKIP() << "cannot give up root rights";
    ExportCommand();
    ExportCommand();
  }
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Couldn't open " + readOnly + " for writing!"});
  EXPECT_EQ(ReadBytes(readOnly), old);
  EXPECT_EQ(ReadBytes(writable), ExpectedFile("export_default_17x17.t3d"));
  // Nothing was left behind beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
            2);
}

TEST_F(CommandsTest, CommandsClosedDuringTheirWriteLeaveTheFileAndCloseTheWindowWithNoBox) {
  // The window's close during the long work stops the writer before it writes: the old file stays,
  // nothing is left beside it, no message follows, and the window closes as by its close box.
  using Command = void (*)();
  for (const auto& [name, command] : {std::pair<const char*, Command>{"Export", ExportCommand},
                                      std::pair<const char*, Command>{"Save", SaveCommand}}) {
    SCOPED_TRACE(name);
    mainWindow =
        system.CreateMainWindow("CommandsTestWindow", "ScarpWork", ScreenRect{0, 0, 640, 480}, nullptr);
    Editor().mainWindow = mainWindow;
    const std::string folder = PathTo(name);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/terrain";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteBytes(path, old);
    system.fileAnswers = {path};
    system.closeDuringLongWork = true;
    command();
    EXPECT_TRUE(system.messageBoxes.empty());
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_FALSE(system.IsAlive(mainWindow));
  }
}
