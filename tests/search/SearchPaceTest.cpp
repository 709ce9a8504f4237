// The search worker and the service's pace: the rule set's interval between its requests, the
// waits after 429 / 503 answers, and that a long Retry-After keeps neither a stopping program
// nor a stale search.

#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/HostPace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

using namespace SearchFixtures;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

const QString SearchPath = QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&od=[#OrderBy#]&pn=[#PageIndex#]");

class SearchPace : public ::testing::Test {
protected:
  void SetUp() override {
    HostPace::ResetForTests();
    TWorkerThread::SetPauseScaleForTests(0.02);  // the 1 s pause is 20 ms
    CurrentSearchTag.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
    TWorkerThread::SetPauseScaleForTests(1.0);
    HostPace::ResetForTests();
  }

  // Answers with AAnswer (the count of requests so far, this one included), recording arrivals.
  void Serve(std::function<TFakeResponse(int ACount)> AAnswer) {
    Service.SetHandler([this, AAnswer](const TFakeRequest &) {
      int Count = 0;
      {
        std::lock_guard Lock(Mutex);
        Times.push_back(TClock::now());
        Count = static_cast<int>(Times.size());
      }
      return AAnswer(Count);
    });
  }
  static TFakeResponse GoodPage() {
    return TFakeResponse::Ok(
        AnsiCodePage::FromUnicode(ResultPage({THitHtml{QStringLiteral("d"), QStringLiteral("t")}})));
  }
  void StartSearch(qint32 APages, qint32 AIntervalMs = 0) {
    TWenkuPerlConfig Config = SearchRules(Service.Url(SearchPath));
    Config.wcSearchPageCount = APages;
    Config.wcRequestInterval = AIntervalMs;
    new TSearchWenku(FillSearchUrl(Config.wcSearchUrl, QStringLiteral("kw"), 0, 0), Config, &Model);
  }
  std::vector<qint64> Gaps() {
    std::lock_guard Lock(Mutex);
    std::vector<qint64> Result;
    for (std::size_t N = 1; N < Times.size(); ++N)
      Result.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Times[N] - Times[N - 1]).count());
    return Result;
  }
  std::size_t Arrivals() {
    std::lock_guard Lock(Mutex);
    return Times.size();
  }

  std::mutex Mutex;
  std::vector<TClock::time_point> Times;
  TFakeService Service;
  TSearchListModel Model;
};

TEST_F(SearchPace, PagesKeepTheRulesInterval) {
  Serve([](int) { return GoodPage(); });
  StartSearch(4, 120);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
  const auto Gaps = this->Gaps();
  ASSERT_EQ(Gaps.size(), 3u);
  // An arrival is seen a little after its request went out, by as much as the service's
  // thread is held up on a busy machine; so the gaps are allowed that much less.
  for (const qint64 Gap : Gaps) EXPECT_GE(Gap, 120 - 30);
}

struct TSearchRateCase {
  const char *Name;
  int Status;
  QByteArray RetryAfter;  // none when empty
  int Failures;           // answers of Status before the good page (5: every attempt)
  std::vector<qint64> MinGaps, MaxGaps;
};

void PrintTo(const TSearchRateCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class SearchRateLimit : public SearchPace, public ::testing::WithParamInterface<TSearchRateCase> {};

TEST_P(SearchRateLimit, TheNextAttemptWaitsAsTheAnswerAsks) {
  const TSearchRateCase &Case = GetParam();
  Serve([&Case](int ACount) {
    if (ACount > Case.Failures) return GoodPage();
    TFakeResponse Answer = TFakeResponse::WithStatus(Case.Status);
    if (!Case.RetryAfter.isEmpty()) Answer.AddHeader("Retry-After", Case.RetryAfter);
    return Answer;
  });
  StartSearch(1);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
  EXPECT_EQ(Arrivals(), static_cast<std::size_t>(std::min(Case.Failures + 1, 5)));
  EXPECT_EQ(Model.HitCount(), Case.Failures < 5 ? 1 : 0);
  const auto Gaps = this->Gaps();
  ASSERT_EQ(Gaps.size(), Case.MinGaps.size());
  for (std::size_t N = 0; N < Gaps.size(); ++N) {
    EXPECT_GE(Gaps[N], Case.MinGaps[N]) << "gap " << N;
    EXPECT_LE(Gaps[N], Case.MaxGaps[N]) << "gap " << N;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchRateLimit,
    ::testing::Values(TSearchRateCase{"RetryAfterSeconds", 429, "1", 1, {990}, {2500}},
                      TSearchRateCase{
                          "WithoutRetryAfterTheyDouble", 503, "", 5, {19, 39, 79, 159}, {1000, 1000, 1500, 1500}},
                      TSearchRateCase{"OtherStatusKeepsOneSecond", 502, "", 3, {19, 19, 19}, {900, 900, 900}}),
    [](const ::testing::TestParamInfo<TSearchRateCase> &AInfo) { return std::string(AInfo.param.Name); });

// A search waiting out a Retry-After of two minutes ends soon when it is stopped or stale.
TEST_F(SearchPace, ALongRetryAfterEndsAtStopOrANewerSearch) {
  Serve([](int) { return TFakeResponse::WithStatus(503).AddHeader("Retry-After", "120"); });
  for (const bool ByStopAll : {true, false}) {
    SCOPED_TRACE(ByStopAll ? "StopAll" : "newer search");
    HostPace::ResetForTests();
    const std::size_t Before = Arrivals();
    StartSearch(1);
    ASSERT_TRUE(WaitUntil([&] { return Arrivals() == Before + 1; }));
    WaitUntil([] { return false; }, 100);  // well into its wait
    ASSERT_EQ(TWorkerThread::LiveCount(), 1);
    const auto Begin = TClock::now();
    if (ByStopAll)
      EXPECT_TRUE(TWorkerThread::StopAll(2000));
    else
      CurrentSearchTag = QStringLiteral("{newer}");
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 2000));
    EXPECT_LT(TClock::now() - Begin, 2s);
    EXPECT_EQ(Arrivals(), Before + 1);
  }
}

}  // namespace
