// The scripted backend: windows, dialogs, boxes, file requests, timers and the pointer. The device and
// the GL contexts are in ScriptedGlSurface.cpp.
#include "platform/scripted/ScriptedWindowSystem.h"

#include <cctype>
#include <iterator>

#include "platform/scripted/ScriptedState.h"

namespace {

// Error codes set where the window system itself refuses a call (the values Win32 uses for them).
constexpr uint32_t kErrorInvalidWindowHandle = 1400;
constexpr uint32_t kErrorUnknownClass = 1407;

// Destroying a window only clears its alive flag; its record stays in state_->windows. A handle to
// a destroyed window can therefore still be dereferenced here, and it answers false.
bool Usable(WindowHandle window) {
  return window != nullptr && window->alive;
}

// Returns a pointer into the template itself, or null for a main window (no template) or an
// identifier the template lacks. With duplicate identifiers the first control wins.
const DialogControlTemplate* FindControl(const WindowRecord& dialog, int32_t item) {
  if (dialog.dialogTemplate == nullptr) return nullptr;
  for (const DialogControlTemplate& control : dialog.dialogTemplate->controls) {
    if (control.id == item) return &control;
  }
  return nullptr;
}

}  // namespace

ScriptedWindowSystem::ScriptedWindowSystem() : state_(std::make_unique<State>()) {}

// Defined here rather than in the header because unique_ptr<State> needs the complete State, which
// comes from ScriptedState.h, to delete it.
ScriptedWindowSystem::~ScriptedWindowSystem() = default;

// ---------------- failure injection ----------------

void ScriptedWindowSystem::Fail(Operation operation, uint32_t errorCode) {
  state_->failing[operation] = errorCode;
}

void ScriptedWindowSystem::Succeed(Operation operation) {
  state_->failing.erase(operation);
}

// Being in the map is what makes an operation fail, so even an error code of 0 counts as a
// failure. LastError is overwritten only on failure. Callers ask this before changing any record,
// so an injected failure leaves the windows, menus and timers as they were.
bool ScriptedWindowSystem::Failing(Operation operation) {
  auto found = state_->failing.find(operation);
  if (found == state_->failing.end()) return false;
  state_->lastError = found->second;
  return true;
}

uint32_t ScriptedWindowSystem::LastError() {
  return state_->lastError;
}

// ---------------- the test's side ----------------

int32_t ScriptedWindowSystem::Send(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  // The procedure runs inside this call and may send further messages or destroy the window before
  // it returns.
  if (!Usable(window)) return 0;
  if (window->isDialog) {
    return window->dialogProcedure ? window->dialogProcedure(window, message, wParam, lParam) : 0;
  }
  return window->procedure ? window->procedure(window, message, wParam, lParam) : 0;
}

int32_t ScriptedWindowSystem::PumpPaints() {
  // Collected first: a paint may create or destroy windows (a failed context destroys the main one).
  std::vector<WindowHandle> marked;
  for (const auto& window : state_->windows) {
    if (window->alive && window->invalidated) marked.push_back(window.get());
  }
  int32_t painted = 0;
  for (WindowHandle window : marked) {
    // Checked again because an earlier paint in this round may have destroyed the window, or
    // already painted it through UpdateWindow.
    if (!Usable(window) || !window->invalidated) continue;
    window->invalidated = false;  // cleared before the paint, so a repaint asked for during it stays
    Send(window, WM_PAINT);
    ++painted;
  }
  return painted;
}

// Each running timer ticks once per call whatever its period: timers of 10 ms and 1000 ms both get
// one WM_TIMER. A timer started during the round waits for the next call, since it is not in the
// copy.
int32_t ScriptedWindowSystem::TickTimers() {
  // A copy: a tick may start or stop timers.
  const auto timers = state_->timers;
  int32_t ticks = 0;
  for (const auto& [key, period] : timers) {
    if (!state_->timers.count(key)) continue;  // stopped by an earlier tick of this round
    Send(key.first, WM_TIMER, key.second);
    ++ticks;
  }
  return ticks;
}

bool ScriptedWindowSystem::IsInvalidated(WindowHandle window) const {
  return window && window->invalidated;
}

