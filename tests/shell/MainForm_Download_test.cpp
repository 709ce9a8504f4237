// The main window's downloads: adding a task from a record, the restart of a complete task,
// the untouched running task, the jump to the downloads tab, and closing the window while
// downloads run. Against the fake service, with the window offscreen.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTabWidget>
#include <QTreeView>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

class TMainFormDownloadTest : public TShellTest {
protected:
  void SetUp() override {
    TShellTest::SetUp();
    // The scale is static and outlives the fixture, so TearDown puts 1.0 back for the tests that
    // follow.
    TWorkerThread::SetPauseScaleForTests(0.005);
    SoundPlayer::SetSilentForTests(true);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  // The order matters: held pages are released first, then the workers can end, and only then are
  // the notice and the window's surroundings taken down.
  void TearDown() override {
    {
      // A test may end with the hold still set, also by a failed ASSERT. Pages 2 and 3 would then
      // wait forever and the workers below would not end. The lock has its own scope because Serve
      // needs the same mutex to see the change.
      std::lock_guard Lock(FMutex);
      FHold = false;
    }
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    CloseDownCompleteMsg();
    TShellTest::TearDown();
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // The window, once its rules updater has ended (it reloads the rule set when it ends),
  // with the fake service's rules.
  TMainForm &MakeDownloadForm() {
    TMainForm &Form = MakeForm();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    // A reference, so the assignments change the window's own rules. Tasks added later use them,
    // and tests swap wcFileTextUrl again between tasks.
    TWenkuPerlConfig &C = Form.pcWenkuPerlConfig;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1"));
    // The greedy group runs to the last closing div, which works because Serve sends a single div
    // per page and puts the link after it.
    C.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
    // The captured address is relative and holds "&amp;", so the download has to decode it and
    // resolve it against /m/text before Serve recognises the next request.
    C.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
    // For "<i>2/3</i>" this yields PageNum 2 and PageCount 3, the source of progress texts such as
    // "1/3".
    C.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");
    C.wcEliminatePerlArr.clear();
    return Form;
  }

  // Three pages per document; the text names the document, the page and the edition.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    if (!ARequest.Target.startsWith("/m/text?")) return TFakeResponse::WithStatus(404);
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const QByteArray Id = Query.queryItemValue(QStringLiteral("id")).toLatin1();
    const int Page = Query.queryItemValue(QStringLiteral("pn")).toInt();
    for (;;) {
      {
        std::lock_guard Lock(FMutex);
        if (!FHold || Page < 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QByteArray Edition;
    {
      std::lock_guard Lock(FMutex);
      Edition = FEdition;
    }
    QByteArray Body = "<i>" + QByteArray::number(Page) + "/3</i><div>" + Id + " " + QByteArray::number(Page) + " " +
                      Edition + "<br></div>";
    if (Page < 3) Body += "<a href=\"text?id=" + Id + "&amp;pn=" + QByteArray::number(Page + 1) + "\">";
    return TFakeResponse::Ok(Body);
  }
  void SetHold(bool AHold) {
    std::lock_guard Lock(FMutex);
    FHold = AHold;
  }
  void SetEdition(const QByteArray &AEdition) {
    std::lock_guard Lock(FMutex);
    FEdition = AEdition;
  }

  static TWenkuFile Doc(const QString &AId, const QString &ATitle) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = ATitle;
    return Record;
  }
  QString DownloadFolder() const { return FExePath + QStringLiteral("Download/"); }
  static QByteArray Read(const QString &APath) {
    QFile File(APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
  }
  bool WaitForState(int ARow, int AState) {
    return WaitUntil([&] {
      return FForm->ShowDownListModel->rowCount() > ARow && FForm->ShowDownListModel->StateIndex(ARow) == AState;
    });
  }

  // Guards FHold and FEdition.
  std::mutex FMutex;
  bool FHold = false;  // pages 2 and 3 wait while set
  QByteArray FEdition = "v1";
  // Declared last so that it is destroyed first, while the mutex and the values its handler uses
  // still exist.
  TFakeService FService;
};

TEST_F(TMainFormDownloadTest, AddedTaskIsListedOnTopDownloadedAndShownOnTheDownloadsTab) {
  TMainForm &Form = MakeDownloadForm();
  ASSERT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet);
  TWenkuFile Caller = Doc(QStringLiteral("d1"), QStringLiteral("First: one"));
  Caller.wfDownComplete = true;
  const TWenkuFile Before = Caller;
  Form.AddTaskDownWenkuData(Caller);
  EXPECT_EQ(Caller.wfFileName, Before.wfFileName);  // the caller's copy stays as it was
  EXPECT_TRUE(Caller.wfDownComplete);
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.DownPanelTabSheet);

  Form.AddTaskDownWenkuData(Doc(QStringLiteral("d2"), QStringLiteral("Second")));
  TDownListModel *List = Form.ShowDownListModel;
  ASSERT_EQ(Form.DownPanelTabSheet->ShowDownListFilter->sourceModel(), List);
  ASSERT_EQ(List->rowCount(), 2);
  EXPECT_EQ(List->Tasks().Record(0).wfFileTitle, "Second");
  EXPECT_EQ(List->Tasks().Record(1).wfFileName, DownloadFolder() + "First  one.txt");
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitForState(1, TDownListModel::StateComplete));
  EXPECT_EQ(List->Progress(1), "3/3");
  EXPECT_EQ(Read(DownloadFolder() + "First  one.txt"), "d1 1 v1\r\nd1 2 v1\r\nd1 3 v1\r\n");
  EXPECT_EQ(Read(DownloadFolder() + "Second.txt"), "d2 1 v1\r\nd2 2 v1\r\nd2 3 v1\r\n");
  // The completion notice is open for the document that completed last.
  ASSERT_NE(DownCompleteMsgForm(), nullptr);
  EXPECT_TRUE(DownCompleteMsgForm()->FileName().startsWith(DownloadFolder()));
}

// Text and links dropped on the task list: every distinct view address in them becomes a task
// in the order they appear, as in the new-task dialog; a drop without one gets the dialog's
// message and adds nothing.
TEST_F(TMainFormDownloadTest, DroppedTextAndLinksAddATaskForEachViewAddress) {
  TMainForm &Form = MakeDownloadForm();
  const QString View = Form.pcWenkuPerlConfig.wcViewUrlPerl;
  const QString Host = View.mid(7, View.indexOf(QLatin1String("/view/")) - 7);
  const auto Drop = [&](QMimeData *AData) {
    QWidget *Viewport = Form.ShowDownListView->viewport();
    const QPoint At = Viewport->rect().center();
    QDragEnterEvent Enter(At, Qt::CopyAction, AData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Viewport, &Enter);
    EXPECT_TRUE(Enter.isAccepted());
    QDropEvent Dropped(QPointF(At), Qt::CopyAction, AData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Viewport, &Dropped);
    EXPECT_TRUE(Dropped.isAccepted());
  };

  QMimeData Links;
  Links.setUrls({QUrl("http://" + Host + "/view/k1.html"), QUrl("http://" + Host + "/view/k2.html")});
  Links.setText("http://" + Host + "/view/k1.html\nhttp://" + Host + "/view/k2.html");
  Drop(&Links);
  QMimeData Paragraph;
  Paragraph.setText("先读 http://" + Host + "/view/k3.html，再读 http://" + Host + "/view/K1.html。");
  Drop(&Paragraph);
  EXPECT_TRUE(FMessages.empty());

  TDownListModel *List = Form.ShowDownListModel;
  ASSERT_EQ(List->rowCount(), 3);
  // New tasks go on top: the last one added is the first row.
  EXPECT_EQ(List->Tasks().Record(2).wfFileId, "k1");
  EXPECT_EQ(List->Tasks().Record(1).wfFileId, "k2");
  EXPECT_EQ(List->Tasks().Record(0).wfFileId, "k3");
  for (int Row = 0; Row < 3; ++Row) {
    EXPECT_EQ(List->Tasks().Record(Row).wfFileTitle, "新建任务");
    ASSERT_TRUE(WaitForState(Row, TDownListModel::StateComplete));
  }
  EXPECT_EQ(Read(List->Tasks().Record(0).wfFileName), "k3 1 v1\r\nk3 2 v1\r\nk3 3 v1\r\n");

  QMimeData Words;
  Words.setText(QStringLiteral("没有网址"));
  Drop(&Words);
  EXPECT_EQ(List->rowCount(), 3);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, TNewDownTaskForm::BadUrlMessage());
}

