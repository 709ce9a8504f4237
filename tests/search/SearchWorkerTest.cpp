// The search worker against TFakeService on 127.0.0.1: the pages it asks for, its attempts and
// pauses, what it adds to the results list, and stale searches.

#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QUrlQuery>

#include <chrono>
#include <mutex>

using namespace SearchFixtures;

namespace {

const QString SearchPath = QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]");

QByteArray PageBytes(const QList<THitHtml> &AHits) { return AnsiCodePage::FromUnicode(ResultPage(AHits)); }

QByteArray QueryValue(const QByteArray &ATarget, const QString &AKey) {
  const int Question = ATarget.indexOf('?');
  return QUrlQuery(QString::fromLatin1(ATarget.mid(Question + 1))).queryItemValue(AKey).toLatin1();
}

// A page with one hit whose id names the keyword and the page index that were asked for.
TFakeResponse PageNamingItsRequest(const TFakeRequest &ARequest) {
  const QString Id = QString::fromLatin1(QueryValue(ARequest.Target, "word") + "-" + QueryValue(ARequest.Target, "pn"));
  return TFakeResponse::Ok(PageBytes({THitHtml{Id, QStringLiteral("标题 ") + Id}}));
}

class SearchWorker : public ::testing::Test {
protected:
  void SetUp() override {
    TWorkerThread::SetPauseScaleForTests(0.01);
    CurrentSearchTag.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  TSearchWenku *StartSearchOf(const QString &AKeyWord, qint32 APageCount, TSearchListModel *AModel,
                              TWenkuPerlConfig AConfig = {}) {
    if (AConfig.wcSearchUrl.isEmpty()) AConfig = SearchRules(Service.Url(SearchPath));
    AConfig.wcSearchPageCount = APageCount;
    return new TSearchWenku(FillSearchUrl(AConfig.wcSearchUrl, AKeyWord, 0, 0), AConfig, AModel);
  }

  static bool WaitForWorkers() {
    return WaitUntil([] { return TWorkerThread::LiveCount() == 0; });
  }

  QStringList Ids() const {
    QStringList Result;
    for (int Row = 0; Row < Model.HitCount(); ++Row) Result << Model.Hit(Row).wfFileId;
    return Result;
  }

  TFakeService Service;
  TSearchListModel Model;
};

}  // namespace

TEST_F(SearchWorker, AsksForPagesZeroTenTwentyOverOneKeptAliveConnection) {
  for (const int PageCount : {5, 20}) {
    SCOPED_TRACE(PageCount);
    TFakeService Pages;
    Pages.SetHandler(PageNamingItsRequest);
    Model.Clear();
    TWenkuPerlConfig Config = SearchRules(Pages.Url(SearchPath));
    StartSearchOf(QStringLiteral("kw"), PageCount, &Model, Config);
    ASSERT_TRUE(WaitForWorkers());

    const QList<TFakeRequest> Requests = Pages.Requests();
    ASSERT_EQ(Requests.size(), PageCount);
    QStringList Expected;
    for (int Page = 0; Page < PageCount; ++Page) {
      EXPECT_EQ(Requests[Page].Target, "/search?word=kw&lm=0&od=0&pn=" + QByteArray::number(Page * 10));
      EXPECT_EQ(Requests[Page].Connection, 1);
      Expected << QStringLiteral("kw-%1").arg(Page * 10);
    }
    EXPECT_EQ(Pages.ConnectionCount(), 1);
    // Rows arrive page by page, in page order.
    EXPECT_EQ(Ids(), Expected);
    EXPECT_EQ(Model.Hit(0).wfFileTitle, QStringLiteral("标题 kw-0"));
  }
}

TEST_F(SearchWorker, NoPageCountSendsNothing) {
  for (const int PageCount : {0, -3}) {
    StartSearchOf(QStringLiteral("kw"), PageCount, &Model);
    ASSERT_TRUE(WaitForWorkers());
  }
  EXPECT_EQ(Service.RequestCount(), 0);
}