void ScriptedWindowSystem::ClearInvalidated(WindowHandle window) {
  if (window) window->invalidated = false;
}

int32_t ScriptedWindowSystem::InvalidateCount(WindowHandle window) const {
  return window ? window->invalidateCount : 0;
}

bool ScriptedWindowSystem::IsAlive(WindowHandle window) const {
  return Usable(window);
}

bool ScriptedWindowSystem::IsVisible(WindowHandle window) const {
  return Usable(window) && window->visible;
}

bool ScriptedWindowSystem::TimerRunning(WindowHandle window, uint32_t id) const {
  return state_->timers.count({window, id}) != 0;
}

// A result of 0 can mean either no such timer or a timer set with period 0; TimerRunning tells the
// two apart.
uint32_t ScriptedWindowSystem::TimerPeriod(WindowHandle window, uint32_t id) const {
  auto found = state_->timers.find({window, id});
  return found == state_->timers.end() ? 0 : found->second;
}

// Set only once WM_CREATE has been accepted, and not cleared by DestroyWindow, so the handle may
// belong to a dead window. Use IsAlive to find out.
WindowHandle ScriptedWindowSystem::MainWindow() const {
  return state_->mainWindow;
}

std::vector<WindowHandle> ScriptedWindowSystem::OpenDialogs() const {
  std::vector<WindowHandle> open;
  for (const auto& window : state_->windows) {
    if (window->alive && window->isDialog) open.push_back(window.get());
  }
  return open;
}

int32_t ScriptedWindowSystem::DialogResourceId(WindowHandle dialog) const {
  return dialog && dialog->dialogTemplate ? dialog->dialogTemplate->resourceId : 0;
}

WindowHandle ScriptedWindowSystem::DialogOwner(WindowHandle dialog) const {
  return dialog ? dialog->owner : nullptr;
}

// Typing "12a3" into a digits-only field leaves "123", and typing "abc" leaves it empty, because
// the old text is replaced either way. The dialog's procedure is not told of the change.
void ScriptedWindowSystem::TypeDialogItem(WindowHandle dialog, int32_t item, const std::string& text) {
  if (!Usable(dialog) || !dialog->items.count(item)) return;
  const DialogControlTemplate* control = FindControl(*dialog, item);
  std::string typed;
  for (char c : text) {
    // A digits-only edit field refuses every other key, as the real one does.
    if (control && control->kind == DialogControlKind::DigitsEdit &&
        !std::isdigit(static_cast<unsigned char>(c))) {
      continue;
    }
    typed += c;
  }
  // The user selects the field's text and types over it.
  dialog->items[item] = typed;
}

// Unlike GetDialogItemText, this also reads a dialog that has been destroyed, and it returns the
// whole text without a length limit.
std::string ScriptedWindowSystem::DialogItemText(WindowHandle dialog, int32_t item) const {
  if (!dialog) return {};
  auto found = dialog->items.find(item);
  return found == dialog->items.end() ? std::string() : found->second;
}

int32_t ScriptedWindowSystem::ClickDialogButton(WindowHandle dialog, int32_t button) {
  return Send(dialog, WM_COMMAND, static_cast<uint32_t>(button));
}

// Only sends the cancel command. The dialog stays open unless its procedure reacts by calling
// DestroyWindow.
int32_t ScriptedWindowSystem::CloseDialogBox(WindowHandle dialog) {
  return Send(dialog, WM_COMMAND, static_cast<uint32_t>(IDCANCEL));
}

std::optional<WindowClass> ScriptedWindowSystem::RegisteredClass(const std::string& name) const {
  auto found = state_->classes.find(name);
  if (found == state_->classes.end()) return std::nullopt;
  return found->second;
}

const MenuTemplate* ScriptedWindowSystem::MainMenu() const {
  return state_->mainWindow ? state_->mainWindow->menu : nullptr;
}

std::string ScriptedWindowSystem::WindowTitle(WindowHandle window) const {
  return window ? window->title : "";
}

