// The download worker against a fake document service: the walk of the text pages, the
// progress reports, the saved bytes, and what happens when pages, the save or the task fail.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "web/PerlRegEx.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One fake page: its number line, its text block, and a link to the next page.
struct TPage {
  QByteArray Body;  // the whole body when set; else built from the fields below
  QByteArray Text;  // inside the text block; no block at all when TextBlock is false
  bool TextBlock = true;
  QByteArray Numbers;   // inside the number line, e.g. "<b>3</b>/<b>12</b>"; none when empty
  QByteArray NextHref;  // the next link's href; no link when empty
  int Status = 200;
  THeaderList Headers;             // more header lines of the answer (Location, Set-Cookie)
  QByteArray Path = "/view/text";  // the only path the page is served at
  QByteArray Interim;              // raw interim answers (1xx) sent before the page's own answer
};

TPage FailingPage(int AStatus) {
  TPage Page;
  Page.Status = AStatus;
  return Page;
}

QByteArray BuildPage(const TPage &APage) {
  if (!APage.Body.isEmpty()) return APage.Body;
  QByteArray Body = "<html><head><title>t</title></head><body>\n";
  if (!APage.Numbers.isEmpty()) Body += "<div id=\"pg\">" + APage.Numbers + "</div>\n";
  if (APage.TextBlock) Body += "<div class=\"txt\">" + APage.Text + "</div>\n";
  if (!APage.NextHref.isEmpty()) Body += "<a class=\"next\" href=\"" + APage.NextHref + "\">下一页</a>\n";
  return Body + "</body></html>\n";
}

QByteArray Numbers(int APosition, int ATotal) {
  return "<b>" + QByteArray::number(APosition) + "</b>/<b>" + QByteArray::number(ATotal) + "</b>";
}

// The kept place of the walk of "doc".
const QString KeptName = QStringLiteral(".pagelift-doc.resume");

class DownWenkuThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    TWorkerThread::SetPauseScaleForTests(0.005);
    FModel = new TDownListModel;
    FModel->Tasks().SetCompleteNotice(
        [this](const QString &ATitle, const QString &AFileName) { FNotices.push_back(ATitle + "|" + AFileName); });
    QObject::connect(FModel, &TDownListModel::dataChanged, FModel, [this](const QModelIndex &ATopLeft) {
      FReports.push_back(FModel->Progress(ATopLeft.row()) + " s" + QString::number(FModel->StateIndex(ATopLeft.row())));
    });
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }

  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers());
    delete FModel;
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  TWenkuPerlConfig Config() const {
    TWenkuPerlConfig C;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/view/text?fn=[#FileID#]&pn=1"));
    C.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
    C.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
    C.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");
    return C;
  }

  // Pages by their "pn" number; requests for other addresses get 404.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const int Number = Query.queryItemValue(QStringLiteral("pn")).toInt();
    std::function<void(int)> BeforePage;
    {
      std::lock_guard Lock(FPagesMutex);
      BeforePage = FBeforePage;
    }
    if (BeforePage) BeforePage(Number);
    std::lock_guard Lock(FPagesMutex);
    const auto Found = FPages.find(Number);
    if (Found == FPages.end() || !ARequest.Target.startsWith(QByteArray(Found->second.Path + "?fn=doc")))
      return TFakeResponse::WithStatus(404);
    const TPage &Page = Found->second;
    TFakeResponse Response = TFakeResponse::WithStatus(Page.Status, BuildPage(Page));
    Response.AddHeader("Content-Type", "text/html; charset=utf-8");
    for (const auto &Field : Page.Headers) Response.AddHeader(Field.first, Field.second);
    if (!Page.Interim.isEmpty()) {
      // The interim answers and the final one go out together, on the same connection.
      QByteArray Raw = Page.Interim + "HTTP/1.1 " + QByteArray::number(Page.Status) +
                       " Final\r\nContent-Length: " + QByteArray::number(Response.Body.size()) + "\r\n";
      for (const auto &Field : Response.Headers) Raw += Field.first + ": " + Field.second + "\r\n";
      Response.Raw = Raw + "\r\n" + Response.Body;
    }
    return Response;
  }

  void SetPage(int ANumber, const TPage &APage) {
    std::lock_guard Lock(FPagesMutex);
    FPages[ANumber] = APage;
  }
  void SetBeforePage(std::function<void(int)> ABeforePage) {
    std::lock_guard Lock(FPagesMutex);
    FBeforePage = std::move(ABeforePage);
  }

  // A document of ACount pages, each with numbers and a next link (relative, with "&amp;").
  void SetDocument(int ACount, const std::function<QByteArray(int)> &AText) {
    for (int N = 1; N <= ACount; ++N) {
      TPage Page;
      Page.Text = AText(N);
      Page.Numbers = Numbers(N, ACount);
      if (N < ACount) Page.NextHref = "text?fn=doc&amp;pn=" + QByteArray::number(N + 1);
      SetPage(N, Page);
    }
  }

  // Adds a task row for "doc" and starts its worker.
  quint64 StartTask(const QString &ATarget, const TWenkuPerlConfig &AConfig) {
    TWenkuFile Record;
    Record.wfFileId = QStringLiteral("doc");
    Record.wfFileTitle = QStringLiteral("Title");
    Record.wfFileName = ATarget;
    // A file already at the target is the task's own, from an earlier download of it.
    Record.wfFileIdentity = TaskFileNames::IdentityOf(ATarget);
    const quint64 Token = FModel->Tasks().InsertTask(Record);
    new TDownWenkuThread(Record.wfFileId, ATarget, AConfig, &FModel->Tasks(), Token);
    return Token;
  }

  static bool WaitForWorkers() {
    return WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000);
  }

  QStringList Targets() const {
    QStringList Result;
    for (const TFakeRequest &R : FService.Requests()) Result << QString::fromLatin1(R.Target);
    return Result;
  }
  int RequestsFor(int APage) const {
    const QString Suffix = QStringLiteral("&pn=%1").arg(APage);
    int Count = 0;
    for (const QString &T : Targets()) Count += T.endsWith(Suffix) ? 1 : 0;
    return Count;
  }
  // Everything in the download folder (hidden files too).
  QStringList FolderEntries() const {
    return QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QByteArray ReadFile(const QString &APath) const {
    QFile File(APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir FDir;
  QString FFolder;
  std::mutex FPagesMutex;
  std::map<int, TPage> FPages;
  std::function<void(int)> FBeforePage;  // runs on the service's thread before each page;
                                         // guarded by FPagesMutex
  TFakeService FService;                 // after the pages: stopped before they go
  TDownListModel *FModel = nullptr;
  QStringList FReports;  // "progress sState" after each change of a row
  QStringList FNotices;
};

TEST_F(DownWenkuThreadTest, TwelvePagesAreWalkedCleanedAndSavedByteForByte) {
  // Boiler-plate sits inside pages 3 and 7; blanks and line ends round the block are trimmed.
  SetDocument(12, [](int N) -> QByteArray {
    const QByteArray Boiler = N == 3 ? "A广告B" : N == 7 ? "本文档由某网提供" : "";
    return "\r\n  <p>中文 page " + Boiler + QByteArray::number(N) + "</p>line&amp;" + QByteArray::number(N) +
           "<br>  \n";
  });
  TWenkuPerlConfig C = Config();
  C.wcEliminatePerlArr =
      QStringList{QStringLiteral("广告"), QStringLiteral("ab"), QStringLiteral("本文档由[\\S\\s]*提供")};
  const QString Target = FFolder + "Title.txt";
  StartTask(Target, C);
  ASSERT_TRUE(WaitForWorkers());

  // Page text: the trimmed block through CleanPageText, pages joined without a separator.
  QByteArray Expected;
  for (int N = 1; N <= 12; ++N)
    Expected += "\r\n\xD6\xD0\xCE\xC4 page " + QByteArray::number(N) + "line&" + QByteArray::number(N) + "\r\n";
  EXPECT_EQ(ReadFile(Target), Expected);
  EXPECT_EQ(FolderEntries(), QStringList{"Title.txt"});

  QStringList ExpectedReports;
  for (int N = 1; N <= 12; ++N) ExpectedReports << QStringLiteral("%1/12 s0").arg(N);
  ExpectedReports << QStringLiteral("12/12 s1");
  EXPECT_EQ(FReports, ExpectedReports);
  EXPECT_EQ(FNotices, QStringList{"Title|" + Target});
  EXPECT_TRUE(FModel->Tasks().Record(0).wfDownComplete);

  // The first address has the id filled in; next links are read with "&" for "&amp;".
  const QStringList Sent = Targets();
  ASSERT_EQ(Sent.size(), 12);
  for (int N = 1; N <= 12; ++N) EXPECT_EQ(Sent[N - 1], QStringLiteral("/view/text?fn=doc&pn=%1").arg(N));
}

TEST_F(DownWenkuThreadTest, PagesWithoutNumbersReportZeroAndCompleteAsOneOfOne) {
  for (int N = 1; N <= 3; ++N) {
    TPage Page;
    Page.Text = "p" + QByteArray::number(N);
    if (N < 3) Page.NextHref = "/view/text?fn=doc&amp;pn=" + QByteArray::number(N + 1);
    SetPage(N, Page);
  }
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FReports, (QStringList{"0/0 s0", "0/0 s0", "0/0 s0", "1/1 s1"}));
  EXPECT_EQ(FNotices.size(), 1);
  EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
}

TEST_F(DownWenkuThreadTest, CountPatternWithoutPageCountCompletesWithoutNotice) {
  SetDocument(2, [](int N) -> QByteArray { return "x" + QByteArray::number(N); });
  TWenkuPerlConfig C = Config();
  C.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>");
  const QString Target = FFolder + "t.txt";
  StartTask(Target, C);
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FReports, (QStringList{"1/0 s0", "2/0 s0", "2/0 s1"}));
  EXPECT_TRUE(FNotices.isEmpty());
  EXPECT_TRUE(FModel->Tasks().Record(0).wfDownComplete);
  EXPECT_EQ(ReadFile(Target), "x1x2\r\n");
}

TEST_F(DownWenkuThreadTest, FirstPageFailingFiveTimesFailsTheTask) {
  SetPage(1, FailingPage(500));
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(RequestsFor(1), 5);
  EXPECT_EQ(FReports, QStringList{"-1/-1 s2"});
  EXPECT_TRUE(FNotices.isEmpty());
  EXPECT_FALSE(FModel->Tasks().Record(0).wfDownComplete);
  EXPECT_TRUE(FolderEntries().isEmpty());
}

TEST_F(DownWenkuThreadTest, FifthPageFailingFiveTimesSavesTheFirstFour) {
  SetDocument(12, [](int N) -> QByteArray { return "p" + QByteArray::number(N) + ";"; });
  SetPage(5, FailingPage(503));
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(RequestsFor(5), 5);
  EXPECT_EQ(RequestsFor(6), 0);
  EXPECT_EQ(ReadFile(Target), "p1;p2;p3;p4;\r\n");
  // Saved as far as it went, yet not complete: no tick, no notice, the place kept.
  EXPECT_EQ(FReports.last(), "4/12 s4");
  EXPECT_TRUE(FNotices.isEmpty());
  EXPECT_FALSE(FModel->Tasks().Record(0).wfDownComplete);
  EXPECT_EQ(FModel->Tasks().StopPage(0), 5);
  EXPECT_EQ(FModel->Tasks().FailureReason(0), (TFailureReason{TFailureKind::Status, 503}));
  EXPECT_EQ(FolderEntries(), (QStringList{KeptName, "t.txt"}));
  EXPECT_EQ(FModel->Tasks().Record(0).wfPartFileName, FFolder + KeptName);
}

