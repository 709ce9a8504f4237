// A search held by the service says so on the line under the results while the hold lasts:
// the results list's wait text, and the search worker that reports its waits, only while it
// is the newest search.

#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/HostPace.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>

using namespace SearchFixtures;

namespace {

const QString SearchPath = QStringLiteral("/search?word=[#KeyWord#]&pn=[#PageIndex#]");

TWenkuFile Hit() {
  TWenkuFile File;
  File.wfFileId = QStringLiteral("a");
  return File;
}

struct TLineCase {
  const char *Name;
  std::function<void(TSearchListModel &)> Steps;
  const char *Line;
};

void PrintTo(const TLineCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

const TLineCase LineCases[] = {
    // Whole seconds, rounded up.
    {"AWaitShowsItsSeconds", [](TSearchListModel &M) { M.ReportWait(2500); }, "服务器要求暂停：约 3 秒后继续"},
    {"ANewerWaitReplacesIt",
     [](TSearchListModel &M) {
       M.ReportWait(60000);
       M.ReportWait(5000);
     },
     "服务器要求暂停：约 5 秒后继续"},
    {"NoWaitNoText", [](TSearchListModel &M) { M.ReportWait(0); }, ""},
    {"HitsEndTheWait",
     [](TSearchListModel &M) {
       M.ReportWait(5000);
       M.AppendHits({Hit()});
     },
     ""},
    {"TheEndTellsHowTheSearchEnded",
     [](TSearchListModel &M) {
       M.ReportWait(5000);
       M.EndSearch({});
     },
     "没有找到结果"},
    {"ANewSearchForgetsTheWait",
     [](TSearchListModel &M) {
       M.ReportWait(5000);
       M.Clear();
     },
     ""},
};

class SearchWaitLine : public ::testing::TestWithParam<TLineCase> {};

TEST_P(SearchWaitLine, TheLineTellsOfTheWait) {
  TSearchListModel Model;
  QStringList Shown;  // the line each time the window is told it changed
  QObject::connect(&Model, &TSearchListModel::WaitChanged, [&] { Shown << Model.EndText(); });
  QObject::connect(&Model, &TSearchListModel::SearchEnded, [&] { Shown << Model.EndText(); });
  GetParam().Steps(Model);
  EXPECT_EQ(Model.EndText(), QString::fromUtf8(GetParam().Line));
  ASSERT_FALSE(Shown.isEmpty());
  EXPECT_EQ(Shown.last(), Model.EndText()) << "the window was told of the last change";
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchWaitLine, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<TLineCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

TEST(SearchWaitLineTimer, TheWindowLearnsWhenTheWaitHasPassed) {
  TSearchListModel Model;
  QString Shown = QStringLiteral("-");
  QObject::connect(&Model, &TSearchListModel::WaitChanged, [&] { Shown = Model.EndText(); });
  Model.ReportWait(1200);
  EXPECT_EQ(Shown, "服务器要求暂停：约 2 秒后继续");
  ASSERT_TRUE(WaitUntil([&] { return Shown == "服务器要求暂停：约 1 秒后继续"; }, 5000)) << Shown.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return Shown.isEmpty(); }, 5000)) << Shown.toStdString();
  EXPECT_TRUE(Model.EndText().isEmpty());
}

class SearchWait : public ::testing::Test {
protected:
  void SetUp() override {
    HostPace::ResetForTests();
    TWorkerThread::SetPauseScaleForTests(0.02);
    CurrentSearchTag.clear();
    QObject::connect(&FModel, &TSearchListModel::WaitChanged, [this] { FShown << FModel.EndText(); });
    QObject::connect(&FModel, &TSearchListModel::SearchEnded, [this] { FShown << FModel.EndText(); });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
    HostPace::ResetForTests();
  }
  void Start(const QString &AUrl) {
    TWenkuPerlConfig Config = SearchRules(AUrl);
    new TSearchWenku(FillSearchUrl(Config.wcSearchUrl, QStringLiteral("kw"), 0, 0), Config, &FModel);
  }
  static TFakeResponse GoodPage() {
    return TFakeResponse::Ok(
        AnsiCodePage::FromUnicode(ResultPage({THitHtml{QStringLiteral("d"), QStringLiteral("t")}})));
  }

  TSearchListModel FModel;
  QStringList FShown;  // the line each time the window is told it changed
};

TEST_F(SearchWait, ARetryAfterShowsUnderTheResultsUntilThePageIsRead) {
  TFakeService Service;
  std::atomic<int> Requests = 0;
  Service.SetHandler([&](const TFakeRequest &) {
    if (++Requests == 1) return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "1");
    return GoodPage();
  });
  Start(Service.Url(SearchPath));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  ASSERT_FALSE(FShown.isEmpty());
  EXPECT_EQ(FShown.first(), "服务器要求暂停：约 1 秒后继续");
  EXPECT_EQ(FShown.last(), "共找到 1 个结果");
  EXPECT_EQ(FModel.HitCount(), 1);
}

TEST_F(SearchWait, AStaleSearchsWaitIsNotShown) {
  // The first search's page is answered with a hold, late; a newer search has begun by then.
  TFakeService Held;
  Held.SetHandler([](const TFakeRequest &) {
    TFakeResponse Answer = TFakeResponse::WithStatus(503).AddHeader("Retry-After", "1");
    Answer.StallBeforeMs = 300;
    return Answer;
  });
  TFakeService Newer;
  Newer.SetHandler([](const TFakeRequest &) {
    TFakeResponse Answer = GoodPage();
    Answer.StallBeforeMs = 1500;
    return Answer;
  });
  Start(Held.Url(SearchPath));
  ASSERT_TRUE(WaitUntil([&] { return Held.RequestCount() >= 1; }));
  FModel.Clear();
  Start(Newer.Url(SearchPath));
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 10000));
  EXPECT_EQ(Held.RequestCount(), 1) << "the stale search stopped in its wait";
  EXPECT_EQ(FShown, QStringList{"共找到 1 个结果"});
}

}  // namespace
