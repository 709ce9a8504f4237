// The download worker and the service's pace: the rule set's interval between the fetches of
// several workers to one host, and the waits after 429 / 503 answers (Retry-After as seconds,
// as a date, capped; doubling without it), the hold that reaches another worker, and that no
// such wait keeps a stopping program or a deleted task's worker, nor lets it send a request.

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "web/HostPace.h"

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
constexpr double PauseScale = 0.02;  // the 1 s pause is 20 ms

// What the service answers to a request: the document, the page, and how many requests for
// that document have come so far (this one included). Nothing: the good page.
using TAnswer = std::function<std::optional<TFakeResponse>(const QString &AId, int APage, int ACount)>;

// An HTTP-date ASeconds from now, in the IMF-fixdate form.
QByteArray HttpDateIn(int ASeconds) {
  return QLocale::c()
      .toString(QDateTime::currentDateTimeUtc().addSecs(ASeconds), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
      .toLatin1();
}

class DownWenkuPaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    HostPace::ResetForTests();
    TWorkerThread::SetPauseScaleForTests(PauseScale);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
    HostPace::ResetForTests();
  }

  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const QString Id = Query.queryItemValue(QStringLiteral("fn"));
    const int Page = Query.queryItemValue(QStringLiteral("pn")).toInt();
    TAnswer Answer;
    int Count = 0;
    {
      std::lock_guard Lock(FMutex);
      FArrivals[Id].push_back(TClock::now());
      FAll.push_back(TClock::now());
      Count = static_cast<int>(FArrivals[Id].size());
      Answer = FAnswer;
    }
    if (Answer)
      if (auto Special = Answer(Id, Page, Count)) return *Special;
    QByteArray Body = "<div id=\"pg\"><b>" + QByteArray::number(Page) + "</b>/<b>" + QByteArray::number(FPages) +
                      "</b></div><div class=\"txt\">" + Id.toLatin1() + " page " + QByteArray::number(Page) + "</div>";
    if (Page < FPages)
      Body += "<a class=\"next\" href=\"text?fn=" + Id.toLatin1() + "&amp;pn=" + QByteArray::number(Page + 1) + "\">";
    return TFakeResponse::Ok(Body);
  }

  void SetAnswer(TAnswer AAnswer) {
    std::lock_guard Lock(FMutex);
    FAnswer = std::move(AAnswer);
  }
  std::vector<TClock::time_point> Arrivals(const QString &AId) {
    std::lock_guard Lock(FMutex);
    return FArrivals[AId];
  }
  std::vector<TClock::time_point> AllArrivals() {
    std::lock_guard Lock(FMutex);
    return FAll;
  }
  // The gaps between the arrivals of one document's requests, in ms.
  std::vector<qint64> Gaps(const QString &AId) {
    const auto Times = Arrivals(AId);
    std::vector<qint64> Result;
    for (std::size_t N = 1; N < Times.size(); ++N)
      Result.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Times[N] - Times[N - 1]).count());
    return Result;
  }

  TWenkuPerlConfig Config(int AIntervalMs = 0) const {
    TWenkuPerlConfig C;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/view/text?fn=[#FileID#]&pn=1"));
    C.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
    C.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
    C.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");
    C.wcRequestInterval = AIntervalMs;
    return C;
  }

  // A task row for document AId and its worker.
  void StartTask(const QString &AId, const TWenkuPerlConfig &AConfig, const THttpOptions &AOptions = {}) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = AId;
    Record.wfFileName = FDir.filePath(AId + QStringLiteral(".txt"));
    new TDownWenkuThread(AId, Record.wfFileName, AConfig, &FModel.Tasks(), FModel.Tasks().InsertTask(Record), AOptions);
  }
  int StateOf(const QString &AId) const { return FModel.StateIndex(FModel.Tasks().FindTaskRow(AId)); }

  QTemporaryDir FDir;
  std::mutex FMutex;
  std::map<QString, std::vector<TClock::time_point>> FArrivals;
  std::vector<TClock::time_point> FAll;
  TAnswer FAnswer;
  int FPages = 1;
  TFakeService FService;
  TDownListModel FModel;
};

TEST_F(DownWenkuPaceTest, WorkersOfOneHostKeepTheRulesInterval) {
  constexpr int IntervalMs = 150;
  FPages = 3;
  StartTask(QStringLiteral("a"), Config(IntervalMs));
  StartTask(QStringLiteral("b"), Config(IntervalMs));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  EXPECT_EQ(StateOf(QStringLiteral("a")), TDownListModel::StateComplete);
  EXPECT_EQ(StateOf(QStringLiteral("b")), TDownListModel::StateComplete);
  const auto Times = AllArrivals();
  ASSERT_EQ(Times.size(), 6u);
  // An arrival is seen a little after its request went out, by as much as the service's
  // thread is held up on a busy machine; so the gaps are allowed that much less.
  for (std::size_t N = 1; N < Times.size(); ++N)
    EXPECT_GE(Times[N] - Times[N - 1], std::chrono::milliseconds(IntervalMs - 40)) << "request " << N;
}

