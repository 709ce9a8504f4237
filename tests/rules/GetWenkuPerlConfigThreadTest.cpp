// The rules updater: up to five requests with a pause after every attempt but the fifth, an
// error ending the attempts, a body stored byte for byte only for status 200 with "[Perl]"
// in its text, the file replaced whole or not at all, the end notice in every case, and a
// prompt stop at program exit.

#include "rules/GetWenkuPerlConfigThread_Unit.h"

#include "platform/DurableFiles.h"
#include "platform/WorkerThread.h"
#include "rules/WenkuPerlConfigFile.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <mutex>
#include <string>
#include <utility>

namespace {

const QByteArray OldRules = "[Perl]\r\nTXTTypeTag=old\r\n";

// Rules in code page 936 with mixed line ends: stored exactly as they come.
const QByteArray NewRules = QByteArray("[Perl]\r\nTXTTypeTag=\xCE\xC4\xB1\xBE\nDOCTypeTag=new\r", 30);

// Records, in order, the requests that reach the server ("R"), the pauses as they begin
// ("P") and the end notice ("N").
class TEventLog {
public:
  void Add(char AEvent) {
    std::lock_guard Lock(FMutex);
    FEvents.push_back(AEvent);
  }
  std::string Events() const {
    std::lock_guard Lock(FMutex);
    return FEvents;
  }

private:
  mutable std::mutex FMutex;
  std::string FEvents;
};

class GetWenkuPerlConfigThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    FRulesFile = FFolder.WriteFile(QStringLiteral("Rolay.ini"), OldRules);
    TWorkerThread::SetPauseScaleForTests(0.02);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // The updater's options: the program's, with each pause logged as "P".
  TRulesUpdaterOptions Options() {
    TRulesUpdaterOptions Result;
    Result.OnPause = [this](int) { FLog.Add('P'); };
    return Result;
  }

  // Starts an updater for AUrl with an end notice that logs "N", and waits until it is gone.
  void RunUpdater(const QString &AUrl, TRulesUpdaterOptions AOptions) {
    auto *Updater = new TGetWenkuPerlConfigThread(AUrl, FRulesFile, std::move(AOptions));
    Updater->SetOnTerminate([this](TWorkerThread *) {
      FLog.Add('N');
      // The file is complete when the notice runs: this is what the reload reads.
      FRulesAtNotice = FFolder.ReadFile(QStringLiteral("Rolay.ini"));
    });
    Updater->Start();
    ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  }
  void RunUpdater(const QString &AUrl) { RunUpdater(AUrl, Options()); }

  // A service that answers every request with AResponse and logs it.
  void Serve(const TFakeResponse &AResponse) {
    FService.SetHandler([this, AResponse](const TFakeRequest &) {
      FLog.Add('R');
      return AResponse;
    });
  }

