// Why a fetch failed, in the user's words: the client's real failures against the fake
// service (refused, unknown host, time-outs, a status, certificates that do not verify, a
// handshake broken off, a bad address, a broken answer) turned into a reason, and the text
// of every reason.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "tests/web/HttpWire.h"
#include "web/FailureReason.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One way for a fetch to fail, with the reason and the words expected for it.
struct TReasonCase {
  // Becomes part of the gtest test name, so it must be unique in the list and made of letters and
  // digits.
  const char *Name;
  // Sets the service up and gives the address of the failing fetch.
  std::function<QString(TFakeService &AService, const TTestAuthority &ATrusted)> Script;
  // Rows that name only a kind leave the remaining fields at their defaults, so the test also
  // checks that no status is reported for them.
  TFailureReason Reason;
  // UTF-8 text, converted with fromUtf8 before it is compared.
  const char *Text;
};

// gtest finds this function by the type of its argument. Without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const TReasonCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// Gives a port that was in use a moment ago and has no listener now. The number is read before
// Gone is destroyed at the end of the function, so a later connection to it is refused.
quint16 RefusedPort() {
  TFakeService Gone;
  return Gone.Port();
}

// The scripts run inside the test, each against a fresh service, and not when this array is set
// up. They only prepare the failure and return the address; the fetch comes afterwards, so
// whatever it depends on must outlive the script.
const TReasonCase Cases[] = {
    {"Refused",
     [](TFakeService &, const TTestAuthority &) { return QStringLiteral("http://127.0.0.1:%1/").arg(RefusedPort()); },
     {TFailureKind::Refused},
     "连接被拒绝"},
    {"UnknownHost",
     [](TFakeService &, const TTestAuthority &) { return QStringLiteral("http://no-such-host.invalid/"); },
     {TFailureKind::NoSuchHost},
     "找不到服务器"},
    {"TimeOut",
     [](TFakeService &S, const TTestAuthority &) {
       // The answer is held back for 3000 ms, well past the 500 ms read time-out that the test
       // sets, so the client gives up first.
       TFakeResponse Late = TFakeResponse::Ok("late");
       Late.StallBeforeMs = 3000;
       S.Enqueue(Late);
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Timeout},
     "连接超时"},
    {"ConnectionGetsNoAnswer",
     [](TFakeService &, const TTestAuthority &) {
       // A plain local would be destroyed on return, before the client connects to its port.
       static HttpWire::TSilentPort Silent;  // lives as long as the program
       return QStringLiteral("http://127.0.0.1:%1/").arg(Silent.Port());
     },
     {TFailureKind::Timeout},
     "连接超时"},
    {"Trickles",
     [](TFakeService &S, const TTestAuthority &) {
       // The 100 ms set here is well under the 500 ms read time-out, so this case is meant for the
       // 1000 ms progress window, not for a single silent read.
       TFakeResponse Slow = TFakeResponse::Ok("slow");
       Slow.TrickleMs = 100;
       S.Enqueue(Slow);
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Timeout},
     "连接超时"},
    {"Status404",
     [](TFakeService &S, const TTestAuthority &) {
       // The status code travels in the reason as well as in the words, and both are checked.
       S.Enqueue(TFakeResponse::WithStatus(404));
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Status, 404},
     "状态 404"},
    {"Status503",
     [](TFakeService &S, const TTestAuthority &) {
       S.Enqueue(TFakeResponse::WithStatus(503));
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Status, 503},
     "状态 503"},
    {"UnknownIssuer",
     [](TFakeService &S, const TTestAuthority &) {
       // Replaces the identity the service was started with. The certificate itself is in order,
       // but its issuer isn't the one the client trusts.
       S.SetTlsIdentity(TTestAuthority::Create(QStringLiteral("Another Authority")).Issue());
       return S.TlsUrl(QStringLiteral("/"));
     },
     {TFailureKind::UntrustedCertificate},
     "证书不受信任"},
    {"SelfSigned",
     [](TFakeService &S, const TTestAuthority &) {
       S.SetTlsIdentity(TTestAuthority::SelfSigned());
       return S.TlsUrl(QStringLiteral("/"));
     },
     {TFailureKind::UntrustedCertificate},
     "证书不受信任"},
    {"WrongHost",
     [](TFakeService &S, const TTestAuthority &A) {
       TLeafOptions Options;
       Options.DnsNames = {QStringLiteral("wrong.example")};
       Options.IpAddresses = {};
       S.SetTlsIdentity(A.Issue(Options));
       return S.TlsUrl(QStringLiteral("/"));
     },
     {TFailureKind::UntrustedCertificate},
     "证书不受信任"},
    {"OnlyTheCommonName",
     [](TFakeService &S, const TTestAuthority &A) {
       TLeafOptions Options;
       Options.CommonName = QStringLiteral("localhost");
       Options.DnsNames = {};
       Options.IpAddresses = {};
       S.SetTlsIdentity(A.Issue(Options));
       return QStringLiteral("https://localhost:%1/").arg(S.TlsPort());
     },
     {TFailureKind::UntrustedCertificate},
     "证书不受信任"},
    {"HandshakeBrokenOff",
     [](TFakeService &S, const TTestAuthority &) {
       // The handshake ends before any verdict on a certificate, which is why the reason is Tls
       // and not UntrustedCertificate.
       S.SetTlsFault(TFakeService::TTlsFault::BreakHandshake);
       return S.TlsUrl(QStringLiteral("/"));
     },
     {TFailureKind::Tls},
     "安全连接失败"},
    {"BadAddress",
     [](TFakeService &, const TTestAuthority &) { return QStringLiteral("ftp://127.0.0.1/"); },
     {TFailureKind::BadAddress},
     "网址无效"},
    {"ResetMidBody",
     [](TFakeService &S, const TTestAuthority &) {
       // A body of 4000 bytes leaves something to cut off in the middle.
       TFakeResponse Reset = TFakeResponse::Ok(QByteArray(4000, 'r'));
       Reset.ResetMidBody = true;
       S.Enqueue(Reset);
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Broken},
     "连接中断或回应有误"},
    {"BrokenGzip",
     [](TFakeService &S, const TTestAuthority &) {
       // The transfer itself is complete; only the declared coding doesn't fit the bytes. That
       // must be told apart from a broken connection.
       S.Enqueue(TFakeResponse::Ok("not gzip at all").AddHeader("Content-Encoding", "gzip"));
       return S.Url(QStringLiteral("/"));
     },
     {TFailureKind::Decompress},
     "回应无法解压"},
};

