// The download worker against a misbehaving document service: each fault on the first page
// and on the third page of five. For each: the requests the worker makes for the faulty page
// (its attempts), whether it goes on to the next page, the reports the task's row receives,
// and what is on disk afterwards. The target holds an older file of the same name: a failed
// download leaves it as it was and no temporary file beside it; a completed one replaces it
// whole with the text collected before the fault.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskFileNames.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "web/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <tuple>

namespace {

constexpr int PageCount = 5;
constexpr int ReadTimeoutMs = 400;
constexpr std::size_t BodyCap = 64 * 1024;
const QByteArray OldText = "old text of an earlier download\r\n";

// What the rules make of a fault on a page.
enum class TOutcome {  // with text collected before the fault, all but Followed are incomplete
  Retried,             // every attempt fails without a response: five attempts, then the walk ends
  Ended,               // a response other than 200: one attempt, nothing taken, the walk ends
  EmptyPage,           // a 200 whose body is not UTF-8: read as empty and reported, the walk ends
  Followed,            // the page arrives after all: the whole document
  Looped,              // the page is read and reported, but its next link leads back: the walk ends
};

// The query item AKey of a request target.
QString QueryItem(const QByteArray &ATarget, const QString &AKey) {
  return QUrlQuery(QUrl(QString::fromLatin1(ATarget)).query()).queryItemValue(AKey);
}

QByteArray PageBody(int APage, const QByteArray &AText) {
  QByteArray Body = "<html><body>\n<div id=\"pg\"><b>" + QByteArray::number(APage) + "</b>/<b>" +
                    QByteArray::number(PageCount) + "</b></div>\n<div class=\"txt\">" + AText + "</div>\n";
  if (APage < PageCount)
    Body += "<a class=\"next\" href=\"text?fn=doc&amp;pn=" + QByteArray::number(APage + 1) + "\">next</a>\n";
  return Body + "</body></html>\n";
}

// The good answer for page APage.
TFakeResponse GoodPage(int APage) { return TFakeResponse::Ok(PageBody(APage, "p" + QByteArray::number(APage))); }

// The answer to a request for the faulty page: its request, the page's number, a port with
// no listener.
using TFaultAnswer = std::function<TFakeResponse(const TFakeRequest &, int APage, quint16 ARefused)>;

TFakeResponse Changed(TFakeResponse AResponse, const std::function<void(TFakeResponse &)> &AChange) {
  AChange(AResponse);
  return AResponse;
}

// A redirect from "...&pn=P" through "...&pn=P&r=1", "&r=2", ... to the page itself after
// AHops hops (the 15th redirect response is not followed).
TFakeResponse Redirects(const TFakeRequest &ARequest, int APage, int AHops) {
  const int Hop = QueryItem(ARequest.Target, QStringLiteral("r")).toInt();
  if (Hop >= AHops) return GoodPage(APage);
  return TFakeResponse::Redirect(
      302, "/view/text?fn=doc&pn=" + QByteArray::number(APage) + "&r=" + QByteArray::number(Hop + 1));
}

struct TFault {
  const char *Name;
  TFaultAnswer Answer;
  TOutcome Outcome;
  int Hops = 1;  // requests per attempt
};

void PrintTo(const TFault &AFault, std::ostream *AOut) { *AOut << AFault.Name; }

const TFault Faults[] = {
    {"ResetMidBody",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(TFakeResponse::Ok(PageBody(P, QByteArray(2000, 'r'))),
                      [](TFakeResponse &R) { R.ResetMidBody = true; });
     },
     TOutcome::Retried},
    {"StallBeforeTheAnswer",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.StallBeforeMs = 3000; });
     },
     TOutcome::Retried},
    {"EndlessBody",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.Endless = true; });
     },
     TOutcome::Retried},
    {"EndlessChunkedBody",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) {
         R.Endless = true;
         R.Framing = TFakeResponse::TFraming::Chunked;
       });
     },
     TOutcome::Retried},
    {"GzipBomb",
     [](const TFakeRequest &, int P, quint16) {
       // The page itself, padded with 1 MiB of blanks that compress to about 1 KiB.
       static const QByteArray Bomb[PageCount + 1] = {{},
                                                      TFakeService::Gzip(PageBody(1, "p1") + QByteArray(1 << 20, ' ')),
                                                      {},
                                                      TFakeService::Gzip(PageBody(3, "p3") + QByteArray(1 << 20, ' '))};
       return TFakeResponse::Ok(Bomb[P]).AddHeader("Content-Encoding", "gzip");
     },
     TOutcome::Retried},
    {"BrokenGzip",
     [](const TFakeRequest &, int P, quint16) {
       QByteArray Gz = TFakeService::Gzip(PageBody(P, "p" + QByteArray::number(P)));
       Gz.chop(12);  // no end of stream, no trailer
       return TFakeResponse::Ok(Gz).AddHeader("Content-Encoding", "gzip");
     },
     TOutcome::Retried},
    {"BrokenChunkedCoding",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.BrokenChunked = true; });
     },
     TOutcome::Retried},
    {"FourteenRedirects", [](const TFakeRequest &R, int P, quint16) { return Redirects(R, P, 14); }, TOutcome::Followed,
     15},
    {"FifteenRedirects", [](const TFakeRequest &R, int P, quint16) { return Redirects(R, P, 15); }, TOutcome::Ended,
     15},
    {"RedirectLoop", [](const TFakeRequest &R, int, quint16) { return TFakeResponse::Redirect(302, R.Target); },
     TOutcome::Ended, 15},
    {"BodyNotUtf8", [](const TFakeRequest &, int P, quint16) { return TFakeResponse::Ok(PageBody(P, "caf\xE9")); },
     TOutcome::EmptyPage},
    {"Status204", [](const TFakeRequest &, int, quint16) { return TFakeResponse::WithStatus(204); }, TOutcome::Ended},
    {"Status304", [](const TFakeRequest &, int, quint16) { return TFakeResponse::WithStatus(304); }, TOutcome::Retried},
    {"Status500",
     [](const TFakeRequest &, int P, quint16) { return TFakeResponse::WithStatus(500, PageBody(P, "error")); },
     TOutcome::Retried},
    {"RefusedPort",
     [](const TFakeRequest &R, int, quint16 ARefused) {
       return TFakeResponse::Redirect(302, "http://127.0.0.1:" + QByteArray::number(ARefused) + R.Target);
     },
     TOutcome::Retried},
    {"NextLinkBackToTheFirstPage",
     [](const TFakeRequest &, int P, quint16) {
       QByteArray Body = PageBody(P, "p" + QByteArray::number(P));
       Body.replace(QByteArray("&amp;pn=" + QByteArray::number(P + 1)), "&AMP;pn=1");
       return TFakeResponse::Ok(Body);
     },
     TOutcome::Looped},
    {"EarlyHintsBeforeTheAnswer",
     [](const TFakeRequest &, int P, quint16) {
       const QByteArray Body = PageBody(P, "p" + QByteArray::number(P));
       TFakeResponse R;
       R.Raw =
           "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: " +
           QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
       return R;
     },
     TOutcome::Followed},
    {"CloseAfterHeaders",
     [](const TFakeRequest &, int P, quint16) {
       return Changed(GoodPage(P), [](TFakeResponse &R) { R.CloseAfterHeaders = true; });
     },
     TOutcome::Retried},
};

