// THttpClient against a misbehaving service: for each fault, what the fetch gives (the error
// kind, or the status and body it returns), how many requests it made, that it ends within
// its time-outs instead of hanging, and that the same client fetches the next page
// afterwards: over the kept connection when the fault left it clean, else over a fresh one.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "tests/web/HttpWire.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

void PrintTo(THttpErrorKind AKind, std::ostream *AOut);  // in HttpClientTest.cpp

namespace {

constexpr int ReadTimeoutMs = 500;
constexpr int ConnectTimeoutMs = 500;
// A response must bring 1 KiB in any second.
constexpr int ProgressWindowMs = 1000;
constexpr std::size_t ProgressMinBytes = 1024;
constexpr std::size_t BodyCap = 64 * 1024;

// A port on 127.0.0.1 with no listener.
quint16 RefusedPort() {
  TFakeService Gone;
  return Gone.Port();
}

// Where the faulty fetch goes.
enum class TTarget {
  Service,      // the service's port
  RefusedPort,  // a port with no listener
  SilentPort,   // a port that never answers the connection
};

struct TFault {
  const char *Name;
  // Scripts the service's answers to the faulty fetch of "/fault".
  std::function<void(TFakeService &AService, quint16 ARefused)> Script;
  std::optional<THttpErrorKind> Kind;  // the error raised, or none
  int Status;                          // the status returned, or carried by the error
  QByteArray Body;                     // the body returned when nothing is raised
  int Requests;                        // requests the faulty fetch made at the service
  bool ConnectionKept;                 // the next fetch goes over the same connection
  TTarget Target = TTarget::Service;   // where the faulty fetch goes
};

void PrintTo(const TFault &AFault, std::ostream *AOut) { *AOut << AFault.Name; }

TFakeResponse With(std::function<void(TFakeResponse &)> AChange,
                   TFakeResponse AResponse = TFakeResponse::Ok(QByteArray(20000, 'b'))) {
  AChange(AResponse);
  return AResponse;
}

void Enqueue(TFakeService &AService, const TFakeResponse &AResponse) { AService.Enqueue(AResponse); }

// ACount redirects along "/r/1", "/r/2", ... and then, when AArrive is set, a 200.
void RedirectChain(TFakeService &AService, int ACount, bool AArrive) {
  for (int N = 1; N <= ACount; ++N) AService.Enqueue(TFakeResponse::Redirect(302, "/r/" + QByteArray::number(N)));
  if (AArrive) AService.Enqueue(TFakeResponse::Ok("arrived"));
}

// Exactly ABytes as the answer; the connection stays open.
void EnqueueRaw(TFakeService &AService, const QByteArray &ABytes) {
  TFakeResponse Response;
  Response.Raw = ABytes;
  AService.Enqueue(Response);
}

// A chunked 200 whose body "page" (gzip-coded when AGzip) is followed by the trailer lines ATrailer.
QByteArray ChunkedWithTrailer(const QByteArray &ATrailer, bool AGzip = false) {
  const QByteArray Body = AGzip ? TFakeService::Gzip("page") : QByteArray("page");
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + QByteArray(AGzip ? "Content-Encoding: gzip\r\n" : "") +
         "\r\n" + QByteArray::number(Body.size(), 16) + "\r\n" + Body + "\r\n0\r\n" + ATrailer + "\r\n";
}

QByteArray Repeated(const QByteArray &APiece, int ATimes) {
  QByteArray Bytes;
  for (int I = 0; I < ATimes; ++I) Bytes += APiece;
  return Bytes;
}

const QByteArray NotUtf8 = "caf\xE9 \xFF\xFE \xC0\x80 \xED\xA0\x80 end";

const TFault Faults[] = {
    {"ResetMidBody",
     [](TFakeService &S, quint16) { Enqueue(S, With([](TFakeResponse &R) { R.ResetMidBody = true; })); },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"ResetMidChunk",
     [](TFakeService &S, quint16) {
       Enqueue(S, With([](TFakeResponse &R) {
                 R.ResetMidBody = true;
                 R.Framing = TFakeResponse::TFraming::Chunked;
               }));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"StallBeforeTheAnswer",
     [](TFakeService &S, quint16) {
       // The late answer must not be read as the answer to the next request.
       Enqueue(S, With([](TFakeResponse &R) { R.StallBeforeMs = 2500; }, TFakeResponse::Ok("late")));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    {"StallMidBody",
     [](TFakeService &S, quint16) {
       Enqueue(S, With([](TFakeResponse &R) {
                 R.Pieces = 2;
                 R.StallBetweenMs = 3000;
               }));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    {"EndlessBodyUntilClose",
     [](TFakeService &S, quint16) { Enqueue(S, With([](TFakeResponse &R) { R.Endless = true; })); },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"EndlessChunkedBody",
     [](TFakeService &S, quint16) {
       Enqueue(S, With([](TFakeResponse &R) {
                 R.Endless = true;
                 R.Framing = TFakeResponse::TFraming::Chunked;
               }));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"GzipBombPastTheCap",
     [](TFakeService &S, quint16) {
       // About 1 KiB on the wire, 1 MiB inflated.
       Enqueue(S, With([](TFakeResponse &R) { R.Coding = TFakeResponse::TCoding::Gzip; },
                       TFakeResponse::Ok(QByteArray(1024 * 1024, '\0'))));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     true},
    {"DeflateBombPastTheCap",
     [](TFakeService &S, quint16) {
       Enqueue(S, With([](TFakeResponse &R) { R.Coding = TFakeResponse::TCoding::Deflate; },
                       TFakeResponse::Ok(QByteArray(1024 * 1024, 'a'))));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     true},
    {"BrokenGzip",
     [](TFakeService &S, quint16) {
       const QByteArray Gz = TFakeService::Gzip(QByteArray(3000, 'g'));
       QByteArray Damaged = Gz;
       Damaged[Damaged.size() / 2] = char(Damaged[Damaged.size() / 2] ^ 0x55);
       Damaged[Damaged.size() / 2 + 1] = char(Damaged[Damaged.size() / 2 + 1] ^ 0x55);
       Enqueue(S, TFakeResponse::Ok(Damaged).AddHeader("Content-Encoding", "gzip"));
     },
     THttpErrorKind::Decompress,
     0,
     {},
     1,
     true},
    {"BrokenChunkedCoding",
     [](TFakeService &S, quint16) { Enqueue(S, With([](TFakeResponse &R) { R.BrokenChunked = true; })); },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"FourteenRedirects", [](TFakeService &S, quint16) { RedirectChain(S, 14, true); }, std::nullopt, 200, "arrived",
     15, true},
    {"FifteenRedirects",
     [](TFakeService &S, quint16) { RedirectChain(S, 15, false); },
     std::nullopt,
     302,
     {},
     15,
     true},
    {"RedirectLoop",
     [](TFakeService &S, quint16) {
       S.SetHandler([](const TFakeRequest &ARequest) {
         if (ARequest.Target == "/fault") return TFakeResponse::Redirect(302, "/fault");
         return TFakeResponse::WithStatus(404);
       });
     },
     std::nullopt,
     302,
     {},
     15,
     true},
    {"RedirectToARefusedPort",
     [](TFakeService &S, quint16 ARefused) {
       S.Enqueue(TFakeResponse::Redirect(302, "http://127.0.0.1:" + QByteArray::number(ARefused) + "/x"));
     },
     THttpErrorKind::Connect,
     0,
     {},
     1,
     false},
    {"BodyNotUtf8", [](TFakeService &S, quint16) { Enqueue(S, TFakeResponse::Ok(NotUtf8)); }, std::nullopt, 200,
     NotUtf8, 1, true},
    {"Status204",
     [](TFakeService &S, quint16) { Enqueue(S, TFakeResponse::WithStatus(204)); },
     std::nullopt,
     204,
     {},
     1,
     true},
    {"Status304",
     [](TFakeService &S, quint16) { Enqueue(S, TFakeResponse::WithStatus(304)); },
     THttpErrorKind::Status,
     304,
     {},
     1,
     true},
    {"Status500",
     [](TFakeService &S, quint16) { Enqueue(S, TFakeResponse::WithStatus(500, "server error page")); },
     THttpErrorKind::Status,
     500,
     {},
     1,
     true},
    {"RefusedPort", [](TFakeService &, quint16) {}, THttpErrorKind::Connect, 0, {}, 0, false, TTarget::RefusedPort},
    {"ConnectionGetsNoAnswer",
     [](TFakeService &, quint16) {},
     THttpErrorKind::Timeout,
     0,
     {},
     0,
     false,
     TTarget::SilentPort},
    // Every wait for data ends well within the read time-out, yet the response must bring its
    // least progress in every window.
    {"HeadTrickles",
     [](TFakeService &S, quint16) {
       Enqueue(S, With([](TFakeResponse &R) { R.TrickleMs = 100; }, TFakeResponse::Ok("page")));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    {"BodyTrickles",
     [](TFakeService &S, quint16) {
       Enqueue(S, With(
                      [](TFakeResponse &R) {
                        R.Pieces = 40;
                        R.StallBetweenMs = 100;
                      },
                      TFakeResponse::Ok(QByteArray(40, 'b'))));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    {"ChunkedBodyTrickles",
     [](TFakeService &S, quint16) {
       Enqueue(S, With(
                      [](TFakeResponse &R) {
                        R.Framing = TFakeResponse::TFraming::Chunked;
                        R.Pieces = 40;
                        R.StallBetweenMs = 100;
                      },
                      TFakeResponse::Ok(QByteArray(40, 'b'))));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    // A fast start does not carry a trickle after it.
    {"TrickleAfterAFastStart",
     [](TFakeService &S, quint16) {
       Enqueue(S, With(
                      [](TFakeResponse &R) {
                        R.TrickleAfter = 1980;
                        R.TrickleMs = 60;
                      },
                      TFakeResponse::Ok(QByteArray(2000, 'b'))));
     },
     THttpErrorKind::Timeout,
     0,
     {},
     1,
     false},
    // A response longer than the window that brings its least progress in every window is read whole.
    {"SteadyBodyLongerThanTheWindow",
     [](TFakeService &S, quint16) {
       Enqueue(S, With(
                      [](TFakeResponse &R) {
                        R.Pieces = 5;
                        R.StallBetweenMs = 250;
                      },
                      TFakeResponse::Ok(QByteArray(3500, 's'))));
     },
     std::nullopt, 200, QByteArray(3500, 's'), 1, true},
    {"CloseAfterHeaders",
     [](TFakeService &S, quint16) { Enqueue(S, With([](TFakeResponse &R) { R.CloseAfterHeaders = true; })); },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    // Interim answers come before the real one; only 101 ends the exchange (the connection
    // then speaks another protocol).
    {"EarlyHintsThenOk",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S,
                  "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
     },
     std::nullopt, 200, "page", 1, true},
    {"ProcessingThenOk",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S, "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
     },
     std::nullopt, 200, "page", 1, true},
    {"TwoInterimAnswersThenOk",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S,
                  "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
     },
     std::nullopt, 200, "page", 1, true},
    {"EndlessInterimAnswers",
     [](TFakeService &S, quint16) { EnqueueRaw(S, Repeated("HTTP/1.1 103 Early Hints\r\n\r\n", 5000)); },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"SwitchingProtocols",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S,
                  "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: Upgrade\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage");
     },
     THttpErrorKind::Status,
     101,
     {},
     1,
     false},
    // Bytes after a complete answer belong to no request: the next fetch must not read them.
    {"NoContentWithStrayBytes",
     [](TFakeService &S, quint16) { EnqueueRaw(S, "HTTP/1.1 204 No Content\r\n\r\nstray body"); },
     std::nullopt,
     204,
     {},
     1,
     false},
    {"NotModifiedWithStrayBytes",
     [](TFakeService &S, quint16) { EnqueueRaw(S, "HTTP/1.1 304 Not Modified\r\n\r\nstray body"); },
     THttpErrorKind::Status,
     304,
     {},
     1,
     false},
    // Trailer fields of a chunked body are read and ignored: only the header block counts.
    {"TrailerLocation", [](TFakeService &S, quint16) { EnqueueRaw(S, ChunkedWithTrailer("Location: /elsewhere\r\n")); },
     std::nullopt, 200, "page", 1, true},
    {"TrailerSetCookie",
     [](TFakeService &S, quint16) { EnqueueRaw(S, ChunkedWithTrailer("Set-Cookie: sid=trailer\r\n")); }, std::nullopt,
     200, "page", 1, true},
    {"TrailerContentEncoding",
     [](TFakeService &S, quint16) { EnqueueRaw(S, ChunkedWithTrailer("Content-Encoding: gzip\r\n", true)); },
     std::nullopt, 200, "page", 1, true},
    {"TrailerContentLength",
     [](TFakeService &S, quint16) { EnqueueRaw(S, ChunkedWithTrailer("Content-Length: 99\r\n")); }, std::nullopt, 200,
     "page", 1, true},
    {"TrailerTransferEncoding",
     [](TFakeService &S, quint16) { EnqueueRaw(S, ChunkedWithTrailer("Transfer-Encoding: chunked\r\n")); },
     std::nullopt, 200, "page", 1, true},
    // A chunk line or a trailer that never ends must not fill memory.
    {"ChunkLineWithoutEnd",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=" + QByteArray(100 * 1024, 'e'));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
    {"TrailerWithoutEnd",
     [](TFakeService &S, quint16) {
       EnqueueRaw(S, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npage\r\n0\r\n" +
                         Repeated("X-Trailer: t\r\n", 8000));
     },
     THttpErrorKind::Broken,
     0,
     {},
     1,
     false},
};

// Runs one fault of the table over plain HTTP, or over TLS at the service's TLS port (the
// service must have started TLS, with a certificate the client trusts).
void RunFault(const TFault &Case, TFakeService &Service, bool ATls) {
  const auto At = [&](const QString &APath) { return ATls ? Service.TlsUrl(APath) : Service.Url(APath); };
  // Taken while the service holds its own port, so that the two can never be the same.
  const quint16 Refused = RefusedPort();
  std::optional<HttpWire::TSilentPort> Silent;
  if (Case.Target == TTarget::SilentPort) Silent.emplace();
  THttpOptions Options;
  Options.ReadTimeoutMs = ReadTimeoutMs;
  Options.ConnectTimeoutMs = ConnectTimeoutMs;
  Options.ProgressWindowMs = ProgressWindowMs;
  Options.ProgressMinBytes = ProgressMinBytes;
  Options.BodyCap = BodyCap;
  THttpClient Client(Options);

  // A page before the fault, so that the faulty fetch runs over a kept-alive connection as it
  // does in the middle of a walk.
  QByteArray Body;
  Service.Enqueue(TFakeResponse::Ok("before"));
  ASSERT_EQ(Client.Get(At("/before"), Body), 200);

  Case.Script(Service, Refused);
  const QString Url = Case.Target == TTarget::Service
                          ? At("/fault")
                          : QStringLiteral("%1://127.0.0.1:%2/fault")
                                .arg(ATls ? "https" : "http")
                                .arg(Case.Target == TTarget::RefusedPort ? Refused : Silent->Port());
  Body = "stale";
  std::optional<THttpErrorKind> Kind;
  int Status = 0;
  const auto Start = std::chrono::steady_clock::now();
  try {
    Status = Client.Get(Url, Body);
  } catch (const EHttpError &E) {
    Kind = E.Kind;
    Status = E.Status;
  }
  const auto Took = std::chrono::steady_clock::now() - Start;

  EXPECT_EQ(Kind, Case.Kind);
  EXPECT_EQ(Status, Case.Status);
  if (Kind) {
    EXPECT_TRUE(Body.isEmpty()) << "a failed fetch hands back no body";
  } else {
    EXPECT_EQ(Body, Case.Body);
  }
  EXPECT_EQ(Service.RequestCount() - 1, Case.Requests);
  // Stalls end with the time-outs; nothing waits for the server's own stall to end.
  EXPECT_LT(Took, std::chrono::milliseconds(ReadTimeoutMs + 1500));

  // The same client fetches the next page, and gets that page's answer.
  Service.SetHandler(nullptr);
  Service.Enqueue(TFakeResponse::Ok("after"));
  const int ConnectionsBefore = Service.ConnectionCount();
  ASSERT_EQ(Client.Get(At("/after"), Body), 200);
  EXPECT_EQ(Body, "after");
  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), Case.Requests + 2);
  if (Case.ConnectionKept) {
    EXPECT_EQ(Requests.last().Connection, 1);
    EXPECT_EQ(Service.ConnectionCount(), 1);
  } else {
    EXPECT_EQ(Requests.last().Connection, ConnectionsBefore + 1) << "a fresh connection";
  }
  EXPECT_EQ(Client.CurrentUrl(), At("/after"));
  // No case sets a cookie in a header block, so none goes out with the next page.
  EXPECT_FALSE(Requests.last().HasHeader("Cookie"));
  for (const TFakeRequest &Request : Requests) EXPECT_EQ(Request.Tls, ATls) << Request.Target.constData();
}

class HttpFault : public ::testing::TestWithParam<TFault> {};

TEST_P(HttpFault, FetchEndsAsTheRulesSayAndTheClientFetchesOnAfterwards) {
  TFakeService Service;
  RunFault(GetParam(), Service, false);
}

INSTANTIATE_TEST_SUITE_P(Faults, HttpFault, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault> &AInfo) { return std::string(AInfo.param.Name); });

// The same faults over TLS: every one behaves as it does over plain HTTP. The client trusts
// a test authority for the whole suite.
class HttpFaultOverTls : public ::testing::TestWithParam<TFault> {
protected:
  static void SetUpTestSuite() { Trust = std::make_unique<HttpWire::TTrustedAuthority>(); }
  static void TearDownTestSuite() { Trust.reset(); }
  static const TTestAuthority &Authority() { return Trust->Authority(); }

  static inline std::unique_ptr<HttpWire::TTrustedAuthority> Trust;
};

TEST_P(HttpFaultOverTls, FetchEndsAsOverPlainHttpAndTheClientFetchesOnAfterwards) {
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  RunFault(GetParam(), Service, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, HttpFaultOverTls, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault> &AInfo) { return std::string(AInfo.param.Name); });

// A peer on 127.0.0.1 that answers the requests it receives, in order and over whichever
// connection they come, each with the next script: pieces of bytes, each after a pause. It
// says when a script has gone out whole, so that a test can wait until late bytes are on the
// wire before it fetches again.
class TPacedPeer {
public:
  struct TStep {
    int PauseMs;
    QByteArray Bytes;
  };
  using TScript = std::vector<TStep>;

  explicit TPacedPeer(std::vector<TScript> AScripts) : FScripts(std::move(AScripts)) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
        ::listen(FListener, 8) != 0)
      throw std::runtime_error("the paced peer cannot listen");
    socklen_t Length = sizeof Address;
    ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
  }

  ~TPacedPeer() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FStopping = true;
    }
    FChanged.notify_all();
    FAcceptThread.join();
    for (std::thread &Thread : FThreads) Thread.join();
    ::close(FListener);
  }

  QString Url(const char *APath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath); }

  // Waits until the first AScripts scripts have been sent whole.
  bool WaitSent(int AScripts) {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [&] { return FSent >= AScripts; });
  }

  // The connection, counted from 1, of each request received so far.
  std::vector<int> RequestConnections() const {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FRequestConnections;
  }

private:
  static bool Readable(int AFd, int AMs) {
    pollfd Poll{AFd, POLLIN, 0};
    return ::poll(&Poll, 1, AMs) > 0;
  }

  bool Stopping() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FStopping;
  }

  void AcceptLoop() {
    int Number = 0;
    while (!Stopping()) {
      if (!Readable(FListener, 50)) continue;
      const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Fd < 0) continue;
      FThreads.emplace_back([this, Fd, Connection = ++Number] {
        Serve(Fd, Connection);
        ::close(Fd);
      });
    }
  }

  void Serve(int AFd, int AConnection) {
    QByteArray Pending;
    char Buffer[4096];
    for (;;) {
      while (!Pending.contains("\r\n\r\n")) {
        if (Stopping()) return;
        if (!Readable(AFd, 50)) continue;
        const ssize_t Count = ::recv(AFd, Buffer, sizeof Buffer, 0);
        if (Count <= 0) return;
        Pending.append(Buffer, Count);
      }
      Pending.remove(0, Pending.indexOf("\r\n\r\n") + 4);
      TScript Script;
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        FRequestConnections.push_back(AConnection);
        if (FNext >= FScripts.size()) return;
        Script = FScripts[FNext++];
      }
      for (const TStep &Step : Script) {
        std::unique_lock<std::mutex> Lock(FMutex);
        if (FChanged.wait_for(Lock, std::chrono::milliseconds(Step.PauseMs), [this] { return FStopping; })) return;
        Lock.unlock();
        for (qsizetype Sent = 0; Sent < Step.Bytes.size();) {
          const ssize_t Count =
              ::send(AFd, Step.Bytes.constData() + Sent, std::size_t(Step.Bytes.size() - Sent), MSG_NOSIGNAL);
          if (Count <= 0) return;
          Sent += Count;
        }
      }
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        ++FSent;
      }
      FChanged.notify_all();
    }
  }

  int FListener = -1;
  quint16 FPort = 0;
  std::thread FAcceptThread;
  std::vector<std::thread> FThreads;  // touched by the accept thread, then by the destructor

  mutable std::mutex FMutex;  // guards everything below
  std::condition_variable FChanged;
  bool FStopping = false;
  std::vector<TScript> FScripts;
  std::size_t FNext = 0;
  int FSent = 0;
  std::vector<int> FRequestConnections;
};

