#pragma once
// Paints the rows of the search results list and tells where a row's download picture lies.
// A row is 55 px high: on its background (by position and selection) a dotted separator at its
// bottom pixel row, the file-type icon and the title with the synopsis below them, the upload
// time, the page count, the download count and the 72 x 25 download picture.
//
// SearchRowGeometry is the one place where the rectangles of a row are computed; painting and
// the hit test of the picture both use it. Everything painted is read through the model's roles
// (TSearchListModel's), so the list paints the same through a proxy model.

#include "platform/ListRowPainting.h"

#include <QColor>
#include <QFont>
#include <QLine>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

class QTreeView;
class TSearchListModel;

// The rectangles of one row, in the coordinates of the list's viewport.
struct TSearchRowGeometry {
  static constexpr int ColumnCount = 5;
  QRect Bounds;                  // the whole row: all columns, the image slot of column 0 included
  QRect Fill;                    // Bounds less its bottom pixel row: the background
  QLine Separator;               // the bottom pixel row, from Bounds' left to 100 px past its right
  QRect Cells[ColumnCount];      // the cell of each column; column 0 begins after the 5 px slot
  QRect TextBoxes[ColumnCount];  // each cell inset by 5 px left and right, row top to top + 26
  QPoint IconPos;                // the file-type icon's top-left corner
  QRect TitleBox;                // column 0's text box, moved 27 px right (icon width + 5)
  QRect SynopsisBox;             // title's left .. column 3's right - 5, row top + 20 .. row bottom
  QRect ButtonRect;              // the download picture: (cell 4 left + 10, row top + 15), 72 x 25
};

// The row of ARowHeight pixels at ARowTop, with the columns' spans (left, width) in
// viewport coordinates, in column order.
TSearchRowGeometry SearchRowGeometry(int ARowTop, int ARowHeight, const QList<QPair<int, int>> &AColumns);
// The same for the row ARow of AView, reading the columns from its header.
TSearchRowGeometry SearchRowGeometry(const QTreeView *AView, int ARow);

class TSearchListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int RowHeight = 55;
  static constexpr int IconSize = 22;
  static constexpr int ButtonWidth = 72;
  static constexpr int ButtonHeight = 25;

  static constexpr QColor SelectedColor = ListSelectedColor;  // red 207, green 238, blue 145
  static constexpr QColor OddRowColor = ListOddRowColor;      // red 240, green 247, blue 253
  static constexpr QColor SeparatorColor{224, 224, 224};

  // The designed width of each column in pixels, by TSearchListModel's columns: 388, 80, 90,
  // 90, 90 (0 for any other). The one table of the results list's widths: the view's set-up
  // gives them to the header, the size hint answers with them, and the window's resize rule
  // keeps columns 1 to 4 at theirs.
  static int DesignedWidth(int AColumn);

  // The fonts and images start at the program's defaults (see the setters).
  explicit TSearchListDelegate(QObject *AParent = nullptr);

  // Title: "宋体" 14 px, red 198, green 79, blue 6. Synopsis: "宋体" 12 px, grey 153.
  // Upload time, page and download counts: "宋体" 12 px, black.
  void SetTitleFont(const QFont &AFont, const QColor &AColor);
  void SetSynopsisFont(const QFont &AFont, const QColor &AColor);
  void SetDefaultFont(const QFont &AFont, const QColor &AColor);
  // FileTypeImageList: icon i for wfFileType i (0 TXT, 1 DOC, 2 PDF, 3 PPT, 4 XLS).
  void SetFileTypeImages(const QList<QPixmap> &AImages);
  // SearchDownImageList's image 0: the download picture.
  void SetDownButtonImage(const QPixmap &AImage);

  // The program's own pictures, rendered from its resources at their list sizes.
  static QList<QPixmap> DefaultFileTypeImages();
  static QPixmap DefaultDownButtonImage();

  // Whether APoint (viewport coordinates of AView) lies on the download picture of the row
  // under it: only in the action column; left and top edges inside, right and bottom edges
  // outside.
  bool ButtonHitTest(const QTreeView *AView, const QPoint &APoint) const;

  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
  // Read-only list: no editor.
  QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }

Q_SIGNALS:
  // A click on a row's download picture (TPicturePress's rule: the press and the release may
  // fall on the pictures of different rows); AIndex is the cell under the release.
  void PictureClicked(const QModelIndex &AIndex);

protected:
  // Watches the view's viewport (SetupSearchListView installs it) for the picture's presses and
  // the hand cursor; the view still sees every event, after the delegate, so a click queues
  // the selection as it stands before the release changes it.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  TPicturePress FPress;
  void DrawText(QPainter *APainter, const QRect &ABox, const QString &AText, const QFont &AFont,
                const QColor &AColor) const;

  QFont FTitleFont, FSynopsisFont, FDefaultFont;
  QColor FTitleColor, FSynopsisColor, FDefaultColor;
  QList<QPixmap> FFileTypeImages;
  QPixmap FDownButtonImage;
};

// Sets up AView as the search results list: AModel installed, ADelegate as every painted list
// has it (SetupPaintedListView), five columns at their designed widths, whole-row selection of
// several rows, read-only, no tree decoration; ADelegate watches the viewport for the picture's
// clicks.
void SetupSearchListView(QTreeView *AView, TSearchListModel *AModel, TSearchListDelegate *ADelegate);
