#include "platform/qt/QtDialog.h"

#include <cmath>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/qt/QtRecords.h"
#include "platform/qt/QtWindowSystem.h"

namespace {

// The template's font, or the platform's sans-serif at the same size when that family is not
// installed (as "MS Sans Serif" rarely is outside Windows).
QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font(QString::fromLatin1(dialogTemplate.fontName));
  font.setPointSize(dialogTemplate.fontPoints > 0 ? dialogTemplate.fontPoints : 8);
  if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0) return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setPointSize(font.pointSize());
  return fallback;
}

QImage PictureImage(const PictureTemplate& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
    return QImage();
  }
  QImage image(picture.width, picture.height, QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (uint32_t rgb : picture.palette) colours.append(0xFF000000u | (rgb & 0xFFFFFFu));
  image.setColorTable(colours);
  for (int y = 0; y < picture.height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < picture.width; ++x) {
      line[x] = picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0x0F;  // 4 bits a pixel
    }
  }
  return image;
}

}  // namespace

QtDialog::QtDialog(QtWindowSystem& system, WindowRecord& record, const DialogTemplate& dialogTemplate,
                   QWidget* parent)
    : QDialog(parent), system_(system), record_(record) {
  setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  setModal(false);
  const QFont font = DialogFont(dialogTemplate);
  setFont(font);
  // Dialog units are defined on the dialog font: a quarter of the average letter width across,
  // an eighth of the line height down. The average is taken over the 52 letters and rounded.
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseWidth_ = (letters / 26 + 1) / 2;
  baseHeight_ = metrics.height();
  // A modal frame: the size is the template's.
  setFixedSize(PixelsX(dialogTemplate.width), PixelsY(dialogTemplate.height));

  for (const DialogControlTemplate& control : dialogTemplate.controls) {
    QWidget* widget = BuildControl(control, dialogTemplate.picture);
    if (control.id != -1 && !record_.items.count(control.id)) record_.items[control.id] = widget;
  }
}

int QtDialog::PixelsX(int dialogUnits) const {
  return static_cast<int>(std::lround(dialogUnits * static_cast<double>(baseWidth_) / 4.0));
}

int QtDialog::PixelsY(int dialogUnits) const {
  return static_cast<int>(std::lround(dialogUnits * static_cast<double>(baseHeight_) / 8.0));
}

QWidget* QtDialog::BuildControl(const DialogControlTemplate& control, const PictureTemplate* picture) {
  const QRect area(PixelsX(control.x), PixelsY(control.y), PixelsX(control.width), PixelsY(control.height));
  const QString text = QString::fromUtf8(control.text ? control.text : "");
  const int32_t id = control.id;
  switch (control.kind) {
    case DialogControlKind::DefaultPushButton:
    case DialogControlKind::PushButton: {
      auto* button = new QPushButton(text, this);
      button->setGeometry(area);
      button->setDefault(control.kind == DialogControlKind::DefaultPushButton);
      // A click is the button's identifier as a command; the high word (0) says "clicked".
      connect(button, &QPushButton::clicked, this,
              [this, id] { system_.Deliver(&record_, WM_COMMAND, static_cast<uint32_t>(id) & 0xFFFFu, 0); });
      return button;
    }
    case DialogControlKind::StaticText: {
      auto* label = new QLabel(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setGeometry(area);
      return label;
    }
    case DialogControlKind::DigitsEdit: {
      auto* edit = new QLineEdit(this);
      edit->setGeometry(area);
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      return edit;
    }
    case DialogControlKind::StaticPicture: {
      auto* label = new QLabel(this);
      // A sunken client edge, two pixels wide, around the picture at its own size.
      label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      const QImage image = picture ? PictureImage(*picture) : QImage();
      const int edge = label->frameWidth();
      QSize size = image.isNull() ? area.size() : image.size() + QSize(2 * edge, 2 * edge);
      if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
      label->setGeometry(QRect(area.topLeft(), size));
      return label;
    }
  }
  return nullptr;
}

void QtDialog::SendCancel() {
  // A dialog whose box is open takes no input, its close box included.
  if (!record_.alive || system_.IsBlocked(&record_)) return;
  system_.Deliver(&record_, WM_COMMAND, static_cast<uint32_t>(IDCANCEL), 0);
}

void QtDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  SendCancel();
}

void QtDialog::reject() {
  SendCancel();
}

QString FileNameFilter(const std::string& description, const std::string& pattern) {
  QString patterns = QString::fromUtf8(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified();
  if (patterns.isEmpty()) patterns = QStringLiteral("*");
  QString text = QString::fromUtf8(description).trimmed();
  // Qt takes the last parenthesised group at the end of a filter as its patterns.
  const qsizetype open = text.lastIndexOf(QLatin1Char('('));
  if (text.endsWith(QLatin1Char(')')) && open >= 0) {
    const QString own =
        text.mid(open + 1, text.size() - open - 2).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified();
    if (own == patterns) return text.left(open) + QLatin1Char('(') + own + QLatin1Char(')');
  }
  if (text.isEmpty()) return patterns;
  return text + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

QtFileDialog::QtFileDialog(QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // The request asks no question before overwriting and does not check that the file exists: the
  // command reports a missing or unwritable file itself.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setFileMode(QFileDialog::AnyFile);
}

void QtFileDialog::Prepare(const FileRequest& request, bool save) {
  setWindowTitle(QString::fromUtf8(request.title));
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  filter_ = FileNameFilter(request.filterDescription, request.filterPattern);
  setNameFilter(filter_);  // also drops a pattern typed into the name field last time
  QString suffix = QString::fromUtf8(request.defaultExtension);
  while (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  setDefaultSuffix(suffix);
  // The working directory, not the directory Qt remembers from an earlier run or request.
  setDirectory(QDir::currentPath());
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
  if (!request.initialName.empty())
    selectFile(QFile::decodeName(QByteArray::fromStdString(request.initialName)));
  setResult(0);
}

void QtFileDialog::accept() {
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QString typed = name->text().trimmed();
    if (!typed.contains(QLatin1Char('/')) &&
        (typed.contains(QLatin1Char('*')) || typed.contains(QLatin1Char('?')))) {
      setNameFilters(QStringList{typed, filter_});
      selectNameFilter(typed);
      return;
    }
  }
  QFileDialog::accept();
}

void QtFileDialog::hideEvent(QHideEvent* event) {
  for (QCompleter* completer : findChildren<QCompleter*>()) {
    if (completer->popup() && completer->popup()->isVisible()) completer->popup()->hide();
  }
  QFileDialog::hideEvent(event);
}

std::string QtFileDialog::ChosenPath() const {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return std::string();
  return QFile::encodeName(QFileInfo(files.first()).absoluteFilePath()).toStdString();
}
