// 跳过已下载的文档 in the window offscreen: the settings page turns it on, and then a document
// whose task is complete with its file still there is not fetched again when it is added
// again, from a paste or from the results; its row says so and is selected, the line under
// the results names it, and the tab stays.
#include "ShellTestSupport.h"

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/NewDownTaskForm_Unit.h"
#include "search/SearchListModel.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

namespace {

class TSkipDownloadedTest : public TShellServiceTest {
protected:
  void SetUp() override {
    TShellServiceTest::SetUp();
    // One page per document, its text naming it.
    FService.SetHandler([](const TFakeRequest &ARequest) {
      const QByteArray Id =
          QUrlQuery(QUrl(QString::fromLatin1(ARequest.Target)).query()).queryItemValue(QStringLiteral("id")).toLatin1();
      return TFakeResponse::Ok("<i>1/1</i><div>" + Id + "</div>");
    });
  }

  static TWenkuFile Hit(const QString &AId) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = QStringLiteral("文档 ") + AId;
    return Record;
  }
  TDownListModel &Tasks() { return *FForm->ShowDownListModel; }
  int RowOf(const QString &AId) { return Tasks().Tasks().FindTaskRow(AId); }
  bool WaitComplete(const QString &AId) {
    return WaitUntil([&] {
      const int Row = RowOf(AId);
      return Row >= 0 && Tasks().StateIndex(Row) == TDownListModel::StateComplete &&
             QFileInfo(Tasks().Tasks().Record(Row).wfFileName).isFile();
    });
  }
  // Fetches of AId's text pages the service has seen (ids compared without regard to case).
  int Fetches(const QString &AId) const {
    int Count = 0;
    for (const TFakeRequest &Request : FService.Requests())
      if (QUrlQuery(QUrl(QString::fromLatin1(Request.Target)).query())
              .queryItemValue(QStringLiteral("id"))
              .compare(AId, Qt::CaseInsensitive) == 0)
        ++Count;
    return Count;
  }
  QString ToolTipOf(int ARow) {
    return Tasks().data(Tasks().index(ARow, TDownListModel::TitleColumn), Qt::ToolTipRole).toString();
  }
  // Pastes AText as the new-task dialog and a drop take it.
  void Paste(const QString &AText) {
    TNewDownTaskForm::AddTasksFromText(AText, QStringLiteral("/view/(?<ViewUrlFileId>[A-Za-z0-9]+)\\.html"),
                                       [this](const TWenkuFile &ARecord) { FForm->AddTaskDownWenkuData(ARecord); }, {});
  }
};

TEST_F(TSkipDownloadedTest, TheSettingsPageTurnsItOnAndAPastedDocumentIsNotFetchedAgain) {
  TMainForm &Form = MakeServiceForm();
  ASSERT_FALSE(Form.Session().Settings().SkipDownloaded()) << "off at first";
  Paste(QStringLiteral("http://x/view/k1.html http://x/view/k2.html"));
  ASSERT_TRUE(WaitComplete(QStringLiteral("k1")));
  ASSERT_TRUE(WaitComplete(QStringLiteral("k2")));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  EnterSettings();
  ASSERT_FALSE(Form.ConfigTabSheet->SkipDownloadedCheckBox->isChecked());
  QTest::mouseClick(Form.ConfigTabSheet->SkipDownloadedCheckBox, Qt::LeftButton, {},
                    QPoint(8, Form.ConfigTabSheet->SkipDownloadedCheckBox->height() / 2));
  ASSERT_TRUE(Form.ConfigTabSheet->SkipDownloadedCheckBox->isChecked());
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  EXPECT_TRUE(ReadExeFile("Config.ini").contains("SkipDownloaded=1\r\n"));

  // k1 again, in another letter case, and twice in one paste: not fetched, nothing changes.
  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  const quint64 Token = Tasks().Tasks().Token(RowOf(QStringLiteral("k1")));
  Paste(QStringLiteral("http://x/view/K1.html\nhttp://x/view/k1.html"));
  EXPECT_EQ(Tasks().rowCount(), 2);
  const int Row = RowOf(QStringLiteral("k1"));
  EXPECT_EQ(Tasks().StateIndex(Row), TDownListModel::StateComplete);
  EXPECT_EQ(Tasks().Tasks().Token(Row), Token);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_EQ(Fetches(QStringLiteral("k1")), 1);
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet) << "nothing was added to show";
  EXPECT_TRUE(ToolTipOf(Row).contains(QStringLiteral("已经下载过"))) << ToolTipOf(Row).toStdString();
  EXPECT_FALSE(ToolTipOf(RowOf(QStringLiteral("k2"))).contains(QStringLiteral("已经下载过")));
  const QModelIndexList Selected = Form.ShowDownListView->selectionModel()->selectedRows();
  ASSERT_EQ(Selected.size(), 1);
  EXPECT_EQ(Form.DownPanelTabSheet->TaskRowOf(Selected.first()), Row);

  // Its file gone, it is downloaded again, and its tooltip no longer says it was skipped.
  ASSERT_TRUE(QFile::remove(Tasks().Tasks().Record(Row).wfFileName));
  Paste(QStringLiteral("http://x/view/k1.html"));
  ASSERT_TRUE(WaitComplete(QStringLiteral("k1")));
  EXPECT_EQ(Fetches(QStringLiteral("k1")), 2);
  EXPECT_FALSE(ToolTipOf(RowOf(QStringLiteral("k1"))).contains(QStringLiteral("已经下载过")));
}

TEST_F(TSkipDownloadedTest, AHitDownloadedAlreadyIsNamedInTheLineUnderTheResults) {
  WriteExeFile(QStringLiteral("Config.ini"), "[Config]\r\nSkipDownloaded=1\r\n");
  TMainForm &Form = MakeServiceForm();
  Form.AddTaskDownWenkuData(Hit(QStringLiteral("h1")));
  ASSERT_TRUE(WaitComplete(QStringLiteral("h1")));

  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  TWenkuFileArr Hits{Hit(QStringLiteral("h1")), Hit(QStringLiteral("h2")), Hit(QStringLiteral("h3"))};
  Form.ShowSearchListModel->AppendHits(Hits);
  QItemSelectionModel *Selection = Form.ShowSearchListView->selectionModel();
  Selection->select(Form.ShowSearchListModel->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Selection->select(Form.ShowSearchListModel->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(Form.DownButton, Qt::LeftButton);
  ASSERT_TRUE(WaitComplete(QStringLiteral("h2")));
  EXPECT_EQ(Fetches(QStringLiteral("h1")), 1);
  EXPECT_TRUE(Form.SearchResultLabel->text().contains(QStringLiteral("“文档 h1”已经下载过")))
      << Form.SearchResultLabel->text().toStdString();
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.DownPanelTabSheet) << "h2 was added";

  // Both downloaded now: two are named by their count, no worker starts, and the tab stays.
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  QTest::mouseClick(Form.DownButton, Qt::LeftButton);
  EXPECT_TRUE(Form.SearchResultLabel->text().contains(QStringLiteral("2 个文档已经下载过")))
      << Form.SearchResultLabel->text().toStdString();
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_EQ(Fetches(QStringLiteral("h2")), 1);

  // A hit not downloaded yet clears the line's word about skipped ones.
  Selection->clearSelection();
  Selection->select(Form.ShowSearchListModel->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(Form.DownButton, Qt::LeftButton);
  EXPECT_FALSE(Form.SearchResultLabel->text().contains(QStringLiteral("已经下载过")));
  ASSERT_TRUE(WaitComplete(QStringLiteral("h3")));
}

}  // namespace
