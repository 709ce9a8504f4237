#pragma once
// What a label, a message box or a tooltip shows, as the user reads it. Qt decides per label
// whether its text is plain or rich (Qt::AutoText looks at the text's first line); tooltips
// have no format switch and always decide so. These helpers apply the label's own decision and
// give the characters that end up on the screen, so that a test can compare them with the text
// that was meant to be shown.

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <functional>

#include "tests/support/TestUtil.h"

// The characters ALabel shows: its text when Qt takes it as plain text, else the text of the
// rendered rich text (an image shows as U+FFFC, markup as nothing).
inline QString ShownText(const QLabel *ALabel) {
  const QString Text = ALabel->text();
  const Qt::TextFormat Format = ALabel->textFormat();
  const bool Plain = Format == Qt::PlainText || (Format == Qt::AutoText && !Qt::mightBeRichText(Text));
  if (Plain) return Text;
  QTextDocument Document;
  if (Format == Qt::MarkdownText)
    Document.setMarkdown(Text);
  else
    Document.setHtml(Text);
  return Document.toPlainText();
}

// The tooltip label that is on the screen, or nullptr.
inline QLabel *ShownToolTip() {
  if (!QToolTip::isVisible()) return nullptr;
  for (QWidget *Widget : QApplication::allWidgets())
    if (Widget->objectName() == QLatin1String("qtooltip_label") && Widget->isVisible())
      return qobject_cast<QLabel *>(Widget);
  return nullptr;
}

// Asks AWidget for its tooltip at APos (its own coordinates), as the pointer resting there
// does, and returns the tooltip label once it is on the screen (nullptr when none comes).
inline QLabel *ToolTipAt(QWidget *AWidget, const QPoint &APos) {
  // Events still pending for the window (its activation, the focus) would close the tip at once.
  QApplication::processEvents();
  QHelpEvent Event(QEvent::ToolTip, APos, AWidget->mapToGlobal(APos));
  QApplication::sendEvent(AWidget, &Event);
  QLabel *Tip = ShownToolTip();
  if (!Tip) WaitUntil([&] { return (Tip = ShownToolTip()) != nullptr; }, 5000);
  return Tip;
}

// A message box as it was shown.
struct TShownMessageBox {
  bool Shown = false;
  QString Title;
  QString Text;       // the text given to the box
  QString ShownText;  // the characters its label shows
  Qt::TextFormat Format = Qt::AutoText;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QStringList Buttons;  // the captions of its buttons
};

// Runs AShow, which opens a modal message box and waits in it: reads the box and closes it.
inline TShownMessageBox MessageBoxShownBy(const std::function<void()> &AShow) {
  TShownMessageBox Result;
  QTimer Poll;
  Poll.setInterval(20);
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!Box || Result.Shown) return;
    Result.Shown = true;
    Result.Title = Box->windowTitle();
    Result.Text = Box->text();
    Result.Format = Box->textFormat();
    Result.Icon = Box->icon();
    const auto *Label = Box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    Result.ShownText = Label ? ShownText(Label) : QStringLiteral("<no label>");
    for (const QAbstractButton *Button : Box->buttons()) Result.Buttons << Button->text();
    Box->done(0);
  });
  Poll.start();
  AShow();
  Poll.stop();
  return Result;
}
