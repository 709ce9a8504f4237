// The task list's painting and the hit test of its row pictures: the row geometry, the width
// of the progress fill, the progress box, and pixels sampled from the painted list.

#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "tests/support/ShownText.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(TaskRowGeometry, RectanglesFollowTheCellsAndThePictureSizes) {
  // Columns: state 0..30, title 30..330, progress 330..430, actions 430..670; a row at y 66.
  const QList<QPair<int, int>> Columns{{0, 30}, {30, 300}, {330, 100}, {430, 240}};
  const TTaskRowGeometry G =
      TaskRowGeometry(QRect(0, 66, 670, 33), Columns, QSize(72, 25), QSize(87, 25), QSize(55, 25));
  EXPECT_EQ(G.Fill, QRect(0, 66, 670, 32));
  EXPECT_EQ(G.Separator, QRect(0, 98, 670, 1));
  EXPECT_EQ(G.StateIconPos, QPoint(0, 66));
  EXPECT_EQ(G.TitleBox, QRect(35, 66, 290, 33));         // (S.left + 5, S.top, S.right - 5, S.bottom)
  EXPECT_EQ(G.ProgressBox, QRect(332, 74, 97, 16));      // (S.left + 2, S.top + 8, S.right - 1, S.bottom - 9)
  EXPECT_EQ(G.OpenButton, QRect(440, 70, 72, 25));       // S.left + 10
  EXPECT_EQ(G.PathButton, QRect(430 + 87, 70, 87, 25));  // S.left + 72 + 15
  EXPECT_EQ(G.DelButton, QRect(430 + 179, 70, 55, 25));  // S.left + 72 + 87 + 20
  // Other picture sizes move the pictures with them.
  const TTaskRowGeometry H =
      TaskRowGeometry(QRect(0, 0, 670, 33), Columns, QSize(40, 20), QSize(30, 21), QSize(10, 22));
  EXPECT_EQ(H.PathButton, QRect(430 + 55, 4, 30, 21));
  EXPECT_EQ(H.DelButton, QRect(430 + 90, 4, 10, 22));
}

struct TFillCase {
  int Done, Total;
  int InnerWidth;
  int Expected;
};

class ProgressFill : public ::testing::TestWithParam<TFillCase> {};

TEST_P(ProgressFill, WidthOfTheFill) {
  const TFillCase &C = GetParam();
  EXPECT_EQ(ProgressFillWidth(C.Done, C.Total, C.InnerWidth), C.Expected) << C.Done << "/" << C.Total;
}

constexpr int MaxInt = std::numeric_limits<int>::max();

INSTANTIATE_TEST_SUITE_P(
    TaskList, ProgressFill,
    ::testing::Values(TFillCase{0, 0, 95, 0},                              // a new task: empty box
                      TFillCase{0, 12, 95, 0}, TFillCase{12, 12, 95, 95},  // complete: full box
                      TFillCase{-1, -1, 95, 95},                           // failed: full box too
                      TFillCase{1, 1, 95, 95},
                      // (done / total * 100) * (W / 100), its integer part only at the end:
                      // 5/8 gives 62.5 * 0.95 = 59.375 -> 59 (a whole percentage first would give 58)
                      TFillCase{1, 3, 95, 31}, TFillCase{2, 3, 95, 63}, TFillCase{5, 8, 95, 59},
                      TFillCase{3, 2, 95, 142},            // above the total: wider than the box
                      TFillCase{5, 0, 95, 0},              // no total: nothing to show (no division by 0)
                      TFillCase{-1, 5, 95, -19},           // below 0: a negative width, nothing is filled
                      TFillCase{MaxInt, 1, 95, 10000000},  // kept within what a coordinate holds
                      TFillCase{-MaxInt, 1, 95, -10000000},
                      TFillCase{MaxInt, MaxInt - 1, 95, 95}));  // no overflow on the way

