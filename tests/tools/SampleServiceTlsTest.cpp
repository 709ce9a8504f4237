// The sample service with TLS on: its rules file and every link of its text pages put the
// documents' text pages on https, while search pages, view pages and the rules file stay on
// http; the real download worker walks a document there over one TLS connection and saves the
// same bytes as over plain HTTP, and only when the service's authority is trusted. The rules
// file is served on both ports: a rules host given with https reads it over TLS.

#include "tools/sample-service/SampleSite.h"

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/AnsiCodePage.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestUtil.h"
#include "web/CombineUrl.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// The sample document with the most pages, so that a walk has many pages to reuse a
// connection for.
const TSampleDocument &LongestDocument() {
  return *std::max_element(
      SampleCatalogue().cbegin(), SampleCatalogue().cend(),
      [](const TSampleDocument &A, const TSampleDocument &B) { return A.PageCount < B.PageCount; });
}

class SampleServiceTlsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Authority = std::make_unique<TTestAuthority>(TTestAuthority::Create());
    Service = std::make_unique<TSampleService>(0, Authority->Issue());
  }
  static void TearDownTestSuite() {
    Service.reset();
    Authority.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(Folder.IsValid());
    TWorkerThread::SetPauseScaleForTests(0.005);  // the worker's pauses between attempts
    Authority->WriteCertificate(Folder.FilePath(QStringLiteral("ca.pem")));
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    THttpClient::SetExtraTrustFileForTests(QString());
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  void TrustAuthority() { THttpClient::SetExtraTrustFileForTests(Folder.FilePath(QStringLiteral("ca.pem"))); }

  // The rules file of AService, loaded as the program loads Rolay.ini.
  TWenkuPerlConfig RulesOf(const TSampleService &AService) {
    QByteArray Body;
    EXPECT_EQ(Client.Get(AService.Url(QStringLiteral("/WenkuPerlConfig.txt")), Body), 200);
    TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
    LoadWenkuPerlConfigFile(Folder.WriteFile(QStringLiteral("Rolay.ini"), Body), Rules);
    return Rules;
  }

  // Walks ADocument with the download worker and ARules; the saved bytes, or empty when the
  // task did not complete (its state and progress in AState).
  QByteArray Walk(const TSampleDocument &ADocument, const TWenkuPerlConfig &ARules, const QString &AName,
                  QString *AState = nullptr) {
    TDownListModel Model;
    TWenkuFile Record;
    Record.wfFileId = ADocument.Id;
    Record.wfFileTitle = ADocument.Title;
    Record.wfFileName = Folder.FilePath(AName);
    const quint64 Token = Model.Tasks().InsertTask(Record);
    new TDownWenkuThread(Record.wfFileId, Record.wfFileName, ARules, &Model.Tasks(), Token);
    EXPECT_TRUE(WaitUntil([&] { return Model.StateIndex(0) != TDownListModel::StateRunning; }, 30000));
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    if (AState) *AState = QStringLiteral("state %1 at %2").arg(Model.StateIndex(0)).arg(Model.Progress(0));
    return Model.StateIndex(0) == TDownListModel::StateComplete ? Folder.ReadFile(AName) : QByteArray();
  }

  inline static std::unique_ptr<TTestAuthority> Authority;
  inline static std::unique_ptr<TSampleService> Service;
  TTempFolder Folder;
  THttpClient Client{5000};
};

}  // namespace

TEST_F(SampleServiceTlsTest, TextPagesAreOnHttpsAndEverythingElseOnHttp) {
  ASSERT_NE(Service->TlsPort(), 0);
  ASSERT_NE(Service->TlsPort(), Service->Port());
  const TWenkuPerlConfig Rules = RulesOf(*Service);
  EXPECT_TRUE(Rules.wcSearchUrl.startsWith(Service->Url(QStringLiteral("/search?"))));
  EXPECT_EQ(Rules.wcFileTextUrl, Service->Site().FirstTextPageUrl(QStringLiteral("[#FileID#]")));
  EXPECT_TRUE(Rules.wcFileTextUrl.startsWith(Service->TlsUrl(QStringLiteral("/view/[#FileID#]?"))));
  // A pasted view address is a plain one.
  const TSampleDocument &Document = LongestDocument();
  ASSERT_GE(Document.PageCount, 3);
  const QString ViewUrl = Service->Url(QStringLiteral("/view/%1.html").arg(Document.Id));
  EXPECT_TRUE(QRegularExpression(Rules.wcViewUrlPerl).match(ViewUrl).hasMatch());

  // The search page's hits lead to view pages over http; the view page to the first text page
  // over https.
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service->Url(QStringLiteral("/search?word=&lm=0&od=0&pn=0")), Body), 200);
  EXPECT_TRUE(Body.contains(QByteArray(QByteArray("href=\"") + Service->Url(QStringLiteral("/view/")).toLatin1())));
  EXPECT_FALSE(Body.contains("https://"));
  ASSERT_EQ(Client.Get(ViewUrl, Body), 200);
  EXPECT_TRUE(AnsiCodePage::ToUnicode(Body).contains(
      QStringLiteral("href=\"") + Service->Site().FirstTextPageUrl(Document.Id).toHtmlEscaped() + u'"'));

  // Every link of a middle text page, read over https: home on http, its neighbours on https.
  TrustAuthority();
  const QString PageTwo = Service->TlsUrl(QStringLiteral("/view/%1?uid=u&pn=2").arg(Document.Id));
  ASSERT_EQ(Client.Get(PageTwo, Body), 200);
  EXPECT_EQ(Client.CurrentUrl(), PageTwo);
  QStringList Links;
  static const QRegularExpression Href(QStringLiteral("href=\"([^\"]*)\""));
  for (const QRegularExpressionMatch &Match : Href.globalMatch(QString::fromUtf8(Body)))
    Links << CombineUrl(Client.CurrentUrl(), Match.captured(1)).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  const QString PageLink =
      Service->TlsUrl(QStringLiteral("/view/%1?ssid=&from=&bd_page_type=1&uid=u&pn=").arg(Document.Id));
  EXPECT_EQ(Links, (QStringList{Service->Url(QStringLiteral("/")), PageLink + u'1', PageLink + u'3'}));
}

