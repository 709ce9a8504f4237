#pragma once
// TFakeService: a small HTTP/1.1 server on 127.0.0.1 that plays a web service for tests,
// benchmarks and the sample service, in plain HTTP and, on a second port, over TLS.
//
//   TFakeService Service;                         // ephemeral port; throws when it cannot listen
//   Service.Enqueue(TFakeResponse::Ok("hello"));  // scripted answers, served in order ...
//   Service.SetHandler([](const TFakeRequest &R) { return TFakeResponse::Ok(R.Target); });
//   Client.Get(Service.Url("/path"), Body);        // ... then the handler, then 404
//   Service.Requests()[0].Raw                      // the request head exactly as received
//
// Every connection has a thread of its own and stays open between requests (keep-alive)
// until the client closes it, the response says so, or the service stops. The handler may
// therefore run on several threads at once. Every wait of the service (stalls, slow clients)
// ends promptly when the service stops; the destructor stops it.
//
//   Service.StartTls(TTestAuthority::Create().Issue());  // a TLS port besides the plain one
//   Client.Get(Service.TlsUrl("/path"), Body);            // same queue, handler and records
//
// A connection on the plain port that opens with a TLS handshake record gets "400 Bad Request"
// and is closed, as a real web server answers a client that speaks TLS to its plain port.

#include "tests/support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the service received it.
struct TFakeRequest {
  QByteArray Raw;       // request line and header lines up to and including the empty line
  QByteArray Method;    // "GET"
  QByteArray Target;    // the request target as sent, e.g. "/search?word=%20"
  QByteArray Version;   // "HTTP/1.1"
  THeaderList Headers;  // in the order sent, names as sent, values without surrounding blanks
  int Connection = 0;   // number of the connection it came on, counted from 1 (both ports)
  bool Tls = false;     // came over TLS (the TLS port, not in its PlainHttp fault)

  // The first value of the header named AName (letter case ignored); empty when absent.
  QByteArray Header(const QByteArray &AName) const;
  bool HasHeader(const QByteArray &AName) const;
};

// One scripted answer. The service writes the status line, then the framing headers it adds
// itself (Content-Length or Transfer-Encoding, Content-Encoding, Connection: close), then
// Headers in order, then the body.
struct TFakeResponse {
  enum class TCoding {
    Identity,  // body as given
    Gzip,      // body compressed as one gzip member, "Content-Encoding: gzip"
    Deflate,   // body compressed in the zlib format, "Content-Encoding: deflate"
  };
  enum class TFraming {
    Length,      // "Content-Length" (none for 1xx, 204 and 304)
    Chunked,     // "Transfer-Encoding: chunked", one chunk per piece
    UntilClose,  // no length; the service closes the connection after the body
  };

  int Status = 200;
  QByteArray Reason;    // empty: the usual phrase for Status
  THeaderList Headers;  // e.g. {"Set-Cookie", "a=1"}, {"Location", "/next"}
  QByteArray Body;      // before coding
  TCoding Coding = TCoding::Identity;
  TFraming Framing = TFraming::Length;
  bool Close = false;  // "Connection: close" and close after the response

  // Misbehaviour.
  int StallBeforeMs = 0;           // wait before sending anything
  int Pieces = 1;                  // send the (coded) body in this many pieces ...
  int StallBetweenMs = 0;          // ... with this wait between two pieces
  bool CloseAfterHeaders = false;  // close (FIN) after the head, before any body byte
  bool ResetMidBody = false;       // send half of the body, then reset the connection (RST)
  bool BrokenChunked = false;      // chunked coding with a chunk-size line that is not hex
  bool Endless = false;            // the body never ends (chunked, else until close) and repeats
                                   // Body (or "x"); sent until the client goes away
  int TrickleMs = 0;               // send the answer (head and body, or Raw) a byte at a time,
                                   // this long between two bytes (over TLS a record per byte) ...
  qsizetype TrickleAfter = 0;      // ... once its first TrickleAfter bytes have gone at once
  bool Drop = false;               // close the connection without answering
  QByteArray Raw;                  // when set: send exactly these bytes instead of a response,
                                   // then close when Close is set
  bool CloseNotify = true;         // TLS: when the service closes the connection after this
                                   // response (a reset aside), it sends close_notify first;
                                   // false: it only closes the TCP connection (a truncated TLS
                                   // stream, as many servers send)

  // Appends a header line ("Set-Cookie", "a=1"); returns *this for chaining.
  TFakeResponse &AddHeader(const QByteArray &AName, const QByteArray &AValue);

  static TFakeResponse Ok(const QByteArray &ABody);
  static TFakeResponse WithStatus(int AStatus, const QByteArray &ABody = {});
  static TFakeResponse Redirect(int AStatus, const QByteArray &ALocation);
};

class TFakeService {
public:
  using THandler = std::function<TFakeResponse(const TFakeRequest &)>;

