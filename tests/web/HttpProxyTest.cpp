// THttpClient through real proxies started here on 127.0.0.1 (tinyproxy for HTTP and CONNECT,
// microsocks for SOCKS5, with and without a password), to TFakeService over http and https:
// the pages come, the proxy's log shows the requests, the service sees the client's head;
// and through proxies that refuse, close, stall or want a password, the fetch fails with the
// proxy's own reason. The bytes an HTTP proxy receives are checked on a TFakeService playing
// the proxy.

#include "tests/support/FakeService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/web/HttpWire.h"
#include "tests/web/ProxyServers.h"
#include "web/FailureReason.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// Under the thread sanitizer, QProcess's start (the proxies here, the trust probe) leaves this
// process marked as a child of a fork of many threads, and the sanitizer would then end it at
// the next thread the client or the fake service starts. That rule guards forked children, not
// this process.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }

using HttpWire::ExpectedHead;
using ProxyServers::TMicrosocks;
using ProxyServers::TTinyproxy;

namespace {

class HttpProxy : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Trust = std::make_unique<HttpWire::TTrustedAuthority>(); }
  static void TearDownTestSuite() { Trust.reset(); }
  void SetUp() override { Service.StartTls(Trust->Authority().Issue()); }

  static THttpOptions Through(const QString &AProxy) {
    THttpOptions Options;
    Options.ReadTimeoutMs = 5000;
    Options.ConnectTimeoutMs = 5000;
    Options.Proxy = TProxySetting::Fixed(AProxy);
    return Options;
  }

  // The detail of the proxy failure a fetch ends with; None when it ends otherwise (ADetail
  // then tells nothing, and the test fails on the kind).
  static THttpErrorDetail ProxyFailureOf(THttpClient &AClient, const QString &AUrl, THttpErrorKind *AKind = nullptr) {
    QByteArray Body;
    try {
      AClient.Get(AUrl, Body);
    } catch (const EHttpError &E) {
      if (AKind) *AKind = E.Kind;
      EXPECT_EQ(E.Kind, THttpErrorKind::Proxy) << E.what();
      return E.Detail;
    }
    ADD_FAILURE() << "the fetch did not fail";
    return THttpErrorDetail::None;
  }

  QByteArray Port() const { return QByteArray::number(Service.Port()); }
  QByteArray TlsPort() const { return QByteArray::number(Service.TlsPort()); }

  static inline std::unique_ptr<HttpWire::TTrustedAuthority> Trust;
  TFakeService Service;
  QByteArray Body;
};

TEST_F(HttpProxy, TinyproxyCarriesHttpAndHttpsWithRedirects) {
  TTinyproxy Proxy;
  Service.Enqueue(TFakeResponse::Redirect(302, "/page?n=2"));
  Service.Enqueue(TFakeResponse::Ok("plain page"));
  Service.Enqueue(TFakeResponse::Ok("secure page"));
  THttpClient Client(Through(QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port())));

  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/search?word=x")), Body), 200);
  EXPECT_EQ(Body, "plain page");
  EXPECT_EQ(Client.CurrentUrl(), Service.Url(QStringLiteral("/page?n=2")));
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/view/1")), Body), 200);
  EXPECT_EQ(Body, "secure page");

  EXPECT_TRUE(Proxy.WaitForLog("GET http://127.0.0.1:" + Port() + "/search?word=x HTTP/1.1")) << Proxy.Log().data();
  EXPECT_TRUE(Proxy.WaitForLog("GET http://127.0.0.1:" + Port() + "/page?n=2 HTTP/1.1")) << Proxy.Log().data();
  EXPECT_TRUE(Proxy.WaitForLog("CONNECT 127.0.0.1:" + TlsPort() + " HTTP/1.1")) << Proxy.Log().data();
  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[0].Target, "/search?word=x");
  EXPECT_EQ(Requests[1].Target, "/page?n=2");
  // Through the tunnel the service gets the client's own head, over TLS.
  EXPECT_TRUE(Requests[2].Tls);
  EXPECT_EQ(Requests[2].Raw, ExpectedHead("/view/1", "127.0.0.1:" + TlsPort(), {}));
}

TEST_F(HttpProxy, TheTunnelsCertificateIsCheckedAgainstTheServicesHost) {
  TTinyproxy Proxy;
  TLeafOptions Other;
  Other.DnsNames = {QStringLiteral("elsewhere.example")};
  Other.IpAddresses = {};
  Service.SetTlsIdentity(Trust->Authority().Issue(Other));
  THttpClient Client(Through(QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port())));
  try {
    Client.Get(Service.TlsUrl(QStringLiteral("/")), Body);
    FAIL() << "a certificate for another host was taken";
  } catch (const EHttpError &E) {
    EXPECT_EQ(E.Kind, THttpErrorKind::Tls);
    EXPECT_EQ(E.Detail, THttpErrorDetail::UntrustedCertificate);
  }
  EXPECT_EQ(Service.RequestCount(), 0);
}

