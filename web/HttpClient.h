#pragma once
// The program's HTTP client: HTTP/1.1 GET over plain TCP ("http") or TLS ("https") with one
// request profile, byte for byte (request line, header lines and their order) on both, a
// kept-alive connection reused for the next fetch to the same scheme, host and port,
// in-memory cookies, the redirect rule, the status rule, time-outs (for a connection attempt,
// for each single wait for data, and for a response that comes too slowly), and gzip / deflate
// bodies inflated with zlib. One client per worker; not shared by threads.
//
// TLS: version 1.2 or newer, the host name sent by SNI, the peer's chain verified against the
// system's trust store (OpenSSL's default paths) plus the build's extra authorities
// (PAGELIFT_EXTRA_CA_FILE), and the certificate checked against the host name or address,
// which its subjectAltName must hold (the subject's common name never counts). Nothing turns
// the verification off.
//
// Proxies (THttpOptions::Proxy, web/Proxy): through an HTTP proxy an http fetch sends the same
// head with the absolute address in its request line, and an https fetch opens a CONNECT
// tunnel, then TLS to the service as above (SNI and the certificate's check against the
// service's host). Through SOCKS5 the proxy is told the service's host name and port, and
// http or https runs over it as over a direct connection. The only header line a proxy adds
// to the head is Proxy-Authorization, sent when the proxy's address carries a user.

#include "web/Proxy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

// Why a fetch failed.
enum class THttpErrorKind {
  BadUrl,      // not an "http://" or "https://" address with a host
  Connect,     // name look-up failed, connection refused
  Broken,      // connection closed or reset early, malformed response, body over the cap
  Timeout,     // a connection attempt passed the connect time-out, a single wait for data
               // the read time-out, or a response came slower than the least progress
  Status,      // a status that the client raises: 400 and up, 101, 304 (other 1xx are interim)
  Decompress,  // a gzip / deflate body that zlib cannot inflate
  Stopped,     // the program is stopping (the stop flag was set)
  Tls,         // the TLS handshake or a TLS record failed: a certificate that does not
               // verify, a server that breaks off the handshake or does not speak TLS, a
               // TLS answer to a plain request; the message carries OpenSSL's reason
  Proxy,       // the proxy failed, not the service: Detail says how
};

// What more the client knows of some failures, for telling the user why.
enum class THttpErrorDetail {
  None,
  ConnectionRefused,     // Connect: nothing listens at the address's port
  NoSuchHost,            // Connect: the host's name has no address
  UntrustedCertificate,  // Tls: the peer's certificate does not verify (its chain, its dates
                         // or the host it names)
  // Proxy:
  BadProxy,                // the proxy's address does not read (the setting, the environment)
  ProxyNoSuchHost,         // the proxy's name has no address
  ProxyRefused,            // the proxy refused the connection, or refused to serve it
  ProxyUnreachable,        // the proxy could not be connected to for another reason
  ProxyAuthRequired,       // the proxy asks for a user and password it did not get, or
                           // turned down the ones it got
  ProxyTargetUnreachable,  // the proxy could not reach the service
  ProxyNoAnswer,           // the proxy did not answer within the connect time-out
  ProxyBroken,             // the proxy closed the connection or answered what it may not
};

class EHttpError : public std::runtime_error {
public:
  EHttpError(THttpErrorKind AKind, const std::string &AMessage, int AStatus = 0,
             THttpErrorDetail ADetail = THttpErrorDetail::None)
      : std::runtime_error(AMessage), Kind(AKind), Status(AStatus), Detail(ADetail) {}
  THttpErrorKind Kind;
  int Status;  // the HTTP status for Kind == Status, else 0
  THttpErrorDetail Detail;
  // For a 429 or 503 answer with a Retry-After the client understood: the wait it asks for in
  // milliseconds, at most THttpOptions::RetryAfterCapMs; else -1. The client holds the server
  // that long (web/HostPace): no fetch of any client to it starts earlier, by whatever name.
  qint64 RetryAfterMs = -1;
};

// Told, on the client's thread, one line of text for each step of a fetch a user may want to
// see: each request as its request line with the whole address ("> GET http://host/path
// HTTP/1.1"), each answer's status and the time since its request started, whether it
// redirects, and a failure's reason. Never a header line: no cookie, no credential.
using THttpTrace = std::function<void(const QString &ALine)>;