TEST_F(DownWenkuThreadTest, AFailedAttemptIsRetriedWithTheSameAddress) {
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  std::atomic<int> Page2Requests{0};
  SetBeforePage([&](int N) {
    if (N == 2 && ++Page2Requests <= 3) SetPage(2, FailingPage(500));
    if (N == 2 && Page2Requests == 4) {
      TPage Good;
      Good.Text = "p2";
      Good.Numbers = Numbers(2, 3);
      Good.NextHref = "text?fn=doc&amp;pn=3";
      SetPage(2, Good);
    }
  });
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  SetBeforePage(nullptr);
  EXPECT_EQ(RequestsFor(2), 4);
  EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
  EXPECT_EQ(FReports, (QStringList{"1/3 s0", "2/3 s0", "3/3 s0", "3/3 s1"}));
}

TEST_F(DownWenkuThreadTest, PageWithoutTextBlockEndsTheWalk) {
  SetDocument(5, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  TPage NoText;
  NoText.TextBlock = false;
  NoText.Numbers = Numbers(3, 5);
  NoText.NextHref = "text?fn=doc&amp;pn=4";
  SetPage(3, NoText);
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(RequestsFor(4), 0);
  EXPECT_EQ(ReadFile(Target), "p1p2\r\n");
  // Page 3 is reported, with the numbers of page 2 (its own are not read); the document is
  // incomplete from page 3.
  EXPECT_EQ(FReports, (QStringList{"1/5 s0", "2/5 s0", "2/5 s0", "2/5 s4"}));
  EXPECT_EQ(FModel->Tasks().StopPage(0), 3);
}

TEST_F(DownWenkuThreadTest, BodyThatIsNotUtf8EndsTheWalk) {
  SetDocument(4, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  TPage Bad;
  Bad.Text = "caf\xE9";  // Latin-1, not UTF-8
  Bad.Numbers = Numbers(2, 4);
  Bad.NextHref = "text?fn=doc&amp;pn=3";
  SetPage(2, Bad);
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(RequestsFor(3), 0);
  EXPECT_EQ(ReadFile(Target), "p1\r\n");
  EXPECT_EQ(FReports, (QStringList{"1/4 s0", "1/4 s0", "1/4 s4"}));
}

TEST_F(DownWenkuThreadTest, PageNumberThatIsNotAnIntegerCostsAnAttemptButKeepsTheText) {
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  TPage Odd;
  Odd.Text = "p2";
  Odd.Numbers = "<b>two</b>/<b>3</b>";
  Odd.NextHref = "text?fn=doc&amp;pn=3";
  SetPage(2, Odd);
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  // The failed attempt on page 2 sends no report; its text and its next link stay, so the
  // next attempt goes to page 3.
  EXPECT_EQ(RequestsFor(2), 1);
  EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
  EXPECT_EQ(FReports, (QStringList{"1/3 s0", "3/3 s0", "3/3 s1"}));
}

// A page pattern that is empty or does not compile raises on every page it is matched on:
// each such page is a failed attempt. Without a text pattern no page gives text; without a
// next-link pattern the walk has nowhere to go after the first page; without a number pattern
// every page costs an attempt, yet its text and its next link stay, so the walk goes on.
TEST_F(DownWenkuThreadTest, BrokenPagePatternFailsTheAttemptOnEveryPage) {
  struct TCase {
    const char *Name;
    QString TWenkuPerlConfig::*Field;
    QStringList Reports;
    int Requests;
    QByteArray File;
    const char *Reason;  // the task's reason names the broken rule
  } Cases[] = {
      {"text", &TWenkuPerlConfig::wcPageTextPerl, {"-1/-1 s2"}, 1, "<missing>", "规则中的表达式无效（PageTextPerl）"},
      {"next link", &TWenkuPerlConfig::wcNextPageUrl, {"0/0 s4"}, 1, "p1\r\n", "规则中的表达式无效（NextPageUrl）"},
      {"numbers",
       &TWenkuPerlConfig::wcPageCountPerl,
       {"0/0 s4"},
       3,
       "p1p2p3\r\n",
       "规则中的表达式无效（PageCountPerl）"},
  };
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  int Row = 0;
  for (const TCase &C : Cases) {
    for (const QString &Broken : {QString(), QStringLiteral("(?<PageText>[")}) {
      SCOPED_TRACE(std::string(C.Name) + " " + Broken.toStdString());
      FReports.clear();
      TWenkuPerlConfig Config = this->Config();
      Config.*C.Field = Broken;
      const qsizetype SentBefore = Targets().size();
      const QString Target = FFolder + QStringLiteral("t%1.txt").arg(Row);
      StartTask(Target, Config);
      ASSERT_TRUE(WaitForWorkers());
      EXPECT_EQ(FReports, C.Reports);
      EXPECT_EQ(Targets().size() - SentBefore, C.Requests);
      EXPECT_EQ(ReadFile(Target), C.File);
      EXPECT_EQ(FailureReasonText(FModel->Tasks().FailureReason(0)), QString::fromUtf8(C.Reason));
      // Each case walks from the first page: an incomplete one's kept place goes.
      QFile::remove(FFolder + KeptName);
      ++Row;
    }
  }
}

// The walk matches a page as the bytes it came in: exactly the bodies DecodePageBody reads as
// text, each as the UTF-8 of that text. Every body of up to four bytes from bytes at the
// edges of UTF-8's ranges, alone and after a character.
TEST(DownWenkuPageBody, Utf8ForMatchingAgreesWithTheDecodedText) {
  const QByteArray Edges(
      "\x00\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xED\xEE\xEF"
      "\xF0\xF4\xF5\xFF",
      21);
  TPerlRegEx RegEx;
  RegEx.SetRegEx(QStringLiteral("[\\s\\S]"));
  int Valid = 0;
  int Checked = 0;
  const std::function<void(const QByteArray &)> Check = [&](const QByteArray &ABody) {
    for (const QByteArray &Body : {ABody, QByteArray(QByteArray("\xE4\xB8\xAD") + ABody)}) {
      const QByteArray Utf8 = DownWenku::PageBodyUtf8(Body);
      const QString Text = DownWenku::DecodePageBody(Body);
      ++Checked;
      if (Utf8 != Text.toUtf8() || (Text.isEmpty() && !Utf8.isEmpty())) {
        ADD_FAILURE() << "body " << Body.toHex().constData();
        continue;
      }
      if (Utf8.isEmpty()) continue;
      ++Valid;
      // And the matcher takes it as it is.
      RegEx.SetSubjectUtf8(Utf8);
      EXPECT_NO_THROW(RegEx.Match()) << Body.toHex().constData();
    }
    if (ABody.size() < 4)
      for (const char Byte : Edges) Check(ABody + Byte);
  };
  Check(QByteArray());
  EXPECT_GT(Valid, 1000);
  EXPECT_LT(Valid, Checked / 2);
  // A byte-order mark is an ordinary character, kept.
  EXPECT_EQ(DownWenku::PageBodyUtf8("\xEF\xBB\xBFx"), QByteArray("\xEF\xBB\xBFx"));
}

TEST_F(DownWenkuThreadTest, StatusOtherThan200WithoutErrorEndsTheWalk) {
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  SetPage(2, FailingPage(204));
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(RequestsFor(2), 1);
  EXPECT_EQ(ReadFile(Target), "p1\r\n");
  EXPECT_EQ(FReports, (QStringList{"1/3 s0", "1/3 s4"}));
}

// The one-second pause, measured for real: it lies between the failed attempts of a page,
// and the walk ends at once after the fifth.
TEST_F(DownWenkuThreadTest, FailedAttemptsArePausedOneSecondAndNotAfterTheFifth) {
  TWorkerThread::SetPauseScaleForTests(1.0);
  SetPage(1, FailingPage(500));
  QElapsedTimer Clock;
  Clock.start();
  std::mutex TimesMutex;
  QList<qint64> Times;
  SetBeforePage([&](int) {
    std::lock_guard Lock(TimesMutex);
    Times << Clock.elapsed();
  });
  qint64 FailedAt = -1;
  QObject Receiver;  // disconnects when the test's locals go
  QObject::connect(FModel, &TDownListModel::dataChanged, &Receiver, [&] {
    if (FailedAt < 0) FailedAt = Clock.elapsed();
  });
  StartTask(FFolder + "t.txt", Config());
  ASSERT_TRUE(WaitForWorkers());
  SetBeforePage(nullptr);

  EXPECT_EQ(FReports, QStringList{"-1/-1 s2"});
  std::lock_guard Lock(TimesMutex);
  ASSERT_EQ(Times.size(), 5);
  for (int I = 1; I < 5; ++I) {
    const qint64 Gap = Times[I] - Times[I - 1];
    EXPECT_GE(Gap, 990) << "before attempt " << I + 1;
    EXPECT_LT(Gap, 1900) << "before attempt " << I + 1;
  }
  ASSERT_GE(FailedAt, 0);
  EXPECT_LT(FailedAt - Times[4], 900) << "no pause after the fifth attempt";
}

// One client carries the whole walk: the cookies that answers set go back with every later
// page, and every page comes over the one kept-alive connection.
TEST_F(DownWenkuThreadTest, OneConnectionAndOneCookieStoreCarryTheWholeWalk) {
  SetDocument(4, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  {
    std::lock_guard Lock(FPagesMutex);
    FPages[1].Headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/"));
    FPages[2].Headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("seen=2; Path=/"));
  }
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(ReadFile(Target), "p1p2p3p4\r\n");

  const QList<TFakeRequest> Requests = FService.Requests();
  ASSERT_EQ(Requests.size(), 4);
  const auto CookiesOf = [](const TFakeRequest &ARequest) {
    QList<QByteArray> Cookies = ARequest.Header("Cookie").split(';');
    for (QByteArray &Cookie : Cookies) Cookie = Cookie.trimmed();
    Cookies.removeAll(QByteArray());
    std::sort(Cookies.begin(), Cookies.end());
    return Cookies;
  };
  EXPECT_FALSE(Requests[0].HasHeader("Cookie"));
  EXPECT_EQ(CookiesOf(Requests[1]), QList<QByteArray>{"sid=abc"});
  for (int I = 2; I < 4; ++I) {
    SCOPED_TRACE(I + 1);
    EXPECT_EQ(CookiesOf(Requests[I]), (QList<QByteArray>{"seen=2", "sid=abc"}));
    EXPECT_EQ(Requests[I].Header("Cookie2"), "$Version=\"1\"");
  }
  for (const TFakeRequest &R : Requests) EXPECT_EQ(R.Connection, 1) << R.Target.constData();
  EXPECT_EQ(FService.ConnectionCount(), 1);
}

// A page reached through redirects into other folders: its relative next link is read
// against the address the redirects ended at, not the one asked for nor a hop between.
TEST_F(DownWenkuThreadTest, NextLinkResolvesAgainstTheAddressAfterTheRedirects) {
  const auto Page = [](const QByteArray &APath, int AStatus, const QByteArray &ALocation, const QByteArray &AText,
                       const QByteArray &ANext) {
    TPage P;
    P.Path = APath;
    P.Status = AStatus;
    if (!ALocation.isEmpty()) P.Headers << qMakePair(QByteArray("Location"), ALocation);
    P.Text = AText;
    P.NextHref = ANext;
    return P;
  };
  SetPage(1, Page("/view/text", 302, "/hop/text?fn=doc&pn=21", "", ""));
  SetPage(21, Page("/hop/text", 302, "/m/doc/text?fn=doc&pn=11", "", ""));
  SetPage(11, Page("/m/doc/text", 200, "", "p1", "text?fn=doc&amp;pn=2"));
  SetPage(2, Page("/m/doc/text", 200, "", "p2", "./text?fn=doc&amp;pn=3"));
  SetPage(3, Page("/m/doc/text", 200, "", "p3", ""));
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets(), (QStringList{"/view/text?fn=doc&pn=1", "/hop/text?fn=doc&pn=21", "/m/doc/text?fn=doc&pn=11",
                                    "/m/doc/text?fn=doc&pn=2", "/m/doc/text?fn=doc&pn=3"}));
  EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
}

// A next link back to a page this walk has already fetched ends the walk as if there were no
// link: every page is saved once and asked for once. Fetched are both the address asked for
// and the address its redirects ended at.
TEST_F(DownWenkuThreadTest, NextLinkBackToAFetchedPageEndsTheWalk) {
  struct TCase {
    const char *Name;
    QByteArray BackHref;  // the next link of the last page
  } Cases[] = {
      {"to the first address", "text?fn=doc&amp;pn=1"},
      {"to where the first address was redirected", "/view/text?fn=doc&pn=11"},
      {"to itself, written with &AMP;", "text?fn=doc&AMP;pn=3"},
      {"to the second page, absolute, with a fragment",
       FService.Url(QStringLiteral("/view/text?fn=doc&pn=2#top")).toLatin1()},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
    TPage Moved;
    Moved.Status = 302;
    Moved.Headers << qMakePair(QByteArray("Location"), QByteArray("text?fn=doc&pn=11"));
    TPage First;
    First.Text = "p1";
    First.Numbers = Numbers(1, 3);
    First.NextHref = "text?fn=doc&amp;pn=2";
    TPage Last;
    Last.Text = "p3";
    Last.Numbers = Numbers(3, 3);
    Last.NextHref = C.BackHref;
    SetPage(1, Moved);
    SetPage(11, First);
    SetPage(3, Last);
    FReports.clear();
    const int Before = FService.RequestCount();
    const QString Target = FFolder + "t.txt";
    StartTask(Target, Config());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Targets().mid(Before), (QStringList{"/view/text?fn=doc&pn=1", "/view/text?fn=doc&pn=11",
                                                  "/view/text?fn=doc&pn=2", "/view/text?fn=doc&pn=3"}));
    EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
    EXPECT_EQ(FReports, (QStringList{"1/3 s0", "2/3 s0", "3/3 s0", "3/3 s1"}));
  }
}

