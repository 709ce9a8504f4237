// THttpClient against a TLS peer that misbehaves: certificates that do not verify, handshakes
// that break off or stall, the wrong protocol on either port, resets, and closes without
// close_notify. For each fault: the error kind (or the body when none is raised), the part
// of the reason that names the fault, that the fetch ends within its time-outs instead of
// hanging, and that the same client fetches the next pages, over TLS and plain HTTP, once the
// service behaves again.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "tests/web/HttpWire.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

void PrintTo(THttpErrorKind AKind, std::ostream *AOut);  // in HttpClientTest.cpp

namespace {

constexpr int ReadTimeoutMs = 500;

// The client of every case: short time-outs, so that a stall ends soon.
THttpOptions ShortTimeOuts() {
  THttpOptions Options;
  Options.ReadTimeoutMs = ReadTimeoutMs;
  Options.ConnectTimeoutMs = ReadTimeoutMs;
  return Options;
}

using TFault = TFakeService::TTlsFault;

struct TTlsCase {
  const char *Name;
  // Sets the service up for the faulty fetch of "/fault".
  std::function<void(TFakeService &AService, const TTestAuthority &ATrusted)> Script;
  // The address of the faulty fetch.
  std::function<QString(const TFakeService &AService)> Url;
  std::optional<THttpErrorKind> Kind;                // the error raised, or none
  const char *Reason;                                // a part of the error's text ("" when any will do)
  QByteArray Body;                                   // the body returned when nothing is raised
  THttpErrorDetail Detail = THttpErrorDetail::None;  // what more the error tells
};

void PrintTo(const TTlsCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

QString AtTlsPort(const TFakeService &AService) { return AService.TlsUrl(QStringLiteral("/fault")); }

QString AtPlainPort(const TFakeService &AService) { return AService.Url(QStringLiteral("/fault")); }

// Exactly ABytes as the answer, then the close.
TFakeResponse RawAnswer(const QByteArray &ABytes) {
  TFakeResponse Response;
  Response.Raw = ABytes;
  Response.Close = true;
  return Response;
}

QString ByName(const TFakeService &AService) {
  return QStringLiteral("https://localhost:%1/fault").arg(AService.TlsPort());
}

TLeafOptions ForWrongHost() {
  TLeafOptions Options;
  Options.DnsNames = {QStringLiteral("wrong.example")};
  Options.IpAddresses = {};
  return Options;
}

// A leaf that names localhost only as its subject's common name, with no subjectAltName.
TLeafOptions OnlyTheCommonName() {
  TLeafOptions Options;
  Options.CommonName = QStringLiteral("localhost");
  Options.DnsNames = {};
  Options.IpAddresses = {};
  return Options;
}

TLeafOptions Expired() {
  TLeafOptions Options;
  Options.NotBeforeDays = -30;
  Options.NotAfterDays = -1;
  return Options;
}

TFakeResponse Page(const QByteArray &ABody, std::function<void(TFakeResponse &)> AChange) {
  TFakeResponse Response = TFakeResponse::Ok(ABody);
  AChange(Response);
  return Response;
}

const QByteArray LongBody(20000, 'b');

const TTlsCase Cases[] = {
    // Certificates that do not verify.
    {"UnknownIssuer",
     [](TFakeService &S, const TTestAuthority &) {
       S.SetTlsIdentity(TTestAuthority::Create(QStringLiteral("Another Authority")).Issue());
     },
     AtTlsPort,
     THttpErrorKind::Tls,
     "unable to get local issuer certificate",
     {},
     THttpErrorDetail::UntrustedCertificate},
    {"Expired",
     [](TFakeService &S, const TTestAuthority &A) { S.SetTlsIdentity(A.Issue(Expired())); },
     AtTlsPort,
     THttpErrorKind::Tls,
     "certificate has expired",
     {},
     THttpErrorDetail::UntrustedCertificate},
    {"WrongHostByAddress",
     [](TFakeService &S, const TTestAuthority &A) { S.SetTlsIdentity(A.Issue(ForWrongHost())); },
     AtTlsPort,
     THttpErrorKind::Tls,
     "IP address mismatch",
     {},
     THttpErrorDetail::UntrustedCertificate},
    {"WrongHostByName",
     [](TFakeService &S, const TTestAuthority &A) { S.SetTlsIdentity(A.Issue(ForWrongHost())); },
     ByName,
     THttpErrorKind::Tls,
     "hostname mismatch",
     {},
     THttpErrorDetail::UntrustedCertificate},
    // The common name is no stand-in for a subjectAltName.
    {"OnlyTheCommonNameByName",
     [](TFakeService &S, const TTestAuthority &A) { S.SetTlsIdentity(A.Issue(OnlyTheCommonName())); },
     ByName,
     THttpErrorKind::Tls,
     "hostname mismatch",
     {},
     THttpErrorDetail::UntrustedCertificate},
    {"SelfSigned",
     [](TFakeService &S, const TTestAuthority &) { S.SetTlsIdentity(TTestAuthority::SelfSigned()); },
     AtTlsPort,
     THttpErrorKind::Tls,
     "signed certificate",
     {},
     THttpErrorDetail::UntrustedCertificate},
    // Handshakes that do not complete.
    {"HandshakeBrokenOff",
     [](TFakeService &S, const TTestAuthority &) { S.SetTlsFault(TFault::BreakHandshake); },
     AtTlsPort,
     THttpErrorKind::Tls,
     "the server closed the connection",
     {}},
    {"HandshakeStalls",
     [](TFakeService &S, const TTestAuthority &) { S.SetTlsFault(TFault::StallInHandshake); },
     AtTlsPort,
     THttpErrorKind::Timeout,
     "TLS handshake within the connect time-out",
     {}},
    {"ResetAfterHandshake",
     [](TFakeService &S, const TTestAuthority &) { S.SetTlsFault(TFault::ResetAfterHandshake); },
     AtTlsPort,
     THttpErrorKind::Broken,
     "",
     {}},
    // The wrong protocol on a port.
    {"PlainHttpOnTheTlsPort",
     [](TFakeService &S, const TTestAuthority &) { S.SetTlsFault(TFault::PlainHttp); },
     AtTlsPort,
     THttpErrorKind::Tls,
     "failed: wrong version number",
     {}},
    {"HttpsToThePlainPort",
     [](TFakeService &, const TTestAuthority &) {},
     [](const TFakeService &S) { return QStringLiteral("https://127.0.0.1:%1/fault").arg(S.Port()); },
     THttpErrorKind::Tls,
     "failed: wrong version number",
     {}},
    // OpenSSL's server closes without a word (not even an alert) when a plain request comes
    // instead of a ClientHello: nothing tells the client that the port speaks TLS.
    {"HttpToTheTlsPort",
     [](TFakeService &, const TTestAuthority &) {},
     [](const TFakeService &S) { return QStringLiteral("http://127.0.0.1:%1/fault").arg(S.TlsPort()); },
     THttpErrorKind::Broken,
     "closed before the response",
     {}},
    // A server that answers a plain request in TLS, with an alert or a handshake record.
    {"TlsAlertAnswersAPlainRequest",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(RawAnswer(QByteArray("\x15\x03\x03\x00\x02\x02\x46", 7)));
     },
     AtPlainPort,
     THttpErrorKind::Tls,
     "answered in TLS",
     {}},
    {"TlsHandshakeRecordAnswersAPlainRequest",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(RawAnswer(QByteArray("\x16\x03\x01\x00\x04\x0e\x00\x00\x00", 9)));
     },
     AtPlainPort,
     THttpErrorKind::Tls,
     "answered in TLS",
     {}},
    // Closes with and without close_notify. Without it, only a response that was complete
    // already is taken.
    {"CompleteThenClosedWithoutCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(Page("whole", [](TFakeResponse &R) {
         R.Close = true;
         R.CloseNotify = false;
       }));
     },
     AtTlsPort, std::nullopt, "", "whole"},
    {"UntilCloseBodyWithCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(Page(LongBody, [](TFakeResponse &R) { R.Framing = TFakeResponse::TFraming::UntilClose; }));
     },
     AtTlsPort, std::nullopt, "", LongBody},
    {"UntilCloseBodyWithoutCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(Page(LongBody, [](TFakeResponse &R) {
         R.Framing = TFakeResponse::TFraming::UntilClose;
         R.CloseNotify = false;
       }));
     },
     AtTlsPort,
     THttpErrorKind::Broken,
     "without TLS close_notify",
     {}},
    {"LengthBodyCutWithoutCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(Page(LongBody, [](TFakeResponse &R) {
         R.CloseAfterHeaders = true;
         R.CloseNotify = false;
       }));
     },
     AtTlsPort,
     THttpErrorKind::Broken,
     "without TLS close_notify",
     {}},
    {"LengthBodyCutWithCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(Page(LongBody, [](TFakeResponse &R) { R.CloseAfterHeaders = true; }));
     },
     AtTlsPort,
     THttpErrorKind::Broken,
     "closed early",
     {}},
    {"ChunkedBodyCutWithoutCloseNotify",
     [](TFakeService &S, const TTestAuthority &) {
       TFakeResponse Cut;
       Cut.Raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npage\r\n";
       Cut.Close = true;
       Cut.CloseNotify = false;
       S.Enqueue(Cut);
     },
     AtTlsPort,
     THttpErrorKind::Broken,
     "without TLS close_notify",
     {}},
};