struct TRateCase {
  const char *Name;
  int Status;
  QByteArray RetryAfter;                 // none when empty; "date+N": an HTTP-date N seconds ahead
  int CapMs;                             // THttpOptions::RetryAfterCapMs
  int Failures;                          // answers of Status before the good page (5: every attempt)
  std::vector<qint64> MinGaps, MaxGaps;  // between the attempts, in ms
};

void PrintTo(const TRateCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class RateLimit : public DownWenkuPaceTest, public ::testing::WithParamInterface<TRateCase> {};

TEST_P(RateLimit, TheNextAttemptWaitsAsTheAnswerAsks) {
  const TRateCase &Case = GetParam();
  SetAnswer([&Case](const QString &, int, int ACount) -> std::optional<TFakeResponse> {
    if (ACount > Case.Failures) return std::nullopt;
    TFakeResponse Answer = TFakeResponse::WithStatus(Case.Status, "busy");
    if (Case.RetryAfter.startsWith("date+"))
      Answer.AddHeader("Retry-After", HttpDateIn(Case.RetryAfter.mid(5).toInt()));
    else if (!Case.RetryAfter.isEmpty())
      Answer.AddHeader("Retry-After", Case.RetryAfter);
    return Answer;
  });
  THttpOptions Options;
  Options.RetryAfterCapMs = Case.CapMs;
  StartTask(QStringLiteral("doc"), Config(), Options);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 20000));

  // Five attempts at most, as ever.
  const int Attempts = std::min(Case.Failures + 1, 5);
  EXPECT_EQ(Arrivals(QStringLiteral("doc")).size(), static_cast<std::size_t>(Attempts));
  EXPECT_EQ(StateOf(QStringLiteral("doc")),
            Case.Failures < 5 ? TDownListModel::StateComplete : TDownListModel::StateFailed);
  const auto Gaps = this->Gaps(QStringLiteral("doc"));
  ASSERT_EQ(Gaps.size(), Case.MinGaps.size());
  for (std::size_t N = 0; N < Gaps.size(); ++N) {
    EXPECT_GE(Gaps[N], Case.MinGaps[N]) << "gap " << N;
    EXPECT_LE(Gaps[N], Case.MaxGaps[N]) << "gap " << N;
  }
}

