#pragma once
// platform/: the window-system layer the editor is written against; qt/ and scripted/ implement it.
// The window-system layer: message numbers, key codes, identifiers, and the services the editor uses.
//
// The editor is message-driven: each window has one procedure that receives its events as numbered
// messages. Backends (platform/qt for the real program, platform/scripted for tests) implement
// WindowSystem; the editor reaches the installed one through Platform().

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// --- messages ---
constexpr uint32_t WM_CREATE = 1;
constexpr uint32_t WM_DESTROY = 2;
constexpr uint32_t WM_SIZE = 5;  // lParam: client width in the low 16 bits, height in the high 16
constexpr uint32_t WM_PAINT = 15;
constexpr uint32_t WM_CLOSE = 16;     // the close box; the default procedure destroys the window
constexpr uint32_t WM_KEYDOWN = 256;  // wParam: virtual-key code
constexpr uint32_t WM_INITDIALOG = 272;
constexpr uint32_t WM_COMMAND = 273;  // wParam: command identifier in the low 16 bits
constexpr uint32_t WM_TIMER = 275;    // wParam: timer identifier
constexpr uint32_t WM_MOUSEMOVE = 512;
constexpr uint32_t WM_LBUTTONDOWN = 513;
constexpr uint32_t WM_LBUTTONUP = 514;
constexpr uint32_t WM_RBUTTONDOWN = 516;
constexpr uint32_t WM_RBUTTONUP = 517;

// --- virtual-key codes ---
constexpr uint32_t VK_RETURN = 13;  // Return and keypad Enter
constexpr uint32_t VK_SHIFT = 16;   // either Shift
constexpr uint32_t VK_LEFT = 37;
constexpr uint32_t VK_UP = 38;
constexpr uint32_t VK_RIGHT = 39;
constexpr uint32_t VK_DOWN = 40;
// Letters arrive as their upper-case character code, digits as theirs.

// --- dialog commands and message box answers ---
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;  // also what a dialog's close box sends
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// --- handles (opaque; null is "none") ---
struct WindowRecord;
using WindowHandle = WindowRecord*;
struct MenuRecord;
using MenuHandle = MenuRecord*;
struct DeviceRecord;
using DeviceHandle = DeviceRecord*;  // what a window is drawn through during a paint
struct GlContextRecord;
using GlContextHandle = GlContextRecord*;

// A window procedure (and a dialog procedure): the window, the message and its two 32-bit arguments.
using WindowProc = int32_t (*)(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);
using DialogProc = int32_t (*)(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);

struct ScreenPoint {
  int32_t x = 0;  // screen pixels, to the right
  int32_t y = 0;  // screen pixels, downward
};

struct ScreenRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// --- resources as data (the tables live in app/resources) ---

struct MenuItemTemplate {
  const char* label;                      // "&" marks the access key; null for a separator
  uint16_t command;                       // the WM_COMMAND identifier; 0 for separators and submenus
  std::vector<MenuItemTemplate> submenu;  // non-empty for a drop-down or a nested submenu
};

struct MenuTemplate {
  int32_t resourceId = 0;
  std::vector<MenuItemTemplate> menus;  // the menu bar's drop-downs, left to right
};

enum class DialogControlKind {
  DefaultPushButton,
  PushButton,
  StaticText,     // left-aligned
  DigitsEdit,     // single-line edit with border, only digits can be typed, scrolls sideways
  StaticPicture,  // shows a picture with a sunken edge, at the picture's own size
};

struct DialogControlTemplate {
  DialogControlKind kind;
  int32_t id;  // -1 for controls without an identifier
  const char* text;
  int32_t x, y, width, height;  // dialog units
};

// A picture for a static control: width x height pixels, 4 bits each, 16-colour palette.
struct PictureTemplate {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t palette[16] = {};    // 0xRRGGBB
  std::vector<uint8_t> pixels;  // one palette index per pixel, top row first
};

struct DialogTemplate {
  int32_t resourceId = 0;
  const char* caption = "";
  const char* fontName = "MS Sans Serif";
  int32_t fontPoints = 8;
  int32_t width = 0, height = 0;  // dialog units; placed at the owner's client top-left corner
  std::vector<DialogControlTemplate> controls;
  const PictureTemplate* picture = nullptr;  // for the StaticPicture control, if any
};

// --- requests ---

struct WindowClass {
  const char* className = "";
  uint32_t style = 0;  // 3: repaint all of the window when its width or height changes
  WindowProc procedure = nullptr;
  bool crossHairCursor = false;
};

enum class MessageBoxButtons { Ok, YesNo };

struct FileRequest {
  WindowHandle owner = nullptr;
  std::string title;
  std::string filterDescription;  // "Scarp Heightfield(*.scg)"
  std::string filterPattern;      // "*.scg"
  std::string initialName;        // the name field's first text
  std::string defaultExtension;   // appended (with a dot) to a typed name without an extension
};

// The requested pixel format: 16-bit 5-6-5 RGB, no alpha, 16-bit depth, double buffered, window.
struct PixelFormatRequest {
  int32_t colorBits = 16;
  int32_t redBits = 5, greenBits = 6, blueBits = 5;
  int32_t depthBits = 16;
  bool doubleBuffer = true;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The code of the last failed operation (what the "(%u)" of a message shows); 0 when none is known.
  virtual uint32_t LastError() = 0;