// Trusts one test authority for the whole suite.
class HttpTlsFault : public ::testing::TestWithParam<TTlsCase> {
protected:
  static void SetUpTestSuite() { Trust = std::make_unique<HttpWire::TTrustedAuthority>(); }
  static void TearDownTestSuite() { Trust.reset(); }
  static const TTestAuthority &Authority() { return Trust->Authority(); }

  static inline std::unique_ptr<HttpWire::TTrustedAuthority> Trust;
};

TEST_P(HttpTlsFault, FetchEndsAsExpectedAndTheClientFetchesOnAfterwards) {
  const TTlsCase &Case = GetParam();
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  THttpClient Client(ShortTimeOuts());

  // A kept plain connection before the fault, as in the middle of a walk; the fault itself
  // comes on a fresh connection to the port the case names.
  QByteArray Body;
  Service.Enqueue(TFakeResponse::Ok("before"));
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/before")), Body), 200);

  Case.Script(Service, Authority());
  Body = "stale";
  std::optional<THttpErrorKind> Kind;
  std::string Message;
  THttpErrorDetail Detail = THttpErrorDetail::None;
  const auto Start = std::chrono::steady_clock::now();
  try {
    EXPECT_EQ(Client.Get(Case.Url(Service), Body), 200);
  } catch (const EHttpError &E) {
    Kind = E.Kind;
    Message = E.what();
    Detail = E.Detail;
  }
  const auto Took = std::chrono::steady_clock::now() - Start;

  EXPECT_EQ(Kind, Case.Kind) << Message;
  EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
  EXPECT_EQ(Detail, Case.Detail) << Message;
  if (Kind) {
    EXPECT_TRUE(Body.isEmpty()) << "a failed fetch hands back no body";
  } else {
    EXPECT_EQ(Body, Case.Body);
  }
  EXPECT_LT(Took, std::chrono::milliseconds(ReadTimeoutMs + 1500));

  // The service behaves again: the same client fetches the next pages over both schemes.
  Service.SetTlsFault(TFault::None);
  Service.SetTlsIdentity(Authority().Issue());
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok("after " + ARequest.Target); });
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/after")), Body), 200);
  EXPECT_EQ(Body, "after /after");
  EXPECT_EQ(Client.CurrentUrl(), Service.TlsUrl(QStringLiteral("/after")));
  EXPECT_TRUE(Service.Requests().last().Tls);
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/plain")), Body), 200);
  EXPECT_EQ(Body, "after /plain");
}