TEST_F(HttpProxy, TinyproxyWithAPassword) {
  TTinyproxy Proxy(QStringLiteral("ann"), QStringLiteral("s3cret"));
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok(ARequest.Target); });
  {
    THttpClient Client(Through(QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port())));
    EXPECT_EQ(ProxyFailureOf(Client, Service.Url(QStringLiteral("/a"))), THttpErrorDetail::ProxyAuthRequired);
    EXPECT_EQ(ProxyFailureOf(Client, Service.TlsUrl(QStringLiteral("/b"))), THttpErrorDetail::ProxyAuthRequired);
  }
  {
    THttpClient Client(Through(QStringLiteral("http://ann:wrong@127.0.0.1:%1").arg(Proxy.Port())));
    EXPECT_EQ(ProxyFailureOf(Client, Service.TlsUrl(QStringLiteral("/b"))), THttpErrorDetail::ProxyAuthRequired);
  }
  EXPECT_EQ(Service.RequestCount(), 0);
  THttpClient Client(Through(QStringLiteral("http://ann:s3cret@127.0.0.1:%1").arg(Proxy.Port())));
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/a")), Body), 200);
  EXPECT_EQ(Body, "/a");
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/b")), Body), 200);
  EXPECT_EQ(Body, "/b");
  // The proxy's credentials are the proxy's: the service never sees them.
  for (const TFakeRequest &Request : Service.Requests()) EXPECT_FALSE(Request.HasHeader("Proxy-Authorization"));
}

TEST_F(HttpProxy, MicrosocksCarriesHttpAndHttpsByTheServicesName) {
  TMicrosocks Proxy;
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok(ARequest.Target); });
  THttpClient Client(Through(QStringLiteral("socks5://127.0.0.1:%1").arg(Proxy.Port())));

  const QString Plain = QStringLiteral("http://localhost:%1/search").arg(Service.Port());
  ASSERT_EQ(Client.Get(Plain, Body), 200);
  EXPECT_EQ(Body, "/search");
  ASSERT_EQ(Client.Get(Plain + QStringLiteral("?pn=2"), Body), 200);
  ASSERT_EQ(Client.Get(QStringLiteral("https://localhost:%1/view").arg(Service.TlsPort()), Body), 200);
  EXPECT_EQ(Body, "/view");

  // The proxy was given the name, not an address the client looked up.
  EXPECT_TRUE(Proxy.WaitForLog("connected to localhost:" + Port())) << Proxy.Log().data();
  EXPECT_TRUE(Proxy.WaitForLog("connected to localhost:" + TlsPort())) << Proxy.Log().data();
  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[0].Raw, ExpectedHead("/search", "localhost:" + Port(), {}));
  EXPECT_EQ(Requests[1].Raw, ExpectedHead("/search?pn=2", "localhost:" + Port(), {}));
  EXPECT_EQ(Requests[2].Raw, ExpectedHead("/view", "localhost:" + TlsPort(), {}));
  // The first two went over one kept connection through the proxy.
  EXPECT_EQ(Requests[0].Connection, Requests[1].Connection);
  EXPECT_TRUE(Requests[2].Tls);
}

TEST_F(HttpProxy, MicrosocksWithAPassword) {
  TMicrosocks Proxy(QStringLiteral("bob"), QStringLiteral("pa:ss"));
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok(ARequest.Target); });
  for (const QString &Address :
       {QStringLiteral("socks5://127.0.0.1:%1"), QStringLiteral("socks5://bob:no@127.0.0.1:%1")}) {
    THttpClient Client(Through(Address.arg(Proxy.Port())));
    EXPECT_EQ(ProxyFailureOf(Client, Service.Url(QStringLiteral("/a"))), THttpErrorDetail::ProxyAuthRequired);
  }
  EXPECT_EQ(Service.RequestCount(), 0);
  THttpClient Client(Through(QStringLiteral("socks5://bob:pa%3Ass@127.0.0.1:%1").arg(Proxy.Port())));
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/a")), Body), 200);
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/b")), Body), 200);
  EXPECT_EQ(Body, "/b");
}

