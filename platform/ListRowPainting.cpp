#include "platform/ListRowPainting.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QRect>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <tuple>

QColor ListRowBackground(const QStyleOptionViewItem &AOption, int ARow) {
  if (AOption.state & QStyle::State_Selected) return ListSelectedColor;
  if (ARow % 2 == 1) return ListOddRowColor;
  return AOption.palette.color(QPalette::Base);
}

void DrawElidedLine(QPainter *APainter, const QRect &ABox, const QString &AText, Qt::Alignment AAlignment) {
  if (ABox.width() <= 0 || ABox.height() <= 0 || AText.isEmpty()) return;
  const QString Shown = APainter->fontMetrics().elidedText(AText, Qt::ElideRight, ABox.width());
  APainter->drawText(ABox, int(AAlignment) | Qt::TextSingleLine, Shown);
}

QPair<int, int> OuterSpan(const QList<QPair<int, int>> &AColumns) {
  int Left = 0, Right = 0;
  for (qsizetype C = 0; C < AColumns.size(); ++C) {
    const int L = AColumns[C].first, R = AColumns[C].first + AColumns[C].second;
    if (C == 0 || L < Left) Left = L;
    if (C == 0 || R > Right) Right = R;
  }
  return {Left, Right};
}

TListRowSpans ListRowSpans(const QTreeView *AView, int ARow, int AColumnCount) {
  TListRowSpans Spans;
  const QHeaderView *Header = AView->header();
  // C is a logical index, so moved columns need not run left to right here.
  for (int C = 0; C < AColumnCount && C < Header->count(); ++C)
    Spans.Columns.append({Header->sectionViewportPosition(C), Header->sectionSize(C)});
  std::tie(Spans.Left, Spans.Right) = OuterSpan(Spans.Columns);
  const QRect RowRect = AView->visualRect(AView->model()->index(ARow, 0));
  Spans.Top = RowRect.top();
  Spans.Height = RowRect.height();
  return Spans;
}

namespace {

// The view repaints only the cell it thinks changed when it gains or loses the keyboard or
// its current index moves; the focus mark spans the row, so the viewport is repainted whole.
class TFocusMarkRepaint : public QObject {
public:
  explicit TFocusMarkRepaint(QTreeView *AView) : QObject(AView), FView(AView) {
    AView->installEventFilter(this);
    if (QItemSelectionModel *Selection = AView->selectionModel())
      connect(Selection, &QItemSelectionModel::currentChanged, this, [this] { FView->viewport()->update(); });
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    // A view being destroyed still sends its focus-out while it is no more than a QWidget:
    // qobject_cast then fails, and the half-gone view is left alone.
    if (AWatched == FView && (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut))
      if (auto *View = qobject_cast<QTreeView *>(AWatched)) View->viewport()->update();
    return false;
  }

private:
  QTreeView *FView;
};

}  // namespace

void SetupPaintedListView(QTreeView *AView, QAbstractItemDelegate *ADelegate) {
  AView->setItemDelegate(ADelegate);
  AView->setUniformRowHeights(true);
  // The rows are painted whole; the view's own focus frame across the row would cover them.
  AView->setAllColumnsShowFocus(false);
  AView->setMouseTracking(true);
  AView->viewport()->setMouseTracking(true);
  new TFocusMarkRepaint(AView);
}

namespace {

// The application's style (a copy of it made by name, as a proxy style makes its base) with
// activation on a double click.
class TDoubleClickActivation : public QProxyStyle {
public:
  int styleHint(StyleHint AHint, const QStyleOption *AOption, const QWidget *AWidget,
                QStyleHintReturn *AReturn) const override {
    if (AHint == SH_ItemView_ActivateItemOnSingleClick) return 0;
    return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
  }
};

}  // namespace

void ActivateOnDoubleClickOrEnter(QTreeView *AView) {
  auto *Style = new TDoubleClickActivation;
  Style->setParent(AView);  // a widget does not own its style
  AView->setStyle(Style);
}

int TPicturePress::Feed(QWidget *AViewport, const QEvent *AEvent, int APicture) {
  switch (AEvent->type()) {
    case QEvent::MouseMove:
      if (APicture != -1)
        AViewport->setCursor(Qt::PointingHandCursor);
      else
        AViewport->unsetCursor();
      return -1;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      FPressed = APicture;
      return -1;
    case QEvent::MouseButtonRelease: {
      const int Clicked = FPressed != -1 && APicture == FPressed ? APicture : -1;
      FPressed = -1;
      return Clicked;
    }
    default:
      return -1;
  }
}

bool RowHasFocusMark(const QTreeView *AView, int ARow) {
  return AView && AView->hasFocus() && AView->currentIndex().isValid() && AView->currentIndex().row() == ARow;
}

void PaintFocusMark(QPainter *APainter, const QStyleOptionViewItem &AOption, const QRect &AFill) {
  if (AFill.width() < 2 || AFill.height() < 2) return;
  APainter->save();
  QPen Dotted(AOption.palette.color(QPalette::Text));
  Dotted.setWidth(0);
  Dotted.setDashPattern({1.0, 1.0});
  APainter->setPen(Dotted);
  APainter->setBrush(Qt::NoBrush);
  // A cosmetic pen draws a rectangle one pixel wider and taller than it is given.
  APainter->drawRect(AFill.adjusted(0, 0, -1, -1));
  APainter->restore();
}

int ProgressFillWidth(int ADone, int ATotal, int AInnerWidth) {
  if (ADone == 0) return 0;
  if (ATotal == ADone) return AInnerWidth;
  if (ATotal == 0) return 0;  // the formula would divide by zero: nothing to show
  const double Width = (double(ADone) / double(ATotal) * 100.0) * (double(AInnerWidth) / 100.0);
  // Not limited to the box; only kept within what a coordinate can hold.
  return int(std::clamp(std::trunc(Width), -1.0e7, 1.0e7));
}

void PaintProgressBar(QPainter *APainter, const QRect &ABox, int ADone, int ATotal, const QString &AText,
                      const QColor &AFillColor) {
  const QRect &B = ABox;
  if (B.width() > 0 && B.height() > 0) {
    APainter->fillRect(B, Qt::white);
    APainter->fillRect(QRect(B.left(), B.top(), B.width(), 1), Qt::black);
    APainter->fillRect(QRect(B.left(), B.bottom(), B.width(), 1), Qt::black);
    APainter->fillRect(QRect(B.left(), B.top(), 1, B.height()), Qt::black);
    APainter->fillRect(QRect(B.right(), B.top(), 1, B.height()), Qt::black);
  }
  const int FillWidth = ProgressFillWidth(ADone, ATotal, B.width() - 2);
  if (FillWidth > 0 && B.height() > 2)
    APainter->fillRect(QRect(B.left() + 1, B.top() + 1, FillWidth, B.height() - 2), AFillColor);
  DrawElidedLine(APainter, B, AText, Qt::AlignCenter);
}
