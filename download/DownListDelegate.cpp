/*
 * Draws the rows of the task list and turns clicks on their pictures into signals.
 * SetupDownListView puts the delegate on a tree view and also installs it as an event filter on
 * the viewport. Painting runs from paint through RowGeometry, which gathers the row's spans and
 * the picture sizes, to TaskRowGeometry, which does the arithmetic. Mouse events run from
 * eventFilter through ButtonHitTest to the same rectangles, so a picture is hit where it is drawn.
 * The view needs its model before the setup, because its header has no columns without one.
 */
#include "download/DownListDelegate.h"

#include "download/DownListModel.h"
#include "platform/Pictures.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

TTaskRowGeometry TaskRowGeometry(const QRect &ARowBounds, const QList<QPair<int, int>> &AColumns,
                                 const QSize &AOpenSize, const QSize &APathSize, const QSize &ADelSize) {
  TTaskRowGeometry G;
  const int Top = ARowBounds.top();
  // Bottom lies just outside the row. A row at top 66 with height 33 has Bottom 99: Fill covers
  // pixel rows 66 to 97 and Separator pixel row 98.
  const int Bottom = ARowBounds.top() + ARowBounds.height();
  G.Bounds = ARowBounds;
  G.Fill = EdgeRect(ARowBounds.left(), Top, ARowBounds.left() + ARowBounds.width(), Bottom - 1);
  G.Separator = EdgeRect(ARowBounds.left(), Bottom - 1, ARowBounds.left() + ARowBounds.width(), Bottom);
  G.StateIconPos = ARowBounds.topLeft();
  // The smaller of the two counts ends the loop, so a short AColumns is not read past its end; a
  // cell without a column stays a null rectangle.
  for (int C = 0; C < TTaskRowGeometry::ColumnCount && C < AColumns.size(); ++C)
    G.Cells[C] = EdgeRect(AColumns[C].first, Top, AColumns[C].first + AColumns[C].second, Bottom);

  // QRect::right() and bottom() give the last pixel inside, one less than the outside edge the
  // insets are measured from, hence these two helpers.
  auto Right = [](const QRect &S) { return S.left() + S.width(); };
  auto BottomOf = [](const QRect &S) { return S.top() + S.height(); };
  const QRect &Title = G.Cells[TDownListModel::TitleColumn];
  G.TitleBox = EdgeRect(Title.left() + 5, Title.top(), Right(Title) - 5, BottomOf(Title));
  const QRect &Progress = G.Cells[TDownListModel::ProgressColumn];
  // In a 100 px column and a 33 px row the box is 97 wide (2 to 99) and 16 high (8 to 24).
  G.ProgressBox = EdgeRect(Progress.left() + 2, Progress.top() + 8, Right(Progress) - 1, BottomOf(Progress) - 9);
  const QRect &Action = G.Cells[TDownListModel::ActionColumn];
  const int ButtonTop = Action.top() + 4;
  G.OpenButton = QRect(QPoint(Action.left() + 10, ButtonTop), AOpenSize);
  G.PathButton = QRect(QPoint(Action.left() + AOpenSize.width() + 15, ButtonTop), APathSize);
  // With pictures 72, 87 and 55 wide the three start at 10, 87 and 179 from the column's left,
  // each 5 px after the one before. The last ends at 234, inside the designed 240; a wider picture
  // needs a wider column in DesignedWidth.
  G.DelButton = QRect(QPoint(Action.left() + AOpenSize.width() + APathSize.width() + 20, ButtonTop), ADelSize);
  return G;
}

int TDownListDelegate::DesignedWidth(int AColumn) {
  // The entries follow the order of TDownListModel's columns. A column added there without a width
  // here gets 0.
  static constexpr int Widths[TDownListModel::ColumnCount] = {30, 0, 100, 240};
  return AColumn >= 0 && AColumn < TDownListModel::ColumnCount ? Widths[AColumn] : 0;
}

TDownListDelegate::TDownListDelegate(QObject *AParent)
    : QStyledItemDelegate(AParent),
      FStateImages(DefaultStateImages()),
      FOpenFileImage(DefaultOpenFileImage()),
      FOpenPathImage(DefaultOpenPathImage()),
      FDelTaskImage(DefaultDelTaskImage()) {}

QList<QPixmap> TDownListDelegate::DefaultStateImages() {
  QList<QPixmap> Images;
  // The list position is the state index that paint looks up, so the images must be appended in
  // index order.
  for (int I = 0; I < TDownListModel::StateCount; ++I)
    Images.append(RenderSvg(QStringLiteral(":/TaskState%1.svg").arg(I), QSize(StateImageSize, StateImageSize)));
  return Images;
}