// Interim answers (1xx) before every page's own answer on the kept connection: each page
// is read once, from its own answer, and the task completes.
TEST_F(DownWenkuThreadTest, InterimAnswersBeforeEveryPageAreSkipped) {
  struct TCase {
    const char *Name;
    QByteArray Interim;
  } Cases[] = {
      {"103", "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"},
      {"102", "HTTP/1.1 102 Processing\r\n\r\n"},
      {"100 and 103",
       "HTTP/1.1 100 Continue\r\n\r\n"
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
    {
      std::lock_guard Lock(FPagesMutex);
      for (auto &Entry : FPages) Entry.second.Interim = C.Interim;
    }
    FReports.clear();
    const int Before = FService.RequestCount();
    const QString Target = FFolder + "t.txt";
    StartTask(Target, Config());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Targets().mid(Before),
              (QStringList{"/view/text?fn=doc&pn=1", "/view/text?fn=doc&pn=2", "/view/text?fn=doc&pn=3"}));
    EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
    EXPECT_EQ(FReports, (QStringList{"1/3 s0", "2/3 s0", "3/3 s0", "3/3 s1"}));
    EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateComplete);
  }
}

// A failed save is a failed task: no tick, no notice, no file, no temporary file. (A folder
// at the target is no failure: the document takes the next free name, as anything at a name
// the task did not make does; see HostilePathsTest.)
TEST_F(DownWenkuThreadTest, FailedSaveGivesTheFailureReportAndLeavesNothing) {
  struct TCase {
    const char *Name;
    QString Target;
    QStringList Eliminate;
  } Cases[] = {
      {"missing folder", FFolder + "no/such/folder/t.txt", {}},
      {"pattern does not compile", FFolder + "t.txt", {QStringLiteral("ok"), QStringLiteral("(")}},
      {"empty pattern", FFolder + "t.txt", {QString()}},
  };
  ASSERT_TRUE(QDir(FFolder).mkdir(QStringLiteral("dir.txt")));
  SetDocument(2, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    FReports.clear();
    FNotices.clear();
    TWenkuPerlConfig Config = this->Config();
    Config.wcEliminatePerlArr = C.Eliminate;
    StartTask(C.Target, Config);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(FReports, (QStringList{"1/2 s0", "2/2 s0", "-1/-1 s2"}));
    EXPECT_TRUE(FNotices.isEmpty());
    EXPECT_FALSE(FModel->Tasks().Record(0).wfDownComplete);
    EXPECT_EQ(FolderEntries(), QStringList{"dir.txt"});
  }
}

