#pragma once
// What the painted lists have in common: the row colours, one elided line of text, the spans
// of a view's columns, the view's set-up, the focus mark, and the progress box of the task
// list.

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

class QAbstractItemDelegate;
class QEvent;
class QPainter;
class QWidget;
class QRect;
class QStyleOptionViewItem;
class QTreeView;

inline constexpr QColor ListSelectedColor(207, 238, 145);
inline constexpr QColor ListOddRowColor(240, 247, 253);

// The background of row ARow: the selected colour for a selected row wherever it stands, else
// the odd-row colour for odd rows and the palette's base colour for even ones.
QColor ListRowBackground(const QStyleOptionViewItem &AOption, int ARow);

// One line of AText in ABox with APainter's font and pen, cut with an ellipsis at the end when
// it is wider than the box. An empty box or text draws nothing.
void DrawElidedLine(QPainter *APainter, const QRect &ABox, const QString &AText, Qt::Alignment AAlignment);

// The columns of a row and the row's place, in the coordinates of a view's viewport.
struct TListRowSpans {
  QList<QPair<int, int>> Columns;  // (left, width) of each column, in column order
  int Left = 0, Right = 0;         // the leftmost left edge and the rightmost right edge
  int Top = 0, Height = 0;         // the row's
};

// The leftmost left edge and the rightmost right edge of AColumns ((0, 0) for none).
QPair<int, int> OuterSpan(const QList<QPair<int, int>> &AColumns);

// Row ARow of AView with its first AColumnCount columns (fewer when the header has fewer), as
// the header places them now.
TListRowSpans ListRowSpans(const QTreeView *AView, int ARow, int AColumnCount);

// Sets up AView for rows painted whole by ADelegate: the delegate installed, rows of one
// height, no focus frame of the view's own over the painted rows (the delegate paints the
// focus mark), the whole viewport repainted when the view gains or loses the keyboard or its
// current row changes (so that the mark is drawn across the row, and only there), mouse
// tracking for the hand cursor over a row's pictures. Called once the view has its model.
void SetupPaintedListView(QTreeView *AView, QAbstractItemDelegate *ADelegate);

// The press-and-release rule of a painted list's row pictures, fed with the mouse events of the
// list's viewport before the list acts on them (the delegate watches the viewport): a click is a
// press (a double click's second press counts as one) on a picture and a release on a picture of
// the same kind, which may lie in another row; a release elsewhere, or after Cancel (the press
// that opened a context menu), clicks nothing. Any mouse button. Over a picture the viewport
// shows the hand cursor.
class TPicturePress {
public:
  // APicture: the kind of picture under the event's point, -1 for none. Returns the kind
  // clicked by this event (a release that completes a click), else -1.
  int Feed(QWidget *AViewport, const QEvent *AEvent, int APicture);
  void Cancel() { FPressed = -1; }

private:
  int FPressed = -1;
};

// Lets AView's activation (its activated signal) be a double click or Enter only, also where the
// desktop asks item views to activate an item on a single click (its style's hint): a single
// click on a row selects it and does nothing more. The view gets a style of its own that answers
// that hint and passes everything else to the application's style.
void ActivateOnDoubleClickOrEnter(QTreeView *AView);

// Whether row ARow of AView carries the focus mark: the view has the keyboard and ARow is its
// current row.
bool RowHasFocusMark(const QTreeView *AView, int ARow);
// The focus mark: a dotted frame in the text colour of AOption just inside AFill (the row's
// background rectangle), on each edge. Clipping is left to the caller.
void PaintFocusMark(QPainter *APainter, const QStyleOptionViewItem &AOption, const QRect &AFill);

// The width of the fill for ADone of ATotal in a box whose inner width is AInnerWidth: 0 when
// ADone is 0; the inner width when ATotal equals ADone (-1 of -1 included); 0 when ATotal is 0;
// else the integer part of (ADone / ATotal * 100) * (AInnerWidth / 100), worked out in
// floating point in that order, and not limited to the box.
int ProgressFillWidth(int ADone, int ATotal, int AInnerWidth);

// The progress box ABox (frame included): white inside a one-pixel black frame, the fill of
// ProgressFillWidth in AFillColor from the inner left edge (it may reach past the box), and
// AText centred over it. Clipping is left to the caller.
void PaintProgressBar(QPainter *APainter, const QRect &ABox, int ADone, int ATotal, const QString &AText,
                      const QColor &AFillColor);
