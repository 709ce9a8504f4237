// The download queue: which tasks start, which wait and in what order, what an end, a
// deletion or a new limit starts; first with a recording start callback (no network), then
// with real download workers against the fake service.

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/PartialDocument.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TWenkuFile Doc(const QString &AId) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = QStringLiteral("T ") + AId;
  return Record;
}

// A list and a queue whose start callback only records which documents it was asked to start.
class DownQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
  }

  void MakeQueue(int ALimit) {
    FQueue = std::make_unique<TDownQueue>(
        FList,
        [this](const TWenkuFile &ARecord, quint64 AToken) -> TWorkerThread * {
          FStarted.push_back(ARecord.wfFileId);
          EXPECT_EQ(FList.StateIndex(FList.RowOfToken(AToken)), TDownListModel::StateRunning);
          return nullptr;  // no worker: nothing holds a connection
        },
        ALimit);
  }
  // Adds "d0" to "d<ACount - 1>" in that order.
  void AddDocs(int ACount) {
    for (int I = 0; I < ACount; ++I) FQueue->AddTask(Doc(QStringLiteral("d%1").arg(I)), FFolder);
  }
  int RowOf(const QString &AId) const { return FList.FindTaskRow(AId); }
  quint64 TokenOf(const QString &AId) const { return FList.Token(RowOf(AId)); }
  // The documents waiting, in the order they will start.
  QStringList WaitingIds() const {
    QStringList Ids;
    for (quint64 Token : FQueue->Waiting()) Ids << FList.Record(FList.RowOfToken(Token)).wfFileId;
    return Ids;
  }
  // The documents whose rows show the state, from the oldest task to the newest.
  QStringList IdsInState(int AState) const {
    QStringList Ids;
    for (int R = FList.rowCount() - 1; R >= 0; --R)
      if (FList.StateIndex(R) == AState) Ids << FList.Record(R).wfFileId;
    return Ids;
  }
  void Complete(const QString &AId) { FList.ReportProgress(TokenOf(AId), 3, 3, true); }
  void Fail(const QString &AId) { FList.ReportProgress(TokenOf(AId), -1, -1, false); }

  QTemporaryDir FDir;
  QString FFolder;
  TDownListModel FList;
  std::unique_ptr<TDownQueue> FQueue;
  QStringList FStarted;
};

// Deleting a task removes the kept place of its walk with it; a file of another shape that a
// record names there (a tampered list) stays.
TEST_F(DownQueueTest, DeletingATaskRemovesItsKeptPlace) {
  MakeQueue(0);
  AddDocs(2);
  const QString Kept = PartialDocument::FileNameFor(FFolder, QStringLiteral("d0"));
  const QString Other = FFolder + QStringLiteral("notes.txt");
  for (const QString &Path : {Kept, Other}) {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("x");
  }
  FList.Tasks().SetTaskPartFile(RowOf("d0"), Kept);
  FList.Tasks().SetTaskPartFile(RowOf("d1"), Other);
  FQueue->DeleteTask(RowOf("d0"));
  EXPECT_FALSE(QFileInfo::exists(Kept));
  FQueue->DeleteTask(RowOf("d1"));
  EXPECT_TRUE(QFileInfo::exists(Other));
}

struct TLimitCase {
  const char *Name;
  int Limit;
  int Tasks;
  int Started;  // the first ones added
};

class DownQueueLimitTest : public DownQueueTest, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(DownQueueLimitTest, TheFirstAddedStartAndTheRestWaitInAddedOrder) {
  const TLimitCase &C = GetParam();
  MakeQueue(C.Limit);
  AddDocs(C.Tasks);