void ScriptedWindowSystem::Resize(WindowHandle window, ScreenRect outer, int32_t clientWidth,
                                  int32_t clientHeight) {
  if (!Usable(window)) return;
  // The record is updated before WM_SIZE goes out, so a procedure that asks for the rectangle or
  // makes a GL context current during the message gets the new size.
  window->outer = outer;
  window->clientWidth = clientWidth;
  window->clientHeight = clientHeight;
  // Width goes in the low 16 bits and height in the high 16: 640 x 480 gives 0x01E00280. The mask
  // keeps a width beyond 16 bits from spilling into the height.
  const uint32_t size =
      (static_cast<uint32_t>(clientHeight) << 16) | (static_cast<uint32_t>(clientWidth) & 0xFFFFu);
  Send(window, WM_SIZE, 0, static_cast<int32_t>(size));
}

int32_t ScriptedWindowSystem::ClientWidth(WindowHandle window) const {
  return window ? window->clientWidth : 0;
}

int32_t ScriptedWindowSystem::ClientHeight(WindowHandle window) const {
  return window ? window->clientHeight : 0;
}

// ---------------- windows ----------------

bool ScriptedWindowSystem::RegisterWindowClass(const WindowClass& windowClass) {
  if (Failing(Operation::RegisterWindowClass)) return false;
  // Registering a name again replaces the class, but existing windows keep the procedure they
  // copied when they were created.
  state_->classes[windowClass.className] = windowClass;
  return true;
}

MenuHandle ScriptedWindowSystem::LoadMenu(const MenuTemplate& menu) {
  if (Failing(Operation::LoadMenu)) return nullptr;
  state_->menus.push_back(std::make_unique<MenuRecord>());
  // Only the address is kept, so the template must outlive the menu and any window created with
  // it.
  state_->menus.back()->menu = &menu;
  return state_->menus.back().get();
}

WindowHandle ScriptedWindowSystem::CreateMainWindow(const char* className, const char* title,
                                                    ScreenRect outer, MenuHandle menu) {
  if (Failing(Operation::CreateMainWindow)) return nullptr;
  auto windowClass = state_->classes.find(className);
  if (windowClass == state_->classes.end()) {
    state_->lastError = kErrorUnknownClass;
    return nullptr;
  }
  auto record = std::make_unique<WindowRecord>();
  record->title = title;
  record->procedure = windowClass->second.procedure;
  record->outer = outer;
  // No frame here: the client area is the whole window until a test resizes it.
  record->clientWidth = outer.right - outer.left;
  record->clientHeight = outer.bottom - outer.top;
  record->menu = menu ? menu->menu : nullptr;
  record->invalidated = true;  // a new window has everything still to paint
  WindowHandle window = record.get();
  // Stored before WM_CREATE is sent, because the procedure may already use the handle, for
  // instance to get a device and set up GL. The pointer stays valid as the vector grows, since the
  // vector holds unique_ptrs.
  state_->windows.push_back(std::move(record));

  // A failure inside WM_CREATE (a pixel format that cannot be had, say) leaves its own code; a
  // refusal with none gets the code of a window that does not exist.
  const uint32_t errorBefore = state_->lastError;
  // Cleared so that a code left by WM_CREATE can be told from an older one. If creation succeeds
  // and sets no code, the older one is put back below.
  state_->lastError = 0;
  if (Send(window, WM_CREATE) == -1) {
    // A refused window is marked dead without a WM_DESTROY, and MainWindow keeps its previous
    // value.
    window->alive = false;
    if (state_->lastError == 0) state_->lastError = kErrorInvalidWindowHandle;
    return nullptr;
  }
  if (state_->lastError == 0) state_->lastError = errorBefore;
  state_->mainWindow = window;
  return window;
}

void ScriptedWindowSystem::ShowWindow(WindowHandle window) {
  if (Usable(window)) window->visible = true;
}

// Paints at once instead of waiting for PumpPaints, and does nothing if the window is not marked.
void ScriptedWindowSystem::UpdateWindow(WindowHandle window) {
  if (!Usable(window) || !window->invalidated) return;
  window->invalidated = false;
  Send(window, WM_PAINT);
}

// Requests add up in the count but not in the paints: three calls before a pump raise
// invalidateCount by 3 and lead to one WM_PAINT.
void ScriptedWindowSystem::InvalidateWindow(WindowHandle window) {
  if (inLongWork) ++callsDuringLongWork;
  if (!Usable(window)) return;
  window->invalidated = true;
  ++window->invalidateCount;
}

