// The few places where the scripted window system has logic of its own.
#include <gtest/gtest.h>

#include "platform/scripted/ScriptedWindowSystem.h"

namespace {

using Op = ScriptedWindowSystem::Operation;

// One control of each of three kinds, under ids 10, 11 and 12 that the tests use to address them.
// The template is a function-local static, so the reference stays valid after the call and each
// caller shares one object.
const DialogTemplate& TestDialog() {
  static const DialogTemplate dialog{
      900,
      "Test",
      "MS Sans Serif",
      8,
      100,
      40,
      {
          {DialogControlKind::DigitsEdit, 10, "", 0, 0, 20, 10},
          {DialogControlKind::StaticText, 11, "label", 0, 20, 20, 10},
          {DialogControlKind::PushButton, 12, "Go", 30, 0, 20, 10},
      },
      nullptr,
  };
  return dialog;
}

// Kept at namespace scope because the recording procedures are plain functions with no fixture to
// write to. The contents outlive a test, so SetUp has to clear them.
std::vector<uint32_t> dialogMessages;
// The result 5 differs from the 0 that a click on a destroyed dialog gives, so a test can tell
// whether the procedure's answer was passed back.
int32_t RecordDialog(WindowHandle, uint32_t message, uint32_t, int32_t) {
  dialogMessages.push_back(message);
  return 5;
}

std::vector<uint32_t> windowMessages;
// What RecordWindow answers to WM_CREATE: 0 lets the creation go on, -1 refuses it. Set it before
// MakeWindow, since the message arrives during that call.
int32_t createResult = 0;
int32_t RecordWindow(WindowHandle, uint32_t message, uint32_t, int32_t) {
  windowMessages.push_back(message);
  return message == WM_CREATE ? createResult : 0;
}

class ScriptedBackend : public ::testing::Test {
 protected:
  // Runs before each test. The class must be registered under the same name that MakeWindow asks
  // for, or the creation fails; ASSERT_TRUE ends the test here in that case.
  void SetUp() override {
    dialogMessages.clear();
    windowMessages.clear();
    createResult = 0;
    WindowClass windowClass;
    windowClass.className = "Test";
    windowClass.procedure = RecordWindow;
    ASSERT_TRUE(system.RegisterWindowClass(windowClass));
  }
  WindowHandle MakeWindow() {
    return system.CreateMainWindow("Test", "T", ScreenRect{0, 0, 64, 48}, nullptr);
  }