TEST_F(HttpProxy, TheProxysTroublesHaveTheirOwnReasons) {
  const quint16 Closed = ProxyServers::FreePort();
  const HttpWire::TSilentPort Silent;
  TFakeService Dropper;  // takes the connection and closes it at the first request
  Dropper.SetHandler([](const TFakeRequest &) {
    TFakeResponse Response;
    Response.Drop = true;
    return Response;
  });
  // Waits for an HTTP head: to a SOCKS5 greeting it never answers.
  TFakeService Staller;
  struct TCase {
    QString Proxy;
    QString Url;
    THttpErrorDetail Detail;
  };
  const QList<TCase> Cases{
      {QStringLiteral("http://127.0.0.1:%1").arg(Closed), Service.Url(), THttpErrorDetail::ProxyRefused},
      {QStringLiteral("socks5://127.0.0.1:%1").arg(Closed), Service.TlsUrl(), THttpErrorDetail::ProxyRefused},
      {QStringLiteral("http://127.0.0.1:%1").arg(Silent.Port()), Service.Url(), THttpErrorDetail::ProxyNoAnswer},
      {QStringLiteral("http://127.0.0.1:%1").arg(Dropper.Port()), Service.Url(), THttpErrorDetail::ProxyBroken},
      {QStringLiteral("http://127.0.0.1:%1").arg(Dropper.Port()), Service.TlsUrl(), THttpErrorDetail::ProxyBroken},
      {QStringLiteral("socks5://127.0.0.1:%1").arg(Staller.Port()), Service.Url(), THttpErrorDetail::ProxyNoAnswer},
      {QStringLiteral("http://no-such-proxy.invalid:3128"), Service.Url(), THttpErrorDetail::ProxyNoSuchHost},
      {QStringLiteral("ftp://127.0.0.1:21"), Service.Url(), THttpErrorDetail::BadProxy},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Proxy.toStdString() + " " + Case.Url.toStdString());
    THttpOptions Options = Through(Case.Proxy);
    Options.ConnectTimeoutMs = 300;
    THttpClient Client(Options);
    EXPECT_EQ(ProxyFailureOf(Client, Case.Url), Case.Detail);
  }
  EXPECT_EQ(Service.RequestCount(), 0);
}

TEST_F(HttpProxy, TheProxysAnswersToConnect) {
  TFakeService Proxy;
  const QList<std::pair<int, THttpErrorDetail>> Cases{
      {407, THttpErrorDetail::ProxyAuthRequired},      {401, THttpErrorDetail::ProxyAuthRequired},
      {403, THttpErrorDetail::ProxyRefused},           {502, THttpErrorDetail::ProxyTargetUnreachable},
      {504, THttpErrorDetail::ProxyTargetUnreachable}, {404, THttpErrorDetail::ProxyBroken},
  };
  for (const auto &[Status, Detail] : Cases) {
    SCOPED_TRACE(Status);
    Proxy.Enqueue(TFakeResponse::WithStatus(Status));
    THttpClient Client(Through(QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port())));
    EXPECT_EQ(ProxyFailureOf(Client, Service.TlsUrl()), Detail);
  }
  const QList<TFakeRequest> Requests = Proxy.Requests();
  ASSERT_EQ(Requests.size(), Cases.size());
  EXPECT_EQ(Requests[0].Raw,
            "CONNECT 127.0.0.1:" + TlsPort() + " HTTP/1.1\r\nHost: 127.0.0.1:" + TlsPort() + "\r\n\r\n");
}

TEST_F(HttpProxy, AnHttpProxyGetsTheProfilesHeadWithTheAbsoluteAddress) {
  // The fake service plays the proxy: it answers what a proxy would relay.
  TFakeService Proxy;
  TFakeResponse First = TFakeResponse::Ok("one");
  First.AddHeader("Set-Cookie", "sid=7");
  Proxy.Enqueue(First);
  Proxy.Enqueue(TFakeResponse::Ok("two"));
  Proxy.Enqueue(TFakeResponse::WithStatus(407));
  THttpClient Client(Through(QStringLiteral("http://127.0.0.1:%1").arg(Proxy.Port())));
  ASSERT_EQ(Client.Get(QStringLiteral("http://wenku.example/search?word=测试"), Body), 200);
  ASSERT_EQ(Client.Get(QStringLiteral("http://wenku.example:8080/view a"), Body), 200);
  EXPECT_EQ(Client.CurrentUrl(), QStringLiteral("http://wenku.example:8080/view%20a"));
  EXPECT_EQ(ProxyFailureOf(Client, QStringLiteral("http://wenku.example/")), THttpErrorDetail::ProxyAuthRequired);

  const QList<TFakeRequest> Requests = Proxy.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[0].Raw, ExpectedHead("http://wenku.example/search?word=\xB2\xE2\xCA\xD4", "wenku.example", {}));
  // The cookie of wenku.example goes to wenku.example, whatever the port.
  EXPECT_EQ(Requests[1].Raw, ExpectedHead("http://wenku.example:8080/view%20a", "wenku.example:8080", "sid=7"));
  // A kept connection is for one proxy and one service's host and port.
  EXPECT_NE(Requests[0].Connection, Requests[1].Connection);

  // With a user, one line more at the end: the proxy's credentials.
  TFakeService Second;
  Second.Enqueue(TFakeResponse::Ok("x"));
  THttpClient WithUser(Through(QStringLiteral("http://ann:s3cret@127.0.0.1:%1").arg(Second.Port())));
  ASSERT_EQ(WithUser.Get(QStringLiteral("http://wenku.example/"), Body), 200);
  QByteArray Expected = ExpectedHead("http://wenku.example/", "wenku.example", {});
  Expected.insert(Expected.size() - 2, "Proxy-Authorization: Basic YW5uOnMzY3JldA==\r\n");
  ASSERT_EQ(Second.Requests().size(), 1);
  EXPECT_EQ(Second.Requests()[0].Raw, Expected);
}

