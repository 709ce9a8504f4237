// The painted rows of the search results list, sampled pixel by pixel from the viewport, the
// rectangles that painting and the hit test share, and the hit test of the download picture.

#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace {

// Test icons and picture in pure colours, so that each shows unmistakably in the pixels.
const QColor IconColor(255, 0, 255);
const QColor ButtonColor(0, 128, 255);

QPixmap Solid(int AWidth, int AHeight, const QColor &AColor) {
  QPixmap Pixmap(AWidth, AHeight);
  Pixmap.fill(AColor);
  return Pixmap;
}

TWenkuFile Hit(qint32 AType, const QString &ATitle, const QString &ASynopsis = QString()) {
  TWenkuFile File;
  File.wfFileId = ATitle;
  File.wfFileTitle = ATitle;
  File.wfFileType = AType;
  File.wfSynopsis = ASynopsis;
  File.wfUpDateTime = QStringLiteral("2011-05-17");
  File.wfPageCount = QStringLiteral("共30页");
  File.wfDownCount = QStringLiteral("下载12次");
  return File;
}

class SearchListView : public ::testing::Test {
protected:
  void SetUp() override {
    Delegate.SetFileTypeImages({Solid(22, 22, IconColor), Solid(22, 22, IconColor), Solid(22, 22, IconColor),
                                Solid(22, 22, IconColor), Solid(22, 22, IconColor)});
    Delegate.SetDownButtonImage(Solid(72, 25, ButtonColor));
    SetupSearchListView(&View, &Model, &Delegate);
    // The view alone in its window would take the keyboard and mark its current row; these
    // tests look at the rows as painted without it (tests/shell/Keyboard_test.cpp has the mark).
    View.setFocusPolicy(Qt::NoFocus);
    View.resize(800, 400);
    View.show();
  }

  QImage Grab() {
    QApplication::processEvents();
    return View.viewport()->grab().toImage();
  }
  TSearchRowGeometry Row(int ARow) const { return SearchRowGeometry(&View, ARow); }
  QColor Base() const { return View.viewport()->palette().color(QPalette::Base); }

  // Pixels in ARect (inside the image) whose colour is not ABackground.
  static int Marked(const QImage &AImage, const QRect &ARect, const QColor &ABackground) {
    int Count = 0;
    const QRect R = ARect.intersected(AImage.rect());
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
      for (int X = R.left(); X <= R.right(); ++X)
        if (AImage.pixelColor(X, Y) != ABackground) ++Count;
    return Count;
  }
  // The leftmost column of ARect that holds a pixel other than ABackground, or -1.
  static int LeftmostMark(const QImage &AImage, const QRect &ARect, const QColor &ABackground) {
    for (int X = ARect.left(); X <= ARect.right(); ++X)
      for (int Y = ARect.top(); Y <= ARect.bottom(); ++Y)
        if (AImage.pixelColor(X, Y) != ABackground) return X;
    return -1;
  }

  TSearchListModel Model;
  TSearchListDelegate Delegate;
  QTreeView View;
};

}  // namespace

TEST(SearchRowGeometry, RectanglesFollowTheColumns) {
  // Columns as the list shows them at their designed widths, the row at y = 110.
  const TSearchRowGeometry G = SearchRowGeometry(110, 55, {{0, 388}, {388, 80}, {468, 90}, {558, 90}, {648, 90}});
  EXPECT_EQ(G.Bounds, QRect(0, 110, 738, 55));
  EXPECT_EQ(G.Fill, QRect(0, 110, 738, 54));
  EXPECT_EQ(G.Separator, QLine(0, 164, 838, 164));
  EXPECT_EQ(G.Cells[0], QRect(5, 110, 383, 55));  // right of the 5 px image slot
  EXPECT_EQ(G.TextBoxes[0], QRect(10, 110, 373, 26));
  EXPECT_EQ(G.IconPos, QPoint(10, 115));
  EXPECT_EQ(G.TitleBox, QRect(37, 110, 346, 26));          // 27 px right of the text box
  EXPECT_EQ(G.SynopsisBox, QRect(37, 130, 643 - 37, 35));  // to column 3's right - 5, row bottom
  EXPECT_EQ(G.TextBoxes[1], QRect(393, 110, 70, 26));
  EXPECT_EQ(G.TextBoxes[3], QRect(563, 110, 80, 26));
  EXPECT_EQ(G.ButtonRect, QRect(658, 125, 72, 25));  // centred in the 55 px row
}

