// The main window's search tab, driven with QtTest's mouse and keys offscreen: starting a
// search (button, Enter, sort labels), the request it makes against the fake service, and
// the results list's picture, double click, button, cursor and resize rule.
#include "ShellTestSupport.h"

#include "download/DownListModel.h"
#include "platform/AnsiCodePage.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

namespace {

QString QueryValue(const QByteArray &ATarget, const QString &AKey) {
  return QUrlQuery(QString::fromLatin1(ATarget.mid(ATarget.indexOf('?') + 1))).queryItemValue(AKey);
}

TWenkuFile Hit(const QString &AId, qint32 AType = 2) {
  TWenkuFile File;
  File.wfFileId = AId;
  File.wfFileTitle = QStringLiteral("文档 ") + AId;
  File.wfFileType = AType;
  File.wfSynopsis = QStringLiteral("这是文档 %1 的简介，说明它的内容。").arg(AId);
  File.wfUpDateTime = QStringLiteral("2011-05-17");
  File.wfPageCount = QStringLiteral("共12页");
  File.wfDownCount = QStringLiteral("下载345次");
  return File;
}

class TMainFormSearchTest : public TShellTest {
protected:
  void SetUp() override {
    TShellTest::SetUp();
    TWorkerThread::SetPauseScaleForTests(0.005);
    SoundPlayer::SetSilentForTests(true);
    // A result page with one hit that names what was asked for; the document text pages
    // (of queued hits) are not there.
    FService.SetHandler([](const TFakeRequest &ARequest) {
      if (!ARequest.Target.startsWith("/search")) return TFakeResponse::WithStatus(404);
      const QString Id = QStringList{QueryValue(ARequest.Target, "word"), QueryValue(ARequest.Target, "lm"),
                                     QueryValue(ARequest.Target, "od"), QueryValue(ARequest.Target, "pn")}
                             .join('|');
      const QString Page = QStringLiteral("关于\"x\"的检索结果共1条,当前页显示<li id=\"%1\">t</li>").arg(Id);
      return TFakeResponse::Ok(AnsiCodePage::FromUnicode(Page));
    });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TShellTest::TearDown();
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // The window shown, once its rules updater has ended, searching the fake service.
  TMainForm &MakeSearchForm(int APageCount = 1) {
    WriteExeFile(QStringLiteral("Config.ini"),
                 "[Config]\r\nSearchPageCount=" + QByteArray::number(APageCount) + "\r\n");
    TMainForm &Form = MakeShownForm();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWenkuPerlConfig &C = Form.pcWenkuPerlConfig;
    C.wcSearchUrl =
        FService.Url(QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]"));
    C.wcListRangePerl = QStringLiteral("当前页显示([\\S\\s]*)$");
    C.wcFileListPerl = QStringLiteral("<li id=\"(?<FileId>[^\"]*)\">(?<FileTitle>[\\S\\s]*)</li>");
    C.wcFileTextUrl = FService.Url(QStringLiteral("/m?id=[#FileID#]"));
    return Form;
  }

  // Waits until the search workers have ended; returns the requests made since ASince.
  QList<TFakeRequest> SearchRequestsSince(int ASince) {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    QList<TFakeRequest> Result;
    const QList<TFakeRequest> All = FService.Requests();
    for (int I = ASince; I < All.size(); ++I)
      if (All[I].Target.startsWith("/search")) Result << All[I];
    return Result;
  }

  QStringList ListIds() const {
    QStringList Ids;
    for (int Row = 0; Row < FForm->ShowSearchListModel->HitCount(); ++Row)
      Ids << FForm->ShowSearchListModel->Hit(Row).wfFileId;
    return Ids;
  }

  // Document ids of the task list from the top (the newest first).
  QStringList TaskIds() const {
    QStringList Ids;
    for (int Row = 0; Row < FForm->ShowDownListModel->rowCount(); ++Row)
      Ids << FForm->ShowDownListModel->Tasks().Record(Row).wfFileId;
    return Ids;
  }

  static bool IsLink(QLabel *ALabel) {
    return ALabel->palette().color(QPalette::WindowText) == QColor(0, 0, 255) && ALabel->font().underline() &&
           ALabel->cursor().shape() == Qt::PointingHandCursor;
  }
  static bool IsCurrent(QLabel *ALabel) {
    return ALabel->palette().color(QPalette::WindowText) == QColor(255, 0, 0) && !ALabel->font().underline() &&
           ALabel->cursor().shape() == Qt::ArrowCursor;
  }

  void ClickLabel(QLabel *ALabel) { QTest::mouseClick(ALabel, Qt::LeftButton, {}, ALabel->rect().center()); }

  // The search list filled with the given hits, without a search.
  void FillList(const QStringList &AIds) {
    TWenkuFileArr Hits;
    for (const QString &Id : AIds) Hits << Hit(Id);
    FForm->ShowSearchListModel->AppendHits(Hits);
    QCoreApplication::processEvents();
  }

  QWidget *Viewport() const { return FForm->ShowSearchListView->viewport(); }
  QRect Picture(int ARow) const { return SearchRowGeometry(FForm->ShowSearchListView, ARow).ButtonRect; }
  QPoint InRow(int ARow) const {
    return SearchRowGeometry(FForm->ShowSearchListView, ARow).TextBoxes[1].center() + QPoint(0, 20);
  }

  TFakeService FService;
};

}  // namespace

TEST_F(TMainFormSearchTest, EnterStartsASearchAndMakesRelevanceCurrent) {
  TMainForm &Form = MakeSearchForm(2);
  // Before the first search the labels are ordinary text, and clicking one does nothing.
  for (QLabel *Label : {Form.Ob0Label, Form.Ob1Label, Form.Ob2Label}) {
    EXPECT_FALSE(IsLink(Label));
    EXPECT_FALSE(IsCurrent(Label));
    ClickLabel(Label);
  }
  EXPECT_TRUE(SearchRequestsSince(0).isEmpty());

  QTest::keyClicks(Form.SearchEdit, QStringLiteral("kw"));
  EXPECT_TRUE(SearchRequestsSince(0).isEmpty()) << "typing alone starts nothing";
  QTest::keyClick(Form.SearchEdit, Qt::Key_Return);
  QList<TFakeRequest> Requests = SearchRequestsSince(0);
  ASSERT_EQ(Requests.size(), 2);  // the page count setting
  EXPECT_EQ(Requests[0].Target, "/search?word=kw&lm=0&od=0&pn=0");
  EXPECT_EQ(Requests[1].Target, "/search?word=kw&lm=0&od=0&pn=10");
  EXPECT_EQ(ListIds(), QStringList({"kw|0|0|0", "kw|0|0|10"}));
  EXPECT_TRUE(IsCurrent(Form.Ob0Label));
  EXPECT_TRUE(IsLink(Form.Ob1Label));
  EXPECT_TRUE(IsLink(Form.Ob2Label));

  // Enter makes relevance current whatever order was current before.
  ClickLabel(Form.Ob2Label);
  Requests = SearchRequestsSince(2);
  ASSERT_EQ(Requests.size(), 2);
  EXPECT_EQ(QueryValue(Requests[0].Target, "od"), "2");
  EXPECT_TRUE(IsCurrent(Form.Ob2Label));
  QTest::keyClick(Form.SearchEdit, Qt::Key_Enter);  // the number pad's Enter
  Requests = SearchRequestsSince(4);
  ASSERT_EQ(Requests.size(), 2);
  EXPECT_EQ(QueryValue(Requests[0].Target, "od"), "0");
  EXPECT_TRUE(IsCurrent(Form.Ob0Label));
  EXPECT_TRUE(IsLink(Form.Ob2Label));

  // Other keys start nothing.
  QTest::keyClick(Form.SearchEdit, Qt::Key_Space);
  QTest::keyClick(Form.SearchEdit, Qt::Key_Tab);
  EXPECT_TRUE(SearchRequestsSince(6).isEmpty());
}

TEST_F(TMainFormSearchTest, BlueLabelsRerunTheSearchTheRedOneDoesNothing) {
  TMainForm &Form = MakeSearchForm();
  QTest::keyClicks(Form.SearchEdit, QStringLiteral("abc"));
  QTest::mouseClick(Form.SearchButton, Qt::LeftButton);
  ASSERT_EQ(SearchRequestsSince(0).size(), 1);
  EXPECT_TRUE(IsCurrent(Form.Ob0Label));
  ASSERT_EQ(ListIds(), QStringList{"abc|0|0|0"});

  ClickLabel(Form.Ob0Label);  // red: nothing happens, the rows stay
  EXPECT_TRUE(SearchRequestsSince(1).isEmpty());
  EXPECT_EQ(ListIds(), QStringList{"abc|0|0|0"});

  struct TCase {
    QLabel *Label;
    const char *Order;
  };
  int Since = 1;
  for (const TCase &Case : {TCase{Form.Ob1Label, "1"}, TCase{Form.Ob2Label, "2"}, TCase{Form.Ob0Label, "0"}}) {
    SCOPED_TRACE(Case.Order);
    // The keyword and type that the controls show now go into the new search.
    Form.SearchEdit->setText(QStringLiteral("k") + Case.Order);
    ClickLabel(Case.Label);
    EXPECT_EQ(ListIds(), QStringList()) << "the list is emptied first";
    const QList<TFakeRequest> Requests = SearchRequestsSince(Since);
    ASSERT_EQ(Requests.size(), 1);
    EXPECT_EQ(QueryValue(Requests[0].Target, "od"), Case.Order);
    EXPECT_EQ(ListIds(), QStringList{QStringLiteral("k%1|0|%1|0").arg(Case.Order)});
    EXPECT_TRUE(IsCurrent(Case.Label));
    for (QLabel *Other : {Form.Ob0Label, Form.Ob1Label, Form.Ob2Label}) {
      if (Other != Case.Label) { EXPECT_TRUE(IsLink(Other)); }
    }
    Since += 1;
  }
}

TEST_F(TMainFormSearchTest, TypeCodeComesFromTheCheckedRadioButton) {
  TMainForm &Form = MakeSearchForm();
  struct TCase {
    QRadioButton *Radio;
    const char *Code;
  };
  const TCase Cases[] = {{Form.PDFRadioButton, "2"}, {Form.TXTRadioButton, "5"}, {Form.DOCRadioButton, "1"},
                         {Form.PPTRadioButton, "3"}, {Form.XLSRadioButton, "4"}, {Form.AllRadioButton, "0"}};
  QTest::keyClicks(Form.SearchEdit, QStringLiteral("t"));
  int Since = 0;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Code);
    QTest::mouseClick(Case.Radio, Qt::LeftButton, {}, QPoint(8, Case.Radio->height() / 2));
    ASSERT_TRUE(Case.Radio->isChecked());
    QTest::mouseClick(Form.SearchButton, Qt::LeftButton);
    const QList<TFakeRequest> Requests = SearchRequestsSince(Since);
    ASSERT_EQ(Requests.size(), 1);
    EXPECT_EQ(Requests[0].Target, QByteArray("/search?word=t&lm=") + Case.Code + "&od=0&pn=0");
    Since = FService.RequestCount();
  }
}