  ScriptedWindowSystem system;
};

TEST_F(ScriptedBackend, DigitFieldsKeepOnlyDigitsAndReadsAreCut) {
  WindowHandle dialog = system.CreateDialog(TestDialog(), nullptr, RecordDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialogMessages, std::vector<uint32_t>{WM_INITDIALOG});
  EXPECT_FALSE(system.IsVisible(dialog));  // hidden until shown
  system.ShowWindow(dialog);
  EXPECT_TRUE(system.IsVisible(dialog));

  // Letters, the space and the minus sign are dropped and the digits close up: "1a2 -b3" leaves
  // "123".
  system.TypeDialogItem(dialog, 10, "1a2 -b3");
  EXPECT_EQ(system.DialogItemText(dialog, 10), "123");
  system.TypeDialogItem(dialog, 11, "a 1");  // not a digits field
  EXPECT_EQ(system.DialogItemText(dialog, 11), "a 1");
  // The program itself may set any text.
  system.SetDialogItemText(dialog, 10, "x42");
  EXPECT_EQ(system.GetDialogItemText(dialog, 10, 31), "x42");
  // The last argument limits the characters returned: 2 cuts "x42" to "x4", while 31 leaves it
  // whole.
  EXPECT_EQ(system.GetDialogItemText(dialog, 10, 2), "x4");
  EXPECT_EQ(system.GetDialogItemText(dialog, 12, 31), "Go");
  EXPECT_EQ(system.GetDialogItemText(dialog, 99, 31), "");

  // The click and the close each reach RecordDialog as a WM_COMMAND, and each call returns its 5.
  EXPECT_EQ(system.ClickDialogButton(dialog, 12), 5);
  EXPECT_EQ(system.CloseDialogBox(dialog), 5);
  system.DestroyWindow(dialog);
  EXPECT_FALSE(system.IsAlive(dialog));
  // Closed dialogs get no messages, and there is no WM_DESTROY for them.
  EXPECT_EQ(system.ClickDialogButton(dialog, 12), 0);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // further macro arguments.
  EXPECT_EQ(dialogMessages, (std::vector<uint32_t>{WM_INITDIALOG, WM_COMMAND, WM_COMMAND}));
}

TEST_F(ScriptedBackend, FailuresSetTheLastErrorUntilCleared) {
  // A failure set here stays in force for that operation until Succeed lifts it. The dialog
  // procedure is not called for the refused creation.
  system.Fail(Op::CreateDialog, 77);
  EXPECT_EQ(system.CreateDialog(TestDialog(), nullptr, RecordDialog), nullptr);
  EXPECT_EQ(system.LastError(), 77u);
  EXPECT_TRUE(dialogMessages.empty());
  system.Succeed(Op::CreateDialog);
  EXPECT_NE(system.CreateDialog(TestDialog(), nullptr, RecordDialog), nullptr);

  WindowHandle window = MakeWindow();
  system.Fail(Op::SetTimer, 5);
  EXPECT_FALSE(system.SetTimer(window, 100, 1));
  EXPECT_EQ(system.LastError(), 5u);
  EXPECT_FALSE(system.TimerRunning(window, 100));
}

TEST_F(ScriptedBackend, ARefusedCreationLeavesNoWindow) {
  createResult = -1;
  EXPECT_EQ(MakeWindow(), nullptr);
  EXPECT_EQ(system.MainWindow(), nullptr);
  EXPECT_EQ(system.LastError(), 1400u);  // no failure inside WM_CREATE named a code
  EXPECT_EQ(windowMessages, std::vector<uint32_t>{WM_CREATE});
  EXPECT_EQ(system.CreateMainWindow("Nope", "T", ScreenRect{}, nullptr), nullptr);
  EXPECT_EQ(system.LastError(), 1407u);
}

TEST_F(ScriptedBackend, DestroyingTheMainWindowStopsItsTimersAndDialogs) {
  WindowHandle window = MakeWindow();
  ASSERT_EQ(system.MainWindow(), window);
  WindowHandle owned = system.CreateDialog(TestDialog(), window, RecordDialog);
  ASSERT_TRUE(system.SetTimer(window, 100, 1));
  ASSERT_TRUE(system.SetTimer(window, 7, 50));
  EXPECT_EQ(system.TimerPeriod(window, 7), 50u);
  // One tick fires both timers whatever their periods, 1 and 50, and returns how many fired. These
  // are the two WM_TIMER entries checked below.
  EXPECT_EQ(system.TickTimers(), 2);

  system.DestroyWindow(window);
  EXPECT_FALSE(system.IsAlive(window));
  EXPECT_FALSE(system.IsAlive(owned));
  EXPECT_FALSE(system.TimerRunning(window, 100));
  EXPECT_EQ(system.TickTimers(), 0);
  EXPECT_EQ(windowMessages, (std::vector<uint32_t>{WM_CREATE, WM_TIMER, WM_TIMER, WM_DESTROY}));
  system.DestroyWindow(window);  // a second time does nothing
  EXPECT_EQ(windowMessages.size(), 4u);
}

TEST_F(ScriptedBackend, BoxesAreRecordedThenAnsweredFromTheQueue) {
  std::vector<size_t> seenWhileOpen;
  // Called while a box is open, after its call has been appended to messageBoxes. The sizes seen
  // are therefore 1, 2 and 3, and the last entry is the box being shown.
  system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall& call) {
    seenWhileOpen.push_back(system.messageBoxes.size());
    EXPECT_EQ(call.text, system.messageBoxes.back().text);
  };
  // One answer for three boxes: the first takes IDYES, then the queue is empty and the buttons
  // decide, IDNO for YesNo and IDOK for Ok.
  system.messageBoxAnswers = {IDYES};
  EXPECT_EQ(system.MessageBox(nullptr, "a", "t", MessageBoxButtons::YesNo), IDYES);
  EXPECT_EQ(system.MessageBox(nullptr, "b", "t", MessageBoxButtons::YesNo), IDNO);
  EXPECT_EQ(system.MessageBox(nullptr, "c", "t", MessageBoxButtons::Ok), IDOK);
  EXPECT_EQ(seenWhileOpen, (std::vector<size_t>{1, 2, 3}));

  FileRequest request;
  request.title = "Open";
  // Open and save requests draw on the same queue in call order: the open takes the path, the
  // first save takes the nullopt, which stands for a cancelled dialog.
  system.fileAnswers = {std::string("/tmp/a.scg"), std::nullopt};
  EXPECT_EQ(system.RequestOpenFile(request), std::optional<std::string>("/tmp/a.scg"));
  EXPECT_EQ(system.RequestSaveFile(request), std::nullopt);
  EXPECT_EQ(system.RequestSaveFile(request), std::nullopt);  // an empty queue cancels
  ASSERT_EQ(system.fileRequests.size(), 3u);
  EXPECT_FALSE(system.fileRequests[0].save);
  EXPECT_TRUE(system.fileRequests[1].save);
  EXPECT_EQ(system.fileRequests[0].request.title, "Open");
}

}  // namespace
