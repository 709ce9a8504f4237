// The download queue: which tasks start, which wait and in what order, what an end, a
// deletion or a new limit starts; first with a recording start callback (no network), then
// with real download workers against the fake service.

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"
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
#include <map>
#include <memory>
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
        FList.Tasks(),
        [this](const TWenkuFile &ARecord, quint64 AToken) -> TWorkerThread * {
          FStarted.push_back(ARecord.wfFileId);
          EXPECT_EQ(FList.StateIndex(FList.Tasks().RowOfToken(AToken)), TDownListModel::StateRunning);
          return nullptr;  // no worker: nothing holds a connection
        },
        ALimit);
  }
  // Adds "d0" to "d<ACount - 1>" in that order.
  void AddDocs(int ACount) {
    for (int I = 0; I < ACount; ++I) FQueue->AddTask(Doc(QStringLiteral("d%1").arg(I)), FFolder);
  }
  int RowOf(const QString &AId) const { return FList.Tasks().FindTaskRow(AId); }
  quint64 TokenOf(const QString &AId) const { return FList.Tasks().Token(RowOf(AId)); }
  // The documents waiting, in the order they will start.
  QStringList WaitingIds() const {
    QStringList Ids;
    for (quint64 Token : FQueue->Waiting()) Ids << FList.Tasks().Record(FList.Tasks().RowOfToken(Token)).wfFileId;
    return Ids;
  }
  // The documents whose rows show the state, from the oldest task to the newest.
  QStringList IdsInState(int AState) const {
    QStringList Ids;
    for (int R = FList.rowCount() - 1; R >= 0; --R)
      if (FList.StateIndex(R) == AState) Ids << FList.Tasks().Record(R).wfFileId;
    return Ids;
  }
  void Complete(const QString &AId) { FList.Tasks().ReportProgress(TokenOf(AId), 3, 3, true); }
  void Fail(const QString &AId) { FList.Tasks().ReportProgress(TokenOf(AId), -1, -1, false); }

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
  FList.Tasks().ReportProgress(TokenOf("d1"), 1, 3, false);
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
  FList.Tasks().ReportProgress(TokenOf("d0"), 3, 3, true);
  EXPECT_EQ(FStarted, (QStringList{"d2", "d3"}));
  FList.Tasks().ReportProgress(TokenOf("d0"), -1, -1, false);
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
  const QString FileOf0 = FList.Tasks().Record(RowOf("d0")).wfFileName;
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
  EXPECT_EQ(FList.Tasks().Record(Row0).wfFileName, FileOf0);
  EXPECT_EQ(FList.StateIndex(Row0), TDownListModel::StateWaiting);
  EXPECT_EQ(FList.Progress(Row0), "0/0");
  ASSERT_TRUE(FQueue->Redownload(RowOf("d1")));
  EXPECT_EQ(WaitingIds(), (QStringList{"d0", "d1"}));
  EXPECT_EQ(FList.rowCount(), 3);

  Complete("d2");
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d2", "d0"}));
  EXPECT_EQ(FList.StateIndex(RowOf("d0")), TDownListModel::StateRunning);
  EXPECT_FALSE(FList.Tasks().Record(RowOf("d0")).wfDownComplete);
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
  EXPECT_EQ(FList.Tasks().Record(0).wfFileId, "d0");
  EXPECT_EQ(FList.Tasks().Record(1).wfFileId, "new");
  EXPECT_EQ(FList.Tasks().Record(5).wfFileId, "old");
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
      List.Tasks(),
      [&](const TWenkuFile &ARecord, quint64 AToken) {
        ++Starts;
        return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Rules, &List.Tasks(), AToken);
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
        FList.Tasks(),
        [this, AOptionsOf](const TWenkuFile &ARecord, quint64 AToken) {
          return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Config(), &FList.Tasks(), AToken,
                                      AOptionsOf ? AOptionsOf(ARecord.wfFileId) : TDownWenkuOptions());
        },
        ALimit);
  }
  int StateOf(const QString &AId) const { return FList.StateIndex(FList.Tasks().FindTaskRow(AId)); }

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

  FQueue->DeleteTask(FList.Tasks().FindTaskRow("slow"));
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
  const int Bad = FList.Tasks().FindTaskRow("bad");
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