  QStringList FolderEntries() const {
    return QDir(FFolder.Path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  TTempFolder FFolder;
  QString FRulesFile;
  TFakeService FService;
  TEventLog FLog;
  QByteArray FRulesAtNotice;
};

struct TAnswerCase {
  const char *Name;
  TFakeResponse Response;
  const char *Events;  // requests, pauses and the notice, in order
  bool Stored;         // the body replaced the rules file
};

TFakeResponse Gzipped(const QByteArray &ABody) {
  TFakeResponse R = TFakeResponse::Ok(ABody);
  R.Coding = TFakeResponse::TCoding::Gzip;
  return R;
}
TFakeResponse Dropped() {
  TFakeResponse R;
  R.Drop = true;
  return R;
}

// A rules file of exactly ASize bytes: the section name, then a long comment.
QByteArray RulesOfSize(qsizetype ASize) {
  QByteArray Body = "[Perl]\r\nTXTTypeTag=big\r\n;";
  Body.append(QByteArray(ASize - Body.size(), 'x'));
  return Body;
}
constexpr qsizetype Limit = qsizetype(TGetWenkuPerlConfigThread::MaxRulesFileBytes);

TFakeResponse Framed(const QByteArray &ABody, TFakeResponse::TFraming AFraming, int APieces) {
  TFakeResponse R = TFakeResponse::Ok(ABody);
  R.Framing = AFraming;
  R.Pieces = APieces;
  return R;
}

class GetWenkuPerlConfigAnswers : public GetWenkuPerlConfigThreadTest,
                                  public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(GetWenkuPerlConfigAnswers, AttemptsPausesStoreAndNotice) {
  const TAnswerCase &C = GetParam();
  Serve(C.Response);
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")));

  EXPECT_EQ(FLog.Events(), C.Events);
  const QByteArray Expected = C.Stored ? C.Response.Body : OldRules;
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), Expected);
  EXPECT_EQ(FRulesAtNotice, Expected);
  // Nothing but the rules file is left in its folder.
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Rolay.ini")});
  for (const TFakeRequest &Request : FService.Requests()) EXPECT_EQ(Request.Target, "/WenkuPerlConfig.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GetWenkuPerlConfigAnswers,
    ::testing::Values(
        TAnswerCase{"ValidBodyStoredAfterOneRequest", TFakeResponse::Ok(NewRules), "RPN", true},
        TAnswerCase{"CompressedBodyStoredInflated", Gzipped(NewRules), "RPN", true},
        TAnswerCase{"NoSectionNameFiveRequestsFourPauses", TFakeResponse::Ok("<html>gateway login</html>"),
                    "RPRPRPRPRN", false},
        TAnswerCase{"SmallLettersRefused", TFakeResponse::Ok("[perl]\r\nTXTTypeTag=x\r\n"), "RPRPRPRPRN", false},
        TAnswerCase{"SectionNameInTheMiddleStoredWhole",
                    TFakeResponse::Ok("<p>mirror</p>\n[Perl]\nDOCTypeTag=d\n<p>end</p>"), "RPN", true},
        // 0x81 0x5B is one double-byte character: the text holds "Perl]" but no "[Perl]".
        TAnswerCase{"BracketInsideADoubleByteCharacterRefused", TFakeResponse::Ok("\x81[Perl]\r\n"), "RPRPRPRPRN",
                    false},
        TAnswerCase{"StatusThatRaisesNothingTriesAgain", TFakeResponse::WithStatus(203, "[Perl]\r\n"), "RPRPRPRPRN",
                    false},
        TAnswerCase{"ErrorStatusEndsAfterOnePause", TFakeResponse::WithStatus(500, "[Perl]\r\n"), "RPN", false},
        TAnswerCase{"BrokenConnectionEndsAfterOnePause", Dropped(), "RPN", false},
        // A body over the limit is a failed fetch however it comes; one at the limit is kept.
        TAnswerCase{"OverTheLimitByLengthEndsAfterOnePause", TFakeResponse::Ok(RulesOfSize(Limit + 1)), "RPN", false},
        TAnswerCase{"OverTheLimitByChunksEndsAfterOnePause",
                    Framed(RulesOfSize(Limit + 1), TFakeResponse::TFraming::Chunked, 16), "RPN", false},
        TAnswerCase{"OverTheLimitUntilCloseEndsAfterOnePause",
                    Framed(RulesOfSize(Limit + 1), TFakeResponse::TFraming::UntilClose, 16), "RPN", false},
        TAnswerCase{"SmallGzipInflatingPastTheLimitEndsAfterOnePause", Gzipped(RulesOfSize(Limit + 1)), "RPN", false},
        TAnswerCase{"AtTheLimitStored", TFakeResponse::Ok(RulesOfSize(Limit)), "RPN", true},
        TAnswerCase{"GzipInflatingToTheLimitStored", Gzipped(RulesOfSize(Limit)), "RPN", true}),
    [](const ::testing::TestParamInfo<TAnswerCase> &AInfo) { return std::string(AInfo.param.Name); });

// Reading stops at the limit: the updater does not wait for the rest of a body that has
// already passed it (here the rest would come only after two minutes).
TEST_F(GetWenkuPerlConfigThreadTest, StopsReadingAtTheLimit) {
  TRulesUpdaterOptions Patient = Options();
  Patient.ReadTimeoutMs = 300000;
  TFakeResponse Stalling = Framed(RulesOfSize(3 * Limit), TFakeResponse::TFraming::Chunked, 2);
  Stalling.StallBetweenMs = 120000;
  Serve(Stalling);
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")), Patient);
  EXPECT_EQ(FLog.Events(), "RPN");
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), OldRules);
}

// The updater's client waits for data as long as its options say; a server that stalls past
// that is an error, which ends the attempts after one pause.
TEST_F(GetWenkuPerlConfigThreadTest, ServerStallingPastTheReadTimeOutEndsAfterOnePause) {
  TRulesUpdaterOptions Hasty = Options();
  Hasty.ReadTimeoutMs = 300;
  TFakeResponse Stalled = TFakeResponse::Ok(NewRules);
  Stalled.StallBeforeMs = 60000;
  Serve(Stalled);
  QElapsedTimer Clock;
  Clock.start();
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")), Hasty);
  EXPECT_LT(Clock.elapsed(), 15000);
  EXPECT_EQ(FLog.Events(), "RPN");
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), OldRules);
}

TEST_F(GetWenkuPerlConfigThreadTest, UnreachableServerOnePauseNoWriteNoticeStillRuns) {
  TFakeService Closed;
  const QString Url = Closed.Url(QStringLiteral("/WenkuPerlConfig.txt"));
  Closed.Stop();  // the port now refuses connections
  RunUpdater(Url);
  EXPECT_EQ(FLog.Events(), "PN");
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), OldRules);
}

