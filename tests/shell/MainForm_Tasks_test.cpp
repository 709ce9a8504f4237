// The main window's task list and the downloads tab's buttons, the new-task dialog opened from
// it, and the rules updater that start-up runs: against the fake service, offscreen.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/NewDownTaskForm_Unit.h"
#include "download/TaskFileNames.h"
#include "download/TaskListFile.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// ---------------------------------------------------------------------------------------------
// Rules updater started by FormCreate

class TRulesUpdaterTest : public TShellTest {
protected:
  void SetUp() override {
    TShellTest::SetUp();
    TWorkerThread::SetPauseScaleForTests(0.01);
    SoundPlayer::SetSilentForTests(true);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    CloseDownCompleteMsg();
    TShellTest::TearDown();
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  void UseRulesServer() { FRulesUrl = FRules.Url(QStringLiteral("/WenkuPerlConfig.txt")); }
  static bool UpdaterGone() { return TWorkerThread::LiveCount() == 0; }

  TFakeService FRules;
};

struct TReloadCase {
  const char *Name;
  int ServerStatus;  // 0: no server (refused)
  const char *ServerBody;
  const char *TagAfterReload;  // the TXT type tag of the live rules once the updater ended
};

class RulesReload : public TRulesUpdaterTest, public ::testing::WithParamInterface<TReloadCase> {};

// The live rule set is loaded at start-up and reloaded from Rolay.ini when the updater ends,
// whatever its outcome. The test rewrites Rolay.ini after start-up: the reload shows it unless
// the server's rules replaced it.
TEST_P(RulesReload, EndNoticeReloadsTheRuleSet) {
  const TReloadCase &C = GetParam();
  WriteExeFile("Rolay.ini", "[Perl]\r\nTXTTypeTag=at-start\r\n");
  // The server answers only once the test has rewritten Rolay.ini, so that a stored answer is
  // never overwritten by the test's own edit.
  const auto Edited = std::make_shared<std::atomic<bool>>(false);
  if (C.ServerStatus) {
    FRules.SetHandler([C, Edited](const TFakeRequest &) {
      for (int Waited = 0; !Edited->load() && Waited < 20000; Waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return TFakeResponse::WithStatus(C.ServerStatus, C.ServerBody);
    });
    UseRulesServer();
  }
  TMainForm &Form = MakeForm();
  // The end notice runs on this thread, so it has not run before events are processed.
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcTXTTypeTag, "at-start");
  WriteExeFile("Rolay.ini", "[Perl]\r\nTXTTypeTag=edited\r\n");
  Edited->store(true);
  ASSERT_TRUE(WaitUntil(UpdaterGone, 30000));
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcTXTTypeTag, QString::fromUtf8(C.TagAfterReload));
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, RulesReload,
    ::testing::Values(TReloadCase{"ServerRulesStored", 200, "[Perl]\r\nTXTTypeTag=remote\r\n", "remote"},
                      TReloadCase{"RefusedBodyOldFileReread", 200, "<html>no rules</html>", "edited"},
                      TReloadCase{"ErrorStatusOldFileReread", 404, "[Perl]\r\nTXTTypeTag=remote\r\n", "edited"},
                      TReloadCase{"UnreachableOldFileReread", 0, "", "edited"}),
    [](const ::testing::TestParamInfo<TReloadCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TRulesUpdaterTest, UpdaterAsksTheRulesServerOnceForAValidFile) {
  FRules.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("[Perl]\r\nDOCTypeTag=d2\r\n"); });
  UseRulesServer();
  MakeForm();
  ASSERT_TRUE(WaitUntil(UpdaterGone, 30000));
  ASSERT_EQ(FRules.RequestCount(), 1);
  EXPECT_EQ(FRules.Requests()[0].Target, "/WenkuPerlConfig.txt");
  EXPECT_EQ(ReadExeFile("Rolay.ini"), "[Perl]\r\nDOCTypeTag=d2\r\n");
}

// A window closed before its updater ends: the notice finds no window and does nothing.
TEST_F(TRulesUpdaterTest, NoticeAfterTheWindowIsGoneDoesNothing) {
  std::atomic<bool> Release{false};
  FRules.SetHandler([&Release](const TFakeRequest &) {
    while (!Release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return TFakeResponse::Ok("[Perl]\r\nTXTTypeTag=late\r\n");
  });
  UseRulesServer();
  MakeForm();
  ASSERT_TRUE(WaitUntil([this] { return FRules.RequestCount() == 1; }));
  FForm.reset();
  Release.store(true);
  ASSERT_TRUE(WaitUntil(UpdaterGone, 30000));
  EXPECT_EQ(ReadExeFile("Rolay.ini"), "[Perl]\r\nTXTTypeTag=late\r\n");
}

// ---------------------------------------------------------------------------------------------
// Task list, row pictures, download folder button, new-task dialog

// Records what the program asks of the desktop; with Fail set, the desktop can open nothing
// (ShowInFolder fails as the file manager's late answer does, after the call returned).
class TRecordingShell : public TDesktopShell {
public:
  bool OpenDocument(const QString &AFileName) override {
    Calls.append("open " + AFileName);
    return !Fail;
  }
  bool OpenFolder(const QString &AFolder) override {
    Calls.append("folder " + AFolder);
    return !Fail;
  }
  void ShowInFolder(const QString &AFileName, const TShowFailed &AFailed) override {
    Calls.append("select " + AFileName);
    if (Fail) QTimer::singleShot(0, [AFailed, Folder = QFileInfo(AFileName).absolutePath()] { AFailed(Folder); });
  }
  QStringList Calls;
  bool Fail = false;
};

class TTaskListTest : public TShellTest {
protected:
  void SetUp() override {
    TShellTest::SetUp();
    TWorkerThread::SetPauseScaleForTests(0.002);
    SoundPlayer::SetSilentForTests(true);
    DesktopShell::SetDesktopShellForTests(&FDesktop);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  void TearDown() override {
    SetHold(false);
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    CloseDownCompleteMsg();
    TShellTest::TearDown();
    DesktopShell::SetDesktopShellForTests(nullptr);
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // The rules of the fake service: pages at APath, text in <div> (or <p> with ANewRules).
  QByteArray RulesFile(const QString &APath, bool ANewRules) const {
    return "[Perl]\r\nFileTextUrl=" + FService.Url(APath + "?id=[#FileID#]&pn=1").toUtf8() +
           (ANewRules ? "\r\nPageTextPerl=<p>(?<PageText>[\\S\\s]*)</p>"
                      : "\r\nPageTextPerl=<div>(?<PageText>[\\S\\s]*)</div>") +
           "\r\nNextPageUrl=<a href=\"(?<NextPageUrl>[^\"]*)\">"
           "\r\nPageCountPerl=<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>"
           "\r\nEliminatePerl1=\r\n";
  }

  // The window shown on its downloads tab, its updater ended, with the fake service's rules.
  TMainForm &MakeTaskForm() {
    WriteExeFile("Rolay.ini", RulesFile(QStringLiteral("/m/text"), false));
    TMainForm &Form = MakeShownForm();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    Form.ShowTabSheet(Form.DownPanelTabSheet);
    QApplication::processEvents();
    return Form;
  }

  // Three pages per document. The old rules take "<id> old <n>", the new ones "<id> new <n>";
  // the document "bad" answers 404.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const QByteArray Id = Query.queryItemValue(QStringLiteral("id")).toLatin1();
    const int Page = Query.queryItemValue(QStringLiteral("pn")).toInt();
    if (Id == "bad") return TFakeResponse::WithStatus(404);
    while (Page >= 2 && Hold()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const QByteArray N = QByteArray::number(Page);
    QByteArray Body = "<i>" + N + "/3</i><div>" + Id + " old " + N + "</div><p>" + Id + " new " + N + "</p>";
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

  static TWenkuFile Doc(const QString &AId, const QString &ATitle) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = ATitle;
    return Record;
  }
  TDownListModel &List() { return *FForm->ShowDownListModel; }
  QWidget *Viewport() { return FForm->ShowDownListView->viewport(); }
  bool WaitForState(int ARow, int AState) {
    return WaitUntil([&] { return List().rowCount() > ARow && List().StateIndex(ARow) == AState; });
  }
  // A complete task for AId, its file saved.
  void AddCompleteTask(const QString &AId, const QString &ATitle) {
    FForm->AddTaskDownWenkuData(Doc(AId, ATitle));
    ASSERT_TRUE(WaitForState(List().Tasks().FindTaskRow(AId), TDownListModel::StateComplete));
    ASSERT_TRUE(WaitUntil(
        [&] { return QFileInfo(List().Tasks().Record(List().Tasks().FindTaskRow(AId)).wfFileName).isFile(); }));
  }
  // The completion notice for row ARow's document, as the window shows it when the task ends.
  void ShowDownCompleteMsgOf(int ARow) {
    const TWenkuFile &Record = List().Tasks().Record(ARow);
    FForm->ShowDownCompleteNotice(Record.wfFileTitle, Record.wfFileName);
  }
  // A failed task for "bad" (the service answers 404), at the top of the list.
  void AddFailedTask() {
    FForm->AddTaskDownWenkuData(Doc(QStringLiteral("bad"), QStringLiteral("Bad")));
    ASSERT_TRUE(WaitForState(0, TDownListModel::StateFailed));
  }
  TTaskRowGeometry Row(int ARow) { return FForm->ShowDownListDelegate->RowGeometry(FForm->ShowDownListView, ARow); }
  QStringList DownloadFiles() const {
    return QDir(FExePath + "Download").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  // Clicks NewDownTaskButton; while the modal dialog is open, ADrive acts on it. Returns whether
  // the dialog closed by itself (else it is closed here, after a few seconds).
  bool UseNewTaskDialog(const std::function<void(TNewDownTaskForm &)> &ADrive) {
    bool Driven = false, ClosedByItself = true;
    QTimer Poll;
    Poll.setInterval(20);
    int Ticks = 0;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto *Dialog = qobject_cast<TNewDownTaskForm *>(QApplication::activeModalWidget());
      if (!Dialog) return;
      if (!Driven) {
        Driven = true;
        ADrive(*Dialog);
      } else if (++Ticks > 150) {
        ClosedByItself = false;
        Dialog->reject();
      }
    });
    Poll.start();
    QTest::mouseClick(FForm->NewDownTaskButton, Qt::LeftButton);
    Poll.stop();
    EXPECT_TRUE(Driven);
    return Driven && ClosedByItself;
  }
  // The dialog's address for document AId on the service's web host.
  static QString ViewUrl(const QString &AId) {
    return TNewDownTaskForm::ExampleUrl().replace(QLatin1String("258315f90242a8956bece4aa"), AId);
  }
  static void TypeAndStart(TNewDownTaskForm &ADialog, const QString &AText) {
    QTest::keyClicks(ADialog.UrlEdit, AText);
    QTest::mouseClick(ADialog.DownButton, Qt::LeftButton);
  }

  // Right-clicks row ARow (on its title, or at AAt); while its context menu is open, ADrive looks
  // at it and may choose an action (ChooseInMenu). A menu still open afterwards is closed.
  void UseTaskMenu(int ARow, const std::function<void(QMenu &)> &ADrive, std::optional<QPoint> AAt = {}) {
    bool Driven = false;
    QTimer Poll;
    Poll.setInterval(20);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto *Menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      if (!Menu || Driven) return;
      Driven = true;
      ADrive(*Menu);
      if (Menu->isVisible()) Menu->close();
    });
    Poll.start();
    const QPoint At = AAt.value_or(Row(ARow).TitleBox.center());
    QContextMenuEvent Event(QContextMenuEvent::Mouse, At, Viewport()->mapToGlobal(At));
    QApplication::sendEvent(Viewport(), &Event);
    Poll.stop();
    EXPECT_TRUE(Driven);
  }
  static QAction *MenuAction(QMenu &AMenu, const QString &AText) {
    for (QAction *Action : AMenu.actions())
      if (Action->text() == AText) return Action;
    ADD_FAILURE() << "no menu item " << AText.toStdString();
    return nullptr;
  }
  static void ChooseInMenu(QMenu &AMenu, const QString &AText) {
    if (QAction *Action = MenuAction(AMenu, AText))
      QTest::mouseClick(&AMenu, Qt::LeftButton, {}, AMenu.actionGeometry(Action).center());
  }
  // Chooses AText in the menu of ARow.
  void ChooseForRow(int ARow, const QString &AText) {
    UseTaskMenu(ARow, [&](QMenu &AMenu) { ChooseInMenu(AMenu, AText); });
  }

  TRecordingShell FDesktop;
  TFakeService FService;
  std::mutex FMutex;
  bool FHold = false;  // pages 2 and 3 wait while set
};