TEST_F(TMainFormSearchTest, PlaceholdersTypedIntoTheKeywordAreFilledToo) {
  TMainForm &Form = MakeSearchForm();
  QTest::mouseClick(Form.PDFRadioButton, Qt::LeftButton, {}, QPoint(8, Form.PDFRadioButton->height() / 2));
  QTest::keyClicks(Form.SearchEdit, QStringLiteral("a[#BookType#]b[#booktype#]c"));
  QTest::mouseClick(Form.SearchButton, Qt::LeftButton);
  const QList<TFakeRequest> Requests = SearchRequestsSince(0);
  ASSERT_EQ(Requests.size(), 1);
  EXPECT_EQ(Requests[0].Target, "/search?word=a2b2c&lm=2&od=0&pn=0");
}

TEST_F(TMainFormSearchTest, HitTestEdgesAndCursor) {
  TMainForm &Form = MakeSearchForm();
  FillList({"a", "b", "c"});
  const QRect P = Picture(1);
  ASSERT_EQ(P.size(), QSize(72, 25));
  struct TCase {
    QPoint Point;
    bool Inside;
    const char *What;
  };
  const int Right = P.left() + 72, Bottom = P.top() + 25;  // first pixel outside
  const TCase Cases[] = {
      {P.topLeft(), true, "left/top corner"},
      {QPoint(Right - 1, Bottom - 1), true, "last pixel inside"},
      {QPoint(Right, P.top() + 5), false, "right edge"},
      {QPoint(P.left() + 5, Bottom), false, "bottom edge"},
      {QPoint(P.left() - 1, P.top() + 5), false, "left of it"},
      {QPoint(P.left() + 5, P.top() - 1), false, "above it"},
      {InRow(1), false, "elsewhere in the row"},
      {QPoint(P.left() + 5, Form.ShowSearchListView->visualRect(Form.ShowSearchListModel->index(2, 4)).bottom() + 20),
       false, "below the last row"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.What);
    EXPECT_EQ(Form.SearchButtonHitTest(Case.Point.x(), Case.Point.y()), Case.Inside);
    QTest::mouseMove(Viewport(), Case.Point);
    EXPECT_EQ(Viewport()->cursor().shape(), Case.Inside ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

TEST_F(TMainFormSearchTest, PressAndReleaseMustBothFallOnAPicture) {
  TMainForm &Form = MakeSearchForm();
  FillList({"a", "b", "c"});
  Form.ShowSearchListView->selectionModel()->select(Form.ShowSearchListModel->index(0, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Press on a picture, release beside it; press beside, release on it: nothing is queued.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Picture(0).center());
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Picture(0).center() + QPoint(0, 20));
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Picture(0).center() - QPoint(0, 20));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Picture(0).center());
  EXPECT_EQ(TaskIds(), QStringList());
  // Press on one row's picture and release on another's: they need not be the same button.
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Picture(0).center());
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Picture(1).center());
  EXPECT_EQ(TaskIds(), QStringList{"a"});
}