// The stored file outlasts a power loss: once it is in place, its folder is synced.
TEST_F(GetWenkuPerlConfigThreadTest, FolderIsSyncedAfterTheNewFileIsInPlace) {
  std::mutex Mutex;
  QStringList Folders;
  QList<QByteArray> RulesAtSync;
  DurableFiles::SetFolderSyncHookForTests([&](const QString &AFolder) {
    std::lock_guard Lock(Mutex);
    Folders << AFolder;
    RulesAtSync << FFolder.ReadFile(QStringLiteral("Rolay.ini"));
  });
  Serve(TFakeResponse::Ok(NewRules));
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")));
  DurableFiles::SetFolderSyncHookForTests(nullptr);
  std::lock_guard Lock(Mutex);
  EXPECT_EQ(Folders, QStringList{QFileInfo(FFolder.Path()).absoluteFilePath()});
  EXPECT_EQ(RulesAtSync, QList<QByteArray>{NewRules});
}

TEST_F(GetWenkuPerlConfigThreadTest, MissingRulesFileIsCreated) {
  ASSERT_TRUE(QFile::remove(FRulesFile));
  Serve(TFakeResponse::Ok(NewRules));
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")));
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), NewRules);
}

// The pause is real time scaled: each request follows the previous one by at least the pause.
TEST_F(GetWenkuPerlConfigThreadTest, AttemptsAreAPauseApart) {
  TWorkerThread::SetPauseScaleForTests(0.1);  // 100 ms
  std::mutex Mutex;
  QElapsedTimer Clock;
  Clock.start();
  QList<qint64> Times;
  FService.SetHandler([&](const TFakeRequest &) {
    std::lock_guard Lock(Mutex);
    Times.append(Clock.elapsed());
    return TFakeResponse::Ok("no rules here");
  });
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")));
  std::lock_guard Lock(Mutex);
  ASSERT_EQ(Times.size(), 5);
  for (int I = 1; I < Times.size(); ++I) EXPECT_GE(Times[I] - Times[I - 1], 95) << I;
}

// A write that fails part-way (here: the file size limit of the process) leaves the old rules
// file whole, with no temporary file beside it; the error ends the attempts.
TEST_F(GetWenkuPerlConfigThreadTest, FailedWriteLeavesTheOldFileWhole) {
  QByteArray Big("[Perl]\r\n");
  Big.append(QByteArray(256 * 1024, 'x'));
  Serve(TFakeResponse::Ok(Big));

  struct rlimit Old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
  const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Small = Old;
  Small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  RunUpdater(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")));
  setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, OldHandler);

  EXPECT_EQ(FLog.Events(), "RPN");
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), OldRules);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Rolay.ini")});
}

TEST(GetWenkuPerlConfigThread, StoreRulesFileReplacesTheFileWhole) {
  TTempFolder Folder;
  const QString Path = Folder.WriteFile(QStringLiteral("Rolay.ini"), QByteArray(1000, 'o'));
  TGetWenkuPerlConfigThread::StoreRulesFile(Path, "[Perl]\n");
  EXPECT_EQ(Folder.ReadFile(QStringLiteral("Rolay.ini")), "[Perl]\n");
  EXPECT_THROW(
      TGetWenkuPerlConfigThread::StoreRulesFile(Folder.FilePath(QStringLiteral("no/such/Rolay.ini")), "[Perl]\n"),
      std::runtime_error);
}

// At program exit an updater still waiting for the server stops at once, writes nothing and
// runs no end notice.
TEST_F(GetWenkuPerlConfigThreadTest, ProgramExitStopsAWaitingUpdater) {
  TFakeResponse Slow = TFakeResponse::Ok(NewRules);
  Slow.StallBeforeMs = 60000;
  Serve(Slow);
  auto *Updater =
      new TGetWenkuPerlConfigThread(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")), FRulesFile, Options());
  Updater->SetOnTerminate([this](TWorkerThread *) { FLog.Add('N'); });
  Updater->Start();
  ASSERT_TRUE(WaitUntil([this] { return FService.RequestCount() == 1; }));
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_TRUE(TWorkerThread::StopAll(10000));
  EXPECT_LT(Clock.elapsed(), 10000);
  EXPECT_EQ(FLog.Events(), "R");
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Rolay.ini")), OldRules);
}

TEST(GetWenkuPerlConfigThread, RulesUrlIsTheRulesServersFile) {
  EXPECT_EQ(TGetWenkuPerlConfigThread::RulesUrl(), RemoteWenkuPerlConfigUrl());
}

}  // namespace
