#pragma once
// The shell tests' fixture: a scripted window system that also records what reaches the default
// window procedure and the dialog texts set, installed for one test, with a fresh editor state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/EditorState.h"
#include "app/StartUp.h"
#include "platform/scripted/ScriptedWindowSystem.h"

struct ForwardedMessage {
  WindowHandle window;
  uint32_t message;
  uint32_t wParam;
  int32_t lParam;
};

struct TextSet {
  int32_t item;
  std::string text;
};

class RecordingWindowSystem : public ScriptedWindowSystem {
 public:
  // A message that the default procedure answers with kCookieResult, to see that its result is returned.
  static constexpr uint32_t kCookieMessage = 0x8123;
  static constexpr int32_t kCookieResult = 4242;

  std::vector<ForwardedMessage> forwarded;
  std::vector<TextSet> textsSet;

  int32_t DefaultWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) override {
    forwarded.push_back({window, message, wParam, lParam});
    const int32_t result = ScriptedWindowSystem::DefaultWindowProc(window, message, wParam, lParam);
    return message == kCookieMessage ? kCookieResult : result;
  }
  void SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) override {
    textsSet.push_back({item, text});
    ScriptedWindowSystem::SetDialogItemText(dialog, item, text);
  }

  bool Forwarded(uint32_t message) const {
    for (const ForwardedMessage& m : forwarded) {
      if (m.message == message) return true;
    }
    return false;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxCall& box : messageBoxes) texts.push_back(box.text);
    return texts;
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallWindowSystem(&system);
    ResetEditorState();
  }
  void TearDown() override {
    // Destroying the window lets the editor delete its rendering context while the system still exists.
    if (system.IsAlive(Editor().mainWindow)) system.DestroyWindow(Editor().mainWindow);
    InstallWindowSystem(nullptr);
  }

  // Runs start-up; the scripted loop returns at once and leaves the main window open. The welcome
  // box and everything recorded so far are then forgotten.
  void StartEditor() {
    ASSERT_EQ(RunEditor(), 0);
    main = Editor().mainWindow;
    ASSERT_TRUE(system.IsAlive(main));
    system.messageBoxes.clear();
    system.forwarded.clear();
    system.textsSet.clear();
    system.quitPosted = false;
  }

  int32_t Command(uint32_t id) { return system.Send(main, WM_COMMAND, id); }

  RecordingWindowSystem system;
  WindowHandle main = nullptr;
};