TEST_F(SampleServiceTlsTest, TheDownloadWorkerWalksOverOneTlsConnectionAndSavesWhatPlainHttpGives) {
  const TSampleDocument &Document = LongestDocument();
  TSampleService Plain;
  const TWenkuPerlConfig PlainRules = RulesOf(Plain);
  ASSERT_TRUE(PlainRules.wcFileTextUrl.startsWith(Plain.Url(QStringLiteral("/view/"))));
  QString State;
  const QByteArray OverHttp = Walk(Document, PlainRules, QStringLiteral("http.txt"), &State);
  ASSERT_FALSE(OverHttp.isEmpty()) << State.toStdString();

  TrustAuthority();
  const TWenkuPerlConfig Rules = RulesOf(*Service);
  const int Handshakes = Service->TlsHandshakeCount();
  const int Requests = Service->RequestCount();
  const QByteArray OverHttps = Walk(Document, Rules, QStringLiteral("https.txt"), &State);
  EXPECT_EQ(OverHttps, OverHttp) << State.toStdString();
  EXPECT_EQ(Service->RequestCount() - Requests, Document.PageCount);
  EXPECT_EQ(Service->TlsHandshakeCount() - Handshakes, 1);
}

TEST_F(SampleServiceTlsTest, AWalkFailsWhenTheServicesAuthorityIsNotTrusted) {
  const TSampleDocument &Document = LongestDocument();
  const TWenkuPerlConfig Rules = RulesOf(*Service);
  const int Handshakes = Service->TlsHandshakeCount();
  const int Requests = Service->RequestCount();
  QString State;
  EXPECT_TRUE(Walk(Document, Rules, QStringLiteral("untrusted.txt"), &State).isEmpty());
  EXPECT_EQ(State, QStringLiteral("state %1 at -1/-1").arg(TDownListModel::StateFailed));
  EXPECT_EQ(Service->TlsHandshakeCount(), Handshakes);
  EXPECT_EQ(Service->RequestCount(), Requests);
  EXPECT_FALSE(QFile::exists(Folder.FilePath(QStringLiteral("untrusted.txt"))));
}

// A rules host given with https: the updater fetches the rules over the service's TLS port
// and stores the same bytes as over plain http, and only from a trusted server.
TEST_F(SampleServiceTlsTest, TheUpdaterFetchesTheRulesOverHttpsAsOverHttp) {
  const QString Https = RemoteWenkuPerlConfigUrlFor(QStringLiteral("https://127.0.0.1:%1").arg(Service->TlsPort()));
  const QString Http = RemoteWenkuPerlConfigUrlFor(QStringLiteral("127.0.0.1:%1").arg(Service->Port()));
  ASSERT_TRUE(Https.startsWith(QLatin1String("https://")));
  const auto Update = [&](const QString &AUrl, const QString &AName) {
    const QString File = Folder.FilePath(AName);
    auto *Updater = new TGetWenkuPerlConfigThread(AUrl, File);
    Updater->Start();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    return QFileInfo::exists(File) ? Folder.ReadFile(AName) : QByteArray();
  };
  const int Handshakes = Service->TlsHandshakeCount();
  EXPECT_TRUE(Update(Https, QStringLiteral("untrusted.ini")).isEmpty()) << "an untrusted server's rules are not stored";
  EXPECT_EQ(Service->TlsHandshakeCount(), Handshakes);

  TrustAuthority();
  const QByteArray OverHttps = Update(Https, QStringLiteral("https.ini"));
  EXPECT_EQ(Service->TlsHandshakeCount(), Handshakes + 1);
  EXPECT_TRUE(OverHttps.contains("[Perl]"));
  EXPECT_EQ(OverHttps, Update(Http, QStringLiteral("http.ini")));
}