TEST_F(SearchWorker, PageTextIsReadInCodePage936) {
  // The bytes of the page are GBK: the Chinese parts of the rules must match them.
  Service.Enqueue(TFakeResponse::Ok(PageBytes({THitHtml{QStringLiteral("d1"), QStringLiteral("数据结构")}})));
  StartSearchOf(QStringLiteral("kw"), 1, &Model);
  ASSERT_TRUE(WaitForWorkers());
  ASSERT_EQ(Model.HitCount(), 1);
  EXPECT_EQ(Model.Hit(0).wfFileTitle, QStringLiteral("数据结构"));
  EXPECT_EQ(Model.Hit(0).wfPageCount, QStringLiteral("共30页"));
}

// A status that the client raises costs a pause before the next attempt; a status that it
// does not raise (but is not 200) is tried again at once; the fifth attempt is the last and
// no pause follows it. The pauses here are real (1000 ms), so they can be told apart.
TEST_F(SearchWorker, AttemptsAndPausesFollowTheStatus) {
  struct TCase {
    int Status;
    bool Paused;
  };
  for (const TCase Case : {TCase{500, true}, TCase{204, false}}) {
    SCOPED_TRACE(Case.Status);
    TWorkerThread::SetPauseScaleForTests(1.0);
    TFakeService Pages;
    std::mutex Mutex;
    QList<qint64> Times;
    QElapsedTimer Clock;
    Clock.start();
    Pages.SetHandler([&, Case](const TFakeRequest &ARequest) {
      {
        std::lock_guard<std::mutex> Lock(Mutex);
        Times.append(Clock.elapsed());
      }
      // The second page answers at once, so the gap before it shows whether a pause followed
      // the fifth attempt of the first page.
      if (QueryValue(ARequest.Target, "pn") == "10")
        return TFakeResponse::Ok(PageBytes({THitHtml{QStringLiteral("p2"), QStringLiteral("t")}}));
      return TFakeResponse::WithStatus(Case.Status);
    });
    Model.Clear();
    StartSearchOf(QStringLiteral("kw"), 2, &Model, SearchRules(Pages.Url(SearchPath)));
    ASSERT_TRUE(WaitForWorkers());

    std::lock_guard<std::mutex> Lock(Mutex);
    ASSERT_EQ(Times.size(), 6);  // five attempts of page 0, one of page 10
    for (int I = 1; I < 5; ++I) {
      const qint64 Gap = Times[I] - Times[I - 1];
      if (Case.Paused)
        EXPECT_GE(Gap, 990) << "attempt " << I + 1;
      else
        EXPECT_LT(Gap, 900) << "attempt " << I + 1;
    }
    EXPECT_LT(Times[5] - Times[4], 900) << "no pause after the fifth attempt";
    // The failed page adds nothing, the next one is read.
    EXPECT_EQ(Ids(), QStringList{QStringLiteral("p2")});
  }
}

TEST_F(SearchWorker, PageWithoutResultAreaIsAskedForOnce) {
  Service.SetHandler([](const TFakeRequest &) {
    return TFakeResponse::Ok(AnsiCodePage::FromUnicode(QStringLiteral("<html>维护中</html>")));
  });
  StartSearchOf(QStringLiteral("kw"), 2, &Model);
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Service.RequestCount(), 2);
  EXPECT_EQ(Model.HitCount(), 0);
}

TEST_F(SearchWorker, BrokenHitPatternGivesFiveAttemptsPerPageAndNoRows) {
  Service.SetHandler([](const TFakeRequest &) {
    return TFakeResponse::Ok(PageBytes({THitHtml{QStringLiteral("a"), QStringLiteral("b")}}));
  });
  TWenkuPerlConfig Config = SearchRules(Service.Url(SearchPath));
  Config.wcFileListPerl = QStringLiteral("(?<FileId>[broken");
  StartSearchOf(QStringLiteral("kw"), 2, &Model, Config);
  ASSERT_TRUE(WaitForWorkers());
  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 10);
  for (int I = 0; I < 10; ++I) EXPECT_EQ(QueryValue(Requests[I].Target, "pn"), I < 5 ? "0" : "10");
  EXPECT_EQ(Model.HitCount(), 0);
}