// Shares one trusted authority among all cases, made before the first and released after the last.
class FailureReasonOfFetch : public ::testing::TestWithParam<TReasonCase> {
protected:
  static void SetUpTestSuite() { Trust = std::make_unique<HttpWire::TTrustedAuthority>(); }
  static void TearDownTestSuite() { Trust.reset(); }
  // Null outside the run of the suite; the test uses it without asking.
  static inline std::unique_ptr<HttpWire::TTrustedAuthority> Trust;
};

// The order matters: TLS is started with a good identity so that a script can ask for TlsUrl or
// spoil one thing, and the script has queued its answer before the client sends anything.
TEST_P(FailureReasonOfFetch, NamesWhatWentWrong) {
  const TReasonCase &Case = GetParam();
  TFakeService Service;
  Service.StartTls(Trust->Authority().Issue());
  THttpOptions Options;
  // Kept short so that the time-out cases end quickly. They must stay below the 3000 ms stall of
  // the TimeOut case, or that fetch would succeed.
  Options.ReadTimeoutMs = 500;
  Options.ConnectTimeoutMs = 500;
  Options.ProgressWindowMs = 1000;
  THttpClient Client(Options);
  const QString Url = Case.Script(Service, Trust->Authority());
  QByteArray Body;
  try {
    Client.Get(Url, Body);
    // Reached when Get returns normally. FAIL leaves the test function without throwing, so the
    // handler below isn't entered.
    FAIL() << "the fetch did not fail";
  } catch (const EHttpError &E) {
    const TFailureReason Reason = FailureReasonOf(E);
    // Compared as numbers so that gtest can print both sides; the client's own message is added to
    // show what really happened.
    EXPECT_EQ(int(Reason.Kind), int(Case.Reason.Kind)) << E.what();
    EXPECT_EQ(Reason.Status, Case.Reason.Status);
    EXPECT_EQ(FailureReasonText(Reason), QString::fromUtf8(Case.Text));
  }
}

// Uses the case's name instead of an index, which gives test names ending in "/Refused" or
// "/WrongHost" that can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Fetches, FailureReasonOfFetch, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TReasonCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// Checks the words alone, without a fetch, including kinds that the fetches above don't produce.
TEST(FailureReasonText, EveryReasonHasItsWords) {
  struct TCase {
    TFailureReason Reason;
    const char *Text;
  };
  // The optional third field is put in full-width brackets after the words, as in
  // "页面与规则不符（PageTextPerl）". The 0 before it only fills the place of the status, which doesn't
  // show up in the text of these kinds.
  const TCase Cases[] = {
      {{TFailureKind::None}, ""},
      {{TFailureKind::NoConnection}, "无法连接服务器"},
      {{TFailureKind::Status, 500}, "状态 500"},
      {{TFailureKind::Status, 204}, "状态 204"},
      {{TFailureKind::FolderNotWritable}, "下载文件夹无法写入"},
      {{TFailureKind::PageNotMatched}, "页面与规则不符"},
      {{TFailureKind::BadRule}, "规则中的表达式无效"},
      {{TFailureKind::PageNotMatched, 0, "PageTextPerl"}, "页面与规则不符（PageTextPerl）"},
      {{TFailureKind::BadRule, 0, "NextPageUrl"}, "规则中的表达式无效（NextPageUrl）"},
      {{TFailureKind::OutOfMemory}, "内存不足"},
      {{TFailureKind::Unexpected}, "意外错误"},
      {{TFailureKind::DocumentTooLarge}, "文档过大"},
      {{TFailureKind::OutsideDownloadFolder}, "保存位置不在下载文件夹"},
  };
  for (const TCase &C : Cases) EXPECT_EQ(FailureReasonText(C.Reason), QString::fromUtf8(C.Text)) << C.Text;
}

// A stop must map to the default reason, so that it isn't shown to the user as a failure.
TEST(FailureReasonOf, TheProgramStoppingIsNoReason) {
  EXPECT_EQ(FailureReasonOf(EHttpError(THttpErrorKind::Stopped, "stopping")), TFailureReason{});
  // A failure to connect that is neither a refusal nor an unknown name.
  EXPECT_EQ(FailureReasonOf(EHttpError(THttpErrorKind::Connect, "unreachable")),
            TFailureReason{TFailureKind::NoConnection});
}

}  // namespace