TEST_F(TMainFormDownloadTest, RepaintOfTheListIsHeldWhileATaskIsAdded) {
  TMainForm &Form = MakeDownloadForm();
  std::vector<bool> UpdatesWhenInserted;
  // The slot runs directly inside the insertion, the one moment at which the held repaint can be
  // observed.
  QObject::connect(Form.ShowDownListModel, &QAbstractItemModel::rowsInserted, &Form,
                   [&] { UpdatesWhenInserted.push_back(Form.ShowDownListView->updatesEnabled()); });
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("d1"), QStringLiteral("T")));
  // One entry means one insertion signal, and false means that updates were off during it.
  EXPECT_EQ(UpdatesWhenInserted, std::vector<bool>{false});
  EXPECT_TRUE(Form.ShowDownListView->updatesEnabled());
}

TEST_F(TMainFormDownloadTest, RestartOfACompleteTaskKeepsRowAndPath) {
  TMainForm &Form = MakeDownloadForm();
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("AbC"), QStringLiteral("Doc")));
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("other"), QStringLiteral("Other")));
  ASSERT_TRUE(WaitForState(1, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  TDownListModel *List = Form.ShowDownListModel;
  const QString Path = List->Tasks().Record(1).wfFileName;
  EXPECT_EQ(Read(Path), "AbC 1 v1\r\nAbC 2 v1\r\nAbC 3 v1\r\n");
  // A task never has two workers: one added again before its last worker has left waits for it.
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  SetEdition("v2");
  SetHold(true);
  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("aBc"), QStringLiteral("Renamed")));
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.DownPanelTabSheet);
  ASSERT_EQ(List->rowCount(), 2);
  EXPECT_EQ(List->Progress(1), "0/0");
  EXPECT_EQ(List->StateIndex(1), TDownListModel::StateRunning);
  EXPECT_EQ(List->Tasks().Record(1).wfFileTitle, "Doc");
  EXPECT_EQ(List->Tasks().Record(1).wfFileName, Path);
  SetHold(false);
  ASSERT_TRUE(WaitForState(1, TDownListModel::StateComplete));
  EXPECT_EQ(Read(Path), "AbC 1 v2\r\nAbC 2 v2\r\nAbC 3 v2\r\n");
  EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(TMainFormDownloadTest, RunningOrFailedTaskIsLeftAloneAndTheTabStillShown) {
  TMainForm &Form = MakeDownloadForm();
  SetHold(true);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("Running")));
  TDownListModel *List = Form.ShowDownListModel;
  ASSERT_TRUE(WaitUntil([&] { return List->Progress(0) == "1/3"; }));
  const int RequestsBefore = FService.RequestCount();

  Form.ShowTabSheet(Form.SearchPanelTabSheet);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("RUN"), QStringLiteral("Again")));
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.DownPanelTabSheet);
  EXPECT_EQ(List->rowCount(), 1);
  EXPECT_EQ(List->Progress(0), "1/3");
  EXPECT_EQ(List->Tasks().Record(0).wfFileTitle, "Running");
  WaitUntil([] { return false; }, 100);
  EXPECT_LE(FService.RequestCount(), RequestsBefore + 1);  // only the held page 2, no new walk

  // A failed task (nothing at the service's address) is left alone as well.
  Form.pcWenkuPerlConfig.wcFileTextUrl = FService.Url(QStringLiteral("/nothing?id=[#FileID#]"));
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("bad"), QStringLiteral("Bad")));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateFailed));
  EXPECT_EQ(List->Progress(0), "-1/-1");
  const int RequestsAfterFailure = FService.RequestCount();
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("bad"), QStringLiteral("Bad")));
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(List->rowCount(), 2);
  EXPECT_EQ(List->StateIndex(0), TDownListModel::StateFailed);
  EXPECT_EQ(FService.RequestCount(), RequestsAfterFailure);
}

