// The limit on running downloads in the window: its combo on the settings page, what
// Config.ini gives and gets, the waiting rows of the task list, a new limit applied when saved,
// a waiting task deleted with its picture, and closing the window with tasks waiting.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "web/HostPace.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The key lines of an INI text, in file order.
QStringList KeyLines(const QByteArray &AIni) {
  QStringList Lines;
  for (const QByteArray &Line : AIni.split('\n'))
    if (const QString Text = QString::fromUtf8(Line).trimmed(); !Text.isEmpty()) Lines << Text;
  return Lines;
}

// No Config.ini is written first, so the limit and the combo both show the default of 5.
TEST_F(TShellTest, RunningDownloadsComboOffersOneToTenAndNoLimitAndShowsFiveAtFirst) {
  TMainForm &Form = MakeShownForm();
  EXPECT_EQ(Form.MaxRunningTasks(), 5);
  EnterSettings();
  EXPECT_EQ(Form.MaxRunningTasksLabel->text(), "同时下载数：");
  EXPECT_TRUE(Form.DownGroupBox->isAncestorOf(Form.MaxRunningTasksComboBox));
  EXPECT_FALSE(Form.MaxRunningTasksComboBox->isEditable());
  // The eleven entries are the counts 1 to 10, each at the index one below its value, and then the
  // entry for no limit, which is stored as 0.
  EXPECT_EQ(ComboItems(Form.MaxRunningTasksComboBox),
            QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "不限"}));
  EXPECT_EQ(Form.MaxRunningTasksComboBox->currentText(), "5");
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());

  // Picking another count enables the save; the limit changes only on save.
  Form.MaxRunningTasksComboBox->setFocus();
  // A key press takes the same way as a user's choice, so the handler that enables the save button
  // runs too. Down moves from "5" to the next entry, "6".
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_Down);
  EXPECT_EQ(Form.MaxRunningTasksComboBox->currentText(), "6");
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  EXPECT_EQ(Form.MaxRunningTasks(), 5);
}

struct TStoredCountCase {
  const char *Name;
  const char *Value;  // MaxRunningTasks=<Value>; nullptr: no such key
  // The limit the window must hold, where 0 means no limit.
  int Count;
  const char *Shown;
};

class TStoredCountTest : public TShellTest, public ::testing::WithParamInterface<TStoredCountCase> {};

TEST_P(TStoredCountTest, FileGivesTheLimitAndTheComboShowsIt) {
  const TStoredCountCase &C = GetParam();
  // The page count of 10 differs from its default of 5, so the check on it proves that the file
  // was read even in the cases where the limit falls back to its own default.
  QByteArray Ini = "[Config]\r\nSearchPageCount=10\r\n";
  // The pointer decides whether the key is written at all: nullptr leaves it out, while "" writes
  // "MaxRunningTasks=" with nothing after it.
  if (C.Value) Ini += QByteArray("MaxRunningTasks=") + C.Value + "\r\n";
  WriteExeFile("Config.ini", Ini);
  TMainForm &Form = MakeShownForm();
  EXPECT_EQ(Form.MaxRunningTasks(), C.Count);
  EXPECT_EQ(Form.SearchPageCount(), 10);
  EnterSettings();
  EXPECT_EQ(Form.MaxRunningTasksComboBox->currentText(), C.Shown);
}