  QStringList Started, Waiting;
  for (int I = 0; I < C.Tasks; ++I) (I < C.Started ? Started : Waiting) << QStringLiteral("d%1").arg(I);
  EXPECT_EQ(FStarted, Started);
  EXPECT_EQ(FQueue->RunningCount(), C.Started);
  EXPECT_EQ(WaitingIds(), Waiting);
  EXPECT_EQ(IdsInState(TDownListModel::StateRunning), Started);
  EXPECT_EQ(IdsInState(TDownListModel::StateWaiting), Waiting);
  for (const QString &Id : Waiting) {
    EXPECT_EQ(FList.Progress(RowOf(Id)), "0/0");
    EXPECT_EQ(FList.index(RowOf(Id), 0).data(TDownListModel::StateIndexRole).toInt(), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DownQueueLimitTest,
                         ::testing::Values(TLimitCase{"TwoOfFive", 2, 5, 2}, TLimitCase{"OneOfThree", 1, 3, 1},
                                           TLimitCase{"RoomForAll", 5, 3, 3}, TLimitCase{"NoLimit", 0, 12, 12},
                                           TLimitCase{"TenOfEleven", 10, 11, 10}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

enum class TEnd { Complete, Fail, Delete };

struct TEndCase {
  const char *Name;
  TEnd End;
};

class DownQueueEndTest : public DownQueueTest, public ::testing::WithParamInterface<TEndCase> {};

// The end of a running task starts the waiting task added first, and only that one.
TEST_P(DownQueueEndTest, AnEndStartsTheNextWaitingTask) {
  MakeQueue(2);
  AddDocs(5);
  FStarted.clear();
  // A progress report that does not end the task starts nothing.
  FList.ReportProgress(TokenOf("d1"), 1, 3, false);
  EXPECT_TRUE(FStarted.isEmpty());

  switch (GetParam().End) {
    case TEnd::Complete:
      Complete("d1");
      break;
    case TEnd::Fail:
      Fail("d1");
      break;
    case TEnd::Delete:
      FQueue->DeleteTask(RowOf("d1"));
      break;
  }
  EXPECT_EQ(FStarted, QStringList{"d2"});
  EXPECT_EQ(FQueue->RunningCount(), 2);
  EXPECT_EQ(WaitingIds(), (QStringList{"d3", "d4"}));

  // A second report of the same end, or one for a task no longer listed, starts nothing more.
  FList.ReportProgress(TokenOf("d0"), 3, 3, true);
  EXPECT_EQ(FStarted, (QStringList{"d2", "d3"}));
  FList.ReportProgress(TokenOf("d0"), -1, -1, false);
  EXPECT_EQ(FStarted, (QStringList{"d2", "d3"}));
  EXPECT_EQ(WaitingIds(), QStringList{"d4"});
}

INSTANTIATE_TEST_SUITE_P(Ends, DownQueueEndTest,
                         ::testing::Values(TEndCase{"Complete", TEnd::Complete}, TEndCase{"Fail", TEnd::Fail},
                                           TEndCase{"DeleteRunning", TEnd::Delete}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(DownQueueTest, DeletingAWaitingTaskStartsNothingAndLeavesNoFile) {
  MakeQueue(1);
  AddDocs(3);
  FStarted.clear();
  const TWenkuFile Deleted = FQueue->DeleteTask(RowOf("d1"));
  EXPECT_EQ(Deleted.wfFileId, "d1");
  EXPECT_TRUE(Deleted.wfStopTask);
  EXPECT_EQ(RowOf("d1"), -1);
  EXPECT_TRUE(FStarted.isEmpty());
  EXPECT_EQ(FQueue->RunningCount(), 1);
  EXPECT_EQ(WaitingIds(), QStringList{"d2"});
  // Only the names of the two tasks still listed stay reserved.
  EXPECT_EQ(QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"T d0.txt", "T d2.txt"}));

  // The deleted task never comes up: the end of the running one starts d2.
  Complete("d0");
  EXPECT_EQ(FStarted, QStringList{"d2"});
  EXPECT_TRUE(WaitingIds().isEmpty());
}

TEST_F(DownQueueTest, RaisingTheLimitStartsAtOnceLoweringItStopsNothing) {
  MakeQueue(2);
  AddDocs(7);
  FStarted.clear();

  FQueue->SetLimit(4);
  EXPECT_EQ(FStarted, (QStringList{"d2", "d3"}));
  EXPECT_EQ(FQueue->RunningCount(), 4);

  // Lower: the four keep running, and ends start nothing until fewer than one run.
  FStarted.clear();
  FQueue->SetLimit(1);
  EXPECT_EQ(FQueue->RunningCount(), 4);
  EXPECT_EQ(IdsInState(TDownListModel::StateRunning), (QStringList{"d0", "d1", "d2", "d3"}));
  Complete("d0");
  Fail("d1");
  FQueue->DeleteTask(RowOf("d2"));
  EXPECT_TRUE(FStarted.isEmpty());
  EXPECT_EQ(FQueue->RunningCount(), 1);
  Complete("d3");
  EXPECT_EQ(FStarted, QStringList{"d4"});

  // No limit: every waiting task starts.
  FQueue->SetLimit(0);
  EXPECT_EQ(FStarted, (QStringList{"d4", "d5", "d6"}));
  EXPECT_TRUE(WaitingIds().isEmpty());
}

TEST_F(DownQueueTest, ReAddingAWaitingTaskLeavesItAloneAndARestartWaitsItsTurn) {
  MakeQueue(1);
  AddDocs(2);
  const quint64 Waiting = TokenOf("d1");
  FStarted.clear();

  const TAddDownTaskResult Again = FQueue->AddTask(Doc(QStringLiteral("D1")), FFolder);
  EXPECT_FALSE(Again.StartWorker);
  EXPECT_EQ(Again.Token, Waiting);
  EXPECT_EQ(FList.rowCount(), 2);
  EXPECT_EQ(TokenOf("d1"), Waiting);
  EXPECT_EQ(FList.StateIndex(RowOf("d1")), TDownListModel::StateWaiting);
  EXPECT_EQ(WaitingIds(), QStringList{"d1"});
  EXPECT_TRUE(FStarted.isEmpty());

  // d0 completes, d1 starts; d0 added again restarts in place and waits behind nothing but
  // the limit: it starts when d1 ends.
  Complete("d0");
  EXPECT_EQ(FStarted, QStringList{"d1"});
  const TAddDownTaskResult Restart = FQueue->AddTask(Doc(QStringLiteral("d0")), FFolder);
  EXPECT_TRUE(Restart.StartWorker);
  EXPECT_EQ(FList.rowCount(), 2);
  EXPECT_EQ(FList.StateIndex(RowOf("d0")), TDownListModel::StateWaiting);
  EXPECT_EQ(FList.Progress(RowOf("d0")), "0/0");
  EXPECT_EQ(WaitingIds(), QStringList{"d0"});
  Fail("d1");
  EXPECT_EQ(FStarted, (QStringList{"d1", "d0"}));
  EXPECT_EQ(FList.StateIndex(RowOf("d0")), TDownListModel::StateRunning);
}

// Downloading again: a complete or a failed task restarts in its row with its file name and
// starts or waits its turn; a running or a waiting one is left as it is.
TEST_F(DownQueueTest, RedownloadRestartsCompleteAndFailedTasksInTheirRows) {
  MakeQueue(1);
  AddDocs(3);  // d0 runs, d1 and d2 wait
  const QString FileOf0 = FList.Record(RowOf("d0")).wfFileName;
  const quint64 Running = TokenOf("d0"), Waiting = TokenOf("d1");
  EXPECT_FALSE(FQueue->Redownload(RowOf("d0")));
  EXPECT_FALSE(FQueue->Redownload(RowOf("d1")));
  EXPECT_EQ(TokenOf("d0"), Running);
  EXPECT_EQ(TokenOf("d1"), Waiting);
  EXPECT_EQ(FStarted, QStringList{"d0"});

  Fail("d0");      // d1 starts
  Complete("d1");  // d2 starts
  ASSERT_EQ(FStarted, (QStringList{"d0", "d1", "d2"}));
  const int Row0 = RowOf("d0");
  ASSERT_TRUE(FQueue->Redownload(Row0));  // behind the limit: waits
  EXPECT_EQ(RowOf("d0"), Row0);
  EXPECT_NE(TokenOf("d0"), Running);
  EXPECT_EQ(FList.Record(Row0).wfFileName, FileOf0);
  EXPECT_EQ(FList.StateIndex(Row0), TDownListModel::StateWaiting);
  EXPECT_EQ(FList.Progress(Row0), "0/0");
  ASSERT_TRUE(FQueue->Redownload(RowOf("d1")));
  EXPECT_EQ(WaitingIds(), (QStringList{"d0", "d1"}));
  EXPECT_EQ(FList.rowCount(), 3);

  Complete("d2");
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d2", "d0"}));
  EXPECT_EQ(FList.StateIndex(RowOf("d0")), TDownListModel::StateRunning);
  EXPECT_FALSE(FList.Record(RowOf("d0")).wfDownComplete);
}

// Kept tasks come back below the listed ones in their order; those waiting start under the
// limit, the oldest (the lowest row) first, and the rest start as tasks end.
TEST_F(DownQueueTest, RestoredWaitingTasksStartOldestFirstUnderTheLimit) {
  MakeQueue(2);
  AddDocs(1);  // d0 runs
  const auto Kept = [this](const char *AId, int AState) {
    TDownListModel::TEntry Entry;
    Entry.Key = QString::fromLatin1(AId);
    Entry.State = static_cast<TTaskState>(AState);
    Entry.Record = Doc(Entry.Key);
    Entry.Record.wfFileName = FFolder + Entry.Key + QStringLiteral(".txt");
    return Entry;
  };
  FQueue->Restore({Kept("new", TDownListModel::StateWaiting), Kept("done", TDownListModel::StateComplete),
                   Kept("mid", TDownListModel::StateWaiting), Kept("bad", TDownListModel::StateFailed),
                   Kept("old", TDownListModel::StateWaiting)},
                  FFolder);
  ASSERT_EQ(FList.rowCount(), 6);
  EXPECT_EQ(FList.Record(0).wfFileId, "d0");
  EXPECT_EQ(FList.Record(1).wfFileId, "new");
  EXPECT_EQ(FList.Record(5).wfFileId, "old");
  EXPECT_EQ(FStarted, (QStringList{"d0", "old"}));
  EXPECT_EQ(WaitingIds(), (QStringList{"mid", "new"}));
  EXPECT_EQ(FList.StateIndex(RowOf("done")), TDownListModel::StateComplete);
  EXPECT_EQ(FList.StateIndex(RowOf("bad")), TDownListModel::StateFailed);
  Complete("old");
  EXPECT_EQ(FStarted, (QStringList{"d0", "old", "mid"}));
}

// Real workers: with a limit of 2 the service never sees more than two documents fetched at
// once, and every document is saved whole.
class DownQueueServiceTest : public ::testing::Test {
protected:
  static constexpr int Pages = 3;

  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    TWorkerThread::SetPauseScaleForTests(0.005);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  void TearDown() override {
    FReleased = true;
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // A document of three pages. A document counts as fetched from the request for its first
  // page to the answer of its last; every page waits until the test releases them.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const QByteArray Id = Query.queryItemValue(QStringLiteral("id")).toLatin1();
    const int Page = Query.queryItemValue(QStringLiteral("pn")).toInt();
    if (Page == 1) {
      const int Now = ++FFetching;
      int Max = FMaxFetching.load();
      while (Now > Max && !FMaxFetching.compare_exchange_weak(Max, Now)) {}
      ++FFirstPages;
    }
    while (!FReleased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QByteArray N = QByteArray::number(Page);
    QByteArray Body = "<i>" + N + "/3</i><div>" + Id + " page " + N + "</div>";
    if (Page < Pages) Body += "<a href=\"text?id=" + Id + "&amp;pn=" + QByteArray::number(Page + 1) + "\">";
    if (Page == Pages) --FFetching;
    return TFakeResponse::Ok(Body);
  }

  TWenkuPerlConfig Config() const {
    TWenkuPerlConfig C;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1"));
    C.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
    C.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
    C.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");
    return C;
  }

  QTemporaryDir FDir;
  QString FFolder;
  std::atomic<int> FFetching{0}, FMaxFetching{0}, FFirstPages{0};
  std::atomic<bool> FReleased{false};
  TFakeService FService;
};

TEST_F(DownQueueServiceTest, LimitOfTwoKeepsTwoDocumentsInFlightAndSavesAllFive) {
  TDownListModel List;
  const TWenkuPerlConfig Rules = Config();
  int Starts = 0;
  TDownQueue Queue(
      List,
      [&](const TWenkuFile &ARecord, quint64 AToken) {
        ++Starts;
        return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Rules, &List, AToken);
      },
      2);
  for (int I = 0; I < 5; ++I) Queue.AddTask(Doc(QStringLiteral("doc%1").arg(I)), FFolder);

  // Two documents are held at their first page; the others wait and ask for nothing.
  ASSERT_TRUE(WaitUntil([&] { return FFirstPages == 2; }));
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(FFirstPages, 2);
  EXPECT_EQ(Starts, 2);
  EXPECT_EQ(Queue.Waiting().size(), 3);

  FReleased = true;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int R = 0; R < List.rowCount(); ++R)
          if (List.StateIndex(R) != TDownListModel::StateComplete) return false;
        return true;
      },
      30000));
  EXPECT_EQ(Starts, 5);
  EXPECT_EQ(FFirstPages, 5);
  EXPECT_EQ(FMaxFetching, 2);
  // A worker lets go of its connection before its end lets the next one start.
  EXPECT_EQ(FService.ConnectionCount(), 5);
  EXPECT_LE(FService.PeakOpenConnections(), 2);
  for (int I = 0; I < 5; ++I) {
    const QByteArray Id = "doc" + QByteArray::number(I);
    QFile File(FFolder + "T " + Id + ".txt");
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Id.constData();
    EXPECT_EQ(File.readAll(), Id + " page 1" + Id + " page 2" + Id + " page 3\r\n");
  }
  EXPECT_EQ(QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 5);
}