namespace {

// A worker that never runs: the queue may ask it to stop, and the test reports its end.
class TIdleWorker : public TWorkerThread {
protected:
  void Execute() override {}
};

// Pausing and continuing: a list and a queue whose start callback hands out idle workers, so
// that the test decides when each worker ends (its end notice) and what it reports before.
class DownQueuePauseTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    QObject::connect(&FList, &TTaskList::TaskEnded, [this](quint64 AToken) { FEnded << AToken; });
    FList.SetCompleteNotice([this](const QString &ATitle, const QString &) { FNotices << ATitle; });
  }

  void MakeQueue(int ALimit) {
    FQueue = std::make_unique<TDownQueue>(
        FList,
        [this](const TWenkuFile &ARecord, quint64 AToken) -> TWorkerThread * {
          FStarted << ARecord.wfFileId;
          EXPECT_EQ(FList.State(FList.RowOfToken(AToken)), TTaskState::Running);
          auto &Worker = FWorkers[AToken];
          Worker = std::make_unique<TIdleWorker>();
          return Worker.get();
        },
        ALimit);
  }
  void AddDocs(int ACount) {
    for (int I = 0; I < ACount; ++I) FQueue->AddTask(Doc(QStringLiteral("d%1").arg(I)), FFolder);
  }
  int RowOf(const QString &AId) const { return FList.FindTaskRow(AId); }
  quint64 TokenOf(const QString &AId) const { return FList.Token(RowOf(AId)); }
  TTaskState StateOf(const QString &AId) const { return FList.State(RowOf(AId)); }
  QString ProgressOf(const QString &AId) const {
    const int Row = RowOf(AId);
    return QStringLiteral("%1/%2").arg(FList.Position(Row)).arg(FList.Total(Row));
  }
  QStringList WaitingIds() const {
    QStringList Ids;
    for (quint64 Token : FQueue->Waiting()) Ids << FList.Record(FList.RowOfToken(Token)).wfFileId;
    return Ids;
  }
  // The worker started for AToken; nullptr when none was.
  TIdleWorker *WorkerOf(quint64 AToken) const {
    const auto It = FWorkers.find(AToken);
    return It == FWorkers.end() ? nullptr : It->second.get();
  }
  // The worker of AToken has ended: its last report.
  void EndWorker(quint64 AToken) { FList.ReportWorkerEnd(AToken); }

  QTemporaryDir FDir;
  QString FFolder;
  TTaskList FList;
  std::map<quint64, std::unique_ptr<TIdleWorker>> FWorkers;
  std::unique_ptr<TDownQueue> FQueue;
  QStringList FStarted;
  QList<quint64> FEnded;  // the tokens of TaskEnded, in order
  QStringList FNotices;   // the titles of completion notices
};

// At the limit, a paused running task keeps its place until its worker has ended; the next
// waiting task starts only then. A paused waiting task leaves the line. Neither counts as
// unfinished, neither ends, and both keep their progress; continued, they wait their turn
// behind those that wait and start with their progress as it was.
TEST_F(DownQueuePauseTest, APausedTaskFreesItsPlaceOnceItsWorkerHasEnded) {
  MakeQueue(2);
  AddDocs(4);  // d0 and d1 run; d2 and d3 wait
  const quint64 Running = TokenOf("d0");
  ASSERT_FALSE(FList.ReportProgress(Running, 2, 5, false));
  const QString FileOf0 = FList.Record(RowOf("d0")).wfFileName;

  ASSERT_TRUE(FQueue->Pause(RowOf("d0")));
  EXPECT_EQ(StateOf("d0"), TTaskState::Paused);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
  EXPECT_NE(TokenOf("d0"), Running);
  EXPECT_TRUE(WorkerOf(Running)->Terminated());
  EXPECT_FALSE(WorkerOf(TokenOf("d1"))->Terminated());
  EXPECT_EQ(FList.UnfinishedCount(), 3);
  // Its worker still holds the place: nothing starts yet.
  EXPECT_EQ(FQueue->RunningCount(), 2);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));

  ASSERT_TRUE(FQueue->Pause(RowOf("d3")));
  EXPECT_EQ(StateOf("d3"), TTaskState::Paused);
  EXPECT_EQ(WaitingIds(), QStringList{"d2"});
  EXPECT_EQ(FList.UnfinishedCount(), 2);
  // Paused twice: nothing to pause.
  EXPECT_FALSE(FQueue->Pause(RowOf("d3")));

  EndWorker(Running);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d2"}));
  EXPECT_TRUE(WaitingIds().isEmpty());
  EXPECT_EQ(StateOf("d0"), TTaskState::Paused);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
  EXPECT_TRUE(FEnded.isEmpty());

  // Continued: no room, so they wait, in the order they were continued.
  ASSERT_TRUE(FQueue->Continue(RowOf("d3")));
  ASSERT_TRUE(FQueue->Continue(RowOf("d0")));
  EXPECT_EQ(WaitingIds(), (QStringList{"d3", "d0"}));
  EXPECT_EQ(StateOf("d0"), TTaskState::Waiting);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
  EXPECT_EQ(FList.UnfinishedCount(), 4);
  EXPECT_FALSE(FQueue->Continue(RowOf("d0")));  // it waits already

  FList.ReportProgress(TokenOf("d1"), 3, 3, true);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d2", "d3"}));
  FList.ReportProgress(TokenOf("d2"), 3, 3, true);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d2", "d3", "d0"}));
  EXPECT_EQ(StateOf("d0"), TTaskState::Running);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
  EXPECT_EQ(FList.Record(RowOf("d0")).wfFileName, FileOf0);
  // A new worker for the new token; the old one's is not asked again.
  EXPECT_NE(WorkerOf(TokenOf("d0")), WorkerOf(Running));
  EXPECT_FALSE(WorkerOf(TokenOf("d0"))->Terminated());
}