QPixmap TDownListDelegate::DefaultOpenFileImage() {
  return RenderSvg(QStringLiteral(":/DownOpenFile.svg"), QSize(72, 25));
}
QPixmap TDownListDelegate::DefaultOpenPathImage() {
  return RenderSvg(QStringLiteral(":/DownOpenPath.svg"), QSize(87, 25));
}
QPixmap TDownListDelegate::DefaultDelTaskImage() {
  return RenderSvg(QStringLiteral(":/DownDelTask.svg"), QSize(55, 25));
}

// The sizes are taken in device-independent pixels, the unit of the view's coordinates: a pixmap
// of 144 x 50 pixels with a ratio of 2 counts as 72 x 25. With raw pixel sizes the later buttons
// would shift on a scaled screen.
TTaskRowGeometry TDownListDelegate::RowGeometry(const QTreeView *AView, int ARow) const {
  const TListRowSpans Row = ListRowSpans(AView, ARow, TTaskRowGeometry::ColumnCount);
  return TaskRowGeometry(QRect(Row.Left, Row.Top, Row.Right - Row.Left, Row.Height), Row.Columns,
                         FOpenFileImage.deviceIndependentSize().toSize(),
                         FOpenPathImage.deviceIndependentSize().toSize(),
                         FDelTaskImage.deviceIndependentSize().toSize());
}

TDownListDelegate::THit TDownListDelegate::ButtonHitTest(const QTreeView *AView, const QPoint &APoint) const {
  if (!AView || !AView->model()) return NoButton;
  const QModelIndex Index = AView->indexAt(APoint);
  // The cell test comes first, so moves over other columns cost no geometry, and a picture
  // reaching out of a narrowed action column is not hit beyond it.
  if (!Index.isValid() || Index.column() != TDownListModel::ActionColumn) return NoButton;
  const TTaskRowGeometry G = RowGeometry(AView, Index.row());
  // QRect::contains takes the left and top edges in and the right and bottom edges out.
  if (G.OpenButton.contains(APoint)) return OpenFileButton;
  if (G.PathButton.contains(APoint)) return OpenPathButton;
  if (G.DelButton.contains(APoint)) return DelTaskButton;
  // A point in the action column but between the pictures also ends here, such as x = 84 from the
  // column's left, between 82 and 87.
  return NoButton;
}

QSize TDownListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
  return QSize(StateImageSize, RowHeight);
}

bool TDownListDelegate::helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView, const QStyleOptionViewItem &AOption,
                                  const QModelIndex &AIndex) {
  if (!AEvent || !AView || AEvent->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
  const QString Text = AIndex.isValid() ? AIndex.data(Qt::ToolTipRole).toString() : QString();
  QRect Area;
  if (AIndex.isValid()) {
    const QRect Cell = AView->visualRect(AIndex);
    Area = QRect(AView->viewport()->mapToGlobal(Cell.topLeft()), Cell.size());
  }
  // The empty text hides a tip that is showing.
  QToolTip::showText(AEvent->globalPos(), PlainTextToolTip(Text), AView, Area);
  AEvent->setAccepted(!Text.isEmpty());
  return AEvent->isAccepted();
}

QString PlainTextToolTip(const QString &AText) {
  // Wrapping an empty text would make it non-empty, and helpEvent could no longer hide the tip
  // with it.
  if (AText.isEmpty()) return AText;
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + AText.toHtmlEscaped() + QStringLiteral("</p>");
}

// A tree view paints a row cell by cell. Each cell's call paints the whole row in the order
// below (background, state icon, title, progress, pictures), clipped to that cell, so what
// reaches past a column (the 33 px icon in the 30 px column, a fill wider than its box) comes
// out as if the row were painted in one piece.
void TDownListDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                              const QModelIndex &AIndex) const {
  // The row's geometry comes from the tree view, so nothing is painted for another kind of widget.
  // This return stands before save(), which keeps save and restore paired.
  const auto *View = qobject_cast<const QTreeView *>(AOption.widget);
  if (!View || !AIndex.isValid()) return;
  const int Row = AIndex.row();
  const TTaskRowGeometry G = RowGeometry(View, Row);
  // State, position and total are read from the state column's index whichever cell is being
  // painted, so each cell's call draws the same row.
  const QModelIndex First = AIndex.sibling(Row, TDownListModel::StateColumn);

  APainter->save();
  // Intersecting keeps a clip already set on the painter; replacing it could paint outside the
  // area being updated.
  APainter->setClipRect(AOption.rect, Qt::IntersectClip);
  APainter->setRenderHint(QPainter::Antialiasing, false);

  // 1-2. Background by selection and position; the bottom pixel row shows the list's own.
  APainter->fillRect(G.Fill, ListRowBackground(AOption, Row));
  APainter->fillRect(G.Separator, View->viewport()->palette().color(View->viewport()->backgroundRole()));

  // 3. The state icon.
  const int State = First.data(TDownListModel::StateIndexRole).toInt();
  // A state index without an image leaves the icon out instead of reading past the list.
  if (State >= 0 && State < FStateImages.size()) APainter->drawPixmap(G.StateIconPos, FStateImages.at(State));

  APainter->setFont(View->font());
  // The normal text colour is used on selected rows too, not the palette's highlighted one.
  APainter->setPen(AOption.palette.color(QPalette::Text));

  // 4. Title.
  DrawElidedLine(APainter, G.TitleBox,
                 AIndex.sibling(Row, TDownListModel::TitleColumn).data(Qt::DisplayRole).toString(),
                 Qt::AlignLeft | Qt::AlignVCenter);

  // Progress: white box with a black frame, the fill, the text centred.
  PaintProgressBar(APainter, G.ProgressBox, First.data(TDownListModel::PositionRole).toInt(),
                   First.data(TDownListModel::TotalRole).toInt(),
                   AIndex.sibling(Row, TDownListModel::ProgressColumn).data(Qt::DisplayRole).toString(), ProgressColor);

  // The three pictures.
  APainter->drawPixmap(G.OpenButton.topLeft(), FOpenFileImage);
  APainter->drawPixmap(G.PathButton.topLeft(), FOpenPathImage);
  APainter->drawPixmap(G.DelButton.topLeft(), FDelTaskImage);

  // The current row of a list that has the keyboard, over everything else.
  if (RowHasFocusMark(View, Row)) PaintFocusMark(APainter, AOption, G.Fill);

  APainter->restore();
}