enum TPlace { OnOpen, OnFolder, OnDelete, OnTitle };

struct TPressCase {
  const char *Name;
  TPlace Press;
  TPlace Release;
  const char *Action;  // "open", "select", "delete" or "" (nothing)
};

class PressAndRelease : public TTaskListTest, public ::testing::WithParamInterface<TPressCase> {
protected:
  QPoint At(TPlace APlace, int ARow) {
    const TTaskRowGeometry G = Row(ARow);
    switch (APlace) {
      case OnOpen:
        return G.OpenButton.center();
      case OnFolder:
        return G.PathButton.center();
      case OnDelete:
        return G.DelButton.center();
      case OnTitle:
        return G.TitleBox.center();
    }
    return {};
  }
};

// An action runs only when the press and the release fall on the same picture; it acts on the
// row that the press selected.
TEST_P(PressAndRelease, ActionOnlyForTheSamePicture) {
  const TPressCase &C = GetParam();
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("Second"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("First"));  // rows: a, b
  const QString FileA = List().Tasks().Record(0).wfFileName, FileB = List().Tasks().Record(1).wfFileName;
  FForm->ShowDownListView->clearSelection();

  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(C.Press, 1));
  EXPECT_EQ(FForm->ShowDownListView->selectionModel()->selectedRows().value(0).row(), 1);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(C.Release, 1));

  const QString Action = QString::fromLatin1(C.Action);
  EXPECT_EQ(FDesktop.Calls, Action == "open" || Action == "select" ? QStringList{Action + " " + FileB} : QStringList{});
  if (Action == "delete") {
    ASSERT_EQ(List().rowCount(), 1);
    EXPECT_EQ(List().Tasks().Record(0).wfFileId, "a");
    EXPECT_FALSE(QFileInfo::exists(FileB));  // a complete task's saved file goes with it
  } else {
    EXPECT_EQ(List().rowCount(), 2);
    EXPECT_TRUE(QFileInfo(FileB).isFile());
  }
  EXPECT_TRUE(QFileInfo(FileA).isFile());
  EXPECT_TRUE(FMessages.empty());
}

INSTANTIATE_TEST_SUITE_P(TaskList, PressAndRelease,
                         ::testing::Values(TPressCase{"OpenOnOpen", OnOpen, OnOpen, "open"},
                                           TPressCase{"FolderOnFolder", OnFolder, OnFolder, "select"},
                                           TPressCase{"DeleteOnDelete", OnDelete, OnDelete, "delete"},
                                           TPressCase{"DeleteThenFolder", OnDelete, OnFolder, ""},
                                           TPressCase{"OpenThenDelete", OnOpen, OnDelete, ""},
                                           TPressCase{"TitleThenOpen", OnTitle, OnOpen, ""},
                                           TPressCase{"TitleThenDelete", OnTitle, OnDelete, ""}),
                         [](const ::testing::TestParamInfo<TPressCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The press that opens the context menu is the menu's: its release on the same picture, once
// the menu has closed unused, starts no picture's action.
TEST_F(TTaskListTest, ThePressThatOpensTheMenuStartsNoPicturesAction) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("Kept"));
  const QString File = List().Tasks().Record(0).wfFileName;
  for (const auto Picture : {&TTaskRowGeometry::DelButton, &TTaskRowGeometry::OpenButton}) {
    const QPoint At = (Row(0).*Picture).center();
    QTest::mousePress(Viewport(), Qt::RightButton, {}, At);
    UseTaskMenu(
        0, [](QMenu &) {}, At);
    QTest::mouseRelease(Viewport(), Qt::RightButton, {}, At);
  }
  ASSERT_EQ(List().rowCount(), 1);
  EXPECT_TRUE(QFileInfo(File).isFile());
  EXPECT_TRUE(FDesktop.Calls.isEmpty());
  // Without a menu in between the same press and release are a click.
  const QPoint Open = Row(0).OpenButton.center();
  QTest::mousePress(Viewport(), Qt::RightButton, {}, Open);
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, Open);
  EXPECT_EQ(FDesktop.Calls, QStringList{"open " + File});
}