INSTANTIATE_TEST_SUITE_P(TlsFaults, HttpTlsFault, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TTlsCase> &AInfo) { return std::string(AInfo.param.Name); });

// A redirect chain that leaves https for http and comes back: a cookie marked Secure goes
// with the https hops only, and one without the mark with every hop.
TEST_F(HttpTlsFault, SecureCookieGoesOnlyWithTheHttpsHopsOfARedirectChain) {
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  THttpClient Client(2000);
  QByteArray Body;

  TFakeResponse Login = TFakeResponse::Ok("in");
  Login.AddHeader("Set-Cookie", "token=s1; Secure; Path=/");
  Login.AddHeader("Set-Cookie", "lang=zh; Path=/");
  Service.Enqueue(Login);
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/login")), Body), 200);

  Service.Enqueue(TFakeResponse::Redirect(302, Service.Url(QStringLiteral("/plain")).toUtf8()));
  Service.Enqueue(TFakeResponse::Redirect(302, Service.TlsUrl(QStringLiteral("/end")).toUtf8()));
  Service.Enqueue(TFakeResponse::Ok("arrived"));
  ASSERT_EQ(Client.Get(Service.TlsUrl(QStringLiteral("/start")), Body), 200);
  EXPECT_EQ(Body, "arrived");
  EXPECT_EQ(Client.CurrentUrl(), Service.TlsUrl(QStringLiteral("/end")));

  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 4);
  const QByteArray Targets[] = {"/start", "/plain", "/end"};
  const bool OverTls[] = {true, false, true};
  for (int Hop = 0; Hop < 3; ++Hop) {
    SCOPED_TRACE(Hop);
    const TFakeRequest &Request = Requests[Hop + 1];
    EXPECT_EQ(Request.Target, Targets[Hop]);
    EXPECT_EQ(Request.Tls, OverTls[Hop]);
    const QByteArray Cookie = Request.Header("Cookie");
    if (OverTls[Hop])
      EXPECT_TRUE(Cookie == "token=s1; lang=zh" || Cookie == "lang=zh; token=s1") << Cookie.constData();
    else
      EXPECT_EQ(Cookie, "lang=zh");
  }
}

}  // namespace