bool TDownListDelegate::eventFilter(QObject *AWatched, QEvent *AEvent) {
  auto *Viewport = qobject_cast<QWidget *>(AWatched);
  const auto *View = Viewport ? qobject_cast<const QTreeView *>(Viewport->parentWidget()) : nullptr;
  // The view has other child widgets, its header among them. Their coordinates are not the
  // viewport's, so their events are passed over.
  if (!View || View->viewport() != Viewport) return false;
  switch (AEvent->type()) {
    case QEvent::ContextMenu:
      FPress.Cancel();  // the press is the menu's
      break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      // The cast holds for the four mouse types listed above; another event type must not be added
      // to these cases unless it is a QMouseEvent.
      const QPoint At = static_cast<const QMouseEvent *>(AEvent)->position().toPoint();
      const int Clicked = FPress.Feed(Viewport, AEvent, ButtonHitTest(View, At));
      // The index belongs to the view's model. When that is a TDownListFilter, its row is a view
      // row and must go through SourceRow before it is used on the task list.
      if (Clicked != NoButton) Q_EMIT PictureClicked(View->indexAt(At), Clicked);
      break;
    }
    default:
      break;
  }
  return false;
}

void SetupDownListView(QTreeView *AView, TDownListDelegate *ADelegate) {
  SetupPaintedListView(AView, ADelegate);
  AView->viewport()->installEventFilter(ADelegate);
  QHeaderView *Header = AView->header();
  // The narrowest designed width is below the header's own least section size.
  int Narrowest = Header->minimumSectionSize();
  // The title is left out because its designed width of 0 would pull the minimum down to 0.
  for (int C = 0; C < TDownListModel::ColumnCount; ++C)
    if (C != TDownListModel::TitleColumn) Narrowest = std::min(Narrowest, TDownListDelegate::DesignedWidth(C));
  // This must come before the widths are set: the header raises a smaller width to its minimum
  // section size, so the 30 px state column would come out too wide.
  Header->setMinimumSectionSize(Narrowest);
  for (int C = 0; C < TDownListModel::ColumnCount; ++C)
    if (C != TDownListModel::TitleColumn) AView->setColumnWidth(C, TDownListDelegate::DesignedWidth(C));
  // In a viewport 1000 px wide the title gets 1000 - 30 - 100 - 240 = 630 px. The fixed columns
  // cannot be dragged by the user.
  for (int C = 0; C < TDownListModel::ColumnCount; ++C)
    Header->setSectionResizeMode(C, C == TDownListModel::TitleColumn ? QHeaderView::Stretch : QHeaderView::Fixed);
}