void ScriptedWindowSystem::DestroyWindow(WindowHandle window) {
  if (inLongWork) ++callsDuringLongWork;
  if (!Usable(window)) {
    state_->lastError = kErrorInvalidWindowHandle;
    return;
  }
  if (!window->isDialog) {
    // Owned dialogs go with their owner.
    for (const auto& other : state_->windows) {
      // The recursive call runs no procedure, as dialogs get no WM_DESTROY, so nothing can add to
      // state_->windows while this loop walks it.
      if (other->alive && other->isDialog && other->owner == window) DestroyWindow(other.get());
    }
  }
  // Marked dead before WM_DESTROY, so that whatever the procedure does then cannot destroy it twice.
  window->alive = false;
  window->visible = false;
  window->invalidated = false;
  for (auto it = state_->timers.begin(); it != state_->timers.end();) {
    // erase returns the iterator after the removed timer; advancing an erased iterator would be
    // undefined.
    it = it->first.first == window ? state_->timers.erase(it) : std::next(it);
  }
  if (capture == window) capture = nullptr;
  // Called directly because Send ignores windows that are no longer alive, which this one now is.
  if (!window->isDialog && window->procedure) window->procedure(window, WM_DESTROY, 0, 0);
}

// Returns 0 for every message, so a WM_CREATE passed on here lets the creation go ahead. A
// WM_CLOSE passed on here has delivered WM_DESTROY by the time this returns.
int32_t ScriptedWindowSystem::DefaultWindowProc(WindowHandle window, uint32_t message, uint32_t, int32_t) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

ScreenRect ScriptedWindowSystem::GetWindowRect(WindowHandle window) {
  return window ? window->outer : ScreenRect{};
}

// ---------------- the loop ----------------

int32_t ScriptedWindowSystem::RunMessageLoop() {
  if (whileLoopRuns) {
    auto run = whileLoopRuns;  // a copy: the test may replace the hook while it runs
    run();
  }
  return quitPosted ? quitCode : 0;
}

void ScriptedWindowSystem::PostQuit(int32_t exitCode) {
  quitPosted = true;
  quitCode = exitCode;
}

// ---------------- boxes and requests ----------------

int32_t ScriptedWindowSystem::MessageBox(WindowHandle owner, const std::string& text,
                                         const std::string& title, MessageBoxButtons buttons) {
  if (inLongWork) ++callsDuringLongWork;
  // A local copy, because a box opened from the hook below grows messageBoxes and could move its
  // elements while the hook still holds a reference.
  const MessageBoxCall call{owner, text, title, buttons};
  messageBoxes.push_back(call);
  if (whileMessageBoxOpen) {
    auto whileOpen = whileMessageBoxOpen;
    whileOpen(call);
  }
  // The queue is read after the hook, so the hook can still supply this box's answer, and a box
  // nested inside it takes its answer first.
  if (!messageBoxAnswers.empty()) {
    const int32_t answer = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    return answer;
  }
  return buttons == MessageBoxButtons::YesNo ? IDNO : IDOK;
}

namespace {
// Open and save requests share one queue, so answers must be queued in the order the requests
// come, whichever kind they are.
std::optional<std::string> NextFileAnswer(std::deque<std::optional<std::string>>& answers) {
  if (answers.empty()) return std::nullopt;
  std::optional<std::string> answer = answers.front();
  answers.pop_front();
  return answer;
}
}  // namespace

std::optional<std::string> ScriptedWindowSystem::RequestOpenFile(const FileRequest& request) {
  if (inLongWork) ++callsDuringLongWork;
  fileRequests.push_back({false, request});
  return NextFileAnswer(fileAnswers);
}

std::optional<std::string> ScriptedWindowSystem::RequestSaveFile(const FileRequest& request) {
  if (inLongWork) ++callsDuringLongWork;
  fileRequests.push_back({true, request});
  return NextFileAnswer(fileAnswers);
}

// ---------------- modeless dialogs ----------------