// A restarted task writes to the target of its earlier download: when the new download
// fails, the earlier file stays as it was.
TEST_F(DownWenkuThreadTest, OlderFileAtTheTargetSurvivesAFailedDownload) {
  const QString Target = FFolder + "t.txt";
  SetDocument(2, [](int N) -> QByteArray { return "new" + QByteArray::number(N); });
  struct TCase {
    const char *Name;
    std::function<void(TWenkuPerlConfig &)> Break;
  } Cases[] = {
      {"first page fails", [this](TWenkuPerlConfig &) { SetPage(1, FailingPage(500)); }},
      {"save fails", [](TWenkuPerlConfig &C) { C.wcEliminatePerlArr = {QStringLiteral("[")}; }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetDocument(2, [](int N) -> QByteArray { return "new" + QByteArray::number(N); });
    QFile Old(Target);
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Old.write("old text\r\n");
    Old.close();
    TWenkuPerlConfig Config = this->Config();
    C.Break(Config);
    StartTask(Target, Config);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateFailed);
    EXPECT_EQ(ReadFile(Target), "old text\r\n");
    EXPECT_EQ(FolderEntries(), QStringList{"t.txt"});
  }
  // And a successful download replaces it whole.
  SetDocument(2, [](int N) -> QByteArray { return "new" + QByteArray::number(N); });
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(ReadFile(Target), "new1new2\r\n");
  EXPECT_EQ(FolderEntries(), QStringList{"t.txt"});
}

