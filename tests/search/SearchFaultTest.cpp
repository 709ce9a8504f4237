// The search worker against a misbehaving service: each fault on result page 1 and on page 3
// of 5. For each: the requests made for the faulty page (its attempts), and the rows of the
// results list: the hits of the pages before the fault stay, a page that fails is skipped,
// and the pages after it are read and added as usual.

#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <tuple>

using namespace SearchFixtures;

namespace {

constexpr int PageCount = 5;
constexpr int ReadTimeoutMs = 400;
constexpr std::size_t BodyCap = 64 * 1024;

const QString SearchPath = QStringLiteral("/search?word=[#KeyWord#]&lm=[#BookType#]&pn=[#PageIndex#]");

// What the rules make of a fault on a result page.
enum class TOutcome {
  Skipped,  // five attempts fail (with or without pauses between them): the page adds nothing
  Read,     // the page arrives after all and its hits are added
};

QString QueryItem(const QByteArray &ATarget, const QString &AKey) {
  return QUrlQuery(QUrl(QString::fromLatin1(ATarget)).query()).queryItemValue(AKey);
}

// The page's bytes in code page 936, as the service sends them. Hit ids name the page index.
QByteArray PageBytes(int APageIndex, const QString &ATitle = QStringLiteral("标题")) {
  return AnsiCodePage::FromUnicode(ResultPage({THitHtml{QStringLiteral("p%1").arg(APageIndex), ATitle}}));
}

TFakeResponse GoodPage(int APageIndex) { return TFakeResponse::Ok(PageBytes(APageIndex)); }

TFakeResponse Changed(TFakeResponse AResponse, const std::function<void(TFakeResponse &)> &AChange) {
  AChange(AResponse);
  return AResponse;
}

// Redirects through "&r=1", "&r=2", ... and serves the page after AHops hops.
TFakeResponse Redirects(const TFakeRequest &ARequest, int APageIndex, int AHops) {
  const int Hop = QueryItem(ARequest.Target, QStringLiteral("r")).toInt();
  if (Hop >= AHops) return GoodPage(APageIndex);
  return TFakeResponse::Redirect(
      302, "/search?word=kw&lm=0&pn=" + QByteArray::number(APageIndex) + "&r=" + QByteArray::number(Hop + 1));
}

using TFaultAnswer = std::function<TFakeResponse(const TFakeRequest &, int APageIndex, quint16 ARefused)>;

struct TFault {
  const char *Name;
  TFaultAnswer Answer;
  TOutcome Outcome;
  int Hops = 1;                            // requests per attempt
  QString Title = QStringLiteral("标题");  // the title of the faulty page's hit when it is read
};

void PrintTo(const TFault &AFault, std::ostream *AOut) { *AOut << AFault.Name; }

const TFault Faults[] = {
    {"ResetMidBody",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.ResetMidBody = true; });
     },
     TOutcome::Skipped},
    {"StallBeforeTheAnswer",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.StallBeforeMs = 3000; });
     },
     TOutcome::Skipped},
    {"EndlessBody",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.Endless = true; });
     },
     TOutcome::Skipped},
    {"GzipBomb",
     [](const TFakeRequest &, int P, quint16) {
       // The page, padded with 1 MiB of blanks that compress to about 1 KiB.
       static const QByteArray Bomb[3] = {TFakeService::Gzip(PageBytes(0) + QByteArray(1 << 20, ' ')),
                                          {},
                                          TFakeService::Gzip(PageBytes(20) + QByteArray(1 << 20, ' '))};
       return TFakeResponse::Ok(Bomb[P / 10]).AddHeader("Content-Encoding", "gzip");
     },
     TOutcome::Skipped},
    {"BrokenGzip",
     [](const TFakeRequest &, int P, quint16) {
       QByteArray Gz = TFakeService::Gzip(PageBytes(P));
       Gz.chop(12);
       return TFakeResponse::Ok(Gz).AddHeader("Content-Encoding", "gzip");
     },
     TOutcome::Skipped},
    {"BrokenChunkedCoding",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.BrokenChunked = true; });
     },
     TOutcome::Skipped},
    {"FourteenRedirects", [](const TFakeRequest &R, int P, quint16) { return Redirects(R, P, 14); }, TOutcome::Read,
     15},
    {"FifteenRedirects", [](const TFakeRequest &R, int P, quint16) { return Redirects(R, P, 15); }, TOutcome::Skipped,
     15},
    {"RedirectLoop", [](const TFakeRequest &R, int, quint16) { return TFakeResponse::Redirect(302, R.Target); },
     TOutcome::Skipped, 15},
    // The page is read in code page 936, not as UTF-8: bytes that are no character there
    // become U+FFFD, and the hit is kept.
    {"BodyNotUtf8",
     [](const TFakeRequest &, int P, quint16) {
       QByteArray Bytes = PageBytes(P, QStringLiteral("TITLEMARK"));
       Bytes.replace("TITLEMARK", "ab\xFF\x81");
       return TFakeResponse::Ok(Bytes);
     },
     TOutcome::Read, 1, QStringLiteral("ab\uFFFD\uFFFD")},
    {"Status204", [](const TFakeRequest &, int, quint16) { return TFakeResponse::WithStatus(204); }, TOutcome::Skipped},
    {"Status304", [](const TFakeRequest &, int, quint16) { return TFakeResponse::WithStatus(304); }, TOutcome::Skipped},
    {"Status500", [](const TFakeRequest &, int P, quint16) { return TFakeResponse::WithStatus(500, PageBytes(P)); },
     TOutcome::Skipped},
    {"RefusedPort",
     [](const TFakeRequest &R, int, quint16 ARefused) {
       return TFakeResponse::Redirect(302, "http://127.0.0.1:" + QByteArray::number(ARefused) + R.Target);
     },
     TOutcome::Skipped},
    {"CloseAfterHeaders",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.CloseAfterHeaders = true; });
     },
     TOutcome::Skipped},
};