// Deleting a task whose worker still runs removes the row at once; the worker stops at its
// next report and leaves no file.
TEST_F(TTaskListTest, DeletingARunningTaskRemovesTheRowAndLeavesNoFile) {
  MakeTaskForm();
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("Running")));
  ASSERT_TRUE(WaitUntil([&] { return List().rowCount() == 1 && List().Progress(0) == "1/3"; }));
  const QString File = List().Tasks().Record(0).wfFileName;
  const QPoint Delete = Row(0).DelButton.center();
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Delete);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Delete);
  EXPECT_EQ(List().rowCount(), 0);
  SetHold(false);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_FALSE(QFileInfo::exists(File));
  EXPECT_TRUE(DownloadFiles().isEmpty());
  EXPECT_EQ(List().rowCount(), 0);
}

// A release with no selected row acts on nothing and clears the press: a later release on the
// same picture, with the row selected again, does nothing either.
TEST_F(TTaskListTest, ReleaseWithoutASelectedRowOnlyClearsThePress) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("Kept"));
  const QPoint Delete = Row(0).DelButton.center();
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, Delete);
  FForm->ShowDownListView->clearSelection();
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Delete);
  EXPECT_EQ(List().rowCount(), 1);
  FForm->ShowDownListView->selectionModel()->select(FForm->DownPanelTabSheet->ViewIndexOfTask(0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, Delete);
  EXPECT_EQ(List().rowCount(), 1);
  EXPECT_TRUE(QFileInfo(List().Tasks().Record(0).wfFileName).isFile());
  EXPECT_TRUE(FDesktop.Calls.isEmpty());
}

// The hand shows over the pictures of every row, the selected one or not.
TEST_F(TTaskListTest, HandCursorOverThePicturesOfEveryRow) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("B"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));
  FForm->ShowDownListView->selectionModel()->select(FForm->DownPanelTabSheet->ViewIndexOfTask(0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  for (int R = 0; R < 2; ++R) {
    const TTaskRowGeometry G = Row(R);
    const struct {
      QPoint Point;
      Qt::CursorShape Shape;
    } Cases[] = {
        {G.OpenButton.topLeft(), Qt::PointingHandCursor},    {G.TitleBox.center(), Qt::ArrowCursor},
        {G.PathButton.center(), Qt::PointingHandCursor},     {G.ProgressBox.center(), Qt::ArrowCursor},
        {G.DelButton.bottomRight(), Qt::PointingHandCursor}, {G.DelButton.topRight() + QPoint(1, 0), Qt::ArrowCursor}};
    for (const auto &C : Cases) {
      QTest::mouseMove(Viewport(), C.Point);
      EXPECT_EQ(Viewport()->cursor().shape(), C.Shape) << "row " << R << " at " << C.Point.x() << "," << C.Point.y();
    }
  }
}

TEST_F(TTaskListTest, OpenDownPathButtonOpensTheDownloadFolder) {
  MakeTaskForm();
  QTest::mouseClick(FForm->OpenDownPathButton, Qt::LeftButton);
  EXPECT_EQ(FDesktop.Calls, QStringList{"folder " + FForm->DownloadPath()});
}

// ---------------------------------------------------------------------------------------------
// The task rows' context menu

enum TTaskKind { SavedTask, SavedFileGone, FailedTask, RunningTask, WaitingTask };

struct TMenuCase {
  const char *Name;
  TTaskKind Kind;
  bool Open, Folder, Again;  // 删除 is always there
  bool Pause, Continue;
};

class TaskMenu : public TTaskListTest, public ::testing::WithParamInterface<TMenuCase> {};

// The menu offers its items, each enabled where it can act on the row's task (全部暂停 where
// any task runs or waits, 全部继续 where any is paused).
TEST_P(TaskMenu, ItemsAreEnabledWhereTheyCanAct) {
  const TMenuCase &C = GetParam();
  MakeTaskForm();
  switch (C.Kind) {
    case SavedTask:
      AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));
      break;
    case SavedFileGone:
      AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));
      ASSERT_TRUE(QFile::remove(List().Tasks().Record(0).wfFileName));
      break;
    case FailedTask:
      AddFailedTask();
      break;
    case RunningTask:
    case WaitingTask:
      SetHold(true);
      // Five run at once (the limit when the settings name none); a sixth waits.
      for (int I = 0; I < (C.Kind == WaitingTask ? 6 : 1); ++I)
        FForm->AddTaskDownWenkuData(Doc(QStringLiteral("d%1").arg(I), QStringLiteral("D")));
      ASSERT_EQ(List().StateIndex(0),
                C.Kind == WaitingTask ? TDownListModel::StateWaiting : TDownListModel::StateRunning);
      break;
  }
  const int State = List().StateIndex(0);
  UseTaskMenu(0, [&](QMenu &AMenu) {
    QStringList Items;
    for (const QAction *Action : AMenu.actions())
      if (!Action->isSeparator()) Items << Action->text();
    EXPECT_EQ(Items, (QStringList{"打开文件", "打开文件夹", "重新下载", "暂停", "继续", "删除", "从列表中移除",
                                  "全部暂停", "全部继续", "清除已完成", "重试失败的任务"}));
    EXPECT_EQ(MenuAction(AMenu, "打开文件")->isEnabled(), C.Open);
    EXPECT_EQ(MenuAction(AMenu, "打开文件夹")->isEnabled(), C.Folder);
    EXPECT_EQ(MenuAction(AMenu, "重新下载")->isEnabled(), C.Again);
    EXPECT_TRUE(MenuAction(AMenu, "删除")->isEnabled());
    EXPECT_TRUE(MenuAction(AMenu, "从列表中移除")->isEnabled());
    EXPECT_EQ(MenuAction(AMenu, "清除已完成")->isEnabled(), C.Kind == SavedTask || C.Kind == SavedFileGone);
    EXPECT_EQ(MenuAction(AMenu, "重试失败的任务")->isEnabled(), C.Kind == FailedTask);
    // The menu shows the items' tooltips: what 删除 and 从列表中移除 do with the saved file.
    EXPECT_TRUE(AMenu.toolTipsVisible());
    // The test's home has a Trash; a task whose file is no saved document of its own has none to
    // put there, and the empty file that reserves a running task's name just goes.
    const QString DeleteTip = C.Kind == SavedTask ? "删除任务，并把已下载的文件移到回收站"
                              : C.Kind == RunningTask || C.Kind == WaitingTask ? "删除任务，已下载的部分不保留"
                                                                               : "删除任务";
    EXPECT_EQ(MenuAction(AMenu, "删除")->toolTip(), DeleteTip);
    EXPECT_EQ(MenuAction(AMenu, "从列表中移除")->toolTip(), "从列表中移除任务，保留已下载的文件");
    EXPECT_EQ(MenuAction(AMenu, "暂停")->isEnabled(), C.Pause);
    EXPECT_EQ(MenuAction(AMenu, "继续")->isEnabled(), C.Continue);
    EXPECT_EQ(MenuAction(AMenu, "全部暂停")->isEnabled(), C.Pause);
    EXPECT_FALSE(MenuAction(AMenu, "全部继续")->isEnabled());
    // A disabled item clicked does nothing.
    if (!C.Again) ChooseInMenu(AMenu, "重新下载");
  });
  EXPECT_EQ(List().StateIndex(0), State);
  EXPECT_TRUE(FDesktop.Calls.isEmpty());
  EXPECT_TRUE(FForm->ShowDownListView->selectionModel()->isRowSelected(0, {}));
  SetHold(false);
}