TEST_F(TMainFormSearchTest, PictureQueuesTheWholeSelectionInListOrder) {
  TMainForm &Form = MakeSearchForm();
  FillList({"a", "b", "c", "d"});
  // Ctrl-clicks select rows 3 and 1; then a click on row 1's picture queues both, in list order.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, InRow(3));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, InRow(1));
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Picture(1).center());
  // New tasks go to the top of the task list: "b" was queued first.
  EXPECT_EQ(TaskIds(), QStringList({"d", "b"}));
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.DownPanelTabSheet);

  // A plain click on the picture of a row that is not selected selects and queues it alone.
  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Picture(2).center());
  EXPECT_EQ(TaskIds(), QStringList({"c", "d", "b"}));
}

TEST_F(TMainFormSearchTest, DoubleClickAndButtonQueueTheSelection) {
  TMainForm &Form = MakeSearchForm();
  FillList({"a", "b", "c"});
  QTest::mouseClick(Form.DownButton, Qt::LeftButton);
  EXPECT_EQ(TaskIds(), QStringList()) << "nothing selected, nothing queued";

  // A double click as the system delivers it: press, release, double-click press, release.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, InRow(2));
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, InRow(2));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, InRow(2));
  EXPECT_EQ(TaskIds(), QStringList{"c"});

  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, InRow(0));
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier, InRow(1));
  QTest::mouseClick(Form.DownButton, Qt::LeftButton);
  EXPECT_EQ(TaskIds(), QStringList({"b", "a", "c"}));
}

