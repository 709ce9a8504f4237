#pragma once
// Paints the rows of the task list and tells which of a row's three pictures lies under a
// point. A row is as high as the 33 x 33 state images: its background (by position and
// selection) without the bottom pixel row, which keeps the list's own background and so
// separates the rows; the state icon at the row's top left; the title; the progress box with
// its fill and text; the open, folder and delete pictures.
//
// TaskRowGeometry is the one place where the rectangles of a row are computed; painting and
// the hit test both use it. The pictures' sizes are read from the pictures themselves.
// Everything painted is read through the model's roles (TDownListModel's).

#include "platform/ListRowPainting.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStyledItemDelegate>

class QTreeView;

// The rectangles of one row, in the coordinates of the list's viewport.
struct TTaskRowGeometry {
  static constexpr int ColumnCount = 4;  // state, title, progress, actions
  QRect Bounds;                          // R: the whole row across all columns
  QRect Fill;                            // R less its bottom pixel row: the background
  QRect Separator;                       // R's bottom pixel row
  QPoint StateIconPos;                   // R's top left corner
  QRect Cells[ColumnCount];              // S of each column: the column's span, the row's height
  QRect TitleBox;                        // (S.left + 5, S.top, S.right - 5, S.bottom) of the title column
  QRect ProgressBox;                     // B = (S.left + 2, S.top + 8, S.right - 1, S.bottom - 9), frame included
  QRect OpenButton;                      // (S.left + 10, S.top + 4), the open picture's size
  QRect PathButton;                      // (S.left + open width + 15, S.top + 4), the folder picture's size
  QRect DelButton;  // (S.left + open width + folder width + 20, S.top + 4), the delete picture's size
};

// Rectangles are given by their edges in the comments above: the right and bottom edges lie
// outside (as a QRect of width right - left). ARowBounds is R; AColumns holds each column's
// span (left, width) in viewport coordinates, in column order.
TTaskRowGeometry TaskRowGeometry(const QRect &ARowBounds, const QList<QPair<int, int>> &AColumns,
                                 const QSize &AOpenSize, const QSize &APathSize, const QSize &ADelSize);

// The tooltip text that shows AText as it is. A tooltip has no text-format switch: Qt takes its
// text for rich text when the first line looks like markup (Qt::mightBeRichText), so a title
// from the service such as "<img src=file:///...>" would be applied and its picture loaded.
// The text comes back escaped in a paragraph that keeps blanks and line breaks: always rich
// text, rendered as the characters of AText. The empty text stays empty (no tooltip).
QString PlainTextToolTip(const QString &AText);

class TDownListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int StateImageSize = 33;
  static constexpr int RowHeight = StateImageSize;  // rows are as high as the state images

  static constexpr QColor SelectedColor = ListSelectedColor;  // red 207, green 238, blue 145
  static constexpr QColor OddRowColor = ListOddRowColor;      // red 240, green 247, blue 253
  static constexpr QColor ProgressColor{161, 184, 219};

  // What TaskButtonHitTest answers.
  enum THit { NoButton = -1, OpenFileButton = 1, OpenPathButton = 2, DelTaskButton = 3 };

  // The designed width of each column in pixels, by TDownListModel's columns: 30 for the
  // untitled state column, 100 for the progress, 240 for the actions; the title takes the
  // width the others leave (0 here, as for any other column). The one table of the task
  // list's widths: SetupDownListView gives them to the header.
  static int DesignedWidth(int AColumn);

  // Paints with the program's own pictures (the Default functions), rendered once here.
  explicit TDownListDelegate(QObject *AParent = nullptr);

  // The program's own pictures, rendered from its resources: the state icons 33 x 33 (image i
  // for state index i: 0 in progress, 1 complete, 2 failed, 3 waiting, 4 incomplete, 5 paused), the open picture
  // 72 x 25, the folder picture 87 x 25, the delete picture 55 x 25.
  static QList<QPixmap> DefaultStateImages();
  static QPixmap DefaultOpenFileImage();
  static QPixmap DefaultOpenPathImage();
  static QPixmap DefaultDelTaskImage();

  // The rectangles of row ARow of AView, the columns read from its header.
  TTaskRowGeometry RowGeometry(const QTreeView *AView, int ARow) const;
  // Which picture of the row under APoint (viewport coordinates of AView) holds the point:
  // only in the action column; open, then folder, then delete; left and top edges inside,
  // right and bottom edges outside.
  THit ButtonHitTest(const QTreeView *AView, const QPoint &APoint) const;

  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
  // Tooltips show the model's tooltip text (the whole title) as plain text.
  bool helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView, const QStyleOptionViewItem &AOption,
                 const QModelIndex &AIndex) override;
  // Read-only list: no editor.
  QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }

Q_SIGNALS:
  // A click on one of a row's pictures (TPicturePress's rule; the press that opens the rows'
  // context menu clicks nothing): AIndex is the cell under the release, APicture a THit.
  void PictureClicked(const QModelIndex &AIndex, int APicture);

protected:
  // Watches the view's viewport (SetupDownListView installs it) for the pictures' presses and
  // the hand cursor; the view still sees every event, after the delegate.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  TPicturePress FPress;
  const QList<QPixmap> FStateImages;
  const QPixmap FOpenFileImage, FOpenPathImage, FDelTaskImage;
};

// Sets up AView, which has its model, as the task list: ADelegate as every painted list has it
// (SetupPaintedListView), the columns at their designed widths and fixed, the title stretched
// over the rest of the list's width; ADelegate watches the viewport for the pictures' clicks.
void SetupDownListView(QTreeView *AView, TDownListDelegate *ADelegate);