TEST_F(SearchListView, RowsAre55PixelsHigh) {
  Model.AppendHits({Hit(0, "a"), Hit(1, "b")});
  Grab();
  EXPECT_EQ(View.visualRect(Model.index(0, 0)).height(), 55);
  EXPECT_EQ(View.visualRect(Model.index(1, 0)).top(), 55);
  EXPECT_EQ(Row(1).Bounds.top(), 55);
}

TEST_F(SearchListView, BackgroundsFollowPositionAndSelection) {
  Model.AppendHits({Hit(0, "a"), Hit(1, "b"), Hit(2, "c"), Hit(3, "d")});
  const QColor Odd(240, 247, 253), Selected(207, 238, 145);
  QImage Image = Grab();
  // A blank spot of each row: in column 4 left of the picture, and under the text in column 1.
  auto Samples = [&](int ARow) {
    const TSearchRowGeometry G = Row(ARow);
    return QList<QPoint>{G.Cells[4].topLeft() + QPoint(3, 3), QPoint(G.Cells[1].left() + 40, G.Bounds.top() + 50),
                         QPoint(G.Bounds.left() + 1, G.Bounds.top() + 1)};
  };
  const QColor Expected[] = {Base(), Odd, Base(), Odd};
  for (int R = 0; R < 4; ++R)
    for (const QPoint &P : Samples(R))
      EXPECT_EQ(Image.pixelColor(P), Expected[R]) << "row " << R << " at " << P.x() << "," << P.y();

  // Selected rows are green wherever they stand.
  View.selectionModel()->select(Model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  View.selectionModel()->select(Model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Image = Grab();
  const QColor AfterSelect[] = {Base(), Selected, Selected, Odd};
  for (int R = 0; R < 4; ++R)
    for (const QPoint &P : Samples(R))
      EXPECT_EQ(Image.pixelColor(P), AfterSelect[R]) << "row " << R << " at " << P.x() << "," << P.y();
}

TEST_F(SearchListView, SeparatorIsADottedGreyLineOnTheBottomPixelRow) {
  Model.AppendHits({Hit(0, "a"), Hit(1, "b")});
  View.selectionModel()->select(Model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QImage Image = Grab();
  const QColor Grey(224, 224, 224);
  for (int R = 0; R < 2; ++R) {
    SCOPED_TRACE(R);
    const TSearchRowGeometry G = Row(R);
    const int Y = G.Bounds.bottom();  // the bottom pixel row
    int Dots = 0, Gaps = 0;
    for (int X = G.Bounds.left(); X < G.Bounds.left() + 300; ++X) {
      if (Image.pixelColor(X, Y) == Grey)
        ++Dots;
      else
        ++Gaps;
    }
    EXPECT_GT(Dots, 100);
    EXPECT_GT(Gaps, 100);
    // The fill stops one pixel row above it; the row above is the row's background.
    EXPECT_EQ(Image.pixelColor(G.Cells[4].left() + 3, Y - 1), R == 1 ? QColor(207, 238, 145) : Base());
  }
}

TEST_F(SearchListView, IconSlotAndTitleStart) {
  Model.AppendHits({Hit(2, "ABC"), Hit(-1, "ABC")});
  const QImage Image = Grab();
  const QColor Odd(240, 247, 253);
  const TSearchRowGeometry G0 = Row(0), G1 = Row(1);
  const QRect Icon0(G0.IconPos, QSize(22, 22)), Icon1(G1.IconPos, QSize(22, 22));
  EXPECT_EQ(Marked(Image, Icon0, IconColor), 0) << "the PDF row shows its icon";
  EXPECT_EQ(Marked(Image, Icon1, Odd), 0) << "type -1 leaves the slot empty";
  EXPECT_EQ(G0.IconPos.x(), G0.Cells[0].left() + 5);
  EXPECT_EQ(G0.IconPos.y(), G0.Bounds.top() + 5);
  // Both titles begin 27 px right of the text box's left edge, icon or not.
  const QRect Title0(G0.TextBoxes[0].left(), G0.Bounds.top(), 60, 26);
  const QRect Title1(G1.TextBoxes[0].left(), G1.Bounds.top(), 60, 26);
  const int Start0 = LeftmostMark(Image, Title0.adjusted(22, 0, 0, 0), Base());
  const int Start1 = LeftmostMark(Image, Title1, Odd);
  EXPECT_GE(Start0, G0.TextBoxes[0].left() + 27);
  EXPECT_LE(Start0, G0.TextBoxes[0].left() + 27 + 3);
  EXPECT_EQ(Start1 - G1.TextBoxes[0].left(), Start0 - G0.TextBoxes[0].left());
}

TEST_F(SearchListView, TextsAreClippedToTheirBoxes) {
  const QString Long = QString(QStringLiteral("很长的标题")).repeated(40);
  Model.AppendHits({Hit(0, Long, Long)});
  const QImage Image = Grab();
  const TSearchRowGeometry G = Row(0);
  // The synopsis (row top + 20 to the bottom) runs to 5 px before column 3's right edge and
  // no further; the title stays inside column 0.
  const int SynopsisEnd = G.Cells[3].left() + G.Cells[3].width() - 5;
  EXPECT_EQ(G.SynopsisBox.left() + G.SynopsisBox.width(), SynopsisEnd);
  const QRect Beyond(SynopsisEnd, G.Bounds.top() + 27, G.ButtonRect.left() - SynopsisEnd, 27);
  EXPECT_EQ(Marked(Image, Beyond, Base()), 0);
  EXPECT_GT(Marked(Image, QRect(SynopsisEnd - 30, G.Bounds.top() + 27, 30, 27), Base()), 0)
      << "the synopsis reaches the end of its box (ellipsis)";
  const QRect RightOfTitle(G.TextBoxes[0].right() + 1, G.Bounds.top(), 10, 19);
  EXPECT_EQ(Marked(Image, RightOfTitle, Base()), 0);
  EXPECT_GT(Marked(Image, QRect(G.TextBoxes[0].right() - 25, G.Bounds.top(), 25, 19), Base()), 0);
}

TEST_F(SearchListView, CountsAndPictureSitInTheirColumns) {
  Model.AppendHits({Hit(0, "a")});
  const QImage Image = Grab();
  const TSearchRowGeometry G = Row(0);
  for (int C = 1; C <= 3; ++C) EXPECT_GT(Marked(Image, G.TextBoxes[C], Base()), 0) << "column " << C;
  EXPECT_EQ(Marked(Image, G.ButtonRect, ButtonColor), 0);
  EXPECT_EQ(G.ButtonRect.topLeft(), G.Cells[4].topLeft() + QPoint(10, 15));
  EXPECT_EQ(Image.pixelColor(G.ButtonRect.topLeft() - QPoint(1, 1)), Base());
  EXPECT_EQ(Image.pixelColor(G.ButtonRect.bottomRight() + QPoint(1, 1)), Base());
}

TEST_F(SearchListView, ProgramPicturesAreRenderedAtTheirListSizes) {
  const QList<QPixmap> Icons = TSearchListDelegate::DefaultFileTypeImages();
  ASSERT_EQ(Icons.size(), 5);
  for (const QPixmap &Icon : Icons) {
    EXPECT_EQ(Icon.size(), QSize(22, 22));
    const QImage Image = Icon.toImage();
    EXPECT_GT(Marked(Image, Image.rect(), QColor(0, 0, 0, 0)), 50) << "icon drawn";
  }
  const QPixmap Button = TSearchListDelegate::DefaultDownButtonImage();
  EXPECT_EQ(Button.size(), QSize(72, 25));
  // Amber: red high, blue low in the middle of the button's left part.
  const QColor Middle = Button.toImage().pixelColor(4, 12);
  EXPECT_GT(Middle.red(), 200);
  EXPECT_LT(Middle.blue(), 100);
}

// The delegate reads the rows through the model's roles: behind a proxy the list paints the
// same pixels, and a sorting proxy shows each hit where the proxy puts it.
TEST_F(SearchListView, PaintsThroughAProxyModel) {
  Model.AppendHits({Hit(0, "Alpha", "first synopsis"), Hit(2, "Beta", "second synopsis"), Hit(-1, "Gamma")});
  const QImage Direct = Grab();
  ASSERT_EQ(Marked(Direct, QRect(Row(0).IconPos, QSize(22, 22)), IconColor), 0);

  auto ShowThrough = [&](QAbstractItemModel *AModel) {
    View.setModel(AModel);
    for (int C = 0; C < TSearchListModel::ColumnCount; ++C)
      View.setColumnWidth(C, TSearchListDelegate::DesignedWidth(C));
    return Grab();
  };
  QIdentityProxyModel Identity;
  Identity.setSourceModel(&Model);
  EXPECT_EQ(ShowThrough(&Identity), Direct);

  // Sorted by title, downwards: Gamma, Beta, Alpha.
  QSortFilterProxyModel Sorted;
  Sorted.setSourceModel(&Model);
  Sorted.sort(TSearchListModel::ColTitle, Qt::DescendingOrder);
  const QImage Reversed = ShowThrough(&Sorted);
  EXPECT_NE(Reversed, Direct);
  const int Height = TSearchListDelegate::RowHeight;
  // Beta stays in row 1; Alpha and Gamma trade the two even rows, whose backgrounds are alike.
  EXPECT_EQ(Reversed.copy(0, Height, 738, Height), Direct.copy(0, Height, 738, Height));
  EXPECT_EQ(Reversed.copy(0, 0, 738, Height), Direct.copy(0, 2 * Height, 738, Height));
  EXPECT_EQ(Reversed.copy(0, 2 * Height, 738, Height), Direct.copy(0, 0, 738, Height));
}

TEST_F(SearchListView, ButtonHitTestTakesLeftAndTopEdgesInRightAndBottomOut) {
  Model.AppendHits({Hit(0, "a"), Hit(1, "b"), Hit(2, "c")});
  View.selectionModel()->select(Model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Grab();
  for (int R = 0; R < 3; ++R) {
    SCOPED_TRACE(R);
    const QRect P = Row(R).ButtonRect;
    ASSERT_EQ(P.size(), QSize(72, 25));
    const int Right = P.left() + P.width(), Bottom = P.top() + P.height();  // first pixels outside
    const struct {
      QPoint Point;
      bool Inside;
      const char *What;
    } Cases[] = {
        {P.topLeft(), true, "left/top corner"},
        {QPoint(Right - 1, Bottom - 1), true, "last pixel inside"},
        {P.center(), true, "middle"},
        {QPoint(Right, P.top() + 5), false, "right edge"},
        {QPoint(P.left() + 5, Bottom), false, "bottom edge"},
        {QPoint(P.left() - 1, P.top() + 5), false, "left of it"},
        {QPoint(P.left() + 5, P.top() - 1), false, "above it"},
        {Row(R).TextBoxes[1].center(), false, "another column of the row"},
        {P.topLeft() - QPoint(0, 15), false, "the action column above the picture"},
    };
    for (const auto &C : Cases) EXPECT_EQ(Delegate.ButtonHitTest(&View, C.Point), C.Inside) << C.What;
  }
  // Below the last row, and no view at all.
  EXPECT_FALSE(Delegate.ButtonHitTest(&View, Row(0).ButtonRect.center() + QPoint(0, 3 * 55)));
  EXPECT_FALSE(Delegate.ButtonHitTest(nullptr, Row(0).ButtonRect.center()));
  // The same picture where the columns are wider: the hit test follows the header.
  View.setColumnWidth(TSearchListModel::ColDownCount, 150);
  const QRect Moved = Row(0).ButtonRect;
  EXPECT_EQ(Moved.left(), 388 + 80 + 90 + 150 + 10);
  EXPECT_TRUE(Delegate.ButtonHitTest(&View, Moved.topLeft()));
  EXPECT_FALSE(Delegate.ButtonHitTest(&View, Moved.topLeft() - QPoint(1, 0)));
}
