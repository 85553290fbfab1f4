#include "platform/qt/QtWindowSystem.h"

// Message boxes, file requests and modeless dialogs, and how a box blocks its owner.

#include <algorithm>
#include <functional>
#include <utility>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "platform/qt/QtDialog.h"
#include "platform/qt/QtInputBlocker.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtX11.h"

namespace {

// How long after a box was given the keyboard a move of the keyboard elsewhere is taken back.
constexpr qint64 kKeyboardSettleMs = 1000;
// How long the keyboard must have stayed away before it is taken back, and how often it is.
constexpr int kKeyboardRetakeDelayMs = 50;
constexpr int kKeyboardRetakes = 3;

// Runs its action the first time its window is exposed, then goes away.
class QtOnFirstExpose final : public QObject {
 public:
  QtOnFirstExpose(QWindow* window, std::function<void()> action)
      : QObject(window), window_(window), action_(std::move(action)) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == window_ && event->type() == QEvent::Expose && window_->isExposed() && action_) {
      // Later, not inside the expose: the window's own handling of it comes first.
      QTimer::singleShot(0, window_, std::move(action_));
      action_ = nullptr;
      deleteLater();
    }
    return false;
  }

 private:
  QWindow* window_;
  std::function<void()> action_;
};

}  // namespace

void QtWindowSystem::GiveKeyboard(QWindow* window) {
  if (!window) return;
  keyboardTarget_ = window;
  if (!window->isExposed()) {
    // Asked again once it is on the screen: before that the server cannot give it the keyboard.
    QPointer<QWindow> target = window;
    window->installEventFilter(new QtOnFirstExpose(window, [this, target] {
      if (target && keyboardTarget_ == target) GiveKeyboard(target);
    }));
    return;
  }
  // Qt's request keeps its own idea of the active window and asks a window manager to raise and
  // activate a top-level window; on X the keyboard itself is then moved by a request that no
  // earlier focus change can make stale.
  window->requestActivate();
  if (!keyboardGiven_.isValid() || keyboardGiven_.elapsed() > kKeyboardSettleMs) keyboardRetakes_ = 0;
  keyboardGiven_.start();
  X11GiveKeyboard(window);
}

void QtWindowSystem::KeyboardMoved(QWindow* focus) {
  // Only a box or dialog (a top-level window other than a main window) is guarded, only just after
  // it was given the keyboard, and only a few times: a user who clicks elsewhere gets the keyboard
  // there (the click itself hands it to the view), and no window manager is fought for long.
  QWindow* target = keyboardTarget_;
  if (!target || !focus || focus == target || target->parent() || !target->isExposed()) return;
  if (RecordForObject(target) && RecordForObject(target)->kind == WindowRecord::Kind::Main) return;
  if (QApplication::activePopupWidget()) return;
  if (!keyboardGiven_.isValid() || keyboardGiven_.elapsed() > kKeyboardSettleMs) return;
  if (keyboardRetakes_ >= kKeyboardRetakes) return;
  // Once the window manager has done: it may move the keyboard several times in a row (its own
  // hand-over, then the main window's answer to its WM_TAKE_FOCUS), and taking it back from each
  // move only starts the next.
  if (!keyboardRetake_) {
    keyboardRetake_ = std::make_unique<QTimer>();
    keyboardRetake_->setSingleShot(true);
    QObject::connect(keyboardRetake_.get(), &QTimer::timeout, [this] {
      QWindow* box = keyboardTarget_;
      if (!box || !box->isExposed() || QGuiApplication::focusWindow() == box) return;
      ++keyboardRetakes_;
      GiveKeyboard(box);
    });
  }
  keyboardRetake_->start(kKeyboardRetakeDelayMs);
}

void QtWindowSystem::ViewWantsKeyboard(WindowRecord* window, bool clicked) {
  if (!window || !window->view) return;
  // A click is the user's choice of window: no box keeps the keyboard against it.
  if (clicked) keyboardGiven_.invalidate();
  // Later, not inside the focus change or the click being reported (a window manager moves the
  // keyboard on a click before the program sees the click).
  QTimer::singleShot(0, window->surfaceWidget, [this, window, clicked] {
    QtView* view = window->view;
    if (!view || !window->alive || IsBlocked(window) || !window->widget) return;
    // A box shown a moment ago may not have been reported active yet: the main window's
    // activation that it overtakes is no reason to take the keyboard back from it.
    if (!clicked && keyboardTarget_ && keyboardTarget_ != view->KeyboardWindow() &&
        keyboardTarget_->isVisible() && keyboardTarget_ != window->widget->windowHandle())
      return;
    if (QApplication::activePopupWidget()) return;  // a menu is open: the keys are its own
    if (!clicked && !window->widget->isActiveWindow()) return;  // the keyboard is with another window
    QWidget* focus = window->widget->focusWidget();
    if (focus && focus != window->surfaceWidget) return;  // the menu bar is walked by its keys
    if (view->HasKeyboard()) return;
    view->TakeFocus();
    GiveKeyboard(view->KeyboardWindow());
  });
}

