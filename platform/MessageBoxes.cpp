/*
 * Shows modal message boxes, or hands an information message to the caller's sink in place of a
 * box.
 */
#include "platform/MessageBoxes.h"

void ShowMessageBox(QMessageBox::Icon AIcon, const QString &ATitle, const QString &AText, QWidget *AParent) {
  QMessageBox Box(AIcon, ATitle, AText, QMessageBox::Ok, AParent);
  Box.setTextFormat(Qt::PlainText);
  // Set before exec(), which would otherwise make the box application modal.
  if (AParent) Box.setWindowModality(Qt::WindowModal);
  Box.exec();
}

QString InfoMessageTitle() { return QStringLiteral("提示"); }

void ShowInfoMessage(QWidget *AParent, const QString &AText, const TInfoMessageSink &ASink) {
  if (ASink) {
    ASink(AParent, AText, InfoMessageTitle());
    return;
  }
  ShowMessageBox(QMessageBox::Information, InfoMessageTitle(), AText, AParent);
}