// A desktop that asks item views to act on a single click (its style's hint) does not make a
// click on a row queue it: a double click or Enter still does.
TEST_F(TMainFormSearchTest, ASingleClickQueuesNothingWhereTheDesktopActivatesOnOne) {
  class TSingleClickStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint AHint, const QStyleOption *AOption, const QWidget *AWidget,
                  QStyleHintReturn *AReturn) const override {
      if (AHint == SH_ItemView_ActivateItemOnSingleClick) return 1;
      return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
    }
  };
  const QString Before = QApplication::style()->name();
  QApplication::setStyle(new TSingleClickStyle(QStyleFactory::create(Before)));
  const auto Restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(Before)); });
  TMainForm &Form = MakeSearchForm();
  FillList({"a", "b", "c"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, InRow(1));
  ASSERT_TRUE(Form.ShowSearchListView->selectionModel()->isRowSelected(1, {}));
  EXPECT_EQ(TaskIds(), QStringList());
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, InRow(1));
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, InRow(1));
  EXPECT_EQ(TaskIds(), QStringList{"b"});
}

TEST_F(TMainFormSearchTest, WideningTheWindowWidensTheTitleColumnOnly) {
  TMainForm &Form = MakeSearchForm();
  QTreeView *List = Form.ShowSearchListView;
  const int ScrollBar = List->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List);
  EXPECT_EQ(List->columnWidth(0), List->width() - 354 - ScrollBar);
  const int Before = List->columnWidth(0);
  const int ListBefore = List->width();
  Form.resize(Form.width() + 100, Form.height());
  QCoreApplication::processEvents();
  ASSERT_EQ(List->width(), ListBefore + 100);
  EXPECT_EQ(List->columnWidth(0), Before + 100);
  for (int C = 1; C < 5; ++C) EXPECT_EQ(List->columnWidth(C), TSearchListDelegate::DesignedWidth(C)) << C;
}