class SearchFault : public ::testing::TestWithParam<std::tuple<TFault, int>> {
protected:
  void SetUp() override {
    {
      TFakeService Gone;
      FRefused = Gone.Port();
    }
    CurrentSearchTag.clear();
    TWorkerThread::SetPauseScaleForTests(0.005);
    const TFault &Fault = std::get<0>(GetParam());
    const int FaultyIndex = (std::get<1>(GetParam()) - 1) * 10;
    const quint16 Refused = FRefused;
    FService.SetHandler([&Fault, FaultyIndex, Refused](const TFakeRequest &ARequest) {
      const int Index = QueryItem(ARequest.Target, QStringLiteral("pn")).toInt();
      if (!ARequest.Target.startsWith("/search?word=kw&lm=0&pn=")) return TFakeResponse::WithStatus(404);
      return Index == FaultyIndex ? Fault.Answer(ARequest, Index, Refused) : GoodPage(Index);
    });
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  int RequestsFor(int APageIndex) const {
    int Count = 0;
    for (const TFakeRequest &R : FService.Requests())
      Count += QueryItem(R.Target, QStringLiteral("pn")).toInt() == APageIndex ? 1 : 0;
    return Count;
  }

  quint16 FRefused = 0;
  TFakeService FService;
  TSearchListModel FModel;
};

TEST_P(SearchFault, AttemptsAndRowsFollowTheRules) {
  const TFault &Fault = std::get<0>(GetParam());
  const int FaultyIndex = (std::get<1>(GetParam()) - 1) * 10;

  TWenkuPerlConfig Config = SearchRules(FService.Url(SearchPath));
  Config.wcSearchPageCount = PageCount;
  new TSearchWenku(FillSearchUrl(Config.wcSearchUrl, QStringLiteral("kw"), 0, 0), Config, &FModel,
                   THttpOptions{.ReadTimeoutMs = ReadTimeoutMs, .BodyCap = BodyCap});
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));

  QStringList Expected;
  for (int Index = 0; Index < PageCount * 10; Index += 10) {
    SCOPED_TRACE(testing::Message() << "page index " << Index);
    if (Index != FaultyIndex) {
      EXPECT_EQ(RequestsFor(Index), 1);
      Expected << QStringLiteral("p%1").arg(Index);
      continue;
    }
    EXPECT_EQ(RequestsFor(Index), (Fault.Outcome == TOutcome::Skipped ? 5 : 1) * Fault.Hops);
    if (Fault.Outcome == TOutcome::Read) Expected << QStringLiteral("p%1").arg(Index);
  }
  QStringList Ids;
  for (int Row = 0; Row < FModel.HitCount(); ++Row) {
    Ids << FModel.Hit(Row).wfFileId;
    EXPECT_EQ(FModel.Hit(Row).wfFileTitle, FModel.Hit(Row).wfFileId == QStringLiteral("p%1").arg(FaultyIndex)
                                               ? Fault.Title
                                               : QStringLiteral("标题"));
  }
  EXPECT_EQ(Ids, Expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, SearchFault, ::testing::Combine(::testing::ValuesIn(Faults), ::testing::Values(1, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<TFault, int>> &AInfo) {
                           return std::string(std::get<0>(AInfo.param).Name) + "_Page" +
                                  std::to_string(std::get<1>(AInfo.param));
                         });

}  // namespace