INSTANTIATE_TEST_SUITE_P(TaskList, TaskMenu,
                         ::testing::Values(TMenuCase{"Saved", SavedTask, true, true, true, false, false},
                                           TMenuCase{"SavedFileGone", SavedFileGone, false, true, true, false, false},
                                           TMenuCase{"Failed", FailedTask, false, true, true, false, true},
                                           TMenuCase{"Running", RunningTask, false, true, false, true, false},
                                           TMenuCase{"Waiting", WaitingTask, false, true, false, true, false}),
                         [](const ::testing::TestParamInfo<TMenuCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// 打开文件 and 打开文件夹 do what the row's pictures do; 打开文件夹 of a task with no file yet
// opens the download folder.
TEST_F(TTaskListTest, MenuOpensTheFileAndItsFolder) {
  MakeTaskForm();
  AddFailedTask();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, bad
  const QString File = List().Tasks().Record(0).wfFileName;
  ChooseForRow(0, "打开文件");
  ChooseForRow(0, "打开文件夹");
  ChooseForRow(1, "打开文件夹");
  EXPECT_EQ(FDesktop.Calls, (QStringList{"open " + File, "select " + File, "folder " + FExePath + "Download"}));
  EXPECT_EQ(List().rowCount(), 2);
}

// 重新下载 restarts a complete task and a failed one in their rows, to their file names.
TEST_F(TTaskListTest, MenuDownloadsACompleteAndAFailedTaskAgainInTheirRows) {
  MakeTaskForm();
  AddFailedTask();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, bad
  const QString File = List().Tasks().Record(0).wfFileName;
  // The new download shows as a new file renamed over the old one.
  const TFileIdentity Old = TaskFileNames::IdentityOf(File);
  ASSERT_TRUE(Old.Known);
  const quint64 SavedToken = List().Tasks().Token(0), FailedToken = List().Tasks().Token(1);
  const int RequestsBefore = FService.RequestCount();

  ChooseForRow(0, "重新下载");
  EXPECT_NE(List().Tasks().Token(0), SavedToken);
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  EXPECT_EQ(ReadExeFile("Download/A.txt"), "a old 1a old 2a old 3\r\n");
  EXPECT_NE(TaskFileNames::IdentityOf(File).Inode, Old.Inode);
  EXPECT_EQ(List().Tasks().Record(0).wfFileIdentity, TaskFileNames::IdentityOf(File));
  EXPECT_EQ(List().Tasks().Record(0).wfFileName, File);

  ChooseForRow(1, "重新下载");
  EXPECT_NE(List().Tasks().Token(1), FailedToken);
  ASSERT_TRUE(WaitUntil(
      [&] { return List().Tasks().Token(1) != FailedToken && List().StateIndex(1) == TDownListModel::StateFailed; }));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(List().rowCount(), 2);
  EXPECT_EQ(List().Tasks().Record(1).wfFileId, "bad");
  EXPECT_GE(FService.RequestCount(), RequestsBefore + 4);  // a's three pages and bad's first
  EXPECT_EQ(DownloadFiles(), QStringList{"A.txt"});
}

// 暂停 stops a running task where it is: its worker lets go at once, the row keeps its place
// and says so; 继续 puts it back and it ends as a whole document. The menu offers each command
// only where it can act.
TEST_F(TTaskListTest, MenuPausesARunningTaskAndContinuesIt) {
  MakeTaskForm();
  SetHold(true);  // the walk reads page 1, then waits for page 2
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("a"), QStringLiteral("A")));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == QStringLiteral("1/3"); }));

  UseTaskMenu(0, [&](QMenu &AMenu) {
    EXPECT_TRUE(MenuAction(AMenu, "暂停")->isEnabled());
    EXPECT_FALSE(MenuAction(AMenu, "继续")->isEnabled());
    EXPECT_TRUE(MenuAction(AMenu, "全部暂停")->isEnabled());
    EXPECT_FALSE(MenuAction(AMenu, "全部继续")->isEnabled());
    ChooseInMenu(AMenu, "暂停");
  });
  EXPECT_EQ(List().StateIndex(0), TDownListModel::StatePaused);
  EXPECT_EQ(List().Progress(0), QStringLiteral("1/3"));
  EXPECT_TRUE(List().index(0, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("已暂停")));
  // A paused task holds no connection, and no longer counts on the tab.
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(FForm->MainPageControl->tabText(FForm->MainPageControl->indexOf(FForm->DownPanelTabSheet)),
            TMainForm::DownTabCaption(0));

  SetHold(false);
  const qsizetype Mark = FService.Requests().size();
  UseTaskMenu(0, [&](QMenu &AMenu) {
    EXPECT_FALSE(MenuAction(AMenu, "暂停")->isEnabled());
    EXPECT_TRUE(MenuAction(AMenu, "继续")->isEnabled());
    EXPECT_TRUE(MenuAction(AMenu, "全部继续")->isEnabled());
    ChooseInMenu(AMenu, "继续");
  });
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  EXPECT_EQ(ReadExeFile("Download/A.txt"), "a old 1a old 2a old 3\r\n");
  EXPECT_EQ(List().rowCount(), 1);
  // It went on from its page: page 1 was not fetched again.
  QStringList Pages;
  const QList<TFakeRequest> Sent = FService.Requests();
  for (qsizetype I = Mark; I < Sent.size(); ++I)
    Pages << QUrlQuery(QUrl(QString::fromLatin1(Sent.at(I).Target)).query()).queryItemValue(QStringLiteral("pn"));
  EXPECT_EQ(Pages, (QStringList{"2", "3"}));
  EXPECT_EQ(DownloadFiles(), QStringList{"A.txt"}) << "its kept place went with its completion";
}

// 全部暂停 pauses every task that runs or waits (at one download at once: one runs, one
// waits), and 全部继续 brings them all back to their ends; the menu below the rows holds these two.
TEST_F(TTaskListTest, MenuBelowTheRowsPausesAndContinuesTheWholeList) {
  MakeTaskForm();
  FForm->Session().Queue().SetLimit(1);
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("a"), QStringLiteral("A")));
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("b"), QStringLiteral("B")));  // rows: b (waits), a
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(1) == QStringLiteral("1/3"); }));
  ASSERT_EQ(List().StateIndex(0), TDownListModel::StateWaiting);

  const QPoint Below(Row(1).TitleBox.center().x(), Row(1).TitleBox.bottom() + 3 * Row(1).TitleBox.height());
  ASSERT_FALSE(FForm->ShowDownListView->indexAt(Below).isValid());
  UseTaskMenu(
      0,
      [&](QMenu &AMenu) {
        QStringList Texts;
        for (QAction *Action : AMenu.actions())
          if (!Action->isSeparator()) Texts << Action->text();
        EXPECT_EQ(Texts, (QStringList{"全部暂停", "全部继续", "清除已完成", "重试失败的任务"}));
        ChooseInMenu(AMenu, "全部暂停");
      },
      Below);
  EXPECT_EQ(List().StateIndex(0), TDownListModel::StatePaused);
  EXPECT_EQ(List().StateIndex(1), TDownListModel::StatePaused);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  SetHold(false);
  UseTaskMenu(
      0, [&](QMenu &AMenu) { ChooseInMenu(AMenu, "全部继续"); }, Below);
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitForState(1, TDownListModel::StateComplete));
  EXPECT_EQ(ReadExeFile("Download/A.txt"), "a old 1a old 2a old 3\r\n");
  EXPECT_EQ(ReadExeFile("Download/B.txt"), "b old 1b old 2b old 3\r\n");
}

// 删除 removes the task and its saved file, as the row's picture does.
TEST_F(TTaskListTest, MenuDeletesTheTaskAndItsFile) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("B"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, b
  ChooseForRow(1, "删除");
  ASSERT_EQ(List().rowCount(), 1);
  EXPECT_EQ(List().Tasks().Record(0).wfFileId, "a");
  EXPECT_EQ(DownloadFiles(), QStringList{"A.txt"});
}

// ---------------------------------------------------------------------------------------------
// Several tasks at once, the filter above the list

class TTaskSelectionTest : public TTaskListTest {
protected:
  QTreeView *View() { return FForm->ShowDownListView; }
  TDownloadsTab *Tab() { return FForm->DownPanelTabSheet; }
  // Clicks the title of the view's row AViewRow with AModifiers, as a user selects rows.
  void ClickRow(int AViewRow, Qt::KeyboardModifiers AModifiers = {}) {
    QTest::mouseClick(Viewport(), Qt::LeftButton, AModifiers, Row(AViewRow).TitleBox.center());
  }
  QStringList SelectedIds() {
    QStringList Ids;
    for (int Row : Tab()->SelectedRowsBottomUp()) Ids.prepend(List().Tasks().Key(Row));
    return Ids;
  }
  QStringList Ids() {
    QStringList Result;
    for (int Row = 0; Row < List().rowCount(); ++Row) Result << List().Tasks().Key(Row);
    return Result;
  }
  // The document ids of the rows the view shows, from the top.
  QStringList ShownIds() {
    QStringList Result;
    for (int Row = 0; Row < View()->model()->rowCount(); ++Row)
      Result << View()->model()->index(Row, 0).data(TDownListModel::KeyRole).toString();
    return Result;
  }
  TTaskState StateOf(const QString &AId) { return List().Tasks().State(List().Tasks().FindTaskRow(AId)); }
  // The keys go to AWidget, as they would once the user clicked into it.
  static void GiveKeyboard(QWidget *AWidget) {
    AWidget->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(AWidget->window()));
    AWidget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([AWidget] { return AWidget->hasFocus(); }));
  }
  QStringList FilterCaptions() {
    QStringList Result;
    for (QToolButton *Button : Tab()->TaskFilterButtons) Result << Button->text();
    return Result;
  }
  // Tasks kept from an earlier run, complete, below those listed: a long list without downloads.
  void AppendCompleteTasks(int ACount) {
    QList<TTaskList::TEntry> Entries;
    for (int I = 0; I < ACount; ++I) {
      TTaskList::TEntry Entry;
      Entry.Key = QStringLiteral("k%1").arg(I);
      Entry.State = TTaskState::Complete;
      Entry.Position = Entry.Total = 3;
      Entry.Record = Doc(Entry.Key, Entry.Key);
      Entry.Record.wfDownComplete = true;
      Entries << Entry;
    }
    List().Tasks().AppendTasks(Entries);
  }
};

