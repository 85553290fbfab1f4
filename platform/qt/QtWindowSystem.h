#pragma once
// platform/qt/: the real window system on Qt 6 (the only code that includes Qt).
// QtWindowSystem: the window-system layer on Qt 6 Widgets, with the GL view of QtMainWindow.h.
//
// Qt events become the editor's messages: the widgets of this folder (QtMainWindow, its view,
// QtDialog) call Deliver with the message their event stands for. Everything runs on the GUI thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>

#include "platform/WindowSystem.h"
#include "platform/qt/QtRecords.h"

class QApplication;
class QEventLoop;
class QTimer;
class QWidget;
class QWindow;
class QtFileDialog;
class QtInputBlocker;

// The codes LastError reports. The window system gives no error numbers of its own for these
// operations, so each kind of failure has a fixed code.
enum QtErrorCode : uint32_t {
  kQtErrorNone = 0,
  kQtErrorBadClass = 1,            // no class name or procedure, or the class is not registered
  kQtErrorClassExists = 2,         // a class of that name is registered already
  kQtErrorBadMenu = 3,             // an empty menu table, or a menu already given to a window
  kQtErrorCreateRefused = 4,       // the window procedure answered WM_CREATE with -1
  kQtErrorBadWindow = 5,           // a null or destroyed window, or one of the wrong kind
  kQtErrorBadPixelFormat = 6,      // no format was chosen or set for the device
  kQtErrorPixelFormatSet = 7,      // the window has its format already
  kQtErrorSurfaceCreation = 8,     // the window system made no surface for the view to draw on
  kQtErrorGlContext = 9,           // no context, or one without the fixed-function pipeline
  kQtErrorMakeCurrent = 10,        // the context could not be made current on the surface
  kQtErrorContextLost = 11,        // the context was lost (reset) by the time its frame was shown
  kQtErrorBadDialogTemplate = 12,  // a dialog template without a size
  kQtErrorNoDialogItem = 13,       // no control with that identifier in the dialog
  kQtErrorBadContext = 14,         // a null or deleted GL context
};

class QtWindowSystem final : public WindowSystem {
 public:
  // Creates the QApplication (argc and argv are Qt's own options, such as -platform).
  QtWindowSystem(int& argc, char** argv);
  ~QtWindowSystem() override;

  // ---------------- for the backend's widgets ----------------

