#pragma once
// platform/scripted/: the window system for tests, answering boxes and requests from a script.
// ScriptedWindowSystem: the in-memory window system that the editor's tests drive.
//
// Windows and dialogs are records; messages are delivered synchronously to their procedures; a repaint
// request only marks the window, and the test pumps paints and timer ticks. Message boxes and file
// requests are recorded and answered from queues the test fills; any operation can be told to fail
// with an error code. The GL surface draws into an OSMesa context, so a test can read a frame's pixels.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowSystem.h"

class ScriptedWindowSystem : public WindowSystem {
 public:
  ScriptedWindowSystem();
  ~ScriptedWindowSystem() override;

  // ---------------- the test's side ----------------

  // Operations that can be made to fail.
  enum class Operation {
    RegisterWindowClass,
    LoadMenu,
    CreateMainWindow,
    CreateDialog,
    GetDevice,
    ChoosePixelFormat,
    SetPixelFormat,
    CreateGlContext,
    MakeGlContextCurrent,
    SwapFrameBuffers,
    SetTimer,
  };
  // Every later call of the operation fails and sets LastError to errorCode, until Succeed(operation).
  void Fail(Operation operation, uint32_t errorCode);
  void Succeed(Operation operation);

  struct MessageBoxCall {
    WindowHandle owner;
    std::string text;
    std::string title;
    MessageBoxButtons buttons;
  };
  struct FileRequestCall {
    bool save;  // RequestSaveFile rather than RequestOpenFile
    FileRequest request;
  };
  // Every box and request shown, in order.
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<FileRequestCall> fileRequests;
  // Answers, taken from the front. A box with an empty queue answers IDOK (Ok) or IDNO (YesNo);
  // a file request with an empty queue is cancelled. A nullopt answer cancels.
  std::deque<int32_t> messageBoxAnswers;
  std::deque<std::optional<std::string>> fileAnswers;
  // Runs while a box is "open" (its nested loop), before it is answered: a test can deliver messages
  // to the main window meanwhile, as a real nested loop would.
  std::function<void(const MessageBoxCall&)> whileMessageBoxOpen;
  // Runs once inside RunMessageLoop; the loop then returns the posted exit code (0 if none).
  std::function<void()> whileLoopRuns;

  // Delivers a message to a window's procedure (the main window's class procedure or a dialog's
  // procedure) and returns its result. Null or destroyed windows get nothing and 0 is returned.
  int32_t Send(WindowHandle window, uint32_t message, uint32_t wParam = 0, int32_t lParam = 0);
  // Delivers WM_PAINT to every window marked for repainting (clearing the mark first); returns how many.
  int32_t PumpPaints();
  // Delivers one WM_TIMER per running timer; returns how many.
  int32_t TickTimers();

  bool IsInvalidated(WindowHandle window) const;
  void ClearInvalidated(WindowHandle window);
  int32_t InvalidateCount(WindowHandle window) const;  // repaint requests since creation
  bool IsAlive(WindowHandle window) const;
  bool IsVisible(WindowHandle window) const;
  bool TimerRunning(WindowHandle window, uint32_t id) const;
  uint32_t TimerPeriod(WindowHandle window, uint32_t id) const;

  // The main window (the last one created) and the dialogs still open, oldest first.
  WindowHandle MainWindow() const;
  std::vector<WindowHandle> OpenDialogs() const;
  int32_t DialogResourceId(WindowHandle dialog) const;
  WindowHandle DialogOwner(WindowHandle dialog) const;
  // What a user does in a dialog: types into a field (digit-only fields drop other characters, as
  // the real edit fields do), clicks a button (WM_COMMAND with its identifier), uses the close box.
  void TypeDialogItem(WindowHandle dialog, int32_t item, const std::string& text);
  std::string DialogItemText(WindowHandle dialog, int32_t item) const;
  int32_t ClickDialogButton(WindowHandle dialog, int32_t button);
  int32_t CloseDialogBox(WindowHandle dialog);

  // The registered class, the menu given to the main window, its title and rectangles.
  std::optional<WindowClass> RegisteredClass(const std::string& name) const;
  const MenuTemplate* MainMenu() const;
  std::string WindowTitle(WindowHandle window) const;
  // Changes the outer rectangle and the client size; sends WM_SIZE with the client size.
  void Resize(WindowHandle window, ScreenRect outer, int32_t clientWidth, int32_t clientHeight);
  int32_t ClientWidth(WindowHandle window) const;
  int32_t ClientHeight(WindowHandle window) const;

