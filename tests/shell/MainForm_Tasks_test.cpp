// The main window's task list and the downloads tab's buttons, the new-task dialog opened from
// it, and the rules updater that start-up runs: against the fake service, offscreen.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Every main window of this test program starts its rules updater. Unless a test says
// otherwise, it asks a loopback port that refuses connections: no name look-up, no network.
class TRefusedRulesServer : public ::testing::Environment {
public:
  void SetUp() override {
    TFakeService Closed;
    const QString Url = Closed.Url(QStringLiteral("/WenkuPerlConfig.txt"));
    Closed.Stop();
    TGetWenkuPerlConfigThread::SetRulesUrlForTests(Url);
    DefaultRulesUrl() = Url;
  }
  static QString &DefaultRulesUrl() {
    static QString Url;
    return Url;
  }
};
::testing::Environment *const RefusedRulesServer = ::testing::AddGlobalTestEnvironment(new TRefusedRulesServer);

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
    TGetWenkuPerlConfigThread::SetRulesUrlForTests(TRefusedRulesServer::DefaultRulesUrl());
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  void UseRulesServer() {
    TGetWenkuPerlConfigThread::SetRulesUrlForTests(FRules.Url(QStringLiteral("/WenkuPerlConfig.txt")));
  }
  static bool UpdaterGone() { return TWorkerThread::LiveCount() == 0; }

  TFakeService FRules;
};

struct TReloadCase {
  const char *Name;
  int ServerStatus;         // 0: no server (refused)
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
  if (C.ServerStatus) {
    FRules.SetHandler([C](const TFakeRequest &) {
      return TFakeResponse::WithStatus(C.ServerStatus, C.ServerBody);
    });
    UseRulesServer();
  }
  TMainForm &Form = MakeForm();
  // The end notice runs on this thread, so it has not run before events are processed.
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcTXTTypeTag, "at-start");
  WriteExeFile("Rolay.ini", "[Perl]\r\nTXTTypeTag=edited\r\n");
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

}  // namespace