// Ctrl and Shift select several rows, and 暂停, 继续 and 重新下载 act on every selected task
// that can, and on no other; the open commands take the current row.
TEST_F(TTaskSelectionTest, RowCommandsActOnEverySelectedTaskThatCan) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("c"), QStringLiteral("C"));
  SetHold(true);
  for (const char *Id : {"r1", "r2", "r3"})
    FForm->AddTaskDownWenkuData(Doc(QString::fromLatin1(Id), QStringLiteral("R")));
  ASSERT_TRUE(WaitUntil([&] {
    for (int Row = 0; Row < 3; ++Row)
      if (List().Progress(Row) != QStringLiteral("1/3")) return false;
    return true;
  }));
  ASSERT_EQ(Ids(), (QStringList{"r3", "r2", "r1", "c"}));

  ClickRow(0);
  ClickRow(2, Qt::ControlModifier);
  ClickRow(3, Qt::ControlModifier);
  EXPECT_EQ(SelectedIds(), (QStringList{"r3", "r1", "c"}));
  // The menu of a selected row keeps the selection; 暂停 takes the two running ones of it.
  ChooseForRow(2, "暂停");
  EXPECT_EQ(SelectedIds(), (QStringList{"r3", "r1", "c"}));
  EXPECT_EQ(StateOf("r3"), TTaskState::Paused);
  EXPECT_EQ(StateOf("r1"), TTaskState::Paused);
  EXPECT_EQ(StateOf("r2"), TTaskState::Running);
  EXPECT_EQ(StateOf("c"), TTaskState::Complete);
  // The open commands take the row the menu was opened on, the current one.
  ChooseForRow(3, "打开文件");
  EXPECT_EQ(FDesktop.Calls, QStringList{"open " + List().Tasks().Record(3).wfFileName});

  // Shift extends the selection over r2 too; 继续 takes the two paused ones, not the running one.
  ClickRow(0);
  ClickRow(2, Qt::ShiftModifier);
  EXPECT_EQ(SelectedIds(), (QStringList{"r3", "r2", "r1"}));
  const quint64 Running = List().Tasks().Token(1);
  ChooseForRow(1, "继续");
  EXPECT_TRUE(TTaskList::CanPause(StateOf("r3")));
  EXPECT_TRUE(TTaskList::CanPause(StateOf("r1")));
  EXPECT_EQ(List().Tasks().Token(1), Running);

  // 重新下载 over a complete task and a running one restarts the complete one alone.
  const quint64 Complete = List().Tasks().Token(3);
  ClickRow(1);
  ClickRow(3, Qt::ControlModifier);
  ChooseForRow(3, "重新下载");
  EXPECT_NE(List().Tasks().Token(3), Complete);
  EXPECT_EQ(List().Tasks().Token(1), Running);
  SetHold(false);
  for (int Row = 0; Row < 4; ++Row) ASSERT_TRUE(WaitForState(Row, TDownListModel::StateComplete));
}

// 从列表中移除 takes every selected task out of the list and keeps what it saved; 删除 (the
// Delete key after Ctrl+A) takes every task with its saved file.
TEST_F(TTaskSelectionTest, RemoveFromListKeepsTheFilesAndDeleteTakesThem) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("c"), QStringLiteral("C"));
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("B"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, b, c
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("r"), QStringLiteral("R")));  // rows: r, a, b, c
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == QStringLiteral("1/3"); }));
  ASSERT_TRUE(QFileInfo(List().Tasks().Record(0).wfFileName).isFile());  // its reserved name

  ClickRow(0);
  ClickRow(2, Qt::ControlModifier);
  UseTaskMenu(2, [&](QMenu &AMenu) {
    EXPECT_EQ(MenuAction(AMenu, "从列表中移除")->toolTip(), "从列表中移除任务，保留已下载的文件");
    ChooseInMenu(AMenu, "从列表中移除");
  });
  EXPECT_EQ(Ids(), (QStringList{"a", "c"}));
  EXPECT_EQ(ReadExeFile("Download/B.txt"), "b old 1b old 2b old 3\r\n");
  // The running task's worker was stopped; the empty file that reserved its name is gone.
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(DownloadFiles(), (QStringList{"A.txt", "B.txt", "C.txt"}));

  GiveKeyboard(View());
  QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedIds(), (QStringList{"a", "c"}));
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_TRUE(Ids().isEmpty());
  EXPECT_EQ(DownloadFiles(), QStringList{"B.txt"});
}

// A row's picture acts on its own row, also when other rows are selected with it: 删除 of one
// row of a selection deletes that task alone, and 打开文件 opens that row's file.
TEST_F(TTaskSelectionTest, APictureInASelectionActsOnItsOwnRow) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("c"), QStringLiteral("C"));
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("B"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, b, c
  ClickRow(0);
  ClickRow(2, Qt::ShiftModifier);
  ASSERT_EQ(SelectedIds(), (QStringList{"a", "b", "c"}));

  const QString FileC = List().Tasks().Record(2).wfFileName;
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Row(2).OpenButton.center());
  EXPECT_EQ(FDesktop.Calls, QStringList{"open " + FileC});

  ClickRow(0);
  ClickRow(2, Qt::ShiftModifier);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Row(1).DelButton.center());
  EXPECT_EQ(Ids(), (QStringList{"a", "c"}));
  EXPECT_EQ(DownloadFiles(), (QStringList{"A.txt", "C.txt"}));
  // A Ctrl press that takes the row out of the selection clicks nothing.
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Row(1).DelButton.center());
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ControlModifier, Row(1).DelButton.center());
  EXPECT_EQ(Ids(), (QStringList{"a"}));
}

// The filter shows one group with the counts of all; its counts follow the tasks as they
// change, and every command on a filtered view acts on the task of the row shown.
TEST_F(TTaskSelectionTest, TheFilterShowsItsGroupAndCommandsHitTheTasksShown) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("c1"), QStringLiteral("C1"));
  AddFailedTask();
  AddCompleteTask(QStringLiteral("c2"), QStringLiteral("C2"));  // rows: c2, bad, c1
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("r"), QStringLiteral("R")));  // rows: r, c2, bad, c1
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == QStringLiteral("1/3"); }));
  EXPECT_EQ(FilterCaptions(), (QStringList{"全部 (4)", "下载中 (1)", "已暂停 (0)", "已完成 (2)", "失败/未完成 (1)"}));
  EXPECT_TRUE(Tab()->TaskFilterButtons[TDownListFilter::AllTasks]->isChecked());

  QTest::mouseClick(Tab()->TaskFilterButtons[TDownListFilter::CompleteTasks], Qt::LeftButton);
  EXPECT_FALSE(Tab()->TaskFilterButtons[TDownListFilter::AllTasks]->isChecked());
  EXPECT_EQ(ShownIds(), (QStringList{"c2", "c1"}));
  // The second row shown is c1, the list's fourth: the menu and the pictures act on it.
  ChooseForRow(1, "打开文件");
  EXPECT_EQ(FDesktop.Calls, QStringList{"open " + List().Tasks().Record(3).wfFileName});
  ChooseForRow(1, "从列表中移除");
  EXPECT_EQ(Ids(), (QStringList{"r", "c2", "bad"}));
  EXPECT_EQ(ShownIds(), QStringList{"c2"});
  EXPECT_EQ(FilterCaptions(), (QStringList{"全部 (3)", "下载中 (1)", "已暂停 (0)", "已完成 (1)", "失败/未完成 (1)"}));

  // A task that completes comes into the group shown, and the counts follow.
  SetHold(false);
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  EXPECT_EQ(ShownIds(), (QStringList{"r", "c2"}));
  EXPECT_EQ(FilterCaptions(), (QStringList{"全部 (3)", "下载中 (0)", "已暂停 (0)", "已完成 (2)", "失败/未完成 (1)"}));

  // 删除 on the failed group's only row deletes the failed task, not the list's first.
  QTest::mouseClick(Tab()->TaskFilterButtons[TDownListFilter::FailedTasks], Qt::LeftButton);
  EXPECT_EQ(ShownIds(), QStringList{"bad"});
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Row(0).DelButton.center());
  EXPECT_EQ(Ids(), (QStringList{"r", "c2"}));
  EXPECT_TRUE(ShownIds().isEmpty());

  // 清除已完成 from the menu below the rows takes both complete tasks, their files kept.
  QTest::mouseClick(Tab()->TaskFilterButtons[TDownListFilter::AllTasks], Qt::LeftButton);
  const QPoint Below(Row(1).TitleBox.center().x(), Row(1).TitleBox.bottom() + 3 * Row(1).TitleBox.height());
  UseTaskMenu(
      0,
      [&](QMenu &AMenu) {
        EXPECT_FALSE(MenuAction(AMenu, "重试失败的任务")->isEnabled());
        ChooseInMenu(AMenu, "清除已完成");
      },
      Below);
  EXPECT_TRUE(Ids().isEmpty());
  EXPECT_EQ(DownloadFiles(), (QStringList{"C1.txt", "C2.txt", "R.txt"}));
  EXPECT_EQ(FilterCaptions(), (QStringList{"全部 (0)", "下载中 (0)", "已暂停 (0)", "已完成 (0)", "失败/未完成 (0)"}));
}