// Only 0 to 10 are accepted. A number outside that range, 11 or -1, is not moved to the nearest
// limit but gives the default of 5, as do text and an empty value. In particular -1 does not mean
// no limit.
INSTANTIATE_TEST_SUITE_P(
    Files, TStoredCountTest,
    ::testing::Values(TStoredCountCase{"Missing", nullptr, 5, "5"}, TStoredCountCase{"ZeroIsNoLimit", "0", 0, "不限"},
                      TStoredCountCase{"One", "1", 1, "1"}, TStoredCountCase{"Ten", "10", 10, "10"},
                      TStoredCountCase{"NotANumber", "many", 5, "5"}, TStoredCountCase{"Empty", "", 5, "5"},
                      TStoredCountCase{"AboveTen", "11", 5, "5"}, TStoredCountCase{"Negative", "-1", 5, "5"}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TShellTest, SavingWritesTheLimitAfterTheOtherThreeKeys) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  Form.MaxRunningTasksComboBox->setFocus();
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_End);
  ASSERT_EQ(Form.MaxRunningTasksComboBox->currentText(), "不限");

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(KeyLines(ReadExeFile("Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + FExePath + "Download/", "SearchPageCount=5",
                         "AddTaskShowDownPanel=1", "MaxRunningTasks=0", "SaveEncoding=GBK", "SkipDownloaded=0"}));
  EXPECT_EQ(Form.MaxRunningTasks(), 0);

  // Then 3, by the keyboard from the top of the list.
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_Home);
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_Down);
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_Down);
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  EXPECT_EQ(KeyLines(ReadExeFile("Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + FExePath + "Download/", "SearchPageCount=5",
                         "AddTaskShowDownPanel=1", "MaxRunningTasks=3", "SaveEncoding=GBK", "SkipDownloaded=0"}));

  TMainForm Next(FExePath, Options());
  EXPECT_EQ(Next.MaxRunningTasks(), 3);
}