  // Calls the window's procedure; nothing (0) for a null or destroyed window.
  int32_t Deliver(WindowRecord* window, uint32_t message, uint32_t wParam, int32_t lParam);
  // Delivers WM_PAINT when the client area is marked and the surface can be drawn on.
  void PaintIfPending(WindowRecord* window);
  // A box or file dialog owned by the window is open: its input is dropped.
  bool IsBlocked(const WindowRecord* window) const;
  // The record whose widget or surface an event is for (null for windows of no record).
  WindowRecord* RecordForObject(const QObject* object) const;
  // Pointer motion seen by the GL surface, in screen coordinates (for the hidden drag pointer).
  void PointerMoved(QPoint global);
  // The first expose of the main window ends UpdateWindow's wait.
  void SurfaceExposed(WindowRecord* window);
  // A blocked window was activated: the box that blocks it takes the activation.
  void ActivateBlocker(WindowRecord* window);
  // Gives a window of the program the keyboard: now if it is on the screen, else when it is first
  // exposed (unless another window is given the keyboard meanwhile).
  void GiveKeyboard(QWindow* window);
  // The main window became active, its view took the widget focus back (after a menu), or the
  // view was clicked: its GL surface takes the keyboard, unless a box blocks the window or a menu
  // is open. A window manager may have handed the keyboard to the top-level window instead.
  // Unless clicked, the view leaves the keyboard to a box or dialog that was given it last.
  void ViewWantsKeyboard(WindowRecord* window, bool clicked);
  // The window system destroyed a window of the program behind its back (by its native id).
  void WindowDestroyedOutside(uintptr_t nativeId);
  // A main window destroyed from outside closes as by its close box, when no box blocks it.
  void CloseDestroyedWindow(WindowRecord* window);
  // The close box of a main window (or its window destroyed): WM_CLOSE, or during long work a
  // request that the work stop, and WM_CLOSE once it has.
  void CloseRequested(WindowRecord* window);
  // A mouse button went down on a window of the program.
  void UserClicked() { keyboardGiven_.invalidate(); }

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
  WindowHandle CreateDialog(const DialogTemplate& dialog, WindowHandle owner, DialogProc procedure) override;
  void SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) override;
  std::string GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) override;
  bool RunLongWork(const std::function<void(std::stop_token stop)>& work) override;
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

 private:
  // A live window, or null with LastError set.
  WindowRecord* Live(WindowHandle window);
  // A live main window's device, or null with LastError set.
  DeviceRecord* LiveDevice(DeviceHandle device);
  std::optional<std::string> RunFileDialog(const FileRequest& request, bool save);
  // A hidden file dialog with this parent, kept from an earlier request, or a new one.
  QtFileDialog* TakeFileDialog(QWidget* parent);
  // Blocks the owner's input for the life of a box or file dialog, and gives it back the
  // activation afterwards.
  void Block(WindowRecord* owner, QWidget* box);
  void Unblock(WindowRecord* owner);
  // Gives the window the keyboard (the main window's goes to its GL surface).
  void Activate(WindowRecord* window);
  // An unowned box or file dialog is gone: the window that had the keyboard before it gets it
  // back, or the main window when that one is gone.
  void ReturnKeyboard(const QPointer<QWidget>& previous);
  // A box or file dialog just shown takes the keyboard, also where no window manager hands it on.
  void TakeKeyboard(QWidget* box);
  // Whether the pointer position is kept here rather than by the window system.
  bool PointerIsVirtual() const;
  void UpdatePointerMode();
  void StopTimers(WindowRecord* window);
  // During long work: keeps a message for the end of the work (true), or lets it through.
  bool HoldMessage(WindowRecord* window, uint32_t message, uint32_t wParam, int32_t lParam);
  // The user's input is held: long work runs, and no box shown during it runs its own loop.
  bool HoldingInput() const;
  // On X, the input held during long work is kept here and handed back key by key afterwards.
  void StartInputHold();
  // Hands back the oldest held key, once the program is idle and the keyboard where it was sent.
  void ReplayHeldKey();
  // The work has ended: the messages held meanwhile are posted.
  void EndLongWork();
  // Runs a box's or file dialog's loop; PostQuit ends it.
  int32_t RunNestedLoop(QEventLoop& loop);

  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QtInputBlocker> inputBlocker_;
  std::map<std::string, WindowClass> classes_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::vector<std::unique_ptr<MenuRecord>> menus_;
  std::vector<std::unique_ptr<GlContextRecord>> contexts_;
  // File dialogs not in use, kept for the program's life (or their parent's), owned by Qt's tree.
  std::vector<QPointer<QtFileDialog>> idleFileDialogs_;
  uint32_t lastError_ = kQtErrorNone;

  // The quit request: kept here so that it also ends a loop that has not started yet.
  bool quitPosted_ = false;
  int32_t quitCode_ = 0;
  QEventLoop* mainLoop_ = nullptr;
  std::vector<QEventLoop*> nestedLoops_;  // the boxes' and file dialogs' loops, innermost last
  QEventLoop* exposeWait_ = nullptr;      // UpdateWindow waiting for the first expose

  // Long work is running (RunLongWork), and the messages held back until it ends.
  struct HeldMessage {
    WindowRecord* window;
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
  };
  bool working_ = false;
  size_t workLoopDepth_ = 0;  // the nested loops running when the work began
  std::vector<HeldMessage> heldMessages_;
  std::stop_source workStop_;
  WindowRecord* closeDuringWork_ = nullptr;  // its close was asked for during the work
  std::unique_ptr<QTimer> stopWait_;         // until the program ends without the work
  bool inputHeldOnX_ = false;
  QElapsedTimer replayWait_;          // since a held key began waiting for the keyboard to settle
  QPointer<QWindow> replayGaveUpOn_;  // the window it waited for in vain
  std::unique_ptr<QTimer> replayRetry_;

  // The window last given the keyboard (see GiveKeyboard), and when: a window manager that sees
  // late that a window of the program went away hands the keyboard on after it, to the wrong one.
  QPointer<QWindow> keyboardTarget_;
  QElapsedTimer keyboardGiven_;
  int keyboardRetakes_ = 0;
  std::unique_ptr<QTimer> keyboardRetake_;
  void KeyboardMoved(QWindow* focus);

  bool windowClassNamed_ = false;  // the X class of the windows is the first main window's class

  int32_t cursorCount_ = 0;  // the cursor shows while >= 0
  WindowRecord* capture_ = nullptr;

  // Where the window system cannot place the pointer (Wayland), a hidden pointer's position is
  // kept here: the point last placed plus the motion seen since.
  bool pointerWarps_ = true;
  bool virtualActive_ = false;
  QPoint virtualPointer_;
  QPoint lastRealPointer_;
  // Where the pointer can be placed: the position last read and not yet followed by a placement.
  std::optional<QPoint> pointerRead_;
};