// 重试失败的任务 puts the failed task back through the queue; it fails again at the service's
// 404, in its row.
TEST_F(TTaskSelectionTest, RetryFailedTasksFromTheMenu) {
  MakeTaskForm();
  AddFailedTask();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, bad
  const quint64 Failed = List().Tasks().Token(1), Complete = List().Tasks().Token(0);
  const int RequestsBefore = FService.RequestCount();
  ChooseForRow(0, "重试失败的任务");
  EXPECT_NE(List().Tasks().Token(1), Failed);
  EXPECT_EQ(List().Tasks().Token(0), Complete);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(List().StateIndex(1), TDownListModel::StateFailed);
  EXPECT_GT(FService.RequestCount(), RequestsBefore);
}

// A task added at the top comes into view, wherever the list was scrolled to, when the filter
// shows it; one the filter hides moves nothing.
TEST_F(TTaskSelectionTest, ANewTaskScrollsIntoViewWhenTheFilterShowsIt) {
  MakeTaskForm();
  AppendCompleteTasks(60);
  QApplication::processEvents();
  QScrollBar *Bar = View()->verticalScrollBar();
  ASSERT_GT(Bar->maximum(), 0);
  Bar->setValue(Bar->maximum());
  ASSERT_FALSE(View()->viewport()->rect().intersects(View()->visualRect(Tab()->ViewIndexOfTask(0))));

  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("new"), QStringLiteral("New")));
  EXPECT_EQ(List().Tasks().Key(0), "new");
  // Scrolled once the event loop runs again.
  QApplication::processEvents();
  EXPECT_TRUE(View()->viewport()->rect().contains(View()->visualRect(Tab()->ViewIndexOfTask(0))));

  Tab()->ShowTaskGroup(TDownListFilter::CompleteTasks);
  QApplication::processEvents();
  Bar->setValue(Bar->maximum());
  const int Scrolled = Bar->value();
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("hidden"), QStringLiteral("Hidden")));
  QApplication::processEvents();
  EXPECT_EQ(List().Tasks().Key(0), "hidden");
  EXPECT_FALSE(Tab()->ViewIndexOfTask(0).isValid());
  EXPECT_EQ(Bar->value(), Scrolled);
}

// ---------------------------------------------------------------------------------------------
// The task list kept across a restart (Tasks.json)

// The tasks of a window's list, top to bottom: key, title, state, file name.
QStringList ListRows(const TDownListModel &AList) {
  QStringList Rows;
  for (int R = 0; R < AList.rowCount(); ++R)
    Rows << QStringLiteral("%1|%2|%3|%4")
                .arg(AList.Tasks().Record(R).wfFileId, AList.Tasks().Record(R).wfFileTitle)
                .arg(AList.StateIndex(R))
                .arg(AList.Tasks().Record(R).wfFileName);
  return Rows;
}

TEST_F(TTaskListTest, ListIsKeptAndRestoredAcrossARestartOfTheWindow) {
  MakeTaskForm();
  EXPECT_EQ(FForm->TaskListFileName(), QFileInfo(FForm->ConfigFileName()).absolutePath() + "/Tasks.json");
  AddCompleteTask(QStringLiteral("gone"), QStringLiteral("Gone"));
  AddCompleteTask(QStringLiteral("done"), QStringLiteral("Done"));
  AddFailedTask();
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("Run")));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == "1/3"; }));
  ASSERT_TRUE(QFile::remove(List().Tasks().Record(List().Tasks().FindTaskRow(QStringLiteral("gone"))).wfFileName));
  const QStringList Before = ListRows(List());

  // Closed with the running task's worker still on its second page.
  FForm->close();
  EXPECT_TRUE(TWorkerThread::StopAll(2000));
  FForm.reset();
  SetHold(false);
  ASSERT_TRUE(QFileInfo(FExePath + "Tasks.json").isFile());
  // The running task gave back the empty file that reserved its name, and the list says so.
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Download/Run.txt"));
  EXPECT_FALSE(ReadExeFile("Tasks.json").contains("\"reserved\": true"));

  TMainForm &Next = MakeShownForm();
  TDownListModel &Kept = *Next.ShowDownListModel;
  // Same rows in the same order; the complete task whose file is gone is failed now, and the
  // running one started again, under the limit, from its first page.
  QStringList Expected = Before;
  Expected[3].replace("|1|", "|2|");
  EXPECT_EQ(ListRows(Kept), Expected);
  EXPECT_EQ(Kept.Progress(3), "-1/-1");
  EXPECT_EQ(Kept.Progress(2), "3/3");
  ASSERT_TRUE(WaitUntil([&] { return Kept.StateIndex(0) == TDownListModel::StateComplete; }));
  EXPECT_EQ(ReadExeFile("Download/Run.txt"), "run old 1run old 2run old 3\r\n");
  EXPECT_EQ(ReadExeFile("Download/Done.txt"), "done old 1done old 2done old 3\r\n");
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Tasks.json.bad"));
}

// A change is written once the second that gathers changes has passed, without a close.
TEST_F(TTaskListTest, ChangesAreWrittenWithinASecond) {
  MakeTaskForm();
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("a"), QStringLiteral("A")));
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Tasks.json"));  // not at once: the second gathers changes
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitUntil([&] { return ReadExeFile("Tasks.json").contains("\"complete\""); }, 3000));
  EXPECT_TRUE(ReadExeFile("Tasks.json").contains("\"key\": \"a\""));
}

// A Tasks.json that is no task list is set aside whole at start, and the list starts empty;
// the next write makes a new one beside it.
TEST_F(TTaskListTest, DamagedListIsSetAsideAtStart) {
  const QByteArray Damaged = R"({"version":1,"tasks":[{"key":"x","state":"complete"}]})";
  WriteExeFile("Tasks.json", Damaged);
  MakeTaskForm();
  EXPECT_EQ(List().rowCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Tasks.json"));
  EXPECT_EQ(ReadExeFile("Tasks.json.bad"), Damaged);
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));
  FForm->close();
  FForm.reset();
  EXPECT_TRUE(ReadExeFile("Tasks.json").contains("\"key\": \"a\""));
  EXPECT_EQ(ReadExeFile("Tasks.json.bad"), Damaged);
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