// The window with the fake service: documents of three pages whose pages 2 and 3 wait while
// the hold is on.
class TDownQueueWindowTest : public TShellTest {
protected:
  // The pause scale and the silent flag are set through static functions and so outlast one test.
  // The handler is installed before a test creates its window, so each request finds it in place.
  void SetUp() override {
    TShellTest::SetUp();
    TWorkerThread::SetPauseScaleForTests(0.005);
    SoundPlayer::SetSilentForTests(true);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  void TearDown() override {
    // The hold must go first: a request for page 2 or 3 stays in Serve() while it is on, and the
    // wait for the workers below could run to its 30 seconds.
    SetHold(false);
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    CloseDownCompleteMsg();
    TShellTest::TearDown();
    // Puts back the normal pauses for tests that run later in the same process.
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // A shown window with the limit given, once its rules updater has ended, with the fake
  // service's rules, on the downloads tab.
  TMainForm &MakeQueueForm(int ALimit) {
    WriteExeFile("Config.ini", "[Config]\r\nMaxRunningTasks=" + QByteArray::number(ALimit) + "\r\n");
    TMainForm &Form = MakeShownForm();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    UseSimplePageRules(Form.pcWenkuPerlConfig, FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1")));
    Form.ShowTabSheet(Form.DownPanelTabSheet);
    QCoreApplication::processEvents();
    return Form;
  }

  TFakeResponse Serve(const TFakeRequest &ARequest) {
    if (FBusy.load()) return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "120");
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const QByteArray Id = Query.queryItemValue(QStringLiteral("id")).toLatin1();
    const int Page = Query.queryItemValue(QStringLiteral("pn")).toInt();
    while (Page >= 2 && Hold()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QByteArray N = QByteArray::number(Page);
    QByteArray Body = "<i>" + N + "/3</i><div>" + Id + " " + N + "<br></div>";
    if (Page < 3) Body += "<a href=\"text?id=" + Id + "&amp;pn=" + QByteArray::number(Page + 1) + "\">";
    return TFakeResponse::Ok(Body);
  }
  bool Hold() {
    std::lock_guard Lock(FMutex);
    return FHold;
  }
  void SetHold(bool AHold) {
    std::lock_guard Lock(FMutex);
    FHold = AHold;
  }
  // The documents the service was asked for, each once, in the order of their first request.
  QStringList RequestedIds() const {
    QStringList Ids;
    for (const TFakeRequest &R : FService.Requests()) {
      const QString Id = QUrlQuery(QUrl(QString::fromLatin1(R.Target)).query()).queryItemValue(QStringLiteral("id"));
      if (!Ids.contains(Id)) Ids << Id;
    }
    return Ids;
  }

  void Add(const QString &AId) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = AId;
    FForm->AddTaskDownWenkuData(Record);
  }
  TDownListModel &List() { return *FForm->ShowDownListModel; }
  int RowOf(const QString &AId) { return List().Tasks().FindTaskRow(AId); }
  int StateOf(const QString &AId) { return List().StateIndex(RowOf(AId)); }
  QString Download(const QString &AName) const { return FExePath + "Download/" + AName; }
  QStringList DownloadFiles() const {
    return QDir(FExePath + "Download").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  void ClickDelete(int ARow) {
    const QPoint At = FForm->ShowDownListDelegate->RowGeometry(FForm->ShowDownListView, ARow).DelButton.center();
    QTest::mousePress(FForm->ShowDownListView->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseRelease(FForm->ShowDownListView->viewport(), Qt::LeftButton, {}, At);
  }

  TFakeService FService;
  std::mutex FMutex;
  bool FHold = false;
  std::atomic<bool> FBusy{false};  // every request is answered 429 with a Retry-After of 120 s
};

TEST_F(TDownQueueWindowTest, WaitingRowsShowTheirStateAndStartWhenTheLimitIsSavedHigher) {
  TMainForm &Form = MakeQueueForm(1);
  SetHold(true);
  for (const char *Id : {"a", "b", "c"}) Add(QString::fromLatin1(Id));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(RowOf("a")) == "1/3"; }));

  // Rows from the top: c and b wait (state 3, "0/0", an empty box), a runs.
  ASSERT_EQ(List().rowCount(), 3);
  EXPECT_EQ(StateOf("a"), TDownListModel::StateRunning);
  for (const char *Id : {"b", "c"}) {
    EXPECT_EQ(StateOf(Id), TDownListModel::StateWaiting) << Id;
    EXPECT_EQ(List().index(RowOf(Id), TDownListModel::ProgressColumn).data().toString(), "0/0") << Id;
  }
  QCoreApplication::processEvents();
  const QImage Shot = Form.ShowDownListView->viewport()->grab().toImage();
  const QImage Waiting = TDownListDelegate::DefaultStateImages().at(TDownListModel::StateWaiting).toImage();
  const TTaskRowGeometry Top = Form.ShowDownListDelegate->RowGeometry(Form.ShowDownListView, 0);
  int Opaque = 0;
  for (int Y = 0; Y < Waiting.height(); ++Y)
    for (int X = 0; X < Waiting.width(); ++X)
      if (qAlpha(Waiting.pixel(X, Y)) == 255) {
        ++Opaque;
        ASSERT_EQ(Shot.pixel(Top.StateIconPos + QPoint(X, Y)) & 0xFFFFFF, Waiting.pixel(X, Y) & 0xFFFFFF)
            << X << "," << Y;
      }
  EXPECT_GT(Opaque, 30);
  for (int Y = Top.ProgressBox.top() + 1; Y < Top.ProgressBox.bottom(); ++Y)
    for (int X = Top.ProgressBox.left() + 1; X < Top.ProgressBox.right(); ++X)
      ASSERT_NE(Shot.pixelColor(X, Y), TDownListDelegate::ProgressColor) << "fill at " << X << "," << Y;
  const QString Folder = QCoreApplication::applicationDirPath() + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(Folder));
  EXPECT_TRUE(Form.grab().toImage().save(Folder + "/downloads-waiting.png"));
  EXPECT_EQ(RequestedIds(), QStringList{"a"});

  // Deleting the waiting c removes its row and starts nothing.
  ClickDelete(RowOf("c"));
  EXPECT_EQ(List().rowCount(), 2);
  EXPECT_EQ(RowOf("c"), -1);
  EXPECT_EQ(StateOf("b"), TDownListModel::StateWaiting);

  // No limit, saved: b starts at once.
  EnterSettings();
  Form.MaxRunningTasksComboBox->setFocus();
  QTest::keyClick(Form.MaxRunningTasksComboBox, Qt::Key_End);
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  EXPECT_EQ(Form.MaxRunningTasks(), 0);
  EXPECT_EQ(StateOf("b"), TDownListModel::StateRunning);
  EXPECT_EQ(List().Progress(RowOf("b")), "0/0");
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(RowOf("b")) == "1/3"; }));

  SetHold(false);
  ASSERT_TRUE(WaitUntil(
      [&] { return StateOf("a") == TDownListModel::StateComplete && StateOf("b") == TDownListModel::StateComplete; }));
  EXPECT_EQ(RequestedIds(), (QStringList{"a", "b"}));
  QFile Saved(Download("b.txt"));
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(Saved.readAll(), "b 1\r\nb 2\r\nb 3\r\n");
  EXPECT_EQ(DownloadFiles(), (QStringList{"a.txt", "b.txt"}));
}