  // The quit request.
  // RunLongWork calls, each run synchronously, and the calls that the work made of this window
  // system (boxes, requests, dialogs, repaints): the real one runs the work on another thread,
  // where none may be made.
  int32_t longWorkRuns = 0;
  int32_t callsDuringLongWork = 0;
  bool inLongWork = false;
  // Run once the work of each outer RunLongWork is done, before it returns: what a test does there
  // (a paint) meets the editor as it would while the real work runs.
  std::function<void()> duringLongWork;
  // Set: the next long work is asked to stop before it begins, as by a close request, and the main
  // window is then closed (WM_CLOSE) and false returned.
  bool closeDuringLongWork = false;

  bool quitPosted = false;
  int32_t quitCode = 0;

  // The pointer: where it is (tests move it to simulate the mouse), the display count, the capture.
  ScreenPoint cursor;
  int32_t cursorCount = 0;
  WindowHandle capture = nullptr;
  int32_t setCursorPosCalls = 0;

  // Paints: how many began and ended, and how many frames were swapped.
  int32_t paintsBegun = 0;
  int32_t paintsEnded = 0;
  int32_t framesSwapped = 0;
  // The pixels of the last swapped frame of the main window (RGBA, bottom row first, as GL reads
  // them), client width x height. Empty before the first swap.
  std::vector<uint8_t> lastFrame;
  int32_t lastFrameWidth = 0;
  int32_t lastFrameHeight = 0;
  // The RGBA pixel at (x, y) of the last frame, y counted from the bottom.
  uint32_t FramePixel(int32_t x, int32_t y) const;  // 0xRRGGBBAA
  // GL contexts alive, and whether one is current.
  int32_t liveGlContexts = 0;
  GlContextHandle currentGlContext = nullptr;

  // ---------------- WindowSystem ----------------
  uint32_t LastError() override;
  bool RegisterWindowClass(const WindowClass& windowClass) override;
  MenuHandle LoadMenu(const MenuTemplate& menu) override;
  WindowHandle CreateMainWindow(const char* className, const char* title, ScreenRect outer,
                                MenuHandle menu) override;
  void ShowWindow(WindowHandle window) override;
  void UpdateWindow(WindowHandle window) override;
  void InvalidateWindow(WindowHandle window) override;
  void DestroyWindow(WindowHandle window) override;
  int32_t DefaultWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) override;
  ScreenRect GetWindowRect(WindowHandle window) override;
  int32_t RunMessageLoop() override;
  void PostQuit(int32_t exitCode) override;
  int32_t MessageBox(WindowHandle owner, const std::string& text, const std::string& title,
                     MessageBoxButtons buttons) override;
  std::optional<std::string> RequestOpenFile(const FileRequest& request) override;
  std::optional<std::string> RequestSaveFile(const FileRequest& request) override;
  // Runs the work at once, on the caller's thread (and counts it in longWorkRuns).
  bool RunLongWork(const std::function<void(std::stop_token stop)>& work) override;
  WindowHandle CreateDialog(const DialogTemplate& dialog, WindowHandle owner, DialogProc procedure) override;
  void SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) override;
  std::string GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) override;
  bool SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs) override;
  void KillTimer(WindowHandle window, uint32_t id) override;
  ScreenPoint GetCursorPos() override;
  void SetCursorPos(ScreenPoint point) override;
  void SetCapture(WindowHandle window) override;
  void ReleaseCapture() override;
  int32_t ShowCursor(bool show) override;
  DeviceHandle BeginPaint(WindowHandle window) override;
  void EndPaint(WindowHandle window) override;
  DeviceHandle GetDevice(WindowHandle window) override;
  void ReleaseDevice(WindowHandle window, DeviceHandle device) override;
  int32_t ChoosePixelFormat(DeviceHandle device, const PixelFormatRequest& request) override;
  bool SetPixelFormat(DeviceHandle device, int32_t format, const PixelFormatRequest& request) override;
  GlContextHandle CreateGlContext(DeviceHandle device) override;
  bool MakeGlContextCurrent(DeviceHandle device, GlContextHandle context) override;
  bool SwapFrameBuffers(DeviceHandle device) override;
  void DeleteGlContext(GlContextHandle context) override;

  // The backend's records; defined in the .cpp files (ScriptedWindowSystem.cpp for windows,
  // dialogs, boxes, timers and the pointer; ScriptedGlSurface.cpp for the device and GL contexts).
  struct State;

 private:
  bool Failing(Operation operation);  // true (and LastError set) when the operation is set to fail
  std::unique_ptr<State> state_;
};