// Pixels of the real window's list and a screenshot of a filled results list (PNG beside the
// test program, under build/).
TEST_F(TMainFormSearchTest, FilledListPixelsAndScreenshot) {
  TMainForm &Form = MakeSearchForm();
  Form.resize(900, 560);
  TWenkuFileArr Hits;
  const char *Titles[] = {"数据结构与算法分析（第二版）课后习题答案", "Linux 系统管理入门", "财务报表模板",
                          "机器学习讲义 & 笔记",
                          "一份标题非常非常长的文档，长到在标题栏里放不下，只好以省略号结尾才行"};
  for (int I = 0; I < 6; ++I) {
    TWenkuFile File = Hit(QString::number(I), I < 5 ? (I + 2) % 5 : -1);
    if (I < 5)
      File.wfFileTitle = QString::fromUtf8(Titles[I]);
    else
      File.wfFileTitle = QStringLiteral("没有类型图标的文档");
    if (I == 4) File.wfSynopsis = File.wfSynopsis.repeated(8);
    Hits << File;
  }
  Form.ShowSearchListModel->AppendHits(Hits);
  Form.SearchEdit->setText(QStringLiteral("文档"));
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, InRow(2));
  QCoreApplication::processEvents();

  const QImage Shot = Viewport()->grab().toImage();
  const QColor Window = Viewport()->palette().color(QPalette::Base);
  auto Blank = [&](int ARow) {
    return SearchRowGeometry(Form.ShowSearchListView, ARow).Cells[4].topLeft() + QPoint(3, 3);
  };
  EXPECT_EQ(Shot.pixelColor(Blank(0)), Window);
  EXPECT_EQ(Shot.pixelColor(Blank(1)), QColor(240, 247, 253));
  EXPECT_EQ(Shot.pixelColor(Blank(2)), QColor(207, 238, 145));
  EXPECT_EQ(Shot.pixelColor(Blank(3)), QColor(240, 247, 253));
  // The title's font and colour come from the hidden title label.
  const TSearchRowGeometry G = SearchRowGeometry(Form.ShowSearchListView, 0);
  // Glyph edges are smoothed against the background, so the strongest pixel is the title
  // colour (red 198, green 79, blue 6: hue 23) mixed with white: same hue, strongly saturated.
  QColor Strongest = Window;
  for (int X = G.TitleBox.left(); X < G.TitleBox.left() + 60; ++X)
    for (int Y = G.TitleBox.top(); Y < G.TitleBox.top() + 26; ++Y)
      if (Shot.pixelColor(X, Y).lightness() < Strongest.lightness()) Strongest = Shot.pixelColor(X, Y);
  EXPECT_NEAR(Strongest.hue(), QColor(198, 79, 6).hue(), 5);
  EXPECT_GT(Strongest.saturation(), 150);
  EXPECT_LT(Strongest.lightness(), 150);

  const QString Folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(Folder));
  EXPECT_TRUE(Form.grab().save(Folder + "/search-results.png"));
}

// The window may close while a search runs: the worker's hand-over then reaches nothing and
// the search ends there.
TEST_F(TMainFormSearchTest, ClosingTheWindowWhileASearchRunsEndsIt) {
  TMainForm &Form = MakeSearchForm(3);
  TFakeResponse Slow = TFakeResponse::Ok(
      AnsiCodePage::FromUnicode(QStringLiteral("关于\"x\"的检索结果共1条,当前页显示<li id=\"late\">t</li>")));
  Slow.StallBeforeMs = 300;
  FService.Enqueue(Slow);
  QTest::keyClicks(Form.SearchEdit, QStringLiteral("kw"));
  QTest::keyClick(Form.SearchEdit, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return FService.RequestCount() == 1; }));
  FForm.reset();
  EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(FService.RequestCount(), 1);
}
