// The sample service's keyword for benchmarks, "bench-hits-<n>": n generated hits, ten to a
// result page, that the program's search parser reads like any other page.

#include "tools/sample-service/SampleSite.h"

#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

namespace {

struct TBenchKeyWordCase {
  const char *KeyWord;
  int BookType;
  int Hits;
};

class SampleBenchKeyWord : public ::testing::TestWithParam<TBenchKeyWordCase> {};

TEST_P(SampleBenchKeyWord, FindsTheFirstGeneratedDocumentsInOrder) {
  const TBenchKeyWordCase &Case = GetParam();
  const QList<const TSampleDocument *> Hits = TSampleSite::Search(QString::fromUtf8(Case.KeyWord), Case.BookType, 0);
  ASSERT_EQ(Hits.size(), Case.Hits);
  for (int I = 0; I < Hits.size(); ++I) {
    EXPECT_EQ(Hits[I]->Id, QStringLiteral("bench-%1").arg(I + 1));
    EXPECT_EQ(Hits[I]->PageCount, I + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleBenchKeyWord,
    ::testing::Values(TBenchKeyWordCase{"bench-hits-1", 0, 1}, TBenchKeyWordCase{"bench-hits-200", 0, 200},
                      TBenchKeyWordCase{" bench-hits-3 ", 0, 3},
                      TBenchKeyWordCase{"bench-hits-1000", 0, TSampleSite::MaxBenchHits},
                      TBenchKeyWordCase{"bench-hits-20", 5, 20},   // TXT: the generated documents' type
                      TBenchKeyWordCase{"bench-hits-20", 2, 0},    // PDF: none of them
                      TBenchKeyWordCase{"bench-hits-1001", 0, 0},  // past the largest: an ordinary word
                      TBenchKeyWordCase{"bench-hits-0", 0, 0}, TBenchKeyWordCase{"bench-hits-3x", 0, 0},
                      TBenchKeyWordCase{"bench-hits-", 0, 0}));

// Every hit of the keyword is served by the service and read by the program's own parser with
// the rules file's patterns, twenty full pages of them and then a page without hits.
TEST(SampleBenchSearch, TwentyFullResultPagesThenNone) {
  TSampleService Service;
  THttpClient Client(5000);
  TPerlRegEx RegEx;
  const TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
  const QString Url = Service.Url(QStringLiteral("/search?word=bench-hits-200&lm=0&od=0&pn=[#PageIndex#]"));

  for (int Page = 0; Page <= 20; ++Page) {
    SCOPED_TRACE(Page);
    QByteArray Body;
    ASSERT_EQ(Client.Get(FillPageIndexUrl(Url, Page), Body), 200);
    const TWenkuFileArr Hits = ParseSearchPage(AnsiCodePage::ToUnicode(Body), Rules, RegEx);
    if (Page == 20) {
      EXPECT_TRUE(Hits.isEmpty());
      break;
    }
    ASSERT_EQ(Hits.size(), 10);
    for (int I = 0; I < 10; ++I) {
      const int Pages = Page * 10 + I + 1;
      EXPECT_EQ(Hits[I].wfFileId, QStringLiteral("bench-%1").arg(Pages));
      EXPECT_EQ(Hits[I].wfFileTitle, BenchDocumentFacts(Pages).Title);
      EXPECT_EQ(Hits[I].wfPageCount, QStringLiteral("共%1页").arg(Pages));
      EXPECT_EQ(Hits[I].wfFileType, 0);  // txt
    }
  }
}

}  // namespace