class DownWenkuFault : public ::testing::TestWithParam<std::tuple<TFault, int>> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    {
      TFakeService Gone;
      FRefused = Gone.Port();
    }
    TWorkerThread::SetPauseScaleForTests(0.005);
    FModel = new TDownListModel;
    FModel->Tasks().SetCompleteNotice([this](const QString &ATitle, const QString &) { FNotices << ATitle; });
    QObject::connect(FModel, &TDownListModel::dataChanged, FModel, [this](const QModelIndex &AIndex) {
      FReports << FModel->Progress(AIndex.row()) + " s" + QString::number(FModel->StateIndex(AIndex.row()));
    });
    const TFault &Fault = std::get<0>(GetParam());
    const int FaultyPage = std::get<1>(GetParam());
    const quint16 Refused = FRefused;
    FService.SetHandler([&Fault, FaultyPage, Refused](const TFakeRequest &ARequest) {
      const int Page = QueryItem(ARequest.Target, QStringLiteral("pn")).toInt();
      if (!ARequest.Target.startsWith("/view/text?fn=doc&pn=") || Page < 1 || Page > PageCount)
        return TFakeResponse::WithStatus(404);
      return Page == FaultyPage ? Fault.Answer(ARequest, Page, Refused) : GoodPage(Page);
    });
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    delete FModel;
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // Requests the service received for page APage, redirect hops included.
  int RequestsFor(int APage) const {
    int Count = 0;
    for (const TFakeRequest &R : FService.Requests())
      Count += QueryItem(R.Target, QStringLiteral("pn")).toInt() == APage ? 1 : 0;
    return Count;
  }

  TTempFolder FFolder;
  quint16 FRefused = 0;
  TFakeService FService;
  TDownListModel *FModel = nullptr;
  QStringList FReports;  // "progress sState" after each change of the row
  QStringList FNotices;
};