  // --- windows ---
  // Registers a class for CreateMainWindow; false on failure.
  virtual bool RegisterWindowClass(const WindowClass& windowClass) = 0;
  // Builds a menu bar from the table; null on failure.
  virtual MenuHandle LoadMenu(const MenuTemplate& menu) = 0;
  // Creates the top-level window with the given outer rectangle (frame included where there is one).
  // WM_CREATE reaches the class's procedure before this returns; a result of -1 there makes the
  // creation fail: the window is gone and null is returned.
  virtual WindowHandle CreateMainWindow(const char* className, const char* title, ScreenRect outer,
                                        MenuHandle menu) = 0;
  // Makes the window visible.
  virtual void ShowWindow(WindowHandle window) = 0;
  // Paints the window now if any of it is marked for repainting (the first paint of a new window).
  virtual void UpdateWindow(WindowHandle window) = 0;
  // Marks the whole client area for repainting; the paint message follows from the message loop.
  virtual void InvalidateWindow(WindowHandle window) = 0;
  // Destroys a window or dialog; a main window gets WM_DESTROY before this returns.
  virtual void DestroyWindow(WindowHandle window) = 0;
  // What a window procedure hands every message it does not swallow to: WM_CLOSE destroys the window.
  virtual int32_t DefaultWindowProc(WindowHandle window, uint32_t message, uint32_t wParam,
                                    int32_t lParam) = 0;
  // The window's outer rectangle in screen pixels, frame included where the window system reports one.
  virtual ScreenRect GetWindowRect(WindowHandle window) = 0;

  // --- the loop ---
  // Runs until PostQuit; returns its exit code.
  virtual int32_t RunMessageLoop() = 0;
  // Asks the running loop to end with this exit code.
  virtual void PostQuit(int32_t exitCode) = 0;

  // --- boxes and requests (each runs a nested loop; the main window keeps getting its messages) ---
  // A modal box: with an owner it blocks that owner only, without one nothing is blocked.
  // Returns IDOK, IDYES or IDNO.
  virtual int32_t MessageBox(WindowHandle owner, const std::string& text, const std::string& title,
                             MessageBoxButtons buttons) = 0;
  // The chosen path, or nothing when the user cancelled. No overwrite question, no existence check.
  virtual std::optional<std::string> RequestOpenFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> RequestSaveFile(const FileRequest& request) = 0;

  // --- long work ---
  // Runs work that may take long (reading or writing a file, which may be a FIFO that waits for
  // its other end; a filter over a big grid) and returns once it has ended, with what it threw
  // thrown again here. Meanwhile the windows go on being painted (WM_PAINT and WM_SIZE reach the
  // procedures) and answer the window system, and a busy cursor shows once the work has taken a
  // moment; every other message, input included, is held back and delivered after the work, so
  // the editor sees what it would see had the work run on its own thread. The work must not call
  // the window system, and paints must only read what the work reads.
  // A request to close the main window meanwhile (its close box, or the window destroyed from
  // outside) asks the work to stop (stop): the work then ends as soon as it can, leaving what it
  // wrote as it was. Once the work has ended the window is closed as by its close box, and false
  // is returned: the caller does nothing more, the program is ending. True otherwise.
  virtual bool RunLongWork(const std::function<void(std::stop_token stop)>& work) = 0;

  // --- modeless dialogs ---
  // Builds the dialog (hidden) at the owner's client top-left corner; WM_INITDIALOG reaches the
  // procedure before this returns. Button clicks arrive as WM_COMMAND with the button's identifier,
  // the close box as WM_COMMAND IDCANCEL. Null on failure.
  virtual WindowHandle CreateDialog(const DialogTemplate& dialog, WindowHandle owner,
                                    DialogProc procedure) = 0;
  virtual void SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) = 0;
  // The item's text cut to at most maxChars characters.
  virtual std::string GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) = 0;

  // --- timers and the mouse ---
  // Starts (or restarts) a repeating timer whose ticks reach the window as WM_TIMER with the identifier.
  virtual bool SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(WindowHandle window, uint32_t id) = 0;
  virtual ScreenPoint GetCursorPos() = 0;
  // Puts the pointer at a screen position (where the window system allows it).
  virtual void SetCursorPos(ScreenPoint point) = 0;
  // Sends all mouse input to the window until ReleaseCapture.
  virtual void SetCapture(WindowHandle window) = 0;
  virtual void ReleaseCapture() = 0;
  // Raises (show) or lowers (hide) the cursor display count; the cursor shows while it is >= 0.
  // Returns the new count.
  virtual int32_t ShowCursor(bool show) = 0;

  // --- painting and the GL surface ---
  // Brackets one paint of the window; the device is what the frame is drawn through.
  virtual DeviceHandle BeginPaint(WindowHandle window) = 0;
  virtual void EndPaint(WindowHandle window) = 0;
  // The window's device outside a paint (for setting up the surface), or null; give it back with
  // ReleaseDevice.
  virtual DeviceHandle GetDevice(WindowHandle window) = 0;
  virtual void ReleaseDevice(WindowHandle window, DeviceHandle device) = 0;
  // The index (1 or more) of the best available format for the request, or 0 when there is none.
  virtual int32_t ChoosePixelFormat(DeviceHandle device, const PixelFormatRequest& request) = 0;
  // Gives the window that format for its whole life; false on failure.
  virtual bool SetPixelFormat(DeviceHandle device, int32_t format, const PixelFormatRequest& request) = 0;
  // A new GL context for the device's format, or null.
  virtual GlContextHandle CreateGlContext(DeviceHandle device) = 0;
  // Makes the context current on this thread, drawing into the device; false on failure.
  virtual bool MakeGlContextCurrent(DeviceHandle device, GlContextHandle context) = 0;
  // Shows the back buffer; false on failure (LastError then says why).
  virtual bool SwapFrameBuffers(DeviceHandle device) = 0;
  // Deletes the context; a context current on this thread first stops being current.
  virtual void DeleteGlContext(GlContextHandle context) = 0;
};

// The installed window system. Installed once by the program's entry point or by a test.
WindowSystem& Platform();
void InstallWindowSystem(WindowSystem* system);
