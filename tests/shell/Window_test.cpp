// The main window as the user sees it: controls, captions, tags, initial states, geometry,
// colours, and a screenshot of each tab.
#include "ShellTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QStyle>
#include <QTreeView>

namespace {

// The caption of a control of any kind that has one.
QString Caption(QWidget *AWidget) {
  if (auto *Button = qobject_cast<QAbstractButton *>(AWidget)) return Button->text();
  if (auto *Label = qobject_cast<QLabel *>(AWidget)) return Label->text();
  if (auto *Group = qobject_cast<QGroupBox *>(AWidget)) return Group->title();
  return QString();
}

QStringList HeaderCaptions(QTreeView *AView) {
  QStringList Captions;
  for (int I = 0; I < AView->model()->columnCount(); ++I)
    Captions << AView->model()->headerData(I, Qt::Horizontal).toString();
  return Captions;
}

QList<int> ColumnWidths(QTreeView *AView) {
  QList<int> Widths;
  for (int I = 0; I < AView->model()->columnCount(); ++I) Widths << AView->columnWidth(I);
  return Widths;
}

}  // namespace

struct TControlCase {
  const char *Name;
  const char *Caption;
  int Tag;  // -1: carries no tag
};

class TControlTest : public TShellTest, public ::testing::WithParamInterface<TControlCase> {};

TEST_P(TControlTest, ControlIsFoundByNameWithItsCaptionAndTag) {
  const TControlCase &C = GetParam();
  TMainForm &Form = MakeForm();
  auto *Widget = Form.findChild<QWidget *>(C.Name);
  ASSERT_NE(Widget, nullptr) << C.Name;
  EXPECT_EQ(Caption(Widget), QString::fromUtf8(C.Caption));
  if (C.Tag >= 0) { EXPECT_EQ(Widget->property("tag").toInt(), C.Tag); }
}

const TControlCase ControlCases[] = {
    {"SearchButton", "搜索文库", -1},
    {"AllRadioButton", "全部", 0},
    {"TXTRadioButton", "TXT", 5},
    {"DOCRadioButton", "DOC", 1},
    {"PDFRadioButton", "PDF", 2},
    {"PPTRadioButton", "PPT", 3},
    {"XLSRadioButton", "XLS", 4},
    {"Ob0Label", "相关性", 0},
    {"Ob2Label", "最多下载", 2},
    {"Ob1Label", "最新上传", 1},
    {"DownButton", "下载所有选定的文档", -1},
    {"SearchHintLabel", "提示：下载器支持多选下载，按Ctrl或Shift加点击进行多选。", -1},
    {"NewDownTaskButton", "新建下载任务", -1},
    {"OpenDownPathButton", "打开下载文件夹", -1},
    {"GeneralGroupBox", "常规", -1},
    {"AddTaskShowDownPanelCheckBox", "增加任务后跳转到“正在下载”介面", -1},
    {"SearchGroupBox", "搜索", -1},
    {"SearchPageCountLabel", "搜索页数：", -1},
    {"DownGroupBox", "下载", -1},
    {"DownloadPathLabel", "下载保存路径：", -1},
    {"BrowseButton", "浏览...", -1},
    {"SaveConfigButton", "保存设置", -1},
};