// Real workers whose documents are one page each: a running task that is deleted, or whose
// walk meets an error, gives its place to the next task, and only once it holds no
// connection.
class DownQueueWorkerEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    TWorkerThread::SetPauseScaleForTests(0.005);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // A page of document AId; APages > 1 links on to the next page.
  static TFakeResponse Page(const QByteArray &AId, int APage, int APages) {
    const QByteArray N = QByteArray::number(APage);
    QByteArray Body = "<i>" + N + "/" + QByteArray::number(APages) + "</i><div>" + AId + " page " + N + "</div>";
    if (APage < APages) Body += "<a href=\"text?id=" + AId + "&amp;pn=" + QByteArray::number(APage + 1) + "\">";
    return TFakeResponse::Ok(Body);
  }
  static QByteArray IdOf(const TFakeRequest &ARequest) {
    return QUrlQuery(QUrl(QString::fromLatin1(ARequest.Target)).query())
        .queryItemValue(QStringLiteral("id"))
        .toLatin1();
  }
  static int PageOf(const TFakeRequest &ARequest) {
    return QUrlQuery(QUrl(QString::fromLatin1(ARequest.Target)).query()).queryItemValue(QStringLiteral("pn")).toInt();
  }

  TWenkuPerlConfig Config() const {
    TWenkuPerlConfig C;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1"));
    C.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
    C.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
    C.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");
    return C;
  }
  // A queue of ALimit over FList whose workers walk with the options AOptionsOf gives for
  // each document.
  void MakeQueue(int ALimit, std::function<TDownWenkuOptions(const QString &AId)> AOptionsOf = {}) {
    FQueue = std::make_unique<TDownQueue>(
        FList,
        [this, AOptionsOf](const TWenkuFile &ARecord, quint64 AToken) {
          return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Config(), &FList, AToken,
                                      AOptionsOf ? AOptionsOf(ARecord.wfFileId) : TDownWenkuOptions());
        },
        ALimit);
  }
  int StateOf(const QString &AId) const { return FList.StateIndex(FList.FindTaskRow(AId)); }

  QTemporaryDir FDir;
  QString FFolder;
  TFakeService FService;
  TDownListModel FList;
  std::unique_ptr<TDownQueue> FQueue;
};