// A prepared Tasks.json whose tasks lie outside the download folder: a waiting one naming a
// file elsewhere, and a complete one whose file elsewhere even carries its true identity. At
// start both are failed with the reason in their tooltips; nothing is fetched for them, and
// 删除 takes their rows but leaves the files alone.
TEST_F(TTaskListTest, KeptTasksOutsideTheDownloadFolderFailAndTouchNothing) {
  ASSERT_TRUE(QDir().mkpath(FExePath + "elsewhere"));
  WriteExeFile("elsewhere/bashrc", "victim");
  WriteExeFile("elsewhere/notes.txt", "notes");
  const auto Kept = [this](const char *AId, int AState, const QString &AFileName) {
    TDownListModel::TEntry Entry;
    Entry.Key = QString::fromLatin1(AId);
    Entry.State = static_cast<TTaskState>(AState);
    Entry.Record = Doc(Entry.Key, Entry.Key.toUpper());
    Entry.Record.wfFileName = AFileName;
    Entry.Record.wfFileIdentity = TaskFileNames::IdentityOf(AFileName);
    return Entry;
  };
  WriteExeFile("Tasks.json",
               TaskListFile::ToJson({Kept("w", TDownListModel::StateWaiting, FExePath + "elsewhere/bashrc"),
                                     Kept("c", TDownListModel::StateComplete, FExePath + "elsewhere/notes.txt")}));
  MakeTaskForm();
  ASSERT_EQ(List().rowCount(), 2);
  for (int R = 0; R < 2; ++R) {
    SCOPED_TRACE(R);
    EXPECT_EQ(List().StateIndex(R), TDownListModel::StateFailed);
    EXPECT_EQ(List().data(List().index(R, TDownListModel::ProgressColumn), Qt::ToolTipRole).toString(),
              QStringLiteral("下载失败：保存位置不在下载文件夹"));
  }
  ChooseForRow(0, "删除");
  ChooseForRow(0, "删除");
  EXPECT_EQ(List().rowCount(), 0);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(FService.RequestCount(), 0);
  EXPECT_EQ(ReadExeFile("elsewhere/bashrc"), "victim");
  EXPECT_EQ(ReadExeFile("elsewhere/notes.txt"), "notes");
  EXPECT_TRUE(DownloadFiles().isEmpty());
}

// The download folder changed in the settings between two runs: a complete task of the former
// folder, its file as the program saved it, is still complete there. It opens as a complete
// task, downloads again over its own file in that folder, and 删除 removes that file only.
TEST_F(TTaskListTest, ACompleteTaskStaysCompleteWhenTheDownloadFolderChanges) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));
  const QString File = List().Tasks().Record(0).wfFileName;
  ASSERT_EQ(File, FExePath + "Download/A.txt");
  WriteExeFile("Download/mine.txt", "the user's own text");
  FForm->close();
  FForm.reset();
  WriteExeFile("Config.ini", "[Config]\r\nDownloadPath=" + FExePath.toUtf8() + "Other/\r\n");

  MakeTaskForm();
  ASSERT_EQ(FForm->DownloadPath(), FExePath + "Other/");
  ASSERT_EQ(List().rowCount(), 1);
  EXPECT_EQ(List().StateIndex(0), TDownListModel::StateComplete);
  EXPECT_EQ(List().Tasks().FailureReason(0), TFailureReason{});
  EXPECT_EQ(List().Tasks().Record(0).wfFileName, File);
  ChooseForRow(0, "打开文件");
  EXPECT_EQ(FDesktop.Calls, QStringList{"open " + File});

  const TFileIdentity Saved = TaskFileNames::IdentityOf(File);
  ChooseForRow(0, "重新下载");
  ASSERT_TRUE(WaitUntil([&] {
    return List().StateIndex(0) == TDownListModel::StateComplete &&
           TaskFileNames::IdentityOf(File).Inode != Saved.Inode;
  }));
  EXPECT_EQ(ReadExeFile("Download/A.txt"), "a old 1a old 2a old 3\r\n");
  EXPECT_EQ(List().Tasks().Record(0).wfFileName, File);
  EXPECT_TRUE(QDir(FExePath + "Other").entryList(QDir::Files | QDir::Hidden).isEmpty());

  ChooseForRow(0, "删除");
  EXPECT_EQ(List().rowCount(), 0);
  EXPECT_EQ(DownloadFiles(), QStringList{"mine.txt"});
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

// 删除 of a complete task removes its file only while it is the file the program saved: one
// replaced or written to since stays.
TEST_F(TTaskListTest, DeleteLeavesAFileChangedSinceItWasSaved) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("b"), QStringLiteral("B"));
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("A"));  // rows: a, b
  const QString Replaced = List().Tasks().Record(0).wfFileName;
  ASSERT_TRUE(QFile::remove(Replaced));
  WriteExeFile("Download/A.txt", "the user's own text");
  ChooseForRow(0, "删除");
  EXPECT_EQ(ReadExeFile("Download/A.txt"), "the user's own text");
  ChooseForRow(0, "删除");  // b, as it was saved
  EXPECT_EQ(DownloadFiles(), QStringList{"A.txt"});
}

// ---------------------------------------------------------------------------------------------
// New-task dialog from the downloads tab

// When the desktop cannot open what was asked for (a row's open or folder picture, the
// download folder button, the completion notice's two buttons), an information box names the
// path; the folder picture's failure comes with the file manager's late answer.
TEST_F(TTaskListTest, AnOpeningThatFailsIsToldWithThePath) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("First"));
  const QString File = List().Tasks().Record(0).wfFileName;
  const QString Folder = QFileInfo(File).absolutePath();
  FDesktop.Fail = true;
  const auto ClickRow = [this](QRect TTaskRowGeometry::*APicture) {
    const QPoint At = (Row(0).*APicture).center();
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, At);
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At);
  };
  const auto ClickNotice = [](QPushButton *TDownCompleteMsgForm::*AButton) {
    TDownCompleteMsgForm *Notice = DownCompleteMsgForm();
    ASSERT_NE(Notice, nullptr);
    QTest::mouseClick(Notice->*AButton, Qt::LeftButton);
  };
  struct TCase {
    const char *Name;
    std::function<void()> Act;
    QString Path;
  } Cases[] = {
      {"open picture", [&] { ClickRow(&TTaskRowGeometry::OpenButton); }, File},
      {"folder picture", [&] { ClickRow(&TTaskRowGeometry::PathButton); }, Folder},
      {"download folder button", [&] { QTest::mouseClick(FForm->OpenDownPathButton, Qt::LeftButton); },
       FForm->DownloadPath()},
      {"notice's document button", [&] { ClickNotice(&TDownCompleteMsgForm::OpenFileButton); }, File},
      {"notice's folder button", [&] { ClickNotice(&TDownCompleteMsgForm::OpenPathButton); }, Folder},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    FMessages.clear();
    if (!DownCompleteMsgForm()) ShowDownCompleteMsgOf(0);
    C.Act();
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }, 5000));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Text, "无法打开：" + C.Path);
    EXPECT_EQ(FMessages[0].Title, "提示");
  }
  EXPECT_TRUE(FErrors.empty());
}

// The downloads tab's caption counts the tasks that run or wait; it is plain once none does.
// The open picture asks the desktop whatever the task's state: a document that is gone is told
// in the failure box, not passed over in silence (the menu's 打开文件 is disabled for it).
TEST_F(TTaskListTest, TheOpenPictureOfAMissingDocumentTellsThatItCannotOpen) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("a"), QStringLiteral("First"));
  const QString File = List().Tasks().Record(0).wfFileName;
  ASSERT_TRUE(QFile::remove(File));
  FDesktop.Fail = true;
  FMessages.clear();
  const QPoint At = Row(0).OpenButton.center();
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, At);
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At);
  ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }, 5000));
  EXPECT_EQ(FMessages[0].Text, "无法打开：" + File);
}

TEST_F(TTaskListTest, DownloadsTabCaptionCountsRunningAndWaitingTasks) {
  MakeTaskForm();
  const auto Caption = [this] {
    return FForm->MainPageControl->tabText(FForm->MainPageControl->indexOf(FForm->DownPanelTabSheet));
  };
  EXPECT_EQ(Caption(), "正在下载　");
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("bad"), QStringLiteral("Bad")));  // fails after its attempts
  EXPECT_EQ(Caption(), "正在下载 (1)　");
  ASSERT_TRUE(WaitForState(List().Tasks().FindTaskRow(QStringLiteral("bad")), TDownListModel::StateFailed));
  EXPECT_EQ(Caption(), "正在下载　");
  for (int I = 0; I < 7; ++I)  // five run (the default limit), two wait
    FForm->AddTaskDownWenkuData(Doc(QStringLiteral("d%1").arg(I), QStringLiteral("Doc %1").arg(I)));
  ASSERT_EQ(List().rowCount(), 8);
  EXPECT_EQ(Caption(), "正在下载 (7)　");
  // A running task deleted (a waiting one starts in its place), then a waiting one.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {},
                    Row(List().Tasks().FindTaskRow(QStringLiteral("d0"))).DelButton.center());
  EXPECT_EQ(Caption(), "正在下载 (6)　");
  QTest::mouseClick(Viewport(), Qt::LeftButton, {},
                    Row(List().Tasks().FindTaskRow(QStringLiteral("d6"))).DelButton.center());
  ASSERT_EQ(List().rowCount(), 6);
  EXPECT_EQ(Caption(), "正在下载 (5)　");
  SetHold(false);
  ASSERT_TRUE(WaitUntil([&] {
    for (int Row = 0; Row < List().rowCount(); ++Row)
      if (List().StateIndex(Row) == TDownListModel::StateRunning ||
          List().StateIndex(Row) == TDownListModel::StateWaiting)
        return false;
    return true;
  }));
  EXPECT_EQ(Caption(), "正在下载　");
  // The other tabs keep their captions.
  EXPECT_EQ(FForm->MainPageControl->tabText(0), "文库搜索　");
  EXPECT_EQ(FForm->MainPageControl->tabText(2), "程序设置　");
}

