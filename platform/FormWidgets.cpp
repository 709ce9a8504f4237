/*
 * Builds preconfigured Qt controls, each given an object name and handed to the caller's parent,
 * which then owns it.
 */
#include "platform/FormWidgets.h"

#include "platform/Fonts.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

namespace FormWidgets {

QPushButton *Button(const QString &ACaption, QWidget *AParent, const char *AName) {
  auto *Result = new QPushButton(ACaption, AParent);
  Result->setObjectName(QString::fromLatin1(AName));
  // Measured once the caption is set: a size hint of 80 pixels gives a minimum of 96.
  Result->setMinimumWidth(Result->sizeHint().width() + 16);
  return Result;
}

QLabel *FontLabel(QWidget *AParent, const char *AName, int APixelSize, QColor AColor) {
  auto *Label = Named(new QLabel(AParent), AName);
  Label->setFont(SongFont(APixelSize));
  // The colour is changed in a copy of the palette, so the label's other colours stay.
  QPalette Palette = Label->palette();
  Palette.setColor(QPalette::WindowText, AColor);
  Label->setPalette(Palette);
  Label->setVisible(false);
  return Label;
}

QTreeView *ReportListView(QWidget *AParent, const char *AName, QAbstractItemView::SelectionMode AMode) {
  auto *View = Named(new QTreeView(AParent), AName);
  View->setRootIsDecorated(false);
  // The view measures one row and takes its height for all, so rows must be equally tall.
  View->setUniformRowHeights(true);
  View->setItemsExpandable(false);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setSelectionMode(AMode);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setAllColumnsShowFocus(true);
  View->header()->setSectionsMovable(false);
  View->header()->setStretchLastSection(false);
  return View;
}

}  // namespace FormWidgets