// What a client is made with. The defaults are the program's; the workers take a record of
// these from whoever makes them, so that tests can give their clients short time-outs and a
// small body cap. The workers set RequestIntervalMs from their rule set.
struct THttpOptions {
  static constexpr int DefaultReadTimeoutMs = 30000;
  static constexpr int DefaultConnectTimeoutMs = 30000;
  static constexpr int DefaultProgressWindowMs = 60000;
  static constexpr std::size_t DefaultProgressMinBytes = 1024;
  static constexpr std::size_t DefaultBodyCap = 256u * 1024u * 1024u;
  static constexpr int DefaultRetryAfterCapMs = 120000;

  int ReadTimeoutMs = DefaultReadTimeoutMs;  // each single wait for data
  // A TCP connection to one of the host's addresses that is not made within this fails (the
  // next address is tried; the last one's failure is the fetch's), and so does a TLS handshake
  // that has not completed within this after the connection was made.
  int ConnectTimeoutMs = DefaultConnectTimeoutMs;
  // A response (its head, interim answers and body alike) that brings fewer than
  // ProgressMinBytes bytes in any ProgressWindowMs fails: the read time-out starts again at
  // every byte, so a server that sends a byte now and then would hold the fetch for ever.
  // A shorter response must be whole within the window.
  int ProgressWindowMs = DefaultProgressWindowMs;
  std::size_t ProgressMinBytes = DefaultProgressMinBytes;
  std::size_t BodyCap = DefaultBodyCap;  // see THttpClient::SetBodyCap
  // Each request to a server (redirect hops too) starts at least this long after the previous
  // one of any client of the process to that server started (web/HostPace; 0..60000). A
  // server is the address and port connected to, so that two names of one server (localhost
  // and 127.0.0.1) share its pace and its holds.
  int RequestIntervalMs = 0;
  // The longest wait that a Retry-After may ask for; a longer one is cut to this.
  int RetryAfterCapMs = DefaultRetryAfterCapMs;
  // Where the client tells each request and answer (pagelift-cli -v); empty: nowhere.
  THttpTrace Trace{};
  // The proxy of the fetches. The client's own default is none; the program's workers take
  // the user's setting (system at first). The proxy is chosen once for each scheme, host and
  // port the client fetches from, on the client's thread; a kept connection is reused only
  // for the same proxy and the same target. The pace is the service's host name and port
  // when a proxy connects (no address of it is looked up then).
  TProxySetting Proxy;
};

class THttpClient {
public:
  static constexpr int DefaultReadTimeoutMs = THttpOptions::DefaultReadTimeoutMs;
  static constexpr std::size_t DefaultBodyCap = THttpOptions::DefaultBodyCap;

  // AStopFlag, when given, is polled while waiting (for data, and for the host's pace); once
  // it is set the fetch fails with THttpErrorKind::Stopped and the connection is closed.
  // The first form takes the default options with the read time-out AReadTimeoutMs.
  explicit THttpClient(int AReadTimeoutMs = DefaultReadTimeoutMs, const std::atomic<bool> *AStopFlag = nullptr);
  explicit THttpClient(const THttpOptions &AOptions, const std::atomic<bool> *AStopFlag = nullptr);
  ~THttpClient();
  THttpClient(const THttpClient &) = delete;
  THttpClient &operator=(const THttpClient &) = delete;

  // GETs AUrl, following redirects, and returns the final status; ABody receives the final
  // response's body (inflated). Succeeds only for 200; statuses that the client raises and
  // every transport failure throw EHttpError; any other status is returned as it is.
  int Get(const QString &AUrl, QByteArray &ABody);

  // The address of the last request actually sent: scheme "://" host [":" port unless the
  // scheme's default, 80 or 443] path and query. Empty before the first fetch.
  QString CurrentUrl() const;

  // A body (compressed or inflated) larger than this fails the fetch as Broken; reading stops
  // there. The rules updater takes a small cap; tests take one for their own clients.
  void SetBodyCap(std::size_t ABytes);

  // Closes the kept-alive connection, if any.
  void Close();

  // Called on the client's thread when a fetch is about to wait for its host (the host's pace
  // or a hold a Retry-After put on it) at least WaitNoticeFromMs, with the wait in
  // milliseconds. Shorter waits pass without a word: they are the pace of every fetch.
  static constexpr int WaitNoticeFromMs = 1000;
  using TWaitNotice = std::function<void(qint64 AWaitMs)>;
  void SetWaitNotice(TWaitNotice ANotice);

  // Replaces THttpOptions::Trace.
  void SetTrace(THttpTrace ATrace);

  // Tests only: the PEM file of extra trusted authorities, in place of the build's
  // PAGELIFT_EXTRA_CA_FILE, for the TLS connections made from now on (empty: none).
  static void SetExtraTrustFileForTests(const QString &APath);

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};