TEST_F(SearchWorker, ConnectionFailuresAreRetriedThenThePageIsSkipped) {
  Service.SetHandler([](const TFakeRequest &ARequest) {
    if (QueryValue(ARequest.Target, "pn") == "0") {
      TFakeResponse Dropped;
      Dropped.Drop = true;
      return Dropped;
    }
    return PageNamingItsRequest(ARequest);
  });
  StartSearchOf(QStringLiteral("kw"), 2, &Model);
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Service.RequestCount(), 6);
  EXPECT_EQ(Ids(), QStringList{QStringLiteral("kw-10")});
}

TEST_F(SearchWorker, OnlyTheNewestSearchAddsRowsAndTheStaleOneStopsAtItsFirstHits) {
  Service.SetHandler(PageNamingItsRequest);
  TSearchWenku *First = StartSearchOf(QStringLiteral("first"), 5, &Model);
  const QString FirstTag = First->TagGUID();
  EXPECT_EQ(CurrentSearchTag, FirstTag);
  // What StartSearch does: empty the list, then the next worker takes over the tag. Both
  // happen before the user-interface thread runs any hand-over.
  Model.Clear();
  TSearchWenku *Second = StartSearchOf(QStringLiteral("second"), 3, &Model);
  EXPECT_EQ(CurrentSearchTag, Second->TagGUID());
  EXPECT_NE(FirstTag, CurrentSearchTag);
  ASSERT_TRUE(WaitForWorkers());

  EXPECT_EQ(Ids(), (QStringList{"second-0", "second-10", "second-20"}));
  int FirstRequests = 0;
  for (const TFakeRequest &Request : Service.Requests())
    if (QueryValue(Request.Target, "word") == "first") ++FirstRequests;
  EXPECT_EQ(FirstRequests, 1);
}

TEST_F(SearchWorker, StaleSearchWithoutHitsRunsToItsLastPage) {
  Service.SetHandler([](const TFakeRequest &ARequest) {
    if (QueryValue(ARequest.Target, "word") == "empty") return TFakeResponse::Ok(PageBytes({}));
    return PageNamingItsRequest(ARequest);
  });
  StartSearchOf(QStringLiteral("empty"), 4, &Model);
  StartSearchOf(QStringLiteral("new"), 1, &Model);
  ASSERT_TRUE(WaitForWorkers());
  int EmptyRequests = 0;
  for (const TFakeRequest &Request : Service.Requests())
    if (QueryValue(Request.Target, "word") == "empty") ++EmptyRequests;
  EXPECT_EQ(EmptyRequests, 4);
  EXPECT_EQ(Ids(), QStringList{QStringLiteral("new-0")});
}

// The list may go away (the window closes) while a search runs: the worker's next hand-over
// reaches nothing and ends the search.
TEST_F(SearchWorker, ListGoneBeforeTheHandOverStopsTheSearch) {
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Release = false;
  Service.SetHandler([&](const TFakeRequest &ARequest) {
    std::unique_lock<std::mutex> Lock(Mutex);
    Wake.wait_for(Lock, std::chrono::seconds(10), [&] { return Release; });
    return PageNamingItsRequest(ARequest);
  });
  auto *Gone = new TSearchListModel;
  QPointer<TSearchListModel> Watch(Gone);
  StartSearchOf(QStringLiteral("kw"), 3, Gone);
  ASSERT_TRUE(WaitUntil([&] { return Service.RequestCount() == 1; }));
  delete Gone;
  {
    std::lock_guard<std::mutex> Lock(Mutex);
    Release = true;
  }
  Wake.notify_all();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_TRUE(Watch.isNull());
  EXPECT_EQ(Service.RequestCount(), 1);
}