TEST_P(DownWenkuFault, AttemptsReportsAndFileFollowTheRules) {
  const TFault &Fault = std::get<0>(GetParam());
  const int FaultyPage = std::get<1>(GetParam());
  const QString Target = FFolder.WriteFile(QStringLiteral("Title.txt"), OldText);

  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = FService.Url(QStringLiteral("/view/text?fn=[#FileID#]&pn=1"));
  Config.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
  Config.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
  Config.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("Title");
  Record.wfFileName = Target;
  Record.wfFileIdentity = TaskFileNames::IdentityOf(Target);  // the task's own, from an earlier download
  const quint64 Token = FModel->Tasks().InsertTask(Record);
  new TDownWenkuThread(Record.wfFileId, Target, Config, &FModel->Tasks(), Token,
                       THttpOptions{.ReadTimeoutMs = ReadTimeoutMs, .BodyCap = BodyCap});
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  // The pages before the fault are read once each, with their reports.
  QStringList Reports;
  QByteArray Text;
  for (int Page = 1; Page < FaultyPage; ++Page) {
    EXPECT_EQ(RequestsFor(Page), 1) << "page " << Page;
    Reports << QStringLiteral("%1/%2 s0").arg(Page).arg(PageCount);
    Text += "p" + QByteArray::number(Page);
  }
  const QString LastBefore =
      FaultyPage > 1 ? QStringLiteral("%1/%2").arg(FaultyPage - 1).arg(PageCount) : QStringLiteral("0/0");

  int Attempts = 1;
  switch (Fault.Outcome) {
    case TOutcome::Retried:
      Attempts = 5;
      break;
    case TOutcome::Ended:
      break;
    case TOutcome::EmptyPage:
      Reports << LastBefore + " s0";  // reported with the numbers it kept
      break;
    case TOutcome::Looped:
      Reports << QStringLiteral("%1/%2 s0").arg(FaultyPage).arg(PageCount);
      Text += "p" + QByteArray::number(FaultyPage);
      break;
    case TOutcome::Followed:
      for (int Page = FaultyPage; Page <= PageCount; ++Page) {
        Reports << QStringLiteral("%1/%2 s0").arg(Page).arg(PageCount);
        Text += "p" + QByteArray::number(Page);
      }
      break;
  }
  EXPECT_EQ(RequestsFor(FaultyPage), Attempts * Fault.Hops);
  if (Fault.Outcome != TOutcome::Followed) {
    EXPECT_EQ(RequestsFor(FaultyPage + 1), 0) << "the walk ends at the fault";
  }

  ASSERT_EQ(FModel->rowCount(), 1);
  if (Text.isEmpty()) {
    // Nothing was collected: the task failed, and the older file is as it was.
    Reports << QStringLiteral("-1/-1 s2");
    EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateFailed);
    EXPECT_FALSE(FModel->Tasks().Record(0).wfDownComplete);
    EXPECT_TRUE(FNotices.isEmpty());
    EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Title.txt")), OldText);
  } else if (Fault.Outcome == TOutcome::Followed) {
    // The whole document, saved whole.
    Reports << QStringLiteral("%1/%1 s1").arg(PageCount);
    EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateComplete);
    EXPECT_TRUE(FModel->Tasks().Record(0).wfDownComplete);
    EXPECT_EQ(FNotices, QStringList{QStringLiteral("Title")});
    EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Title.txt")), Text + "\r\n");
  } else {
    // What was collected before the fault is saved whole, yet the document is incomplete: no
    // tick, no notice, and its place is kept beside it to go on from.
    QString Last = LastBefore;
    if (Fault.Outcome == TOutcome::Looped) Last = QStringLiteral("%1/%2").arg(FaultyPage).arg(PageCount);
    Reports << Last + " s4";
    EXPECT_EQ(FModel->StateIndex(0), static_cast<int>(TTaskState::Incomplete));
    EXPECT_FALSE(FModel->Tasks().Record(0).wfDownComplete);
    EXPECT_TRUE(FNotices.isEmpty());
    EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Title.txt")), Text + "\r\n");
    // The faulty page is where the walk stopped: the page that failed, or the page read
    // whose next link leads back though its number is below the total.
    EXPECT_EQ(FModel->Tasks().StopPage(0), FaultyPage);
  }
  EXPECT_EQ(FReports, Reports);
  QStringList Left{QStringLiteral("Title.txt")};
  if (!Text.isEmpty() && Fault.Outcome != TOutcome::Followed) Left.prepend(QStringLiteral(".pagelift-doc.resume"));
  EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), Left)
      << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Faults, DownWenkuFault,
                         ::testing::Combine(::testing::ValuesIn(Faults), ::testing::Values(1, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<TFault, int>> &AInfo) {
                           return std::string(std::get<0>(AInfo.param).Name) + "_Page" +
                                  std::to_string(std::get<1>(AInfo.param));
                         });