const QByteArray NextPage = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

// Bytes that come a moment after a complete answer, once the client has already handed that
// answer back, are not read as the answer to the next request: the next fetch goes over a
// fresh connection and gets its own page.
TEST(HttpFaultLateBytes, StrayBytesAfterACompleteAnswerAreNotTakenForTheNextOne) {
  const struct {
    const char *Name;
    QByteArray Head;
    std::optional<THttpErrorKind> Kind;
    int Status;
  } Cases[] = {
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", std::nullopt, 204},
      {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", THttpErrorKind::Status, 304},
      {"200 with a length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage", std::nullopt, 200},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPacedPeer Peer({{{0, Case.Head}, {100, "stray body bytes"}}, {{0, NextPage}}});
    THttpClient Client(ReadTimeoutMs);
    QByteArray Body;
    std::optional<THttpErrorKind> Kind;
    int Status = 0;
    try {
      Status = Client.Get(Peer.Url("/first"), Body);
    } catch (const EHttpError &E) {
      Kind = E.Kind;
      Status = E.Status;
    }
    EXPECT_EQ(Kind, Case.Kind);
    EXPECT_EQ(Status, Case.Status);
    ASSERT_TRUE(Peer.WaitSent(1));

    ASSERT_EQ(Client.Get(Peer.Url("/second"), Body), 200);
    EXPECT_EQ(Body, "next");
    EXPECT_EQ(Peer.RequestConnections(), (std::vector<int>{1, 2}));
  }
}

// The end of a chunked body may come in pieces as small as the network likes: the last chunk,
// the trailer and the final CR LF each on their own, a moment apart.
TEST(HttpFaultLateBytes, ChunkedEndInSmallPiecesIsReadWhole) {
  const QByteArray Head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char *Name;
    std::vector<QByteArray> Pieces;
    QByteArray Body;
  } Cases[] = {
      {"last chunk, trailer, end", {Head + "4\r\npage\r\n", "0\r\n", "X-Trailer: t\r\n", "\r\n"}, "page"},
      {"last chunk, then its end byte by byte", {Head + "4\r\npage\r\n", "0\r\n", "\r", "\n"}, "page"},
      {"trailer split inside a line", {Head + "4\r\npage", "\r\n0\r\nh", "el: lo\r", "\n\r\n"}, "page"},
      {"size digit alone", {Head + "4\r\npage\r\n0", "\r\n", "\r\n"}, "page"},
      {"empty body, trailer a byte at first", {Head + "0\r\n", "X", "-Trailer: t\r\n", "\r\n"}, ""},
      {"empty body, end byte by byte", {Head + "0\r\n", "\r", "\n"}, ""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPacedPeer::TScript Script;
    for (const QByteArray &Piece : Case.Pieces) Script.push_back({Script.empty() ? 0 : 100, Piece});
    TPacedPeer Peer({Script, {{0, NextPage}}});
    THttpClient Client(5000);
    QByteArray Body;
    ASSERT_EQ(Client.Get(Peer.Url("/chunked"), Body), 200);
    EXPECT_EQ(Body, Case.Body);
    // The answer ended cleanly, so the connection serves the next page.
    ASSERT_EQ(Client.Get(Peer.Url("/next"), Body), 200);
    EXPECT_EQ(Body, "next");
    EXPECT_EQ(Peer.RequestConnections(), (std::vector<int>{1, 1}));
  }
}

// Workers make their own clients from the options they are given: a client made with options
// takes their read time-out and body cap; the default options hold no small cap.
TEST(HttpClientOptions, ClientTakesTheReadTimeOutAndCapOfItsOptions) {
  TFakeService Service;
  TFakeResponse Stalled = TFakeResponse::Ok("late");
  Stalled.StallBeforeMs = 3000;
  TFakeResponse Big = TFakeResponse::Ok(QByteArray(8192, 'b'));
  {
    THttpOptions Options;
    Options.ReadTimeoutMs = 500;
    Options.BodyCap = 4096;
    THttpClient Client(Options);
    QByteArray Body;
    Service.Enqueue(Stalled);
    const auto Start = std::chrono::steady_clock::now();
    try {
      Client.Get(Service.Url("/stall"), Body);
      ADD_FAILURE() << "no time-out";
    } catch (const EHttpError &E) { EXPECT_EQ(E.Kind, THttpErrorKind::Timeout); }
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500));
    Service.Enqueue(Big);
    try {
      Client.Get(Service.Url("/big"), Body);
      ADD_FAILURE() << "no cap";
    } catch (const EHttpError &E) { EXPECT_EQ(E.Kind, THttpErrorKind::Broken); }
  }
  THttpClient Client{THttpOptions{}};
  QByteArray Body;
  Service.Enqueue(Big);
  EXPECT_EQ(Client.Get(Service.Url("/big"), Body), 200);
  EXPECT_EQ(Body.size(), 8192);
}

}  // namespace
