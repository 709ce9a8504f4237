// The command line through real proxies (tinyproxy and microsocks on 127.0.0.1): the proxy of
// --proxy, of the settings file, none with --no-proxy, for the rules refresh, the search and
// the downloads alike; a proxy's failure in the user's words; a bad --proxy a usage error that
// never repeats the address.

#include "CliFixture.h"

#include "tests/web/ProxyServers.h"

#include <QFileInfo>

using ProxyServers::TMicrosocks;
using ProxyServers::TTinyproxy;

namespace {

// A document of the sample catalogue with a few pages.
QString ShortDocument() {
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount >= 2 && Document.PageCount <= 4) return Document.Id;
  return QString();
}

}  // namespace

TEST_F(TCliTest, ProxyOptionCarriesTheRulesRefreshAndTheSearch) {
  TTinyproxy Proxy;
  const QByteArray Base = "GET http://127.0.0.1:" + QByteArray::number(FService.Port());
  EXPECT_EQ(Run({"--proxy", QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port()), "search", "", "--pages", "1"}), 0)
      << FErr.toStdString();
  EXPECT_EQ(OutLines().size(), 10);
  EXPECT_TRUE(Proxy.WaitForLog(Base + "/WenkuPerlConfig.txt HTTP/1.1")) << Proxy.Log().data();
  EXPECT_TRUE(Proxy.WaitForLog(Base + "/search?")) << Proxy.Log().data();
}

TEST_F(TCliTest, TheSettingsProxyWithAPasswordCarriesTheDownloads) {
  TMicrosocks Proxy(QStringLiteral("bob"), QStringLiteral("pw"));
  FExe.WriteFile(QStringLiteral("Config.ini"),
                 "[Config]\r\nProxy=socks5://bob:pw@127.0.0.1:" + QByteArray::number(Proxy.Port()) + "\r\n");
  const QString Id = ShortDocument();
  ASSERT_FALSE(Id.isEmpty());
  EXPECT_EQ(Run({"get", Id, "-o", FWork.Path(), "--offline"}), 0) << FErr.toStdString();
  ASSERT_EQ(OutLines().size(), 1);
  EXPECT_GT(QFileInfo(OutLines()[0]).size(), 0);
  EXPECT_TRUE(Proxy.WaitForLog("connected to 127.0.0.1:" + QByteArray::number(FService.Port()))) << Proxy.Log().data();
  EXPECT_FALSE(FErr.contains("pw@")) << FErr.toStdString();
}

TEST_F(TCliTest, NoProxyGoesDirectAndTheProxysFailureIsSaid) {
  // Nothing listens on the settings' proxy.
  const quint16 Closed = ProxyServers::FreePort();
  FExe.WriteFile(QStringLiteral("Config.ini"),
                 "[Config]\r\nProxy=http://127.0.0.1:" + QByteArray::number(Closed) + "\r\n");
  EXPECT_EQ(Run({"search", "", "--pages", "1", "--offline"}), 1);
  EXPECT_EQ(ErrLines(), QStringList{"pagelift-cli: search for \"\" failed: 代理服务器拒绝连接"});
  EXPECT_EQ(FService.RequestCount(), 0);
  EXPECT_EQ(Run({"--no-proxy", "search", "", "--pages", "1", "--offline"}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines().size(), 10);
}

TEST_F(TCliTest, ABadProxyOptionIsAUsageErrorThatHidesTheAddress) {
  EXPECT_EQ(Run({"--proxy", "ftp://ann:hush@127.0.0.1:21", "search", "x"}), 2);
  EXPECT_FALSE(FErr.contains("hush")) << FErr.toStdString();
  EXPECT_TRUE(FErr.contains("--proxy takes http://HOST:PORT or socks5://HOST:PORT")) << FErr.toStdString();
  EXPECT_EQ(Run({"--proxy", "http://127.0.0.1:3128", "--no-proxy", "search", "x"}), 2);
  EXPECT_EQ(FService.RequestCount(), 0);
}

TEST_F(TCliTest, TheCheckGoesThroughTheProxyAsTheOtherCommandsDo) {
  TTinyproxy Proxy;
  const QByteArray Base = "GET http://127.0.0.1:" + QByteArray::number(FService.Port());
  EXPECT_EQ(Run({"--proxy", QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port()), "--offline", "check"}), 0)
      << FOut.toStdString() << FErr.toStdString();
  EXPECT_TRUE(Proxy.WaitForLog(Base + "/search?")) << Proxy.Log().data();
  EXPECT_TRUE(Proxy.WaitForLog(Base + "/view/")) << Proxy.Log().data();
}