enum class TLateReport { Progress, Completion, Failure, Wait };

struct TLateReportCase {
  const char *Name;
  TLateReport Report;
};

class DownQueuePausedReport : public DownQueuePauseTest, public ::testing::WithParamInterface<TLateReportCase> {};

// What the worker of a paused task still reports changes nothing of its row: no progress, no
// end, no failure, no wait, no completion notice, no place freed; a report that asks says
// "stop". Only its worker end frees the place.
TEST_P(DownQueuePausedReport, ChangesNothingOfThePausedRow) {
  MakeQueue(1);
  AddDocs(2);  // d0 runs, d1 waits
  const quint64 Old = TokenOf("d0");
  FList.ReportProgress(Old, 2, 5, false);
  ASSERT_TRUE(FQueue->Pause(RowOf("d0")));
  const quint64 Paused = TokenOf("d0");

  switch (GetParam().Report) {
    case TLateReport::Progress:
      EXPECT_TRUE(FList.ReportProgress(Old, 3, 5, false));
      break;
    case TLateReport::Completion:
      EXPECT_TRUE(FList.ReportProgress(Old, 5, 5, true));
      break;
    case TLateReport::Failure:
      EXPECT_TRUE(FList.ReportProgress(Old, -1, -1, false, {TFailureKind::Refused}));
      break;
    case TLateReport::Wait:
      FList.ReportWait(Old, 60000);
      break;
  }
  const int Row = RowOf("d0");
  EXPECT_EQ(FList.State(Row), TTaskState::Paused);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
  EXPECT_EQ(FList.Token(Row), Paused);
  EXPECT_EQ(FList.FailureReason(Row).Kind, TFailureKind::None);
  EXPECT_TRUE(FList.WaitEnd(Row).hasExpired());
  EXPECT_FALSE(FList.Record(Row).wfDownComplete);
  EXPECT_TRUE(FEnded.isEmpty());
  EXPECT_TRUE(FNotices.isEmpty());
  EXPECT_EQ(FStarted, QStringList{"d0"});
  EXPECT_EQ(WaitingIds(), QStringList{"d1"});

  EndWorker(Old);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));
  EXPECT_EQ(FList.State(RowOf("d0")), TTaskState::Paused);
  EXPECT_EQ(ProgressOf("d0"), "2/5");
}

