// THttpClient over TLS against TFakeService's TLS port, its certificates made by a test
// authority that the client trusts for these tests: the same request bytes as over plain
// HTTP, one handshake for many fetches, a connection per scheme, redirects between the
// schemes, and cookies marked Secure sent only over https.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "tests/web/HttpWire.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>

using HttpWire::ExpectedHead;
using HttpWire::FailureOf;

namespace {

// Trusts one test authority for the whole suite and gives each test a service that speaks
// plain HTTP on one port and TLS, with a certificate for 127.0.0.1 and localhost, on another.
class HttpTls : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Trust = std::make_unique<HttpWire::TTrustedAuthority>(); }
  static void TearDownTestSuite() { Trust.reset(); }
  static const TTestAuthority &Authority() { return Trust->Authority(); }
  void SetUp() override { Service.StartTls(Authority().Issue()); }

  QByteArray TlsHost() const { return "127.0.0.1:" + QByteArray::number(Service.TlsPort()); }

  static inline std::unique_ptr<HttpWire::TTrustedAuthority> Trust;
  TFakeService Service;
  THttpClient Client{2000};
  QByteArray Body;
};

TEST_F(HttpTls, RequestBytesAreThoseOfPlainHttp) {
  TFakeResponse First = TFakeResponse::Ok("hello");
  First.AddHeader("Set-Cookie", "sid=7");
  Service.Enqueue(First);
  Service.Enqueue(TFakeResponse::Ok("page"));
  Service.Enqueue(TFakeResponse::Ok("named"));

  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/")), Body), 200);
  EXPECT_EQ(Body, "hello");
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/search?word=测试&lm=0&od=0&pn=0")), Body), 200);
  EXPECT_EQ(Body, "page");
  ASSERT_EQ(Client.Get(QStringLiteral("https://localhost:%1/a b").arg(Service.TlsPort()), Body), 200);
  EXPECT_EQ(Body, "named");

  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[0].Raw, ExpectedHead("/", TlsHost(), {}));
  // 测试 in code page 936, as on plain HTTP.
  EXPECT_EQ(Requests[1].Raw, ExpectedHead("/search?word=\xB2\xE2\xCA\xD4&lm=0&od=0&pn=0", TlsHost(), "sid=7"));
  // localhost is another host than 127.0.0.1: the cookie stays with the host that set it.
  EXPECT_EQ(Requests[2].Raw, ExpectedHead("/a%20b", "localhost:" + QByteArray::number(Service.TlsPort()), {}));
  for (const TFakeRequest &Request : Requests) EXPECT_TRUE(Request.Tls);
  EXPECT_EQ(Client.CurrentUrl(), QStringLiteral("https://localhost:%1/a%20b").arg(Service.TlsPort()));
}

TEST_F(HttpTls, OneHandshakeServesManyFetches) {
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok("page " + ARequest.Target); });
  for (int Page = 1; Page <= 30; ++Page) {
    ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/view/doc?pn=%1").arg(Page)), Body), 200);
    ASSERT_EQ(Body, "page /view/doc?pn=" + QByteArray::number(Page));
  }
  EXPECT_EQ(Service.TlsHandshakeCount(), 1);
  EXPECT_EQ(Service.ConnectionCount(), 1);
}

TEST_F(HttpTls, ConnectionsAreKeptPerScheme) {
  Service.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("page"); });
  ASSERT_EQ(Client.Get(Service.TlsUrl(), Body), 200);
  // The same host and port under the other scheme is another connection: plain HTTP to the
  // TLS port does not ride on the TLS connection that is kept, and fails.
  EXPECT_TRUE(FailureOf(Client, QStringLiteral("http://127.0.0.1:%1/").arg(Service.TlsPort())).has_value());
  EXPECT_EQ(Service.ConnectionCount(), 2);
  ASSERT_EQ(Client.Get(Service.Url(), Body), 200);
  ASSERT_EQ(Client.Get(Service.TlsUrl(), Body), 200);
  EXPECT_EQ(Service.ConnectionCount(), 4);
  EXPECT_EQ(Service.TlsHandshakeCount(), 2);
}

TEST_F(HttpTls, RedirectsMoveBetweenTheSchemes) {
  // http -> https -> http -> https, each hop on the scheme its address names.
  const QByteArray ToTls = Service.TlsUrl(QStringLiteral("/secure")).toUtf8();
  const QByteArray ToPlain = Service.Url(QStringLiteral("/plain")).toUtf8();
  Service.Enqueue(TFakeResponse::Redirect(301, ToTls));
  Service.Enqueue(TFakeResponse::Redirect(302, ToPlain));
  Service.Enqueue(TFakeResponse::Redirect(302, Service.TlsUrl(QStringLiteral("/end")).toUtf8()));
  Service.Enqueue(TFakeResponse::Ok("arrived"));

  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/start")), Body), 200);
  EXPECT_EQ(Body, "arrived");
  EXPECT_EQ(Client.CurrentUrl(), Service.TlsUrl(QStringLiteral("/end")));
  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 4);
  const QByteArray Targets[] = {"/start", "/secure", "/plain", "/end"};
  const bool OverTls[] = {false, true, false, true};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(Requests[I].Target, Targets[I]);
    EXPECT_EQ(Requests[I].Tls, OverTls[I]) << I;
  }
  EXPECT_EQ(Requests[1].Raw, ExpectedHead("/secure", TlsHost(), {}));
}

TEST_F(HttpTls, SecureCookiesGoOnlyOverHttps) {
  TFakeResponse Setting = TFakeResponse::Ok("set");
  Setting.AddHeader("Set-Cookie", "token=s1; Secure; Path=/");
  Setting.AddHeader("Set-Cookie", "lang=zh; Path=/");
  Service.Enqueue(Setting);
  Service.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("page"); });

  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/login")), Body), 200);
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/plain")), Body), 200);
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/again")), Body), 200);

  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[1].Header("Cookie"), "lang=zh");
  const QByteArray OverTls = Requests[2].Header("Cookie");
  EXPECT_TRUE(OverTls == "token=s1; lang=zh" || OverTls == "lang=zh; token=s1") << OverTls.constData();
}

TEST_F(HttpTls, AnAuthorityThatIsNotTrustedFailsAsTls) {
  Service.SetTlsIdentity(TTestAuthority::Create(QStringLiteral("Another Authority")).Issue());
  std::string Message;
  EXPECT_EQ(FailureOf(Client, Service.TlsUrl(), nullptr, &Message), THttpErrorKind::Tls);
  EXPECT_NE(Message.find("unable to get local issuer certificate"), std::string::npos) << Message;
  EXPECT_EQ(Service.RequestCount(), 0);
}

}  // namespace