// The bounds of a walk: a document whose pages link on and on, or whose text keeps growing,
// ends at the bound with what was collected saved, and the task fails as too large. A
// document just within the bounds completes.
struct TBoundCase {
  const char *Name;
  int DocumentPages;  // 0: every page links to a new one
  qint32 MaxPages;
  qint64 MaxTextBytes;
  int LastRequested;  // the last page asked for
  const char *Saved;  // the file's text
  bool Complete;
};

void PrintTo(const TBoundCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class DownWenkuBound : public ::testing::TestWithParam<TBoundCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    TWorkerThread::SetPauseScaleForTests(0.005);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  TTempFolder FFolder;
  TFakeService FService;
  TDownListModel FModel;
};

TEST_P(DownWenkuBound, TheWalkEndsAtItsBoundAndKeepsWhatItCollected) {
  const TBoundCase &C = GetParam();
  const int DocumentPages = C.DocumentPages;
  FService.SetHandler([DocumentPages](const TFakeRequest &ARequest) {
    const int Page = QueryItem(ARequest.Target, QStringLiteral("pn")).toInt();
    // Five characters of text a page: "pg001", "pg002", ...
    QByteArray Body = "<div id=\"pg\"><b>" + QByteArray::number(Page) + "</b>/<b>" + QByteArray::number(DocumentPages) +
                      "</b></div>\n<div class=\"txt\">pg" + QByteArray::number(Page).rightJustified(3, '0') +
                      "</div>\n";
    if (DocumentPages == 0 || Page < DocumentPages)
      Body += "<a class=\"next\" href=\"text?fn=doc&amp;pn=" + QByteArray::number(Page + 1) + "\">next</a>\n";
    return TFakeResponse::Ok(Body);
  });
  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = FService.Url(QStringLiteral("/view/text?fn=[#FileID#]&pn=1"));
  Config.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
  Config.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
  Config.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("Title");
  Record.wfFileName = FFolder.FilePath(QStringLiteral("Title.txt"));
  TDownWenkuOptions Options;
  Options.MaxPages = C.MaxPages;
  Options.MaxTextBytes = C.MaxTextBytes;
  new TDownWenkuThread(Record.wfFileId, Record.wfFileName, Config, &FModel.Tasks(), FModel.Tasks().InsertTask(Record),
                       Options);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  int LastRequested = 0;
  for (const TFakeRequest &R : FService.Requests())
    LastRequested = std::max(LastRequested, QueryItem(R.Target, QStringLiteral("pn")).toInt());
  EXPECT_EQ(LastRequested, C.LastRequested);
  EXPECT_EQ(FService.RequestCount(), C.LastRequested);
  EXPECT_EQ(FModel.StateIndex(0), C.Complete ? TDownListModel::StateComplete : TDownListModel::StateFailed);
  EXPECT_EQ(FModel.index(0, 0).data(TDownListModel::FailureReasonRole).toString(),
            C.Complete ? QString() : QStringLiteral("文档过大"));
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("Title.txt")), QByteArray(C.Saved) + "\r\n");
  EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Title.txt")});
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DownWenkuBound,
    ::testing::Values(TBoundCase{"EndlessLinksStopAtThePageBound", 0, 3, TDownWenkuOptions::DefaultMaxTextBytes, 3,
                                 "pg001pg002pg003", false},
                      // Two pages of text take 20 bytes; the third page is read, and its text left out.
                      TBoundCase{"GrowingTextStopsAtTheTextBound", 0, TDownWenkuOptions::DefaultMaxPages, 25, 3,
                                 "pg001pg002", false},
                      TBoundCase{"ADocumentOfAsManyPagesAsTheBoundCompletes", 3, 3,
                                 TDownWenkuOptions::DefaultMaxTextBytes, 3, "pg001pg002pg003", true},
                      TBoundCase{"ADocumentOfAsMuchTextAsTheBoundCompletes", 3, TDownWenkuOptions::DefaultMaxPages, 30,
                                 3, "pg001pg002pg003", true}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
