#include "search/SearchListDelegate.h"

#include "platform/Fonts.h"
#include "platform/Pictures.h"
#include "search/SearchListModel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTreeView>

namespace {

// The image slot at the left of column 0 (the list's 5 x 55 small-image list).
constexpr int ImageSlotWidth = 5;
constexpr int TextInset = 5;
constexpr int TextBoxHeight = 26;
constexpr int SynopsisTop = 20;

}  // namespace

TSearchRowGeometry SearchRowGeometry(int ARowTop, int ARowHeight, const QList<QPair<int, int>> &AColumns) {
  TSearchRowGeometry G;
  const int Top = ARowTop;
  const int Bottom = ARowTop + ARowHeight;
  const auto [Left, Right] = OuterSpan(AColumns);
  G.Bounds = EdgeRect(Left, Top, Right, Bottom);
  G.Fill = EdgeRect(Left, Top, Right, Bottom - 1);
  G.Separator = QLine(Left, Bottom - 1, Right + 100, Bottom - 1);

  for (int C = 0; C < TSearchRowGeometry::ColumnCount && C < AColumns.size(); ++C) {
    int L = AColumns[C].first;
    const int R = AColumns[C].first + AColumns[C].second;
    if (C == 0) L += ImageSlotWidth;
    G.Cells[C] = EdgeRect(L, Top, R, Bottom);
    G.TextBoxes[C] = EdgeRect(L + TextInset, Top, R - TextInset, Top + TextBoxHeight);
  }
  G.IconPos = QPoint(G.TextBoxes[0].left(), Top + 5);
  G.TitleBox = G.TextBoxes[0].adjusted(TSearchListDelegate::IconSize + 5, 0, 0, 0);
  const int SynopsisRight = G.Cells[TSearchRowGeometry::ColumnCount - 2].isNull()
                                ? G.TitleBox.left()
                                : G.Cells[TSearchRowGeometry::ColumnCount - 2].left() +
                                      G.Cells[TSearchRowGeometry::ColumnCount - 2].width() - TextInset;
  G.SynopsisBox = EdgeRect(G.TitleBox.left(), Top + SynopsisTop, SynopsisRight, Bottom);
  G.ButtonRect =
      QRect(G.Cells[4].left() + 10, Top + 15, TSearchListDelegate::ButtonWidth, TSearchListDelegate::ButtonHeight);
  return G;
}

TSearchRowGeometry SearchRowGeometry(const QTreeView *AView, int ARow) {
  const TListRowSpans Row = ListRowSpans(AView, ARow, TSearchRowGeometry::ColumnCount);
  return SearchRowGeometry(Row.Top, Row.Height, Row.Columns);
}

TSearchListDelegate::TSearchListDelegate(QObject *AParent)
    : QStyledItemDelegate(AParent), FTitleColor(198, 79, 6), FSynopsisColor(153, 153, 153), FDefaultColor(Qt::black) {
  FTitleFont = SongFont(14);
  FSynopsisFont = SongFont(12);
  FDefaultFont = FSynopsisFont;
  FFileTypeImages = DefaultFileTypeImages();
  FDownButtonImage = DefaultDownButtonImage();
}

void TSearchListDelegate::SetTitleFont(const QFont &AFont, const QColor &AColor) {
  FTitleFont = AFont;
  FTitleColor = AColor;
}

void TSearchListDelegate::SetSynopsisFont(const QFont &AFont, const QColor &AColor) {
  FSynopsisFont = AFont;
  FSynopsisColor = AColor;
}

void TSearchListDelegate::SetDefaultFont(const QFont &AFont, const QColor &AColor) {
  FDefaultFont = AFont;
  FDefaultColor = AColor;
}

void TSearchListDelegate::SetFileTypeImages(const QList<QPixmap> &AImages) { FFileTypeImages = AImages; }

void TSearchListDelegate::SetDownButtonImage(const QPixmap &AImage) { FDownButtonImage = AImage; }

int TSearchListDelegate::DesignedWidth(int AColumn) {
  static constexpr int Widths[TSearchListModel::ColumnCount] = {388, 80, 90, 90, 90};
  return AColumn >= 0 && AColumn < TSearchListModel::ColumnCount ? Widths[AColumn] : 0;
}

QList<QPixmap> TSearchListDelegate::DefaultFileTypeImages() {
  static const char *const Names[] = {"FileTypeTXT", "FileTypeDOC", "FileTypePDF", "FileTypePPT", "FileTypeXLS"};
  QList<QPixmap> Images;
  for (const char *Name : Names)
    Images.append(RenderSvg(QStringLiteral(":/%1.svg").arg(QLatin1String(Name)), QSize(IconSize, IconSize)));
  return Images;
}

QPixmap TSearchListDelegate::DefaultDownButtonImage() {
  return RenderSvg(QStringLiteral(":/SearchDown.svg"), QSize(ButtonWidth, ButtonHeight));
}

bool TSearchListDelegate::ButtonHitTest(const QTreeView *AView, const QPoint &APoint) const {
  if (!AView || !AView->model()) return false;
  const QModelIndex Index = AView->indexAt(APoint);
  if (!Index.isValid() || Index.column() != TSearchListModel::ColAction) return false;
  // QRect::contains takes the left and top edges in and the right and bottom edges out.
  return SearchRowGeometry(AView, Index.row()).ButtonRect.contains(APoint);
}