// The progress box drawn alone on a grey ground: the frame, the fill from the two numbers, the
// white rest, and the text centred.
TEST(ProgressBar, FrameFillAndTextFromTheNumbers) {
  const QColor Ground(128, 128, 128), Fill(161, 184, 219);
  const QRect Box(10, 5, 97, 16);  // inner width 95, as in the table above
  const struct {
    int Done, Total;
    int FilledRun;  // pixels of fill colour from the inner left edge at the probe row
  } Cases[] = {{0, 0, 0}, {5, 8, 59}, {12, 12, 95}, {-1, -1, 95}, {3, 2, 142}, {-1, 5, 0}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Done << "/" << C.Total);
    QImage Image(200, 30, QImage::Format_RGB32);
    Image.fill(Ground);
    {
      QPainter Painter(&Image);
      QFont Font(QStringLiteral("宋体"));
      Font.setPixelSize(12);
      Painter.setFont(Font);
      Painter.setPen(Qt::black);
      PaintProgressBar(&Painter, Box, C.Done, C.Total, QStringLiteral("%1/%2").arg(C.Done).arg(C.Total), Fill);
    }
    // The frame: the outer ring of the box is black on all four sides.
    EXPECT_EQ(Image.pixelColor(Box.topLeft()), QColor(Qt::black));
    EXPECT_EQ(Image.pixelColor(Box.bottomRight()), QColor(Qt::black));
    EXPECT_EQ(Image.pixelColor(Box.left(), Box.center().y()), QColor(Qt::black));
    EXPECT_EQ(Image.pixelColor(Box.topRight()), QColor(Qt::black));  // a fill past the box covers the middle
    EXPECT_EQ(Image.pixelColor(Box.topLeft() - QPoint(1, 1)), Ground);
    // A row of pixels between the frame and the glyphs.
    const int Y = Box.top() + 2;
    int Run = 0;
    for (int X = Box.left() + 1; X < Image.width() && Image.pixelColor(X, Y) == Fill; ++X) ++Run;
    EXPECT_EQ(Run, C.FilledRun);
    // What follows the fill: the white inside, the right frame after a full box, the ground
    // after a fill that reaches past the box.
    const int Inner = Box.width() - 2;
    const QColor After = Run < Inner ? QColor(Qt::white) : Run == Inner ? QColor(Qt::black) : Ground;
    EXPECT_EQ(Image.pixelColor(Box.left() + 1 + Run, Y), After);
    // The text: dark pixels around the box's centre, none near its ends.
    QList<int> Dark;
    for (int X = Box.left() + 1; X < Box.right(); ++X)
      for (int Yt = Box.top() + 1; Yt < Box.bottom(); ++Yt)
        if (Image.pixelColor(X, Yt).lightness() < 80) {
          Dark.append(X);
          break;
        }
    ASSERT_FALSE(Dark.isEmpty());
    EXPECT_NEAR((Dark.first() + Dark.last()) / 2, Box.center().x(), 2);
  }
}

// ---------------------------------------------------------------------------------------------
// The painted list

class DownListPaint : public ::testing::Test {
protected:
  void SetUp() override {
    FView = std::make_unique<QTreeView>();
    FView->setRootIsDecorated(false);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FModel = new TDownListModel(FView.get());
    FDelegate = new TDownListDelegate(FView.get());
    FView->setModel(FModel);
    SetupDownListView(FView.get(), FDelegate);
    QFont Font(QStringLiteral("宋体"));
    Font.setPixelSize(12);
    FView->setFont(Font);
    QHeaderView *Header = FView->header();
    Header->setStretchLastSection(false);
    Header->setMinimumSectionSize(30);
    FView->setColumnWidth(TDownListModel::StateColumn, 30);
    FView->setColumnWidth(TDownListModel::ProgressColumn, 100);
    FView->setColumnWidth(TDownListModel::ActionColumn, 240);
    Header->setSectionResizeMode(TDownListModel::TitleColumn, QHeaderView::Stretch);
    FView->resize(700, 260);
    FView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
  }