// With a limit of 1, the task deleted while its page trickles in closes its connection at
// once, and the next task starts only after that: the service never sees two at once.
TEST_F(DownQueueWorkerEndTest, ADeletedTaskClosesItsConnectionBeforeTheNextStarts) {
  // The connections open when the next task's request has come, once the service has had a
  // moment to see a closed one end (it learns of that a little after the client).
  std::atomic<int> OpenAtNext{-1};
  FService.SetHandler([this, &OpenAtNext](const TFakeRequest &ARequest) {
    const QByteArray Id = IdOf(ARequest);
    if (Id == "next") {
      const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (FService.OpenConnectionCount() > 1 && std::chrono::steady_clock::now() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      OpenAtNext = FService.OpenConnectionCount();
    }
    TFakeResponse Response = Page(Id, 1, 1);
    if (Id == "slow") {
      // About 20 s for the whole page, a byte every 50 ms.
      Response.Body += QByteArray(400, ' ');
      Response.Pieces = 400;
      Response.StallBetweenMs = 50;
    }
    return Response;
  });
  MakeQueue(1);
  FQueue->AddTask(Doc("slow"), FFolder);
  FQueue->AddTask(Doc("next"), FFolder);
  ASSERT_TRUE(WaitUntil([&] { return FService.RequestCount() == 1; }));

  FQueue->DeleteTask(FList.FindTaskRow("slow"));
  // The place is the deleted task's until its worker has let go.
  EXPECT_EQ(FQueue->Waiting().size(), 1);
  ASSERT_TRUE(WaitUntil([&] { return StateOf("next") == TDownListModel::StateComplete; }, 10000));
  EXPECT_EQ(OpenAtNext, 1);
  // Both connections are closed well before the slow page could have ended.
  EXPECT_TRUE(WaitUntil([&] { return FService.OpenConnectionCount() == 0; }, 5000));
  EXPECT_EQ(FService.ConnectionCount(), 2);
  EXPECT_EQ(FQueue->RunningCount(), 0);
  EXPECT_FALSE(QFile::exists(FFolder + "T slow.txt"));
}

struct TWalkErrorCase {
  const char *Name;
  std::function<void()> Throw;
  const char *Reason;
};

void PrintTo(const TWalkErrorCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class DownQueueWalkError : public DownQueueWorkerEndTest, public ::testing::WithParamInterface<TWalkErrorCase> {};

// An error in the middle of a walk fails its task with a reason, saves nothing, and the
// next waiting task starts.
TEST_P(DownQueueWalkError, FailsTheTaskAndTheQueueGoesOn) {
  FService.SetHandler([](const TFakeRequest &ARequest) { return Page(IdOf(ARequest), PageOf(ARequest), 3); });
  const std::function<void()> Throw = GetParam().Throw;
  MakeQueue(1, [Throw](const QString &AId) {
    TDownWenkuOptions Options;
    if (AId == QLatin1String("bad"))
      Options.PageRead = [Throw](qint32 APosition) {
        if (APosition == 2) Throw();
      };
    return Options;
  });
  FQueue->AddTask(Doc("bad"), FFolder);
  FQueue->AddTask(Doc("good"), FFolder);

  ASSERT_TRUE(WaitUntil([&] { return StateOf("good") == TDownListModel::StateComplete; }, 10000));
  const int Bad = FList.FindTaskRow("bad");
  EXPECT_EQ(FList.StateIndex(Bad), TDownListModel::StateFailed);
  EXPECT_EQ(FList.index(Bad, 0).data(TDownListModel::FailureReasonRole).toString(),
            QString::fromUtf8(GetParam().Reason));
  EXPECT_FALSE(QFile::exists(FFolder + "T bad.txt"));
  QFile Good(FFolder + "T good.txt");
  ASSERT_TRUE(Good.open(QIODevice::ReadOnly));
  EXPECT_EQ(Good.readAll(), "good page 1good page 2good page 3\r\n");
  EXPECT_EQ(FQueue->RunningCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, DownQueueWalkError,
                         ::testing::Values(TWalkErrorCase{"OutOfMemory", [] { throw std::bad_alloc(); }, "内存不足"},
                                           TWalkErrorCase{"StandardError", [] { throw std::runtime_error("broken"); },
                                                          "意外错误"},
                                           TWalkErrorCase{"AnyOtherValue", [] { throw 7; }, "意外错误"}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
