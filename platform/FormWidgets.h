#pragma once
// Small helpers that the program's windows share to build their controls.

#include <QAbstractItemView>
#include <QColor>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QTreeView;
class QWidget;

namespace FormWidgets {

// Gives the control its name as objectName(), and returns it.
template <class T>
T *Named(T *AWidget, const char *AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

// A push button with some room round its caption.
QPushButton *Button(const QString &ACaption, QWidget *AParent, const char *AName);

// A hidden label that only carries a font and a colour (in the Song face, APixelSize high).
QLabel *FontLabel(QWidget *AParent, const char *AName, int APixelSize, QColor AColor);

// A list of rows with columns: whole rows selected, no editing, no tree decoration, fixed
// header sections.
QTreeView *ReportListView(QWidget *AParent, const char *AName, QAbstractItemView::SelectionMode AMode);

}  // namespace FormWidgets