TEST_F(HttpProxy, TheEnvironmentsProxyAndItsExemptions) {
  TTinyproxy Proxy;
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok(ARequest.Target); });
  TScopedEnvironment Environment;
  for (const char *Name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    Environment.Unset(Name);
  Environment.Set("http_proxy", "127.0.0.1:" + QByteArray::number(Proxy.Port()));
  Environment.Set("no_proxy", "localhost");
  THttpOptions Options = Through(QString());
  Options.Proxy = TProxySetting::System();
  THttpClient Client(Options);

  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/proxied")), Body), 200);
  ASSERT_EQ(Client.Get(QStringLiteral("http://localhost:%1/direct").arg(Service.Port()), Body), 200);
  // No https_proxy and no all_proxy: https goes direct.
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/secure")), Body), 200);
  EXPECT_TRUE(Proxy.WaitForLog("GET http://127.0.0.1:" + Port() + "/proxied")) << Proxy.Log().data();
  const QByteArray Log = Proxy.Log();
  EXPECT_FALSE(Log.contains("/direct")) << Log.data();
  EXPECT_FALSE(Log.contains("): CONNECT")) << Log.data();
  ASSERT_EQ(Service.RequestCount(), 3);
  EXPECT_EQ(Service.Requests()[1].Raw, ExpectedHead("/direct", "localhost:" + Port(), {}));
}

TEST_F(HttpProxy, TheStopFlagEndsAWaitForTheProxy) {
  TFakeService Staller;  // takes the connection, and waits for an HTTP head that never comes
  std::atomic<bool> Stop{false};
  THttpOptions Options = Through(QStringLiteral("socks5://127.0.0.1:%1").arg(Staller.Port()));
  Options.ConnectTimeoutMs = 60000;
  THttpClient Client(Options, &Stop);
  std::thread Stopper([&] {
    while (Staller.ConnectionCount() == 0) std::this_thread::yield();
    Stop = true;
  });
  try {
    Client.Get(Service.Url(), Body);
    ADD_FAILURE() << "the fetch did not stop";
  } catch (const EHttpError &E) { EXPECT_EQ(E.Kind, THttpErrorKind::Stopped); }
  Stopper.join();
}

TEST(ProxyFailureReason, EachDetailHasItsWords) {
  const QList<std::pair<THttpErrorDetail, QString>> Cases{
      {THttpErrorDetail::BadProxy, QStringLiteral("代理服务器地址无效")},
      {THttpErrorDetail::ProxyNoSuchHost, QStringLiteral("找不到代理服务器")},
      {THttpErrorDetail::ProxyRefused, QStringLiteral("代理服务器拒绝连接")},
      {THttpErrorDetail::ProxyUnreachable, QStringLiteral("无法连接代理服务器")},
      {THttpErrorDetail::ProxyAuthRequired, QStringLiteral("代理服务器要求验证")},
      {THttpErrorDetail::ProxyTargetUnreachable, QStringLiteral("代理服务器无法连接到目标")},
      {THttpErrorDetail::ProxyNoAnswer, QStringLiteral("代理服务器没有响应")},
      {THttpErrorDetail::ProxyBroken, QStringLiteral("代理服务器中断连接或回应有误")},
  };
  for (const auto &[Detail, Words] : Cases)
    EXPECT_EQ(FailureReasonText(FailureReasonOf(EHttpError(THttpErrorKind::Proxy, "x", 0, Detail))), Words);
}

}  // namespace