INSTANTIATE_TEST_SUITE_P(Reports, DownQueuePausedReport,
                         ::testing::Values(TLateReportCase{"Progress", TLateReport::Progress},
                                           TLateReportCase{"Completion", TLateReport::Completion},
                                           TLateReportCase{"Failure", TLateReport::Failure},
                                           TLateReportCase{"Wait", TLateReport::Wait}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

struct TEarlierRunCase {
  const char *Name;
  // Ends d0's run (its worker still running) and puts d0 through the queue again.
  std::function<void(TTaskList &, TDownQueue &, const QString &AFolder)> Again;
  QString Progress;  // d0's while it waits
};

class DownQueueEarlierRun : public DownQueuePauseTest, public ::testing::WithParamInterface<TEarlierRunCase> {};

// A task put through the queue again while the worker of its earlier run has not ended does
// not start, room or not, until that worker has ended: one task never has two workers. The
// tasks behind it take the room it cannot use; it starts as soon as that worker has ended.
TEST_P(DownQueueEarlierRun, StartsOnlyOnceTheEarlierWorkerHasEnded) {
  MakeQueue(3);
  AddDocs(1);
  const quint64 Earlier = TokenOf("d0");
  FList.ReportProgress(Earlier, 2, 5, false);
  GetParam().Again(FList, *FQueue, FFolder);
  EXPECT_EQ(StateOf("d0"), TTaskState::Waiting);
  EXPECT_EQ(ProgressOf("d0"), GetParam().Progress);
  EXPECT_EQ(FStarted, QStringList{"d0"});

  FQueue->AddTask(Doc("d1"), FFolder);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));
  EXPECT_EQ(WaitingIds(), QStringList{"d0"});
  // Room freed by another task's end does not start it either.
  FList.ReportProgress(TokenOf("d1"), 1, 1, true);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));
  EXPECT_EQ(WaitingIds(), QStringList{"d0"});

  EndWorker(Earlier);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d0"}));
  EXPECT_EQ(StateOf("d0"), TTaskState::Running);
  EXPECT_TRUE(WaitingIds().isEmpty());
  EXPECT_NE(WorkerOf(TokenOf("d0")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DownQueueEarlierRun,
    ::testing::Values(TEarlierRunCase{"PausedAMomentAgo",
                                      [](TTaskList &AList, TDownQueue &AQueue, const QString &) {
                                        ASSERT_TRUE(AQueue.Pause(AList.FindTaskRow("d0")));
                                        ASSERT_TRUE(AQueue.Continue(AList.FindTaskRow("d0")));
                                      },
                                      "2/5"},
                      TEarlierRunCase{"PausedWhileWaitingForIt",
                                      [](TTaskList &AList, TDownQueue &AQueue, const QString &) {
                                        ASSERT_TRUE(AQueue.Pause(AList.FindTaskRow("d0")));
                                        ASSERT_TRUE(AQueue.Continue(AList.FindTaskRow("d0")));
                                        ASSERT_TRUE(AQueue.Pause(AList.FindTaskRow("d0")));
                                        ASSERT_TRUE(AQueue.Continue(AList.FindTaskRow("d0")));
                                      },
                                      "2/5"},
                      TEarlierRunCase{"FailedAMomentAgo",
                                      [](TTaskList &AList, TDownQueue &AQueue, const QString &) {
                                        AList.ReportProgress(AList.Token(AList.FindTaskRow("d0")), -1, -1, false);
                                        ASSERT_TRUE(AQueue.Continue(AList.FindTaskRow("d0")));
                                      },
                                      "0/0"},
                      TEarlierRunCase{"CompletedAndDownloadedAgain",
                                      [](TTaskList &AList, TDownQueue &AQueue, const QString &) {
                                        AList.ReportProgress(AList.Token(AList.FindTaskRow("d0")), 5, 5, true);
                                        ASSERT_TRUE(AQueue.Redownload(AList.FindTaskRow("d0")));
                                      },
                                      "0/0"},
                      TEarlierRunCase{"CompletedAndAddedAgain",
                                      [](TTaskList &AList, TDownQueue &AQueue, const QString &AFolder) {
                                        AList.ReportProgress(AList.Token(AList.FindTaskRow("d0")), 5, 5, true);
                                        ASSERT_TRUE(AQueue.AddTask(Doc("d0"), AFolder).StartWorker);
                                      },
                                      "0/0"}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// While it waits for the worker of its earlier run, a continued task keeps its turn: the place
// that worker frees is the continued task's, not that of the task added after it.
TEST_F(DownQueuePauseTest, AContinuedTaskKeepsItsTurnWhileItWaitsForItsEarlierWorker) {
  MakeQueue(1);
  AddDocs(1);
  const quint64 Earlier = TokenOf("d0");
  ASSERT_TRUE(FQueue->Pause(RowOf("d0")));
  ASSERT_TRUE(FQueue->Continue(RowOf("d0")));
  FQueue->AddTask(Doc("d1"), FFolder);
  EXPECT_EQ(WaitingIds(), (QStringList{"d0", "d1"}));
  EndWorker(Earlier);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d0"}));
  EXPECT_EQ(WaitingIds(), QStringList{"d1"});
}

// Pause all stops every running and waiting task and starts nothing; continue all puts the
// paused ones back in the order they were added, the first ones starting, and leaves the
// incomplete, failed and complete ones as they are.
TEST_F(DownQueuePauseTest, PauseAllAndContinueAllKeepTheOrder) {
  MakeQueue(2);
  const auto Kept = [this](const char *AId, TTaskState AState, qint32 APosition, qint32 ATotal) {
    TTaskList::TEntry Entry;
    Entry.Key = QString::fromLatin1(AId);
    Entry.State = AState;
    Entry.Position = APosition;
    Entry.Total = ATotal;
    Entry.Record = Doc(Entry.Key);
    Entry.Record.wfFileName = FFolder + Entry.Key + QStringLiteral(".txt");
    return Entry;
  };
  // Kept from an earlier run, below the new ones: the oldest.
  FQueue->Restore({Kept("inc", TTaskState::Incomplete, 4, 9), Kept("bad", TTaskState::Failed, -1, -1),
                   Kept("done", TTaskState::Complete, 3, 3)},
                  FFolder);
  AddDocs(5);  // d0 and d1 run; d2, d3 and d4 wait
  FList.ReportProgress(TokenOf("d1"), 1, 3, false);
  const quint64 Run0 = TokenOf("d0"), Run1 = TokenOf("d1");

  FQueue->PauseAll();
  for (int I = 0; I < 5; ++I) EXPECT_EQ(StateOf(QStringLiteral("d%1").arg(I)), TTaskState::Paused) << I;
  EXPECT_TRUE(WorkerOf(Run0)->Terminated());
  EXPECT_TRUE(WorkerOf(Run1)->Terminated());
  EXPECT_TRUE(WaitingIds().isEmpty());
  EXPECT_EQ(FList.UnfinishedCount(), 0);
  EndWorker(Run0);
  EndWorker(Run1);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));
  EXPECT_EQ(FQueue->RunningCount(), 0);

  FQueue->ContinueAll();
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1", "d0", "d1"}));
  EXPECT_EQ(WaitingIds(), (QStringList{"d2", "d3", "d4"}));
  EXPECT_EQ(ProgressOf("d1"), "1/3");
  EXPECT_EQ(StateOf("inc"), TTaskState::Incomplete);
  EXPECT_EQ(ProgressOf("inc"), "4/9");
  EXPECT_EQ(StateOf("bad"), TTaskState::Failed);
  EXPECT_EQ(StateOf("done"), TTaskState::Complete);
  EXPECT_TRUE(FEnded.isEmpty());
}

// Adding a paused document again, or downloading it again, leaves it paused. Adding an
// incomplete one again, or downloading it again, continues it from its place.
TEST_F(DownQueuePauseTest, AddingAgainOrRedownloadingContinuesAnIncompleteTaskAndLeavesAPausedOne) {
  MakeQueue(0);
  TTaskList::TEntry Incomplete;
  Incomplete.State = TTaskState::Incomplete;
  Incomplete.Position = 4;
  Incomplete.Total = 9;
  TTaskList::TEntry Paused = Incomplete;
  Paused.State = TTaskState::Paused;
  QList<TTaskList::TEntry> Entries;
  for (const auto &[Id, Entry] :
       {std::pair{"added", Incomplete}, std::pair{"again", Incomplete}, std::pair{"paused", Paused}}) {
    TTaskList::TEntry E = Entry;
    E.Key = QString::fromLatin1(Id);
    E.Record = Doc(E.Key);
    E.Record.wfFileName = FFolder + E.Key + QStringLiteral(".txt");
    Entries << E;
  }
  FQueue->Restore(Entries, FFolder);
  const quint64 PausedToken = TokenOf("paused");

  const TAddDownTaskResult Same = FQueue->AddTask(Doc("paused"), FFolder);
  EXPECT_FALSE(Same.StartWorker);
  EXPECT_EQ(Same.Token, PausedToken);
  EXPECT_FALSE(FQueue->Redownload(RowOf("paused")));
  EXPECT_EQ(StateOf("paused"), TTaskState::Paused);
  EXPECT_EQ(TokenOf("paused"), PausedToken);

  const TAddDownTaskResult Added = FQueue->AddTask(Doc("added"), FFolder);
  EXPECT_TRUE(Added.StartWorker);
  EXPECT_EQ(Added.Token, TokenOf("added"));
  ASSERT_TRUE(FQueue->Redownload(RowOf("again")));
  EXPECT_EQ(FStarted, (QStringList{"added", "again"}));
  for (const char *Id : {"added", "again"}) {
    SCOPED_TRACE(Id);
    EXPECT_EQ(StateOf(Id), TTaskState::Running);
    EXPECT_EQ(ProgressOf(Id), "4/9");
    EXPECT_EQ(FList.Record(RowOf(Id)).wfFileName, FFolder + Id + ".txt");
  }
  EXPECT_EQ(FList.Count(), 3);
}

// A paused task is deleted as any other: its row and the name it reserved go, and its
// worker, stopped, still holds the place until it has ended.
TEST_F(DownQueuePauseTest, APausedTaskIsDeletedWithItsFile) {
  MakeQueue(1);
  AddDocs(2);
  const quint64 Old = TokenOf("d0");
  const QString File = FList.Record(RowOf("d0")).wfFileName;
  ASSERT_TRUE(QFile::exists(File));
  ASSERT_TRUE(FQueue->Pause(RowOf("d0")));
  FQueue->DeleteTask(RowOf("d0"));
  EXPECT_EQ(RowOf("d0"), -1);
  EXPECT_FALSE(QFile::exists(File));
  EXPECT_EQ(FStarted, QStringList{"d0"});
  EndWorker(Old);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));
}

}  // namespace

