// How a search ends, as the results list learns it from the worker: the hits found, none, or
// the reason of the last page that failed; and a stale search that tells nothing.

#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrlQuery>

#include <functional>

using namespace SearchFixtures;

namespace {

const QString SearchPath = QStringLiteral("/search?word=[#KeyWord#]&pn=[#PageIndex#]");

int PageIndex(const TFakeRequest &ARequest) {
  return QUrlQuery(QString::fromLatin1(ARequest.Target.mid(ARequest.Target.indexOf('?') + 1)))
      .queryItemValue(QStringLiteral("pn"))
      .toInt();
}

TFakeResponse Hits(int ACount) {
  QList<THitHtml> List;
  for (int I = 0; I < ACount; ++I) List << THitHtml{QStringLiteral("id%1").arg(I), QStringLiteral("标题 %1").arg(I)};
  return TFakeResponse::Ok(AnsiCodePage::FromUnicode(ResultPage(List)));
}

struct TEndCase {
  const char *Name;
  int PageCount;
  // The answer to the page with index APageIndex (0, 10, 20 ...).
  std::function<TFakeResponse(int APageIndex)> Answer;
  const char *Text;
};

void PrintTo(const TEndCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

TFakeResponse Late() {
  TFakeResponse Response = Hits(1);
  Response.StallBeforeMs = 3000;
  return Response;
}

const TEndCase Cases[] = {
    {"HitsOnEveryPage", 2, [](int) { return Hits(3); }, "共找到 6 个结果"},
    // Hits count more than a page lost on the way.
    {"HitsAndAFailedPage", 2, [](int P) { return P == 0 ? TFakeResponse::WithStatus(404) : Hits(2); },
     "共找到 2 个结果"},
    {"NoHits", 2, [](int) { return TFakeResponse::Ok(AnsiCodePage::FromUnicode(QStringLiteral("<html>无</html>"))); },
     "没有找到结果"},
    {"NoPages", 0, [](int) { return Hits(3); }, "没有找到结果"},
    {"EveryPage404", 1, [](int) { return TFakeResponse::WithStatus(404); }, "搜索失败：状态 404"},
    {"Status204FiveTimes", 1, [](int) { return TFakeResponse::WithStatus(204); }, "搜索失败：状态 204"},
    {"TimeOut", 1, [](int) { return Late(); }, "搜索失败：连接超时"},
    // The reason is the last failed page's: the first answered 500, the second timed out.
    {"LastFailedPageGivesTheReason", 2, [](int P) { return P == 0 ? TFakeResponse::WithStatus(500) : Late(); },
     "搜索失败：连接超时"},
};

class SearchEnd : public ::testing::TestWithParam<TEndCase> {
protected:
  void SetUp() override {
    TWorkerThread::SetPauseScaleForTests(0.002);
    CurrentSearchTag.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  TSearchWenku *Start(const QString &AUrl, int APageCount) {
    TWenkuPerlConfig Config = SearchRules(AUrl);
    Config.wcSearchPageCount = APageCount;
    return new TSearchWenku(FillSearchUrl(Config.wcSearchUrl, QStringLiteral("kw"), 0, 0), Config, &FModel,
                            THttpOptions{.ReadTimeoutMs = 300});
  }

  TFakeService FService;
  TSearchListModel FModel;
};

TEST_P(SearchEnd, TheListLearnsHowTheSearchEnded) {
  const TEndCase &Case = GetParam();
  FService.SetHandler([&Case](const TFakeRequest &ARequest) { return Case.Answer(PageIndex(ARequest)); });
  QSignalSpy Ended(&FModel, &TSearchListModel::SearchEnded);
  EXPECT_TRUE(FModel.EndText().isEmpty());

  Start(FService.Url(SearchPath), Case.PageCount);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  EXPECT_EQ(Ended.count(), 1);
  EXPECT_EQ(FModel.EndText(), QString::fromUtf8(Case.Text));
  FModel.Clear();
  EXPECT_TRUE(FModel.EndText().isEmpty()) << "a new search has not ended yet";
}

INSTANTIATE_TEST_SUITE_P(Searches, SearchEnd, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TEndCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(SearchEnd, RefusedConnectionIsTheReason) {
  quint16 Refused = 0;
  {
    TFakeService Gone;
    Refused = Gone.Port();
  }
  Start(QStringLiteral("http://127.0.0.1:%1").arg(Refused) + SearchPath, 1);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(FModel.EndText(), "搜索失败：连接被拒绝");
}

TEST_F(SearchEnd, AStaleSearchTellsNothing) {
  // The first search's only page fails slowly; a second search begins meanwhile and ends.
  TFakeService Slow;
  Slow.SetHandler([](const TFakeRequest &) {
    TFakeResponse Response = TFakeResponse::WithStatus(404);
    Response.StallBeforeMs = 200;
    return Response;
  });
  FService.SetHandler([](const TFakeRequest &) { return Hits(1); });
  QSignalSpy Ended(&FModel, &TSearchListModel::SearchEnded);
  Start(Slow.Url(SearchPath), 1);
  ASSERT_TRUE(WaitUntil([&] { return Slow.RequestCount() >= 1; }));
  FModel.Clear();
  Start(FService.Url(SearchPath), 1);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  EXPECT_EQ(Slow.RequestCount(), 5);
  EXPECT_EQ(Ended.count(), 1);
  EXPECT_EQ(FModel.EndText(), "共找到 1 个结果");
}

}  // namespace