// Pauses of the program's own are scaled (1 s is 20 ms); the service's Retry-After is not.
INSTANTIATE_TEST_SUITE_P(
    Table, RateLimit,
    ::testing::Values(
        TRateCase{"RetryAfterSeconds", 503, "1", 120000, 1, {990}, {2500}},
        TRateCase{"RetryAfterDate", 429, "date+2", 120000, 1, {990}, {3500}},
        TRateCase{"RetryAfterOverTheCap", 503, "300", 250, 1, {240}, {1500}},
        TRateCase{"RetryAfterZeroEveryAttempt", 429, "0", 120000, 5, {0, 0, 0, 0}, {900, 900, 900, 900}},
        TRateCase{"WithoutRetryAfterTheyDouble", 503, "", 120000, 5, {19, 39, 79, 159}, {1000, 1000, 1500, 1500}},
        TRateCase{"WithoutRetryAfterTooMany", 429, "", 120000, 3, {19, 39, 79}, {1000, 1000, 1500}},
        TRateCase{"OtherStatusKeepsOneSecond", 500, "", 120000, 4, {19, 19, 19, 19}, {900, 900, 900, 900}}),
    [](const ::testing::TestParamInfo<TRateCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(DownWenkuPaceTest, ARetryAfterHoldsAnotherWorkersNextFetch) {
  SetAnswer([](const QString &AId, int, int ACount) -> std::optional<TFakeResponse> {
    if (AId == QLatin1String("a") && ACount == 1) return TFakeResponse::WithStatus(503).AddHeader("Retry-After", "1");
    return std::nullopt;
  });
  StartTask(QStringLiteral("a"), Config());
  // The other worker starts once the first one has its answer.
  ASSERT_TRUE(WaitUntil([&] { return Arrivals(QStringLiteral("a")).size() == 1; }, 5000));
  QTest::qWait(50);
  StartTask(QStringLiteral("b"), Config());
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  EXPECT_EQ(StateOf(QStringLiteral("a")), TDownListModel::StateComplete);
  EXPECT_EQ(StateOf(QStringLiteral("b")), TDownListModel::StateComplete);
  const auto A = Arrivals(QStringLiteral("a"));
  const auto B = Arrivals(QStringLiteral("b"));
  ASSERT_EQ(A.size(), 2u);
  ASSERT_EQ(B.size(), 1u);
  EXPECT_GE(B[0] - A[0], 990ms);
}

// Both the worker that got the Retry-After and the one its hold reaches show the wait in
// their rows' tooltips; with the pages read the tooltips show it no more.
TEST_F(DownWenkuPaceTest, RowsOfWorkersHeldByARetryAfterShowTheWait) {
  SetAnswer([](const QString &AId, int, int ACount) -> std::optional<TFakeResponse> {
    if (AId == QLatin1String("a") && ACount == 1) return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "3");
    return std::nullopt;
  });
  const auto Tip = [this](const char *AId) {
    return FModel.index(FModel.Tasks().FindTaskRow(QString::fromLatin1(AId)), TDownListModel::ProgressColumn)
        .data(Qt::ToolTipRole)
        .toString();
  };
  StartTask(QStringLiteral("a"), Config());
  ASSERT_TRUE(WaitUntil([&] { return !Tip("a").isEmpty(); }, 5000));
  EXPECT_EQ(Tip("a"), "服务器要求暂停：约 3 秒后继续");
  StartTask(QStringLiteral("b"), Config());
  ASSERT_TRUE(WaitUntil([&] { return !Tip("b").isEmpty(); }, 5000));
  EXPECT_TRUE(Tip("b") == "服务器要求暂停：约 3 秒后继续" || Tip("b") == "服务器要求暂停：约 2 秒后继续")
      << Tip("b").toStdString();
  EXPECT_TRUE(Arrivals(QStringLiteral("b")).empty());
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  EXPECT_EQ(StateOf(QStringLiteral("a")), TDownListModel::StateComplete);
  EXPECT_EQ(StateOf(QStringLiteral("b")), TDownListModel::StateComplete);
  EXPECT_TRUE(Tip("a").isEmpty());
  EXPECT_TRUE(Tip("b").isEmpty());
}

// A worker waiting out a Retry-After of two minutes.
class LongRetryAfter : public DownWenkuPaceTest {
protected:
  void StartWaiting() {
    SetAnswer([](const QString &, int, int) -> std::optional<TFakeResponse> {
      return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "120");
    });
    StartTask(QStringLiteral("doc"), Config());
    ASSERT_TRUE(WaitUntil([&] { return Arrivals(QStringLiteral("doc")).size() == 1; }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(TWorkerThread::LiveCount(), 1);
  }
};

TEST_F(LongRetryAfter, StopAllEndsItWithinTwoSeconds) {
  StartWaiting();
  const auto Begin = TClock::now();
  EXPECT_TRUE(TWorkerThread::StopAll(2000));
  EXPECT_LT(TClock::now() - Begin, 2s);
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_EQ(Arrivals(QStringLiteral("doc")).size(), 1u);
}

TEST_F(LongRetryAfter, DeletingTheTaskEndsItWithinTwoSeconds) {
  StartWaiting();
  const auto Begin = TClock::now();
  FModel.Tasks().DeleteTask(FModel.Tasks().FindTaskRow(QStringLiteral("doc")));
  EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 2000));
  EXPECT_LT(TClock::now() - Begin, 2s);
  EXPECT_EQ(Arrivals(QStringLiteral("doc")).size(), 1u);
}

// A task deleted while its worker waits out another worker's hold on the host sends no
// request when the hold ends: the deletion stops the worker's wait itself.
TEST_F(DownWenkuPaceTest, ATaskDeletedWhileTheHostIsHeldSendsNothing) {
  SetAnswer([](const QString &AId, int, int ACount) -> std::optional<TFakeResponse> {
    if (AId == QLatin1String("a") && ACount == 1) return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "2");
    return std::nullopt;
  });
  const TWenkuPerlConfig Rules = Config();
  TDownQueue Queue(
      FModel.Tasks(),
      [&](const TWenkuFile &ARecord, quint64 AToken) {
        return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Rules, &FModel.Tasks(), AToken);
      },
      0);
  const auto Add = [&](const char *AId) {
    TWenkuFile Record;
    Record.wfFileId = Record.wfFileTitle = QString::fromLatin1(AId);
    Queue.AddTask(Record, FDir.path() + QLatin1Char('/'));
  };
  Add("a");
  ASSERT_TRUE(WaitUntil([&] { return Arrivals(QStringLiteral("a")).size() == 1; }, 5000));
  Add("b");
  // b's worker tells its row that it waits for the host.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return !FModel.index(FModel.Tasks().FindTaskRow(QStringLiteral("b")), TDownListModel::ProgressColumn)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .isEmpty();
      },
      5000));
  Queue.DeleteTask(FModel.Tasks().FindTaskRow(QStringLiteral("b")));

  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  EXPECT_EQ(StateOf(QStringLiteral("a")), TDownListModel::StateComplete);
  EXPECT_EQ(Arrivals(QStringLiteral("a")).size(), 2u);
  EXPECT_TRUE(Arrivals(QStringLiteral("b")).empty());
  EXPECT_EQ(Queue.RunningCount(), 0);
}

}  // namespace