TEST_F(TMainFormDownloadTest, WithoutTheSettingTheActiveTabStays) {
  // Written before the window is made, so that the setting is there when it starts.
  WriteExeFile(QStringLiteral("Config.ini"), "[Config]\r\nAddTaskShowDownPanel=0\r\n");
  TMainForm &Form = MakeDownloadForm();
  ASSERT_FALSE(Form.AddTaskShowDownPanel());
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("d"), QStringLiteral("T")));
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet);
  EXPECT_EQ(Form.ShowDownListModel->rowCount(), 1);
}

TEST_F(TMainFormDownloadTest, FileNameMethodsUseTheDownloadFolderAndTheListsTargets) {
  TMainForm &Form = MakeDownloadForm();
  EXPECT_EQ(Form.MakeSafeFileName(QStringLiteral(" a/b:c ")), "a b c");
  // The hold keeps "Same.txt" from being finished, so the "(1)" must come from the target path of
  // the listed task, not from a file on disk.
  SetHold(true);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("x"), QStringLiteral("Same")));
  EXPECT_EQ(Form.MakeUniqueFileName(QStringLiteral("Same")), DownloadFolder() + "Same(1).txt");
  // The slash becomes a space, so the name cannot lead out of the download folder.
  EXPECT_EQ(Form.MakeUniqueFileName(QStringLiteral("../Other")), DownloadFolder() + ".. Other.txt");
}