  quint64 AddTask(const QString &AId, const QString &ATitle) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = ATitle;
    return FModel->Tasks().InsertTask(Record);
  }

  QImage Grab() {
    QApplication::processEvents();
    return FView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QColor Pixel(const QImage &AImage, QPoint APoint) { return AImage.pixelColor(APoint); }
  TTaskRowGeometry Row(int ARow) { return FDelegate->RowGeometry(FView.get(), ARow); }
  QColor Base() const { return FView->palette().color(QPalette::Base); }
  // A point inside the row's background that nothing else covers: the title box's right end.
  QPoint BackgroundPoint(int ARow) {
    const TTaskRowGeometry G = Row(ARow);
    return QPoint(G.TitleBox.right() - 2, G.Bounds.top() + 2);
  }
  QPoint SeparatorPoint(int ARow) { return QPoint(BackgroundPoint(ARow).x(), Row(ARow).Separator.top()); }
  void Select(int ARow) {
    FView->selectionModel()->select(FModel->index(ARow, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  std::unique_ptr<QTreeView> FView;
  TDownListModel *FModel = nullptr;
  TDownListDelegate *FDelegate = nullptr;
};

TEST_F(DownListPaint, RowsAreAsHighAsTheStateImages) {
  AddTask(QStringLiteral("a"), QStringLiteral("A"));
  AddTask(QStringLiteral("b"), QStringLiteral("B"));
  EXPECT_EQ(FView->visualRect(FModel->index(0, 0)).height(), 33);
  EXPECT_EQ(FView->visualRect(FModel->index(1, 0)).top(), 33);
}

// Colours follow the position, not the task: a row inserted at the top shifts them.
TEST_F(DownListPaint, BackgroundsByPositionShiftWhenARowIsInsertedAtTheTop) {
  AddTask(QStringLiteral("c"), QStringLiteral("C"));
  AddTask(QStringLiteral("b"), QStringLiteral("B"));
  AddTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, b, c
  FView->clearSelection();
  QImage Image = Grab();
  EXPECT_EQ(Pixel(Image, BackgroundPoint(0)), Base());
  EXPECT_EQ(Pixel(Image, BackgroundPoint(1)), TDownListDelegate::OddRowColor);
  EXPECT_EQ(Pixel(Image, BackgroundPoint(2)), Base());
  for (int R = 0; R < 3; ++R) EXPECT_EQ(Pixel(Image, SeparatorPoint(R)), Base()) << R;

  AddTask(QStringLiteral("z"), QStringLiteral("Z"));  // rows: z, a, b, c
  ASSERT_EQ(FModel->Tasks().Record(1).wfFileId, "a");
  Image = Grab();
  EXPECT_EQ(Pixel(Image, BackgroundPoint(0)), Base());
  EXPECT_EQ(Pixel(Image, BackgroundPoint(1)), TDownListDelegate::OddRowColor);  // "a" was even
  EXPECT_EQ(Pixel(Image, BackgroundPoint(2)), Base());                          // "b" was odd
  EXPECT_EQ(Pixel(Image, BackgroundPoint(3)), TDownListDelegate::OddRowColor);
}

TEST_F(DownListPaint, SelectedRowHasTheSelectedColourAtAnyPosition) {
  for (int I = 0; I < 4; ++I) AddTask(QStringLiteral("t%1").arg(I), QStringLiteral("T%1").arg(I));
  for (int R = 0; R < 4; ++R) {
    Select(R);
    const QImage Image = Grab();
    for (int Other = 0; Other < 4; ++Other) {
      const QColor Expected = Other == R  ? TDownListDelegate::SelectedColor
                              : Other % 2 ? TDownListDelegate::OddRowColor
                                          : Base();
      EXPECT_EQ(Pixel(Image, BackgroundPoint(Other)), Expected) << "selected " << R << " row " << Other;
      // The bottom pixel row stays the list's own also under the selection.
      EXPECT_EQ(Pixel(Image, SeparatorPoint(Other)), Base()) << "selected " << R << " row " << Other;
    }
  }
}

// How many pixels of the box's inner row at mid height carry the fill colour, counted from
// the inner left edge while they do; and the colour just past the box's right edge.
struct TFillSample {
  int FilledRun = 0;
  QColor PastTheBox;
  QColor InnerRightEnd;
};

TFillSample SampleFill(const QImage &AImage, const QRect &ABox) {
  TFillSample S;
  // A row of pixels above the centred text: between the frame and the glyphs.
  const int Y = ABox.top() + 2;
  for (int X = ABox.left() + 1; X < ABox.left() + ABox.width() - 1; ++X) {
    if (AImage.pixelColor(X, Y) != TDownListDelegate::ProgressColor) break;
    ++S.FilledRun;
  }
  S.InnerRightEnd = AImage.pixelColor(ABox.left() + ABox.width() - 2, Y);
  S.PastTheBox = AImage.pixelColor(ABox.left() + ABox.width() + 2, Y);
  return S;
}

TEST_F(DownListPaint, ProgressBoxFrameFillAndText) {
  // Rows from the top: 0/0, 12/12 complete, -1/-1 failed, 7/5 (more pages than the total).
  const quint64 Over = AddTask(QStringLiteral("over"), QStringLiteral("Over"));
  const quint64 Failed = AddTask(QStringLiteral("failed"), QStringLiteral("Failed"));
  const quint64 Done = AddTask(QStringLiteral("done"), QStringLiteral("Done"));
  AddTask(QStringLiteral("new"), QStringLiteral("New"));
  FModel->Tasks().ReportProgress(Done, 12, 12, true);
  FModel->Tasks().ReportProgress(Failed, -1, -1, false);
  FModel->Tasks().ReportProgress(Over, 7, 5, false);
  FView->clearSelection();
  const QImage Image = Grab();

  const QRect B0 = Row(0).ProgressBox;
  const int Inner = B0.width() - 2;
  // The frame is black, the inside white where neither fill nor text lies.
  EXPECT_EQ(Pixel(Image, B0.topLeft()), QColor(Qt::black));
  EXPECT_EQ(Pixel(Image, QPoint(B0.right(), B0.center().y())), QColor(Qt::black));
  EXPECT_EQ(Pixel(Image, QPoint(B0.center().x(), B0.bottom())), QColor(Qt::black));

  const TFillSample Empty = SampleFill(Image, B0);
  EXPECT_EQ(Empty.FilledRun, 0);
  EXPECT_EQ(Empty.InnerRightEnd, QColor(Qt::white));

  const TFillSample Full = SampleFill(Image, Row(1).ProgressBox);
  EXPECT_EQ(Full.FilledRun, Inner);
  EXPECT_EQ(Full.PastTheBox, TDownListDelegate::OddRowColor);  // row 1: the fill ends in the box

  const TFillSample FailedFill = SampleFill(Image, Row(2).ProgressBox);
  EXPECT_EQ(FailedFill.FilledRun, Inner);

  // 7/5: 140 % of the inner width (132 px) reaches past the box into the action column, where
  // the open picture is drawn over it; it ends before the gap after that picture.
  const QRect B3 = Row(3).ProgressBox;
  EXPECT_EQ(SampleFill(Image, B3).PastTheBox, TDownListDelegate::ProgressColor);
  const int FillRight = B3.left() + 1 + ProgressFillWidth(7, 5, Inner);
  const QRect Open = Row(3).OpenButton;
  ASSERT_GT(FillRight, Open.left());
  ASSERT_LT(FillRight, Open.right());
  EXPECT_EQ(Pixel(Image, QPoint(Open.right() + 2, B3.top() + 2)), TDownListDelegate::OddRowColor);

  // The text is centred in the box: dark pixels on both sides of the centre, none at the ends.
  auto DarkColumns = [&](const QRect &ABox) {
    QList<int> Columns;
    for (int X = ABox.left() + 2; X < ABox.right() - 1; ++X)
      for (int Y = ABox.top() + 2; Y < ABox.bottom() - 1; ++Y)
        if (Image.pixelColor(X, Y).lightness() < 80) {
          Columns.append(X);
          break;
        }
    return Columns;
  };
  const QList<int> Text = DarkColumns(B0);
  ASSERT_FALSE(Text.isEmpty());
  const int Middle = (Text.first() + Text.last()) / 2;
  EXPECT_NEAR(Middle, B0.center().x(), 2);
}

TEST_F(DownListPaint, StateIconsAndPicturesAreDrawnWhereTheGeometrySays) {
  const quint64 Failed = AddTask(QStringLiteral("f"), QStringLiteral("F"));
  const quint64 Done = AddTask(QStringLiteral("d"), QStringLiteral("D"));
  AddTask(QStringLiteral("r"), QStringLiteral("R"));
  FModel->Tasks().ReportProgress(Done, 2, 2, true);
  FModel->Tasks().ReportProgress(Failed, -1, -1, false);
  FView->clearSelection();
  const QImage Image = Grab();

  // Each state icon at its row's top left, read back pixel for pixel where it is opaque.
  const QList<QPixmap> States = TDownListDelegate::DefaultStateImages();
  for (int R = 0; R < 3; ++R) {  // rows: r in progress (0), d complete (1), f failed (2)
    ASSERT_EQ(FModel->StateIndex(R), R);
    const QImage Icon = States.at(R).toImage();
    int Opaque = 0;
    for (int Y = 0; Y < 33; ++Y)
      for (int X = 0; X < 33; ++X)
        if (qAlpha(Icon.pixel(X, Y)) == 255) {
          ++Opaque;
          EXPECT_EQ(Image.pixel(Row(R).StateIconPos + QPoint(X, Y)) & 0xFFFFFF, Icon.pixel(X, Y) & 0xFFFFFF)
              << "row " << R << " at " << X << "," << Y;
          if (HasFailure()) return;
        }
    EXPECT_GT(Opaque, 30) << R;
  }
  // The cross of the failed task is red, the tick green, the arrow blue.
  auto Dominant = [&](int R) {
    int Red = 0, Green = 0, Blue = 0;
    for (int Y = 0; Y < 33; ++Y)
      for (int X = 0; X < 33; ++X) {
        const QColor C = Image.pixelColor(Row(R).StateIconPos + QPoint(X, Y));
        if (C.red() > C.green() + 80 && C.red() > C.blue() + 80) ++Red;
        if (C.green() > C.red() + 60 && C.green() > C.blue() + 60) ++Green;
        if (C.blue() > C.red() + 80 && C.blue() > C.green() + 40) ++Blue;
      }
    return Red > Green && Red > Blue ? 'r' : Green > Blue ? 'g' : 'b';
  };
  EXPECT_EQ(Dominant(0), 'b');
  EXPECT_EQ(Dominant(1), 'g');
  EXPECT_EQ(Dominant(2), 'r');

  // The three pictures of every row, pixel for pixel.
  const struct {
    QRect TTaskRowGeometry::*Rect;
    QPixmap Picture;
  } Pictures[] = {{&TTaskRowGeometry::OpenButton, TDownListDelegate::DefaultOpenFileImage()},
                  {&TTaskRowGeometry::PathButton, TDownListDelegate::DefaultOpenPathImage()},
                  {&TTaskRowGeometry::DelButton, TDownListDelegate::DefaultDelTaskImage()}};
  for (int R = 0; R < 3; ++R)
    for (const auto &P : Pictures) {
      const QRect Place = Row(R).*(P.Rect);
      const QImage Picture = P.Picture.toImage();
      ASSERT_EQ(Place.size(), Picture.size());
      const QPoint Inside(Place.width() / 2, 3);  // opaque, above the caption
      ASSERT_EQ(qAlpha(Picture.pixel(Inside)), 255);
      EXPECT_EQ(Image.pixel(Place.topLeft() + Inside) & 0xFFFFFF, Picture.pixel(Inside) & 0xFFFFFF) << R;
    }
}

TEST_F(DownListPaint, LongTitleIsCutWithAnEllipsisInsideItsBox) {
  AddTask(QStringLiteral("long"), QString(200, QChar(0x6587)));
  FView->clearSelection();
  const QImage Image = Grab();
  const QRect Box = Row(0).TitleBox;
  // Nothing of the title in the 5 px margins before and after the box.
  for (int X = Box.right() + 1; X < Box.right() + 5; ++X)
    for (int Y = Box.top(); Y < Box.top() + Box.height() - 1; ++Y)
      ASSERT_EQ(Image.pixelColor(X, Y), Base()) << X << "," << Y;
  bool Ink = false;
  for (int X = Box.left(); X < Box.left() + 20 && !Ink; ++X)
    for (int Y = Box.top(); Y < Box.bottom() && !Ink; ++Y) Ink = Image.pixelColor(X, Y).lightness() < 100;
  EXPECT_TRUE(Ink);
}

// The title column's tooltip shows the whole title, which comes from the service, as its own
// characters: markup is not applied and no picture is loaded.
TEST_F(DownListPaint, TitleToolTipShowsTheTitleAsPlainText) {
  const QString Titles[] = {
      QStringLiteral("<b>红楼梦</b>"),
      QStringLiteral("<img src=file:///a.png>"),
      QStringLiteral("&lt;i&gt;x&lt;/i&gt;"),
      QStringLiteral("A & B <c>"),
      QStringLiteral("x   y"),
  };
  for (const QString &Title : Titles) {
    SCOPED_TRACE(Title.toStdString());
    AddTask(Title, Title);  // row 0
    QApplication::processEvents();
    const QRect Cell = FView->visualRect(FModel->index(0, TDownListModel::TitleColumn));
    const QLabel *Tip = ToolTipAt(FView->viewport(), Cell.center());
    ASSERT_NE(Tip, nullptr);
    EXPECT_EQ(ShownText(Tip), Title);
  }
  EXPECT_TRUE(PlainTextToolTip(QString()).isEmpty());  // no title, no (empty) tip
}

// ---------------------------------------------------------------------------------------------
// Hit test

TEST_F(DownListPaint, ButtonHitTestTakesLeftAndTopEdgesInRightAndBottomOut) {
  AddTask(QStringLiteral("b"), QStringLiteral("B"));
  AddTask(QStringLiteral("a"), QStringLiteral("A"));
  Select(0);
  const struct {
    QRect TTaskRowGeometry::*Rect;
    TDownListDelegate::THit Hit;
  } Pictures[] = {{&TTaskRowGeometry::OpenButton, TDownListDelegate::OpenFileButton},
                  {&TTaskRowGeometry::PathButton, TDownListDelegate::OpenPathButton},
                  {&TTaskRowGeometry::DelButton, TDownListDelegate::DelTaskButton}};
  for (int R = 0; R < 2; ++R)  // the unselected row too
    for (const auto &P : Pictures) {
      const QRect Rect = Row(R).*(P.Rect);
      const int Right = Rect.left() + Rect.width(), Bottom = Rect.top() + Rect.height();
      EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), Rect.topLeft()), P.Hit) << R;
      EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), QPoint(Right - 1, Bottom - 1)), P.Hit) << R;
      EXPECT_NE(FDelegate->ButtonHitTest(FView.get(), QPoint(Right, Rect.top())), P.Hit) << R;
      EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), QPoint(Rect.left(), Bottom)), TDownListDelegate::NoButton) << R;
      EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), QPoint(Rect.left() - 1, Rect.top())), TDownListDelegate::NoButton)
          << R;
      EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), QPoint(Rect.left(), Rect.top() - 1)), TDownListDelegate::NoButton)
          << R;
    }
  // Other columns and the empty space below the rows.
  const TTaskRowGeometry G = Row(0);
  EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), G.ProgressBox.center()), TDownListDelegate::NoButton);
  EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), G.TitleBox.center()), TDownListDelegate::NoButton);
  EXPECT_EQ(FDelegate->ButtonHitTest(FView.get(), G.OpenButton.center() + QPoint(0, 3 * 33)),
            TDownListDelegate::NoButton);
}

}  // namespace

// Every state has a picture of its own: drawn (a missing resource renders as nothing) and
// unlike the picture of any other state.
TEST(DownListStatePictures, EachStateHasItsOwnDrawnPicture) {
  const QList<QPixmap> States = TDownListDelegate::DefaultStateImages();
  ASSERT_EQ(States.size(), int(TDownListModel::StateCount));
  QList<QImage> Images;
  for (int S = 0; S < States.size(); ++S) {
    const QImage Image = States.at(S).toImage().convertToFormat(QImage::Format_ARGB32);
    int Opaque = 0;
    for (int Y = 0; Y < Image.height(); ++Y)
      for (int X = 0; X < Image.width(); ++X) Opaque += qAlpha(Image.pixel(X, Y)) == 255;
    EXPECT_GT(Opaque, 30) << "state " << S;
    for (int Other = 0; Other < Images.size(); ++Other) EXPECT_NE(Image, Images.at(Other)) << S << " and " << Other;
    Images.append(Image);
  }
}