namespace {

// Removing tasks from the list, clearing the complete ones and retrying the failed ones: the
// same list and idle workers as pausing.
class DownQueueRemoveTest : public DownQueuePauseTest {
protected:
  // Writes AText over the task's reserved name, as its save does, and takes it as its file.
  QString Save(const QString &AId, const QByteArray &AText) {
    const QString Path = FList.Record(RowOf(AId)).wfFileName;
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(AText);
    File.close();
    FList.SetTaskFile(RowOf(AId), Path, TaskFileNames::IdentityOf(Path));
    return Path;
  }
  // A kept place of AId's walk beside its document.
  QString Keep(const QString &AId) {
    const QString Path = PartialDocument::FileNameFor(FFolder, AId);
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("place");
    File.close();
    FList.SetTaskPartFile(RowOf(AId), Path);
    return Path;
  }
  static QByteArray Read(const QString &APath) {
    QFile File(APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(missing)");
  }
  QStringList Ids() const {
    QStringList Result;
    for (int Row = 0; Row < FList.Count(); ++Row) Result << FList.Key(Row);
    return Result;
  }
};

// Removed from the list, a task's saved document stays (complete, or incomplete with the text
// so far); what only the task named goes: the empty file reserving a name not saved yet and the
// kept place of its walk. A running task's worker is stopped and holds its place until it has
// ended; a waiting task leaves the line.
TEST_F(DownQueueRemoveTest, RemovingFromTheListKeepsTheDocumentAndTakesWhatOnlyTheTaskNamed) {
  MakeQueue(1);
  AddDocs(4);  // d0 runs; d1, d2, d3 wait
  const QString Reserved0 = FList.Record(RowOf("d0")).wfFileName;
  const QString Reserved3 = FList.Record(RowOf("d3")).wfFileName;
  ASSERT_TRUE(QFileInfo(Reserved0).isFile());
  const QString Place0 = Keep("d0");
  const quint64 Running = TokenOf("d0");
  FList.ReportProgress(Running, 1, 3, false);

  const TWenkuFile Removed = FQueue->RemoveFromList(RowOf("d0"));
  EXPECT_EQ(Removed.wfFileId, "d0");
  EXPECT_EQ(RowOf("d0"), -1);
  EXPECT_TRUE(WorkerOf(Running)->Terminated());
  EXPECT_FALSE(QFileInfo::exists(Reserved0));
  EXPECT_FALSE(QFileInfo::exists(Place0));
  // Its worker still holds the connection: nothing starts until it has ended.
  EXPECT_EQ(FStarted, QStringList{"d0"});
  EndWorker(Running);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d1"}));

  // A waiting task leaves the line with its reservation.
  FQueue->RemoveFromList(RowOf("d3"));
  EXPECT_EQ(WaitingIds(), QStringList{"d2"});
  EXPECT_FALSE(QFileInfo::exists(Reserved3));

  // A complete task's document stays, byte for byte.
  const QString Saved1 = Save("d1", "text of d1");
  FList.ReportProgress(TokenOf("d1"), 3, 3, true);
  EndWorker(TokenOf("d1"));
  FQueue->RemoveFromList(RowOf("d1"));
  EXPECT_EQ(Read(Saved1), "text of d1");

  // So does an incomplete task's text so far; its kept place goes.
  const QString Saved2 = Save("d2", "first pages of d2");
  const QString Place2 = Keep("d2");
  FList.ReportIncomplete(TokenOf("d2"), 2, 5, 3, {});
  FQueue->RemoveFromList(RowOf("d2"));
  EXPECT_EQ(Read(Saved2), "first pages of d2");
  EXPECT_FALSE(QFileInfo::exists(Place2));
  EXPECT_EQ(FList.Count(), 0);
  EXPECT_EQ(FList.UnfinishedCount(), 0);
}

// 清除已完成 takes every complete task out of the list and no other, their documents kept.
TEST_F(DownQueueRemoveTest, RemoveCompletedTakesOnlyTheCompleteTasksAndKeepsTheirFiles) {
  MakeQueue(0);
  AddDocs(5);  // all run; rows d4 .. d0
  const QString Saved0 = Save("d0", "d0 text"), Saved2 = Save("d2", "d2 text");
  FList.ReportProgress(TokenOf("d0"), 3, 3, true);
  FList.ReportProgress(TokenOf("d2"), 3, 3, true);
  FList.ReportProgress(TokenOf("d1"), -1, -1, false);
  ASSERT_TRUE(FQueue->Pause(RowOf("d3")));

  EXPECT_EQ(FQueue->RemoveCompleted(), 2);
  EXPECT_EQ(Ids(), (QStringList{"d4", "d3", "d1"}));
  EXPECT_EQ(Read(Saved0), "d0 text");
  EXPECT_EQ(Read(Saved2), "d2 text");
  EXPECT_EQ(FList.StateCount(TTaskState::Complete), 0);
  EXPECT_EQ(FQueue->RemoveCompleted(), 0);
  EXPECT_EQ(FList.Count(), 3);
}

// 重试失败的任务 puts the failed and incomplete tasks back through the queue, the oldest first:
// a failed one from its first page, an incomplete one from where it stopped. Complete, paused
// and running tasks stay as they are. Under a limit the retried tasks wait in that order.
TEST_F(DownQueueRemoveTest, RetryFailedPlacesFailedAndIncompleteTasksOldestFirst) {
  MakeQueue(0);
  AddDocs(6);
  FList.ReportProgress(TokenOf("d0"), -1, -1, false);
  FList.ReportProgress(TokenOf("d1"), 3, 3, true);
  FList.ReportIncomplete(TokenOf("d2"), 2, 5, 3, {});
  FList.ReportProgress(TokenOf("d3"), -1, -1, false);
  const quint64 Old4 = TokenOf("d4");
  ASSERT_TRUE(FQueue->Pause(RowOf("d4")));
  EndWorker(Old4);
  for (const char *Id : {"d0", "d1", "d2", "d3"}) EndWorker(TokenOf(Id));
  const quint64 Running5 = TokenOf("d5"), Paused4 = TokenOf("d4"), Complete1 = TokenOf("d1");
  FStarted.clear();

  FQueue->SetLimit(3);  // d5 runs: room for two
  EXPECT_EQ(FQueue->RetryFailed(), 3);
  EXPECT_EQ(FStarted, (QStringList{"d0", "d2"}));
  EXPECT_EQ(WaitingIds(), QStringList{"d3"});
  EXPECT_EQ(ProgressOf("d0"), "0/0");
  EXPECT_EQ(ProgressOf("d2"), "2/5");
  EXPECT_EQ(StateOf("d3"), TTaskState::Waiting);
  EXPECT_EQ(TokenOf("d5"), Running5);
  EXPECT_EQ(TokenOf("d4"), Paused4);
  EXPECT_EQ(StateOf("d4"), TTaskState::Paused);
  EXPECT_EQ(TokenOf("d1"), Complete1);
  EXPECT_EQ(StateOf("d1"), TTaskState::Complete);
  // Nothing left to retry.
  EXPECT_EQ(FQueue->RetryFailed(), 0);
}

}  // namespace