void QtWindowSystem::Activate(WindowRecord* window) {
  if (!window || !window->alive || !window->widget) return;
  // The main window's keyboard is its view's.
  if (window->view) {
    window->view->TakeFocus();
    GiveKeyboard(window->view->KeyboardWindow());
  } else {
    GiveKeyboard(window->widget->windowHandle());
  }
}

void QtWindowSystem::ReturnKeyboard(const QPointer<QWidget>& previous) {
  // The window that had the keyboard takes it back if it is still there (a dialog that is closed
  // before its message is shown, or a file dialog, is not).
  if (previous && previous->isVisible()) {
    if (WindowRecord* record = RecordForObject(previous)) {
      if (IsBlocked(record)) {
        ActivateBlocker(record);
      } else {
        Activate(record);
      }
      return;
    }
    if (QWindow* handle = previous->windowHandle()) {
      GiveKeyboard(handle);
      return;
    }
  }
  // Otherwise the main window: without a window manager nothing else would take the keyboard, and
  // keys would reach no window until a click.
  for (const auto& window : windows_) {
    if (!window->alive || window->kind != WindowRecord::Kind::Main || !window->widget) continue;
    if (!window->widget->isVisible()) continue;
    if (IsBlocked(window.get())) {
      ActivateBlocker(window.get());
    } else {
      Activate(window.get());
    }
    return;
  }
}

void QtWindowSystem::TakeKeyboard(QWidget* box) {
  box->raise();
  // Once the box is on the screen; until then a window given the keyboard later takes it instead.
  GiveKeyboard(box->windowHandle());
}

void QtWindowSystem::ActivateBlocker(WindowRecord* window) {
  if (window->blockers.empty()) return;
  QPointer<QWidget> box = window->blockers.back();
  // Later, not inside the focus change being reported.
  QTimer::singleShot(0, box, [this, box] {
    if (box && box->isVisible() && box->windowHandle()) GiveKeyboard(box->windowHandle());
  });
}

void QtWindowSystem::Block(WindowRecord* owner, QWidget* box) {
  if (!owner) return;
  owner->blockers.push_back(box);
  if (owner->blockCount++ == 0) ++inputBlocker_->blockedWindows;
}

void QtWindowSystem::Unblock(WindowRecord* owner) {
  if (!owner || owner->blockCount == 0) return;
  owner->blockers.pop_back();
  if (--owner->blockCount == 0) {
    --inputBlocker_->blockedWindows;
    if (owner->destroyedOutside) {
      CloseDestroyedWindow(owner);
      return;
    }
    // The owner takes the activation back, as it does when its box goes away.
    Activate(owner);
  }
}

int32_t QtWindowSystem::MessageBox(WindowHandle ownerHandle, const std::string& text,
                                   const std::string& title, MessageBoxButtons buttons) {
  WindowRecord* owner = ownerHandle && ownerHandle->alive && ownerHandle->widget ? ownerHandle : nullptr;
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  // With an owner the box is its child window (placed over it, kept above it by a window manager);
  // it is never Qt-modal: the owner alone is blocked, by Block().
  QPointer<QMessageBox> box = new QMessageBox(owner ? owner->widget.data() : nullptr);
  box->setWindowModality(Qt::NonModal);
  box->setWindowTitle(QString::fromUtf8(title));
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromUtf8(text));
  box->setIcon(QMessageBox::NoIcon);
  QAbstractButton* ok = nullptr;
  QAbstractButton* yes = nullptr;
  QAbstractButton* no = nullptr;
  if (buttons == MessageBoxButtons::YesNo) {
    yes = box->addButton(QMessageBox::Yes);
    no = box->addButton(QMessageBox::No);
    box->setDefaultButton(static_cast<QPushButton*>(yes));
    box->setEscapeButton(no);  // the close box (and Escape) answer No
  } else {
    ok = box->addButton(QMessageBox::Ok);
    box->setDefaultButton(static_cast<QPushButton*>(ok));
    box->setEscapeButton(ok);  // the close box (and Escape) answer OK
  }

  QEventLoop loop;
  QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
  QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);  // its owner went away
  Block(owner, box);
  box->show();
  TakeKeyboard(box);
  RunNestedLoop(loop);

  QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
  int32_t answer = buttons == MessageBoxButtons::YesNo ? IDNO : IDOK;
  if (clicked && clicked == yes) answer = IDYES;
  delete box.data();
  Unblock(owner);
  if (!owner) ReturnKeyboard(previouslyActive);
  return answer;
}