// The user deletes the task while the worker waits for page 3: the worker stops at its next
// report, and neither the list nor the disk changes. A newer task of the same document added
// in the meantime keeps its own progress.
TEST_F(DownWenkuThreadTest, TaskDeletedBetweenPagesEndsAtItsNextReport) {
  SetDocument(6, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  std::atomic<bool> Release{false};
  SetBeforePage([&](int N) {
    if (N == 3)
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitUntil([&] { return FReports.size() == 2; }, 10000));
  FModel->Tasks().DeleteTask(0);
  TWenkuFile Newer;
  Newer.wfFileId = QStringLiteral("doc");
  Newer.wfFileTitle = QStringLiteral("Newer");
  Newer.wfFileName = Target;
  FModel->Tasks().InsertTask(Newer);  // no worker of its own here
  FReports.clear();
  Release = true;
  ASSERT_TRUE(WaitForWorkers());
  SetBeforePage(nullptr);
  EXPECT_EQ(RequestsFor(4), 0);
  EXPECT_TRUE(FReports.isEmpty());
  EXPECT_EQ(FModel->Progress(0), "0/0");
  EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateRunning);
  EXPECT_TRUE(FNotices.isEmpty());
  // Only the kept place of the walk, which the queue's deletion removes.
  EXPECT_EQ(FolderEntries(), QStringList{KeptName});
}

// Deleted after its last page was reported, before the completion: no file, not even briefly
// over an older one, and no temporary file.
TEST_F(DownWenkuThreadTest, TaskDeletedBeforeCompletionGetsNoFile) {
  SetDocument(2, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  const QString Target = FFolder + "t.txt";
  QObject::connect(
      FModel, &TDownListModel::dataChanged, FModel,
      [this] {
        if (FModel->rowCount() == 1 && FModel->Progress(0) == "2/2") FModel->Tasks().DeleteTask(0);
      },
      Qt::QueuedConnection);
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FModel->rowCount(), 0);
  EXPECT_EQ(FReports, (QStringList{"1/2 s0", "2/2 s0"}));
  EXPECT_TRUE(FNotices.isEmpty());
  EXPECT_EQ(FolderEntries(), QStringList{KeptName});
}

// The list (the main window) is gone while the worker walks: its reports reach nothing.
TEST_F(DownWenkuThreadTest, ReportAfterTheListIsGoneReachesNothing) {
  SetDocument(4, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  std::atomic<bool> Release{false};
  SetBeforePage([&](int N) {
    if (N == 2)
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  StartTask(FFolder + "t.txt", Config());
  ASSERT_TRUE(WaitUntil([&] { return FReports.size() == 1; }, 10000));
  delete FModel;
  FModel = nullptr;
  Release = true;
  ASSERT_TRUE(WaitForWorkers());
  SetBeforePage(nullptr);
  EXPECT_EQ(RequestsFor(3), 0);
  EXPECT_EQ(FolderEntries(), QStringList{KeptName});
}

// The program ends with downloads running: every worker stops promptly, writes nothing and
// touches nothing.
TEST_F(DownWenkuThreadTest, StopAllEndsRunningDownloadsPromptly) {
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  TPage Stalling;
  Stalling.Text = "slow";
  SetPage(2, Stalling);
  SetBeforePage([](int N) {
    if (N == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  for (int I = 0; I < 3; ++I) StartTask(FFolder + QStringLiteral("t%1.txt").arg(I), Config());
  ASSERT_TRUE(WaitUntil([&] { return FReports.size() >= 3; }, 10000));
  const QStringList Before = FReports;
  EXPECT_TRUE(TWorkerThread::StopAll(5000));
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  QTest::qWait(50);
  EXPECT_EQ(FReports, Before);
  // The three walks of one document share one kept place; the first holds it.
  EXPECT_EQ(FolderEntries(), QStringList{KeptName});
  SetBeforePage(nullptr);
}

}  // namespace

namespace {

// A walk cut while it fetches page K of 6 goes on from page K with a new worker (as after a
// pause, a restart of the program or a kill): the service sees pages K to 6 only, and the
// saved bytes are those of one uninterrupted walk, the removal of a match that spans two
// pages included.
class DownWenkuResume : public DownWenkuThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(DownWenkuResume, ACutWalkGoesOnFromItsPageAndSavesTheSameBytes) {
  const int Cut = GetParam();
  constexpr int Pages = 6;
  // Pages 2 and 3 end and begin with halves of a match.
  SetDocument(Pages, [](int N) -> QByteArray {
    const QByteArray Page = "page " + QByteArray::number(N);
    if (N == 2) return QByteArray("中 " + Page + " AB");
    if (N == 3) return QByteArray("CD " + Page + " 中");
    return QByteArray("中 " + Page + "<br>");
  });
  TWenkuPerlConfig C = Config();
  C.wcEliminatePerlArr = {QStringLiteral("ABCD")};
  const QString Target = FFolder + "t.txt";

  // An uninterrupted walk first, into a folder of its own: the bytes to match.
  QTemporaryDir Whole;
  ASSERT_TRUE(Whole.isValid());
  StartTask(Whole.path() + "/t.txt", C);
  ASSERT_TRUE(WaitForWorkers());
  const QByteArray Expected = ReadFile(Whole.path() + "/t.txt");
  ASSERT_TRUE(Expected.contains("page 2  page 3"));
  FModel->Tasks().DeleteTask(0);

  // The cut walk: its fetch of page Cut is held until the worker has been stopped.
  std::atomic<bool> Held{false};
  std::atomic<bool> Release{false};
  SetBeforePage([&](int N) {
    if (N != Cut || Release) return;
    Held = true;
    while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("Title");
  Record.wfFileName = Target;
  const quint64 Token = FModel->Tasks().InsertTask(Record);
  auto *Worker = new TDownWenkuThread(Record.wfFileId, Target, C, &FModel->Tasks(), Token);
  ASSERT_TRUE(WaitUntil([&] { return Held.load(); }, 10000));
  Worker->Stop();
  Release = true;
  ASSERT_TRUE(WaitForWorkers());
  SetBeforePage(nullptr);
  EXPECT_EQ(ReadFile(Target), "<missing>");
  EXPECT_EQ(FModel->Tasks().Record(0).wfPartFileName, FFolder + KeptName);
  ASSERT_TRUE(QFileInfo::exists(FFolder + KeptName));

  // The task goes on with a new worker and token, its record as it was.
  const qsizetype SentBefore = Targets().size();
  const quint64 Again = FModel->Tasks().RestartTask(0);
  FReports.clear();
  new TDownWenkuThread(Record.wfFileId, Target, C, &FModel->Tasks(), Again);
  ASSERT_TRUE(WaitForWorkers());
  QStringList Sent = Targets().mid(SentBefore);
  QStringList ExpectedSent;
  for (int N = Cut; N <= Pages; ++N) ExpectedSent << QStringLiteral("/view/text?fn=doc&pn=%1").arg(N);
  EXPECT_EQ(Sent, ExpectedSent);
  EXPECT_EQ(ReadFile(Target), Expected);
  EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateComplete);
  // A resumed walk shows its kept progress at once; one that had read nothing starts plainly.
  if (Cut > 1) {
    ASSERT_FALSE(FReports.isEmpty());
    EXPECT_EQ(FReports.first(), QStringLiteral("%1/%2 s0").arg(Cut - 1).arg(Pages));
    EXPECT_EQ(FModel->Tasks().WalkStart(0).Page, Cut);
  } else {
    EXPECT_EQ(FModel->Tasks().WalkStart(0).Page, 0);
  }
  EXPECT_FALSE(FModel->Tasks().WalkStart(0).StartedOver);
  // The kept place went with the completion.
  EXPECT_EQ(FolderEntries(), QStringList{"t.txt"});
  EXPECT_TRUE(FModel->Tasks().Record(0).wfPartFileName.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(CutAt, DownWenkuResume, ::testing::Values(1, 3, 6),
                         [](const auto &AInfo) { return "Page" + std::to_string(AInfo.param); });

// An incomplete document goes on from the page that failed once the service gives it: the
// pages before it are not fetched again, and the document is whole.
TEST_F(DownWenkuThreadTest, AnIncompleteTaskGoesOnFromThePageThatFailed) {
  SetDocument(5, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  const TPage Good = FPages[4];
  SetPage(4, FailingPage(500));
  const QString Target = FFolder + "t.txt";
  StartTask(Target, Config());
  ASSERT_TRUE(WaitForWorkers());
  ASSERT_EQ(FModel->StateIndex(0), static_cast<int>(TTaskState::Incomplete));
  EXPECT_EQ(ReadFile(Target), "p1p2p3\r\n");
  EXPECT_EQ(FModel->index(0, TDownListModel::ProgressColumn).data(Qt::ToolTipRole).toString(),
            QStringLiteral("未下载完：第 4 页起失败：状态 500"));

  SetPage(4, Good);
  const qsizetype SentBefore = Targets().size();
  // The saved part is the task's own file: the whole document replaces it.
  const quint64 Again = FModel->Tasks().RestartTask(0);
  new TDownWenkuThread(QStringLiteral("doc"), Target, Config(), &FModel->Tasks(), Again);
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Targets().mid(SentBefore), (QStringList{"/view/text?fn=doc&pn=4", "/view/text?fn=doc&pn=5"}));
  EXPECT_EQ(ReadFile(Target), "p1p2p3p4p5\r\n");
  EXPECT_EQ(FModel->StateIndex(0), TDownListModel::StateComplete);
  EXPECT_EQ(FolderEntries(), QStringList{"t.txt"});
}

// A kept place that cannot be used starts the walk at page 1, and the row's tooltip says so:
// it is gone, damaged, or of a walk from another first-page address. (Page 3 fails, so that
// the task ends incomplete and the tooltip shows both.)
TEST_F(DownWenkuThreadTest, AKeptPlaceThatCannotBeUsedStartsAtPageOne) {
  SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
  SetPage(3, FailingPage(404));
  struct TCase {
    const char *Name;
    std::function<void(const QString &APath)> Spoil;
  } Cases[] = {
      {"gone", [](const QString &APath) { QFile::remove(APath); }},
      {"damaged",
       [](const QString &APath) {
         QFile File(APath);
         ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
         File.write("PAGELIFT-RESUME 1\nnot a frame at all");
       }},
      {"another first page",
       [this](const QString &APath) {
         TKeptText Other;
         TWalkPlace Place;
         ASSERT_EQ(Other.Open(APath, QStringLiteral("doc"), FService.Url(QStringLiteral("/other?fn=doc")), Place, true),
                   TKeptText::TOpened::New);
         Other.Append(FService.Url(QStringLiteral("/view/text?fn=doc&pn=3")), 2, 3, 2, u"elsewhere", {});
       }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Kept = FFolder + KeptName;
    C.Spoil(Kept);
    TWenkuFile Record;
    Record.wfFileId = QStringLiteral("doc");
    Record.wfFileTitle = QStringLiteral("Title");
    Record.wfFileName = FFolder + QStringLiteral("%1.txt").arg(FModel->rowCount());
    Record.wfPartFileName = Kept;  // as a task of an earlier run names it
    const qsizetype SentBefore = Targets().size();
    const quint64 Token = FModel->Tasks().InsertTask(Record);
    new TDownWenkuThread(Record.wfFileId, Record.wfFileName, Config(), &FModel->Tasks(), Token);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Targets().mid(SentBefore).value(0), "/view/text?fn=doc&pn=1");
    EXPECT_EQ(ReadFile(Record.wfFileName), "p1p2\r\n");
    EXPECT_TRUE(FModel->Tasks().WalkStart(0).StartedOver);
    EXPECT_EQ(FModel->index(0, TDownListModel::ProgressColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("未下载完：第 3 页起失败：状态 404\n保存的进度无法使用，已从第 1 页重新下载"));
  }
}

// Each way a walk can end: its state, whether the notice opens, and what the row says. A walk
// is complete only on a page read whose next link is missing or leads back, with the number
// of the total when the pages carry numbers.
TEST_F(DownWenkuThreadTest, EachWayAWalkEndsGivesItsStateAndNotice) {
  struct TCase {
    const char *Name;
    std::function<void()> Serve;  // changes to a document of three numbered pages
    TTaskState State;
    bool Notice;
    const char *Tip;
  } Cases[] = {
      {"last page without a next link", [] {}, TTaskState::Complete, true, ""},
      {"last page linking back to the first", [this] { FPages[3].NextHref = "text?fn=doc&amp;pn=1"; },
       TTaskState::Complete, true, ""},
      {"a page below the total without a next link", [this] { FPages[2].NextHref.clear(); }, TTaskState::Incomplete,
       false, "未下载完：第 2 页之后没有下一页（共 3 页）"},
      {"a page below the total linking back", [this] { FPages[2].NextHref = "text?fn=doc&amp;pn=1"; },
       TTaskState::Incomplete, false, "未下载完：第 2 页之后没有下一页（共 3 页）"},
      {"a page failing all its attempts", [this] { FPages[2] = FailingPage(503); }, TTaskState::Incomplete, false,
       "未下载完：第 2 页起失败：状态 503"},
      {"a non-200 answer that ends the walk", [this] { FPages[3] = FailingPage(404); }, TTaskState::Incomplete, false,
       "未下载完：第 3 页起失败：状态 404"},
      {"a page whose text stopped matching", [this] { FPages[2].TextBlock = false; }, TTaskState::Incomplete, false,
       "未下载完：第 2 页起失败：页面与规则不符（PageTextPerl）"},
      {"a last page whose number is no number", [this] { FPages[3].Numbers = "<b>three</b>/<b>3</b>"; },
       TTaskState::Incomplete, false, "未下载完：第 3 页起失败：页面与规则不符（PageCountPerl）"},
      {"the first page failing", [this] { FPages[1] = FailingPage(500); }, TTaskState::Failed, false,
       "下载失败：状态 500"},
  };
  int Row = 0;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    {
      std::lock_guard Lock(FPagesMutex);
      FPages.clear();
    }
    SetDocument(3, [](int N) -> QByteArray { return "p" + QByteArray::number(N); });
    {
      std::lock_guard Lock(FPagesMutex);
      C.Serve();
    }
    QFile::remove(FFolder + KeptName);  // each case from its first page
    FNotices.clear();
    StartTask(FFolder + QStringLiteral("t%1.txt").arg(Row++), Config());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(FModel->Tasks().State(0), C.State);
    EXPECT_EQ(FNotices.size(), C.Notice ? 1 : 0);
    EXPECT_EQ(FModel->index(0, TDownListModel::ProgressColumn).data(Qt::ToolTipRole).toString(),
              QString::fromUtf8(C.Tip));
    // An incomplete task keeps its place; a complete or failed one keeps none.
    EXPECT_EQ(QFileInfo::exists(FFolder + KeptName), C.State == TTaskState::Incomplete);
  }
}

}  // namespace