WindowHandle ScriptedWindowSystem::CreateDialog(const DialogTemplate& dialog, WindowHandle owner,
                                                DialogProc procedure) {
  if (inLongWork) ++callsDuringLongWork;
  if (Failing(Operation::CreateDialog)) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  record->isDialog = true;
  record->title = dialog.caption;
  record->dialogProcedure = procedure;
  // The template is kept by address and must outlive the record, which stays after the dialog
  // closes.
  record->dialogTemplate = &dialog;
  record->owner = owner;
  record->outer = ScreenRect{0, 0, dialog.width, dialog.height};  // dialog units stand in for pixels
  record->clientWidth = dialog.width;
  record->clientHeight = dialog.height;
  record->invalidated = true;
  for (const DialogControlTemplate& control : dialog.controls) {
    // Controls with identifier -1 get no entry, so they cannot be typed into, set or read. The
    // entries made here are the only ones a dialog ever has.
    if (control.id != -1) record->items[control.id] = control.text ? control.text : "";
  }
  WindowHandle window = record.get();
  state_->windows.push_back(std::move(record));
  // Sent once the fields exist, so the procedure can fill them with SetDialogItemText. Its result
  // is ignored.
  Send(window, WM_INITDIALOG);
  return window;
}

void ScriptedWindowSystem::SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) {
  // Only the template's own controls have a text; any other identifier is ignored.
  if (Usable(dialog) && dialog->items.count(item)) dialog->items[item] = text;
}

std::string ScriptedWindowSystem::GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) {
  if (!Usable(dialog)) return {};
  auto found = dialog->items.find(item);
  if (found == dialog->items.end()) return {};
  // Cuts the text to maxChars: "12345" with a limit of 3 gives "123". A shorter text comes back
  // whole.
  return found->second.substr(0, maxChars);
}

// ---------------- timers and the mouse ----------------

bool ScriptedWindowSystem::SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs) {
  if (Failing(Operation::SetTimer)) return false;
  if (!Usable(window)) {
    state_->lastError = kErrorInvalidWindowHandle;
    return false;
  }
  // Setting a timer that already runs changes its period; it does not add a second one.
  state_->timers[{window, id}] = periodMs;
  return true;
}

void ScriptedWindowSystem::KillTimer(WindowHandle window, uint32_t id) {
  state_->timers.erase({window, id});
}

ScreenPoint ScriptedWindowSystem::GetCursorPos() {
  return cursor;
}

// Only calls through here are counted; a test that assigns cursor directly leaves the count alone.
// No mouse message is sent.
void ScriptedWindowSystem::SetCursorPos(ScreenPoint point) {
  cursor = point;
  ++setCursorPosCalls;
}

void ScriptedWindowSystem::SetCapture(WindowHandle window) {
  capture = window;
}

void ScriptedWindowSystem::ReleaseCapture() {
  capture = nullptr;
}

// Returns the count after the change, as Win32 does: from 0, hiding gives -1 and showing again
// gives 0.
int32_t ScriptedWindowSystem::ShowCursor(bool show) {
  cursorCount += show ? 1 : -1;
  return cursorCount;
}

bool ScriptedWindowSystem::RunLongWork(const std::function<void(std::stop_token stop)>& work) {
  // Synchronous: the tests' order of events stays that of the editor's own thread.
  ++longWorkRuns;
  // Work started from within other work is not outer: it leaves inLongWork set for the enclosing
  // call and does not use up closeDuringLongWork.
  const bool outer = !inLongWork;
  std::stop_source stop;
  const bool closing = outer && closeDuringLongWork;
  if (closing) {
    closeDuringLongWork = false;
    stop.request_stop();
  }
  inLongWork = true;
  try {
    work(stop.get_token());
    // Runs with inLongWork still set, and is skipped if the work throws.
    if (outer && duringLongWork) duringLongWork();
  } catch (...) {
    if (outer) inLongWork = false;
    // Work that was asked to stop may leave by throwing, so the exception is dropped and the close
    // goes ahead. Otherwise it reaches the caller, with inLongWork already reset by the outer
    // call.
    if (!closing) throw;
  }
  if (outer) inLongWork = false;
  if (!closing) return true;
  // Sent after inLongWork is cleared, so the window's destruction is not counted in
  // callsDuringLongWork.
  Send(MainWindow(), WM_CLOSE, 0, 0);
  return false;
}