// The end of the running task, and the deletion of a running one, start the next waiting
// task in added order (after a deletion, once the deleted task's worker has let go of its
// connection, which its stop makes it do at once).
TEST_F(TDownQueueWindowTest, WaitingTasksStartInAddedOrderAsRunningOnesEnd) {
  MakeQueueForm(1);
  SetHold(true);
  for (const char *Id : {"a", "b", "c"}) Add(QString::fromLatin1(Id));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(RowOf("a")) == "1/3"; }));

  ClickDelete(RowOf("a"));
  EXPECT_TRUE(WaitUntil([&] { return StateOf("b") == TDownListModel::StateRunning; }, 5000));
  EXPECT_EQ(StateOf("c"), TDownListModel::StateWaiting);
  SetHold(false);
  ASSERT_TRUE(WaitUntil([&] { return StateOf("c") == TDownListModel::StateComplete; }));
  EXPECT_EQ(StateOf("b"), TDownListModel::StateComplete);
  EXPECT_EQ(RequestedIds(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(DownloadFiles(), (QStringList{"b.txt", "c.txt"}));
}

TEST_F(TDownQueueWindowTest, ClosingWithTasksWaitingEndsAsFastAndWritesNothing) {
  TMainForm &Form = MakeQueueForm(2);
  SetHold(true);
  for (int I = 0; I < 6; ++I) Add(QStringLiteral("d%1").arg(I));
  ASSERT_TRUE(
      WaitUntil([&] { return List().Progress(RowOf("d0")) == "1/3" && List().Progress(RowOf("d1")) == "1/3"; }));
  EXPECT_EQ(TWorkerThread::LiveCount(), 2);

  Form.close();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_TRUE(TWorkerThread::StopAll(2000));
  FForm.reset();
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  SetHold(false);
  WaitUntil([] { return false; }, 50);
  QStringList Requested = RequestedIds();  // the two running workers ask in either order
  Requested.sort();
  EXPECT_EQ(Requested, (QStringList{"d0", "d1"}));
  // Only the places of the two walks that ran, kept to go on from.
  EXPECT_EQ(DownloadFiles(), (QStringList{".pagelift-d0.resume", ".pagelift-d1.resume"}));
}

// The service asks for two minutes of quiet: the running tasks' rows say so in their tooltips
// while the others wait their turn, and closing the window ends it all within 2 s, keeping
// every task in the list's file.
TEST_F(TDownQueueWindowTest, ClosingWhileTheServiceHoldsTheTasksEndsWithinTwoSeconds) {
  HostPace::ResetForTests();
  TMainForm &Form = MakeQueueForm(2);
  FBusy = true;
  for (int I = 0; I < 5; ++I) Add(QStringLiteral("d%1").arg(I));
  const auto Tip = [&](const char *AId) {
    return List()
        .index(RowOf(QString::fromLatin1(AId)), TDownListModel::ProgressColumn)
        .data(Qt::ToolTipRole)
        .toString();
  };
  ASSERT_TRUE(
      WaitUntil([&] { return Tip("d0").contains("服务器要求暂停") && Tip("d1").contains("服务器要求暂停"); }, 5000));
  for (const char *Id : {"d2", "d3", "d4"}) EXPECT_TRUE(Tip(Id).contains("排队等待")) << Id;
  EXPECT_EQ(TWorkerThread::LiveCount(), 2);

  Form.close();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_TRUE(TWorkerThread::StopAll(2000));
  FForm.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(2));
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_EQ(DownloadFiles(), (QStringList{".pagelift-d0.resume", ".pagelift-d1.resume"}));
  const QByteArray Kept = ReadExeFile("Tasks.json");
  EXPECT_EQ(Kept.count("\"state\": \"running\""), 2);
  EXPECT_EQ(Kept.count("\"state\": \"waiting\""), 3);
  HostPace::ResetForTests();
}

}  // namespace