  // Listens on 127.0.0.1:APort (0: an ephemeral port). Throws std::runtime_error when the
  // port cannot be bound.
  explicit TFakeService(quint16 APort = 0);
  ~TFakeService();
  TFakeService(const TFakeService &) = delete;
  TFakeService &operator=(const TFakeService &) = delete;

  quint16 Port() const { return FPort; }
  // "http://127.0.0.1:<port>" followed by APathAndQuery.
  QString Url(const QString &APathAndQuery = QStringLiteral("/")) const;

  // Answers for the next requests, one each, in order (across all connections).
  void Enqueue(const TFakeResponse &AResponse);
  // Answers every request once the queue is empty. Without a handler: 404.
  void SetHandler(THandler AHandler);

  // Every request received so far, in order of arrival.
  QList<TFakeRequest> Requests() const;
  int RequestCount() const;
  // A long-running service (the sample service) can stop keeping requests; RequestCount
  // still counts them.
  void SetRecording(bool ARecording);
  // Connections accepted so far, on both ports.
  int ConnectionCount() const { return FConnections.load(); }
  // Connections open now (accepted and not yet ended on the service's side), and the most
  // that were open at once since the service started or the peak was last reset (to the
  // number open then).
  int OpenConnectionCount() const { return FOpen.load(); }
  int PeakOpenConnections() const { return FPeakOpen.load(); }
  void ResetPeakOpenConnections() { FPeakOpen.store(FOpen.load()); }

  // TLS. Listens for TLS on 127.0.0.1:APort (0: an ephemeral port) presenting AIdentity;
  // requests over it are served exactly like those on the plain port (same queue, handler and
  // records, every misbehaviour of TFakeResponse). Throws std::runtime_error when the port
  // cannot be bound, the identity is unusable or TLS is started already.
  void StartTls(const TTlsIdentity &AIdentity, quint16 APort = 0);
  quint16 TlsPort() const { return FTlsPort.load(); }
  // "https://127.0.0.1:<TLS port>" followed by APathAndQuery.
  QString TlsUrl(const QString &APathAndQuery = QStringLiteral("/")) const;
  // The identity presented on connections accepted from now on. Throws when it is unusable.
  void SetTlsIdentity(const TTlsIdentity &AIdentity);
  enum class TTlsFault {
    None,
    StallInHandshake,     // accept the connection, never answer the ClientHello (until the
                          // service stops or the client closes)
    BreakHandshake,       // read the ClientHello, then close the connection (no ServerHello)
    ResetAfterHandshake,  // complete the handshake, then reset (RST) before reading a request
    PlainHttp,            // the TLS port speaks plain HTTP, exactly as the plain port does
  };
  // The fault of connections accepted on the TLS port from now on.
  void SetTlsFault(TTlsFault AFault);
  // Server handshakes completed so far.
  int TlsHandshakeCount() const { return FTlsHandshakes.load(); }

  // Closes every connection and stops listening. Safe to call twice.
  void Stop();

  // Compression of a body as the service sends it, for tests that build raw answers.
  static QByteArray Gzip(const QByteArray &AData);
  static QByteArray Deflate(const QByteArray &AData);  // zlib format

private:
  struct TConnectionThread;
  class TTransport;
  struct TTlsContext;
  void AcceptLoop(int AListener, bool ATls);
  void Serve(int ASocket, int ANumber);
  void ServeTls(int ASocket, int ANumber, TTlsFault AFault, std::shared_ptr<TTlsContext> AContext);
  void ServeHttp(TTransport &ATransport, int ANumber);
  TFakeResponse NextResponse(const TFakeRequest &ARequest);
  void Respond(TTransport &ATransport, const TFakeRequest &ARequest, const TFakeResponse &AResponse, bool &AKeepOpen);
  bool SendAll(int ASocket, const char *AData, std::size_t ASize);
  bool Pause(int AMs);  // false when the service stops during the wait
  // Pause, and false as soon as the client has closed its end of ASocket.
  bool PauseWhileConnected(int ASocket, int AMs);
  void ReapFinished();

  int FListener = -1;
  quint16 FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FConnections{0};
  std::atomic<int> FOpen{0};
  std::atomic<int> FPeakOpen{0};

  mutable std::mutex FMutex;  // guards everything below
  std::condition_variable FWake;
  std::deque<TFakeResponse> FQueue;
  THandler FHandler;
  QList<TFakeRequest> FRequests;
  int FRequestCount = 0;
  bool FRecording = true;
  std::list<std::unique_ptr<TConnectionThread>> FThreads;

  std::thread FAcceptThread;

  int FTlsListener = -1;
  std::atomic<quint16> FTlsPort{0};
  std::atomic<int> FTlsHandshakes{0};
  std::atomic<TTlsFault> FTlsFault{TTlsFault::None};
  mutable std::mutex FTlsMutex;  // guards FTlsContext
  std::shared_ptr<TTlsContext> FTlsContext;
  std::thread FTlsAcceptThread;
};
