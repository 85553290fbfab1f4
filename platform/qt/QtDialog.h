#pragma once
// Modeless dialogs built from a DialogTemplate, and the file dialog of the open and save requests.

#include <QDialog>
#include <QFileDialog>

#include "platform/WindowSystem.h"

class QtWindowSystem;
struct WindowRecord;

class QtDialog final : public QDialog {
 public:
  // Builds the controls of the template (hidden, as the template says); record.items gets the
  // controls that have an identifier.
  QtDialog(QtWindowSystem& system, WindowRecord& record, const DialogTemplate& dialogTemplate,
           QWidget* parent);

  // Dialog units to pixels by the dialog font's base units: x * base width / 4, y * base height / 8.
  int PixelsX(int dialogUnits) const;
  int PixelsY(int dialogUnits) const;

 protected:
  // The close box and Escape both send IDCANCEL to the procedure, which closes the dialog (or not)
  // with DestroyWindow; the dialog never closes by itself.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void SendCancel();
  QWidget* BuildControl(const DialogControlTemplate& control, const PictureTemplate* picture);

  QtWindowSystem& system_;
  WindowRecord& record_;
  int baseWidth_ = 0;   // pixels: the average width of the font's letters
  int baseHeight_ = 0;  // pixels: the font's line height
};

// The dialog of RequestOpenFile and RequestSaveFile: Qt's own (not the desktop's), so it behaves
// and looks the same everywhere and can be worked with synthetic key presses.
//
// One is kept for many requests: QFileDialog's destructor saves its settings through QSettings,
// which locks and syncs a file on the disk, and the window's thread would wait for the disk each
// time a dialog closed.
class QtFileDialog final : public QFileDialog {
 public:
  explicit QtFileDialog(QWidget* parent);

  // Sets the dialog up for a request as a new one would be: title, mode, filter, extension, the
  // working directory, the name field's first text, and no answer yet.
  void Prepare(const FileRequest& request, bool save);

  // The absolute path chosen, in the file system's encoding.
  std::string ChosenPath() const;

 protected:
  // A name with wildcards becomes the list's filter, as the name field's first text "*.scg"
  // suggests it should, instead of being taken as a file name.
  void accept() override;
  // The name field's completions go with the dialog: a deleted dialog took them along, a hidden
  // one would leave them on the screen.
  void hideEvent(QHideEvent* event) override;

 private:
  QString filter_;
};

// "Scarp Heightfield(*.scg)" and "*.scg" as one Qt name filter: the description as it is when it
// ends in its own pattern in parentheses, else the description with the pattern added. Several
// patterns separated by ';' are separated by spaces, as Qt reads them.
QString FileNameFilter(const std::string& description, const std::string& pattern);