QSize TSearchListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &AIndex) const {
  return QSize(DesignedWidth(AIndex.column()), RowHeight);
}

void TSearchListDelegate::DrawText(QPainter *APainter, const QRect &ABox, const QString &AText, const QFont &AFont,
                                   const QColor &AColor) const {
  if (ABox.width() <= 0 || ABox.height() <= 0 || AText.isEmpty()) return;
  APainter->save();
  APainter->setClipRect(ABox, Qt::IntersectClip);
  APainter->setFont(AFont);
  APainter->setPen(AColor);
  // One line: line breaks of the text show as blanks.
  QString Line = AText;
  Line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  Line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  Line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  DrawElidedLine(APainter, ABox, Line, Qt::AlignLeft | Qt::AlignVCenter);
  APainter->restore();
}

// A tree view paints a row cell by cell. Each cell's call paints everything of the row that
// falls inside that cell (the synopsis spans columns 0 to 3), clipped to the cell, so the
// row comes out the same whichever cells are repainted.
void TSearchListDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const {
  const auto *View = qobject_cast<const QTreeView *>(AOption.widget);
  if (!View || !AIndex.isValid()) return;
  const int Row = AIndex.row();
  auto Cell = [&](int AColumn, int ARole) { return AIndex.sibling(Row, AColumn).data(ARole); };
  const TSearchRowGeometry G = SearchRowGeometry(View, Row);
  const QRect Clip = AOption.rect;

  APainter->save();
  APainter->setClipRect(Clip, Qt::IntersectClip);
  APainter->setRenderHint(QPainter::Antialiasing, false);

  APainter->fillRect(G.Fill, ListRowBackground(AOption, Row));

  QPen Dotted(SeparatorColor);
  Dotted.setWidth(0);
  Dotted.setDashPattern({1.0, 1.0});
  APainter->setPen(Dotted);
  APainter->drawLine(G.Separator);

  if (Clip.intersects(G.Cells[0]) || Clip.intersects(G.SynopsisBox)) {
    bool HasType = false;
    const int Type = Cell(TSearchListModel::ColTitle, TSearchListModel::FileTypeRole).toInt(&HasType);
    if (HasType && Type >= 0 && Type < FFileTypeImages.size())
      APainter->drawPixmap(G.IconPos, FFileTypeImages.at(Type));
    DrawText(APainter, G.TitleBox, Cell(TSearchListModel::ColTitle, Qt::DisplayRole).toString(), FTitleFont,
             FTitleColor);
    DrawText(APainter, G.SynopsisBox, Cell(TSearchListModel::ColTitle, TSearchListModel::SynopsisRole).toString(),
             FSynopsisFont, FSynopsisColor);
  }
  // Upload time, page count, download count: each column's display text.
  for (int C = TSearchListModel::ColUpDateTime; C <= TSearchListModel::ColDownCount; ++C)
    if (Clip.intersects(G.Cells[C]))
      DrawText(APainter, G.TextBoxes[C], Cell(C, Qt::DisplayRole).toString(), FDefaultFont, FDefaultColor);
  if (Clip.intersects(G.ButtonRect) && !FDownButtonImage.isNull())
    APainter->drawPixmap(G.ButtonRect.topLeft(), FDownButtonImage);

  // The current row of a list that has the keyboard, over everything else.
  if (RowHasFocusMark(View, Row)) PaintFocusMark(APainter, AOption, G.Fill);

  APainter->restore();
}

bool TSearchListDelegate::eventFilter(QObject *AWatched, QEvent *AEvent) {
  auto *Viewport = qobject_cast<QWidget *>(AWatched);
  const auto *View = Viewport ? qobject_cast<const QTreeView *>(Viewport->parentWidget()) : nullptr;
  if (!View || View->viewport() != Viewport) return false;
  switch (AEvent->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      const QPoint At = static_cast<const QMouseEvent *>(AEvent)->position().toPoint();
      if (FPress.Feed(Viewport, AEvent, ButtonHitTest(View, At) ? 0 : -1) != -1)
        Q_EMIT PictureClicked(View->indexAt(At));
      break;
    }
    default:
      break;
  }
  return false;
}

void SetupSearchListView(QTreeView *AView, TSearchListModel *AModel, TSearchListDelegate *ADelegate) {
  AView->setModel(AModel);
  SetupPaintedListView(AView, ADelegate);
  AView->viewport()->installEventFilter(ADelegate);
  ActivateOnDoubleClickOrEnter(AView);  // a double click or Enter queues the selection
  AView->setRootIsDecorated(false);
  AView->setIndentation(0);
  AView->setItemsExpandable(false);
  AView->setAlternatingRowColors(false);
  AView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AView->setSelectionBehavior(QAbstractItemView::SelectRows);
  AView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView *Header = AView->header();
  Header->setStretchLastSection(false);
  Header->setSectionsMovable(false);
  Header->setSectionResizeMode(QHeaderView::Interactive);
  for (int C = 0; C < TSearchListModel::ColumnCount; ++C)
    AView->setColumnWidth(C, TSearchListDelegate::DesignedWidth(C));
}