std::optional<std::string> QtWindowSystem::RunFileDialog(const FileRequest& request, bool save) {
  WindowRecord* owner =
      request.owner && request.owner->alive && request.owner->widget ? request.owner : nullptr;
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QPointer<QtFileDialog> dialog = TakeFileDialog(owner ? owner->widget.data() : nullptr);
  dialog->Prepare(request, save);

  QEventLoop loop;
  QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  Block(owner, dialog);
  dialog->show();
  TakeKeyboard(dialog);
  RunNestedLoop(loop);

  std::optional<std::string> chosen;
  if (dialog && dialog->result() == QDialog::Accepted) {
    std::string path = dialog->ChosenPath();
    if (!path.empty()) chosen = std::move(path);
  }
  // Hidden by its answer and kept for the next request: the keyboard goes back at once, and no
  // destructor waits for the disk (see QtFileDialog).
  if (dialog) {
    dialog->hide();
    idleFileDialogs_.push_back(dialog);
  }
  Unblock(owner);
  if (!owner) ReturnKeyboard(previouslyActive);
  return chosen;
}

QtFileDialog* QtWindowSystem::TakeFileDialog(QWidget* parent) {
  // Dialogs whose parent went away went with it.
  std::erase_if(idleFileDialogs_, [](const QPointer<QtFileDialog>& dialog) { return !dialog; });
  const auto found = std::find_if(idleFileDialogs_.begin(), idleFileDialogs_.end(),
                                  [parent](const QPointer<QtFileDialog>& dialog) {
                                    return dialog->parentWidget() == parent;
                                  });
  if (found != idleFileDialogs_.end()) {
    QtFileDialog* dialog = *found;
    idleFileDialogs_.erase(found);
    return dialog;
  }
  // None free for this owner (or one is open already, a request made from within another's loop).
  auto* dialog = new QtFileDialog(parent);
  dialog->setWindowModality(Qt::NonModal);  // the owner alone is blocked, as for boxes
  return dialog;
}

std::optional<std::string> QtWindowSystem::RequestOpenFile(const FileRequest& request) {
  return RunFileDialog(request, false);
}

std::optional<std::string> QtWindowSystem::RequestSaveFile(const FileRequest& request) {
  return RunFileDialog(request, true);
}

// ---------------- modeless dialogs ----------------

WindowHandle QtWindowSystem::CreateDialog(const DialogTemplate& dialogTemplate, WindowHandle ownerHandle,
                                          DialogProc procedure) {
  WindowRecord* owner = nullptr;
  if (ownerHandle) {
    owner = Live(ownerHandle);
    if (!owner) return nullptr;
  }
  if (dialogTemplate.width <= 0 || dialogTemplate.height <= 0) {
    lastError_ = kQtErrorBadDialogTemplate;
    return nullptr;
  }
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord* record = owned.get();
  windows_.push_back(std::move(owned));
  record->kind = WindowRecord::Kind::Dialog;
  record->procedure = procedure;
  record->owner = owner;

  auto* dialog = new QtDialog(*this, *record, dialogTemplate, owner ? owner->widget.data() : nullptr);
  record->widget = dialog;
  // At the owner's client area's top-left corner: below the main window's menu bar, on its surface.
  QPoint corner(0, 0);
  if (owner) {
    const QWidget* client = owner->surfaceWidget ? owner->surfaceWidget.data() : owner->widget.data();
    corner = client->mapToGlobal(QPoint(0, 0));
  }
  dialog->move(corner);  // a window's move places its frame
  Deliver(record, WM_INITDIALOG, 0, 0);
  return record;
}

void QtWindowSystem::SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) {
  WindowRecord* window = Live(dialog);
  if (!window) return;
  const auto found = window->items.find(item);
  QWidget* control = found == window->items.end() ? nullptr : found->second.data();
  const QString value = QString::fromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(value);
  } else {
    lastError_ = kQtErrorNoDialogItem;
  }
}

std::string QtWindowSystem::GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) {
  WindowRecord* window = Live(dialog);
  if (!window) return std::string();
  const auto found = window->items.find(item);
  QWidget* control = found == window->items.end() ? nullptr : found->second.data();
  QString value;
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    value = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    value = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    value = button->text();
  } else {
    lastError_ = kQtErrorNoDialogItem;
    return std::string();
  }
  std::string text = value.toStdString();
  if (text.size() > maxChars) {
    size_t cut = maxChars;
    // Not through the middle of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}