// Closing the window with downloads running: the program stops its workers promptly, no
// worker touches the window afterwards, and nothing is written but the walks' kept places.
TEST_F(TMainFormDownloadTest, ClosingTheWindowWithDownloadsRunning) {
  TMainForm &Form = MakeDownloadForm();
  SetHold(true);
  for (int I = 0; I < 4; ++I)
    Form.AddTaskDownWenkuData(Doc(QStringLiteral("d%1").arg(I), QStringLiteral("T%1").arg(I)));
  ASSERT_TRUE(WaitUntil([&] {
    for (int R = 0; R < 4; ++R)
      if (Form.ShowDownListModel->Progress(R) != "1/3") return false;
    return true;
  }));
  Form.close();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_TRUE(TWorkerThread::StopAll(2000));
  FForm.reset();
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  SetHold(false);
  WaitUntil([] { return false; }, 50);
  // Only the places of the walks, kept to go on from.
  EXPECT_EQ(QDir(DownloadFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{".pagelift-d0.resume", ".pagelift-d1.resume", ".pagelift-d2.resume", ".pagelift-d3.resume"}));
}

// The window's task list mid-download and the completion notice, saved as pictures beside
// the test program (under build/) for a person to look at.
TEST_F(TMainFormDownloadTest, ScreenshotsOfTheTaskListAndTheNotice) {
#if defined(__SANITIZE_THREAD__)
  // Qt paints large areas on its own thread pool, handing work over through its futex-based
  // locks, which the thread sanitizer cannot see; the pictures come from the other builds.
  GTEST_SKIP() << "painting a whole window is not checked under the thread sanitizer";
#endif
  TMainForm &Form = MakeDownloadForm();
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("done"), QStringLiteral("已完成的文档：红楼梦 第一回")));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  const QString Saved = Form.ShowDownListModel->Tasks().Record(0).wfFileName;
  Form.pcWenkuPerlConfig.wcFileTextUrl = FService.Url(QStringLiteral("/nothing?id=[#FileID#]"));
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("fail"), QStringLiteral("下载失败的文档")));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateFailed));
  Form.pcWenkuPerlConfig.wcFileTextUrl = FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1"));
  SetHold(true);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("正在下载的文档 Running document")));
  ASSERT_TRUE(WaitUntil([&] { return Form.ShowDownListModel->Progress(0) == "1/3"; }));

  const QString Folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(Folder));
  QCoreApplication::processEvents();
  const QImage List = Form.grab().toImage();
  EXPECT_TRUE(List.save(Folder + "/downloads-mid-download.png"));

  ShowDownCompleteMsg(QStringLiteral("已完成的文档：红楼梦 第一回"), Saved);
  ASSERT_NE(DownCompleteMsgForm(), nullptr);
  QCoreApplication::processEvents();
  const QImage Notice = DownCompleteMsgForm()->grab().toImage();
  EXPECT_EQ(Notice.size(), QSize(379, 136) * Notice.devicePixelRatio());
  EXPECT_TRUE(Notice.save(Folder + "/download-complete-notice.png"));
  SetHold(false);
}

}  // namespace