TEST_F(TTaskListTest, DialogTaskIsTitledNewTaskAndNamesItsFile) {
  MakeTaskForm();
  QFile Existing(FExePath + "Download/新建任务.txt");
  ASSERT_TRUE(Existing.open(QIODevice::WriteOnly));
  Existing.close();
  EXPECT_TRUE(UseNewTaskDialog([](TNewDownTaskForm &D) {
    EXPECT_TRUE(D.UrlEdit->text().isEmpty());
    TypeAndStart(D, ViewUrl(QStringLiteral("docA")));
  }));
  ASSERT_EQ(List().rowCount(), 1);
  EXPECT_EQ(List().data(List().index(0, TDownListModel::TitleColumn)).toString(), "新建任务");
  EXPECT_EQ(List().Tasks().Record(0).wfFileId, "docA");
  EXPECT_EQ(List().Tasks().Record(0).wfFileName, FExePath + "Download/新建任务(1).txt");
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(List().Tasks().Record(0).wfFileName).isFile(); }));
  QFile Saved(List().Tasks().Record(0).wfFileName);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(Saved.readAll(), "docA old 1docA old 2docA old 3\r\n");
}

TEST_F(TTaskListTest, DialogRestartsACompleteTaskAndLeavesARunningOneAlone) {
  MakeTaskForm();
  AddCompleteTask(QStringLiteral("done"), QStringLiteral("Done"));
  const QString DoneFile = List().Tasks().Record(0).wfFileName;
  SetHold(true);
  FForm->AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("Running")));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(List().Tasks().FindTaskRow(QStringLiteral("run"))) == "1/3"; }));
  const quint64 RunToken = List().Tasks().Token(List().Tasks().FindTaskRow(QStringLiteral("run")));
  const quint64 DoneToken = List().Tasks().Token(List().Tasks().FindTaskRow(QStringLiteral("done")));

  // A running task: nothing changes, and the dialog closes.
  EXPECT_TRUE(UseNewTaskDialog([](TNewDownTaskForm &D) { TypeAndStart(D, ViewUrl(QStringLiteral("RUN"))); }));
  ASSERT_EQ(List().rowCount(), 2);
  const int RunRow = List().Tasks().FindTaskRow(QStringLiteral("run"));
  EXPECT_EQ(List().Tasks().Token(RunRow), RunToken);
  EXPECT_EQ(List().Progress(RunRow), "1/3");
  EXPECT_EQ(List().StateIndex(RunRow), TDownListModel::StateRunning);

  // A complete task: restarted in its row, same file; the dialog closes.
  EXPECT_TRUE(UseNewTaskDialog([](TNewDownTaskForm &D) { TypeAndStart(D, ViewUrl(QStringLiteral("done"))); }));
  ASSERT_EQ(List().rowCount(), 2);
  const int DoneRow = List().Tasks().FindTaskRow(QStringLiteral("done"));
  EXPECT_NE(List().Tasks().Token(DoneRow), DoneToken);
  EXPECT_EQ(List().Tasks().Record(DoneRow).wfFileName, DoneFile);
  EXPECT_EQ(List().data(List().index(DoneRow, TDownListModel::TitleColumn)).toString(), "Done");
  SetHold(false);
  EXPECT_TRUE(WaitForState(DoneRow, TDownListModel::StateComplete));
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(TTaskListTest, DialogMessageForABadAddressKeepsItOpen) {
  MakeTaskForm();
  EXPECT_FALSE(UseNewTaskDialog([](TNewDownTaskForm &D) { TypeAndStart(D, QStringLiteral("not an address")); }));
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "您输入的网址非百度文库文档页网址，请重新输入!");
  EXPECT_EQ(FMessages[0].Title, "提示");
  EXPECT_EQ(List().rowCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// A reload of the rules during a download

// A download started before the reload keeps the rules it started with; one started after it
// uses the new ones.
TEST_F(TTaskListTest, DownloadStartedBeforeTheReloadKeepsItsRules) {
  TFakeService Rules;
  std::atomic<bool> Answer{false};
  const QByteArray NewRules = RulesFile(QStringLiteral("/new/text"), true);
  Rules.SetHandler([&](const TFakeRequest &) {
    while (!Answer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return TFakeResponse::Ok(NewRules);
  });
  FRulesUrl = Rules.Url(QStringLiteral("/WenkuPerlConfig.txt"));
  WriteExeFile("Rolay.ini", RulesFile(QStringLiteral("/m/text"), false));
  TMainForm &Form = MakeShownForm();

  SetHold(true);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("early"), QStringLiteral("Early")));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == "1/3"; }));
  Answer.store(true);
  ASSERT_TRUE(WaitUntil([&] { return Form.pcWenkuPerlConfig.wcFileTextUrl.contains(QLatin1String("/new/text")); }));
  SetHold(false);
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));

  Form.AddTaskDownWenkuData(Doc(QStringLiteral("late"), QStringLiteral("Late")));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateComplete));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  EXPECT_EQ(ReadExeFile("Download/Early.txt"), "early old 1early old 2early old 3\r\n");
  EXPECT_EQ(ReadExeFile("Download/Late.txt"), "late new 1late new 2late new 3\r\n");
  for (const TFakeRequest &Request : FService.Requests()) {
    const bool Early = Request.Target.contains("id=early");
    EXPECT_TRUE(Request.Target.startsWith(Early ? "/m/text?" : "/new/text?")) << Request.Target.constData();
  }
}

// ---------------------------------------------------------------------------------------------
// Screenshots (PNG beside the test program, in screenshots/)

TEST_F(TTaskListTest, ScreenshotsOfTheTaskListInEachStateAndOfTheDialog) {
  TMainForm &Form = MakeTaskForm();
  AddCompleteTask(QStringLiteral("done"), QStringLiteral("已经下载完成的文档：第一章 总则"));
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("bad"), QStringLiteral("无法下载的文档")));
  ASSERT_TRUE(WaitForState(0, TDownListModel::StateFailed));
  SetHold(true);
  Form.AddTaskDownWenkuData(Doc(QStringLiteral("run"), QStringLiteral("正在下载的文档（第一页已读）")));
  ASSERT_TRUE(WaitUntil([&] { return List().Progress(0) == "1/3"; }));
  Form.ShowDownListView->selectionModel()->select(Form.DownPanelTabSheet->ViewIndexOfTask(1),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QApplication::processEvents();

  const QString Folder = QCoreApplication::applicationDirPath() + "/screenshots";
  QDir().mkpath(Folder);
  EXPECT_TRUE(Form.grab().save(Folder + "/tasklist-states.png"));
  // The list's own pixels: the failed row (selected) shows the red cross and a full box.
  const QImage List = Form.ShowDownListView->viewport()->grab().toImage();
  const TTaskRowGeometry Failed = Row(1);
  EXPECT_EQ(List.pixelColor(Failed.TitleBox.right() - 2, Failed.Bounds.top() + 2), TDownListDelegate::SelectedColor);
  EXPECT_EQ(List.pixelColor(Failed.ProgressBox.left() + 2, Failed.ProgressBox.top() + 2),
            TDownListDelegate::ProgressColor);

  EXPECT_TRUE(UseNewTaskDialog([&](TNewDownTaskForm &D) {
    QTest::keyClicks(D.UrlEdit, ViewUrl(QStringLiteral("4a5b6c7d")));
    QApplication::processEvents();
    EXPECT_TRUE(D.grab().save(Folder + "/new-task-dialog.png"));
    D.reject();
  }));
  SetHold(false);
}

}  // namespace