INSTANTIATE_TEST_SUITE_P(Controls, TControlTest, ::testing::ValuesIn(ControlCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TShellTest, MembersAreTheNamedControls) {
  TMainForm &Form = MakeForm();
  const std::pair<QWidget *, const char *> Members[] = {
      {Form.MainPageControl, "MainPageControl"},
      {Form.SearchPanelTabSheet, "SearchPanelTabSheet"},
      {Form.DownPanelTabSheet, "DownPanelTabSheet"},
      {Form.ConfigTabSheet, "ConfigTabSheet"},
      {Form.SearchEdit, "SearchEdit"},
      {Form.ShowSearchListView, "ShowSearchListView"},
      {Form.ShowDownListView, "ShowDownListView"},
      {Form.FileTitleFontLabel, "FileTitleFontLabel"},
      {Form.SynopsisFont, "SynopsisFont"},
      {Form.DefaultFontLabel, "DefaultFontLabel"},
      {Form.SearchPageCountComboBox, "SearchPageCountComboBox"},
      {Form.DownloadPathEdit, "DownloadPathEdit"},
      {Form.Ob0Label, "Ob0Label"},
      {Form.AllRadioButton, "AllRadioButton"},
      {Form.SaveConfigButton, "SaveConfigButton"},
  };
  // Three links are checked for each pair: the member is set, it carries the expected object name,
  // and a search by that name leads back to the same widget. The last would catch a second widget
  // of the same name found first.
  for (const auto &[Member, Name] : Members) {
    ASSERT_NE(Member, nullptr) << Name;
    EXPECT_EQ(Member->objectName(), Name);
    EXPECT_EQ(Form.findChild<QWidget *>(Name), Member) << Name;
  }
}

TEST_F(TShellTest, WindowTabsAndTheirOrder) {
  TMainForm &Form = MakeForm();
  EXPECT_EQ(Form.windowTitle(), "Quirewell");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quirewell");
  EXPECT_EQ(Form.size(), QSize(794, 480));
  EXPECT_EQ(Form.font().family(), "宋体");
  EXPECT_EQ(Form.font().pixelSize(), 12);

  QTabWidget *Tabs = Form.MainPageControl;
  ASSERT_EQ(Tabs->count(), 3);
  EXPECT_EQ(Tabs->widget(0), Form.SearchPanelTabSheet);
  EXPECT_EQ(Tabs->widget(1), Form.DownPanelTabSheet);
  EXPECT_EQ(Tabs->widget(2), Form.ConfigTabSheet);
  // Each caption ends in U+3000, an ideographic space, which is part of the expected text and must
  // not be trimmed.
  EXPECT_EQ(Tabs->tabText(0), QString::fromUtf8("文库搜索\u3000"));
  EXPECT_EQ(Tabs->tabText(1), QString::fromUtf8("正在下载\u3000"));
  EXPECT_EQ(Tabs->tabText(2), QString::fromUtf8("程序设置\u3000"));
  EXPECT_EQ(Tabs->iconSize(), QSize(24, 24));
  for (int I = 0; I < 3; ++I) {
    const QImage Icon = Tabs->tabIcon(I).pixmap(24, 24).toImage();
    EXPECT_FALSE(Icon.isNull()) << I;
    // A fully transparent image is not null, so the centre pixel of the 24 by 24 icon is tested
    // for opacity as well.
    EXPECT_NE(Icon.pixelColor(12, 12).alpha(), 0) << "icon " << I << " has no artwork in its middle";
  }
  ASSERT_NE(Form.LogoImage, nullptr);
  EXPECT_EQ(Form.LogoImage->size(), QSize(137, 46));
  EXPECT_FALSE(Form.LogoImage->pixmap().isNull());
}

TEST_F(TShellTest, SearchTabStartsWithAllCheckedAndPlainSortLabels) {
  TMainForm &Form = MakeForm();
  EXPECT_TRUE(Form.AllRadioButton->isChecked());
  for (QRadioButton *Other :
       {Form.TXTRadioButton, Form.DOCRadioButton, Form.PDFRadioButton, Form.PPTRadioButton, Form.XLSRadioButton})
    EXPECT_FALSE(Other->isChecked()) << Other->objectName().toStdString();

  const QColor TextColour = Form.palette().color(QPalette::WindowText);
  for (QLabel *Label : {Form.Ob0Label, Form.Ob1Label, Form.Ob2Label}) {
    EXPECT_EQ(Label->palette().color(QPalette::WindowText), TextColour) << Label->objectName().toStdString();
    EXPECT_FALSE(Label->font().underline()) << Label->objectName().toStdString();
  }
  EXPECT_EQ(Form.SearchEdit->font().pixelSize(), 19);
}

TEST_F(TShellTest, RadioButtonsFormOneGroup) {
  TMainForm &Form = MakeShownForm();
  // The click lands 6 pixels from the left at mid-height, on the round indicator. AllRadioButton
  // starts checked, so its clearing shows that the buttons exclude each other.
  QTest::mouseClick(Form.PDFRadioButton, Qt::LeftButton, {}, QPoint(6, Form.PDFRadioButton->height() / 2));
  EXPECT_TRUE(Form.PDFRadioButton->isChecked());
  EXPECT_FALSE(Form.AllRadioButton->isChecked());
}

TEST_F(TShellTest, HiddenFontLabelsCarryTheRowFonts) {
  TMainForm &Form = MakeForm();
  struct TFontCase {
    QLabel *Label;
    int PixelSize;
    QColor Colour;
  };
  const TFontCase Cases[] = {
      {Form.FileTitleFontLabel, 14, QColor(198, 79, 6)},
      {Form.SynopsisFont, 12, QColor(153, 153, 153)},
      {Form.DefaultFontLabel, 12, QColor(0, 0, 0)},
  };
  for (const TFontCase &C : Cases) {
    SCOPED_TRACE(C.Label->objectName().toStdString());
    // isHidden is asked because the form itself is not shown here: isVisible would be false for
    // every child, hidden on purpose or not.
    EXPECT_TRUE(C.Label->isHidden());
    EXPECT_EQ(C.Label->font().family(), "宋体");
    EXPECT_EQ(C.Label->font().pixelSize(), C.PixelSize);
    EXPECT_EQ(C.Label->palette().color(QPalette::WindowText), C.Colour);
  }
}

TEST_F(TShellTest, ListsHaveTheirColumnsAndSelection) {
  TMainForm &Form = MakeShownForm();
  QTreeView *Search = Form.ShowSearchListView;
  EXPECT_EQ(HeaderCaptions(Search), QStringList({"文件标题", "上传时间", "页数", "下载次数", "操作"}));
  // Columns 1 to 4 keep their designed widths; column 0 (designed 388) follows the list's
  // width by the resize rule: outer width - 354 - scroll-bar thickness.
  EXPECT_EQ(ColumnWidths(Search).mid(1), QList<int>({80, 90, 90, 90}));
  EXPECT_EQ(Search->columnWidth(0),
            Search->width() - 354 - Search->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Search));
  EXPECT_EQ(Search->selectionMode(), QAbstractItemView::ExtendedSelection);

  QTreeView *Down = Form.ShowDownListView;
  EXPECT_EQ(HeaderCaptions(Down), QStringList({"", "文件标题", "下载进度", "操作"}));
  EXPECT_EQ(Down->selectionMode(), QAbstractItemView::ExtendedSelection);
  ClickTab(Form.DownPanelTabSheet);
  const QList<int> Widths = ColumnWidths(Down);
  EXPECT_EQ(Widths[0], 30);
  EXPECT_EQ(Widths[2], 100);
  EXPECT_EQ(Widths[3], 240);
  // The title takes the rest of the list's width, also after a resize.
  EXPECT_EQ(Widths[0] + Widths[1] + Widths[2] + Widths[3], Down->viewport()->width());
  Form.resize(1000, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(Down->columnWidth(1), Down->viewport()->width() - 370);

  for (QTreeView *View : {Search, Down}) {
    SCOPED_TRACE(View->objectName().toStdString());
    EXPECT_FALSE(View->rootIsDecorated());
    EXPECT_TRUE(View->uniformRowHeights());
    EXPECT_EQ(View->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(View->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(View->model()->rowCount(), 0);
  }
}

TEST_F(TShellTest, SettingsPageOffersTheFourPageCountsAsAFixedChoice) {
  TMainForm &Form = MakeForm();
  QComboBox *Box = Form.SearchPageCountComboBox;
  QStringList Entries;
  for (int I = 0; I < Box->count(); ++I) Entries << Box->itemText(I);
  EXPECT_EQ(Entries, QStringList({"5", "10", "15", "20"}));
  EXPECT_FALSE(Box->isEditable());
}

// The tab set keeps its distances to the client area's edges when the window is resized.
TEST_F(TShellTest, TabSetIsAnchoredToAllFourEdges) {
  TMainForm &Form = MakeShownForm();
  // The sizes grow from the start size and then shrink below it, so anchoring is tried in both
  // directions.
  for (const QSize Size : {QSize(794, 480), QSize(1024, 700), QSize(700, 420)}) {
    Form.resize(Size);
    QCoreApplication::processEvents();
    const QRect Tabs = Form.MainPageControl->geometry();
    EXPECT_EQ(Tabs.left(), 6);
    EXPECT_EQ(Tabs.top(), 8);
    // QRect::right() is left + width - 1, hence the + 1. At 794 wide the tab set spans x = 6 to
    // 788, so 794 - 789 = 5; at 480 high it spans y = 8 to 389, so 480 - 390 = 90.
    EXPECT_EQ(Form.width() - (Tabs.right() + 1), 5);
    EXPECT_EQ(Form.height() - (Tabs.bottom() + 1), 90);
  }
}

TEST_F(TShellTest, ClosingTheWindowEndsTheProgram) {
  TMainForm &Form = MakeShownForm();
  // The spy must be attached before the close to catch the signal. The test proves one
  // MainFormClosed per close; what ends the process on that signal lies outside it.
  QSignalSpy Closed(&Form, &TMainForm::MainFormClosed);
  Form.close();
  EXPECT_EQ(Closed.count(), 1);
}

// Grabs each tab to PNG beside the test program (under build/) and checks the colours that
// make the window recognisable: the band below the tab set and the margins in the window's
// background colour, the tab pages in the style's light page colour.
TEST_F(TShellTest, ScreenshotOfEachTab) {
  TMainForm &Form = MakeShownForm();
  const QString Folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(Folder));
  const std::pair<QWidget *, const char *> Pages[] = {
      {Form.SearchPanelTabSheet, "search"}, {Form.DownPanelTabSheet, "downloads"}, {Form.ConfigTabSheet, "settings"}};
  for (const auto &[Page, Name] : Pages) {
    ClickTab(Page);
    QCoreApplication::processEvents();
    const QImage Shot = Form.grab().toImage();
    // The grabbed image is in device pixels, so on a scaled display it is larger than the form by
    // the pixel ratio.
    ASSERT_EQ(Shot.size(), Form.size() * Shot.devicePixelRatio());
    EXPECT_TRUE(Shot.save(Folder + "/mainform-" + Name + ".png")) << Name;
    // 45 up from the bottom is the middle of the 90-pixel band below the tab set: in a 480-pixel
    // image, y = 435, with the tabs ending at 389.
    EXPECT_EQ(Shot.pixelColor(Shot.width() / 2, Shot.height() - 45), TMainForm::Color()) << Name;
    EXPECT_EQ(Shot.pixelColor(2, Shot.height() / 2), TMainForm::Color()) << Name;
    // Three pixels in from the page's bottom right corner, translated to form coordinates, where
    // plain page background is expected.
    const QPoint InPage = Page->mapTo(&Form, QPoint(Page->width() - 3, Page->height() - 3));
    const QColor PageColour = Shot.pixelColor(InPage);
    EXPECT_NE(PageColour, TMainForm::Color()) << Name;
    // Lightness runs from 0 to 255, so above 200 means clearly light without tying the test to one
    // style's exact colour.
    EXPECT_GT(PageColour.lightness(), 200) << Name;
  }
}
