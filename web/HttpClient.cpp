// THttpClient over Boost.Beast and Asio, with OpenSSL for "https". Beast stays inside this file
// so that it compiles once. The request head is written by hand (web/HttpRequest) and sent in
// one write; Beast's parser reads the response, fed by single reads of the connection (the
// socket, or the TLS stream over it), each with its own read time-out and all of them within
// the least progress a response must make.

#include "web/HttpClient.h"

#include "BuildSettings.h"
#include "platform/AnsiCodePage.h"
#include "web/HostPace.h"
#include "web/HttpInflate.h"
#include "web/HttpRequest.h"
#include "web/Proxy.h"
#include "web/Socks5.h"

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using TTlsStream = beast::ssl_stream<tcp::socket>;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int MaxRedirects = 14;
// The longest header block; also the most that the interim answers before one response, a
// chunk line and a trailer may take each.
constexpr std::uint32_t HeaderLimit = 64 * 1024;
constexpr std::size_t ReadChunk = 64 * 1024;
// The longest stretch between two looks at the stop flag.
constexpr std::chrono::milliseconds StopPollSlice(50);

// The kept connection was closed by the server before any byte of the response arrived.
struct TStaleConnection {};

// One name look-up, shared by the client that waits for it and the thread that does it. The C
// library's look-up cannot be cancelled, and a resolver that does not answer holds it for
// seconds; a client that is told to stop leaves the look-up behind instead of waiting (the
// program's exit waits for its workers), and the thread ends on its own once the library
// answers.
struct TNameLookup {
  std::mutex Mutex;
  std::condition_variable Answered;
  bool Done = false;
  int Error = 0;  // getaddrinfo's result
  std::vector<tcp::endpoint> Endpoints;

  static void Run(const std::shared_ptr<TNameLookup> &ALookup, const std::string &AHost, quint16 APort) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *Found = nullptr;
    const int Error = getaddrinfo(AHost.c_str(), std::to_string(APort).c_str(), &Hints, &Found);
    std::vector<tcp::endpoint> Endpoints;
    for (const addrinfo *Entry = Found; Entry; Entry = Entry->ai_next) {
      tcp::endpoint Endpoint;
      if (Entry->ai_addrlen > Endpoint.capacity()) continue;
      std::memcpy(Endpoint.data(), Entry->ai_addr, Entry->ai_addrlen);
      Endpoint.resize(Entry->ai_addrlen);
      Endpoints.push_back(Endpoint);
    }
    if (Found) freeaddrinfo(Found);
    std::lock_guard Lock(ALookup->Mutex);
    ALookup->Error = Error;
    ALookup->Endpoints = std::move(Endpoints);
    ALookup->Done = true;
    ALookup->Answered.notify_all();
  }
};

// Where the reader stands in a chunk line that has not arrived whole: the end of the line once
// found, and how far the buffer has been searched, so that a line or trailer that trickles in
// is not searched again from its start at every read.
struct TChunkLineScan {
  std::size_t LineEnd = 0;
  std::size_t Searched = 0;
};

enum class TChunkLine {
  Ordinary,  // the parser reads this line itself
  NeedMore,  // the line, or the trailer after the last chunk, is not complete yet
  Fed,       // the last chunk has been handed to the parser; the response is complete
};

// The least progress of one response: fewer than MinBytes in any Window fails it. Kept as the
// arrivals of the newest MinBytes bytes (and no more), so that the moment the window would
// hold fewer is known without keeping every read of a long body.
class TProgressBound {
public:
  TProgressBound(TClock::time_point AStart, TClock::duration AWindow, std::size_t AMinBytes)
      : FStart(AStart), FWindow(AWindow), FMinBytes(AMinBytes) {}

  void Arrived(TClock::time_point AAt, std::size_t ACount) {
    if (ACount == 0 || !Bounded()) return;
    FArrivals.emplace_back(AAt, ACount);
    FNewest += ACount;
    while (FArrivals.size() > 1 && FNewest - FArrivals.front().second >= FMinBytes) {
      FNewest -= FArrivals.front().second;
      FArrivals.pop_front();
    }
  }

  // When the newest MinBytes bytes (all bytes, while fewer have come) leave the window: the
  // response fails then unless more have come.
  TClock::time_point Deadline() const {
    if (!Bounded()) return TClock::time_point::max();
    return (FNewest >= FMinBytes ? FArrivals.front().first : FStart) + FWindow;
  }

private:
  bool Bounded() const { return FMinBytes > 0 && FWindow > TClock::duration::zero(); }

  TClock::time_point FStart;
  TClock::duration FWindow;
  std::size_t FMinBytes;
  std::deque<std::pair<TClock::time_point, std::size_t>> FArrivals;
  std::size_t FNewest = 0;  // the bytes of FArrivals
};

// The pace key of a server: the address connected to and its port.
QString ServerKey(const tcp::endpoint &AEndpoint) {
  const auto Address = AEndpoint.address();
  const QString Text = QString::fromStdString(Address.to_string());
  return HostPace::HostKey(Address.is_v6() ? u'[' + Text + u']' : Text, AEndpoint.port());
}

// What the client keeps of one response.
struct TResponse {
  int Status = 0;
  QList<QByteArray> SetCookies;
  QByteArray Location;
  QByteArray ContentEncoding;
  QByteArray RetryAfter;  // the first Retry-After line's value
  std::string Body;
  QString Server;  // the pace key of the server that answered
};

// The TLS settings that every client shares: made at the first https fetch of the process,
// because loading the system's trust store takes milliseconds, and an OpenSSL context is safe
// to use from several threads once it is set up.
std::mutex TrustMutex;
QString ExtraTrustFile = QStringLiteral(PAGELIFT_EXTRA_CA_FILE);
std::shared_ptr<ssl::context> SharedTlsContext;

// OpenSSL's reason for the last failure of this thread, and the queue cleared.
std::string OpenSslReason() {
  const unsigned long Code = ERR_get_error();
  ERR_clear_error();
  if (Code == 0) return "unknown reason";
  char Text[256];
  ERR_error_string_n(Code, Text, sizeof Text);
  return Text;
}

std::shared_ptr<ssl::context> TlsContext() {
  std::lock_guard Lock(TrustMutex);
  if (SharedTlsContext) return SharedTlsContext;
  auto Context = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX *Native = Context->native_handle();
  if (SSL_CTX_set_min_proto_version(Native, TLS1_2_VERSION) != 1)
    throw EHttpError(THttpErrorKind::Tls, "cannot require TLS 1.2: " + OpenSslReason());
  SSL_CTX_set_options(Native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_set_default_verify_paths(Native) != 1)
    throw EHttpError(THttpErrorKind::Tls, "cannot load the system's trusted certificates: " + OpenSslReason());
  if (!ExtraTrustFile.isEmpty()) {
    const QByteArray Path = ExtraTrustFile.toLocal8Bit();
    if (SSL_CTX_load_verify_locations(Native, Path.constData(), nullptr) != 1)
      throw EHttpError(THttpErrorKind::Tls,
                       "cannot load the trusted certificates of " + Path.toStdString() + ": " + OpenSslReason());
  }
  SSL_CTX_set_verify(Native, SSL_VERIFY_PEER, nullptr);
  SharedTlsContext = Context;
  return Context;
}

// A read that the peer ended by closing TCP without TLS's close_notify. Asio of Boost 1.74
// calls it stream_truncated with OpenSSL 1.1; OpenSSL 3 reports it as an error of its own.
bool IsTruncation(const boost::system::error_code &AEc) {
  if (AEc == ssl::error::stream_truncated) return true;
  return AEc.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(AEc.value())) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

bool IsTlsError(const boost::system::error_code &AEc) {
  return AEc.category() == asio::error::get_ssl_category() || AEc.category() == ssl::error::get_stream_category();
}

// Whether a response starts like a TLS record (an alert or a handshake, version 3.x): the
// server speaks TLS on this port and the address should have been https.
bool LooksLikeTls(const beast::flat_buffer &ABuffer) {
  const auto Data = ABuffer.data();
  if (Data.size() < 2) return false;
  const auto *Bytes = static_cast<const unsigned char *>(Data.data());
  return (Bytes[0] == 0x15 || Bytes[0] == 0x16) && Bytes[1] == 0x03;
}

}  // namespace

struct THttpClient::TPrivate {
  TPrivate(int AReadTimeoutMs, const std::atomic<bool> *AStopFlag) : ReadTimeout(AReadTimeoutMs), StopFlag(AStopFlag) {}

  std::chrono::milliseconds ReadTimeout;
  std::chrono::milliseconds ConnectTimeout{THttpOptions::DefaultConnectTimeoutMs};
  std::chrono::milliseconds ProgressWindow{THttpOptions::DefaultProgressWindowMs};
  std::size_t ProgressMinBytes = THttpOptions::DefaultProgressMinBytes;
  const std::atomic<bool> *StopFlag;
  std::size_t BodyCap = DefaultBodyCap;
  int RequestIntervalMs = 0;
  int RetryAfterCapMs = THttpOptions::DefaultRetryAfterCapMs;
  TWaitNotice WaitNotice;
  THttpTrace Trace;
  TProxySetting ProxySetting;
  QHash<QString, TProxy> ProxyChoices;  // by scheme, host and port: what ProxyOf chose

  asio::io_context Io;
  tcp::socket Socket{Io};  // the plain connection; moved into Tls for an https one
  std::shared_ptr<ssl::context> TlsSettings;
  std::optional<TTlsStream> Tls;  // the TLS connection, when the kept one is https
  beast::flat_buffer Buffer;      // lives as long as the connection
  bool Connected = false;
  QString ConnectedScheme;
  QString ConnectedHost;
  quint16 ConnectedPort = 0;
  QString ConnectedServer;  // the pace key of the address connected to
  QString ConnectedProxy;   // the proxy the connection goes through (ProxyKey); empty: direct

  QNetworkCookieJar Cookies;
  QString Current;

  bool Stopping() const { return StopFlag && StopFlag->load(std::memory_order_relaxed); }

  // The socket under the connection, plain or TLS.
  tcp::socket &Lowest() { return Tls ? beast::get_lowest_layer(*Tls) : Socket; }

  // Runs AOperation on the connection's stream: the TLS stream when there is one, else the socket.
  template <class TOperation>
  void OnStream(TOperation &&AOperation) {
    if (Tls)
      AOperation(*Tls);
    else
      AOperation(Socket);
  }

  // Closes the connection without TLS's close_notify: nothing is read from it any more, and a
  // server cannot tell the difference from a close after its close_notify. The TLS stream
  // itself stays until the next connection replaces it, as a pending operation may still
  // refer to it until its handler has run (Abort).
  void CloseConnection() {
    boost::system::error_code Ignored;
    Lowest().shutdown(tcp::socket::shutdown_both, Ignored);
    Lowest().close(Ignored);
    Buffer.clear();
    Connected = false;
  }

  // Runs the pending operation until it has called its handler (ADone), looking at the stop
  // flag at least every StopPollSlice; false when ADeadline came first (the operation is
  // aborted and the connection closed then).
  bool AwaitUntil(const bool &ADone, TClock::time_point ADeadline) {
    while (!ADone) {
      if (Stopping()) {
        Abort(ADone);
        throw EHttpError(THttpErrorKind::Stopped, "the program is stopping");
      }
      const auto Now = TClock::now();
      if (Now >= ADeadline) {
        Abort(ADone);
        return false;
      }
      const auto Wait = std::min<TClock::duration>(StopPollSlice, ADeadline - Now);
      if (Io.stopped()) Io.restart();
      Io.run_one_for(Wait);
    }
    return true;
  }

  // As AwaitUntil; a deadline that comes first fails the fetch as Timeout, for the reason AWhy.
  void Await(const bool &ADone, TClock::time_point ADeadline, const char *AWhy = "no data within the read time-out") {
    if (!AwaitUntil(ADone, ADeadline)) throw EHttpError(THttpErrorKind::Timeout, AWhy);
  }

  // Cancels the pending operation and waits until its handler has run, so that nothing
  // refers to the buffers any more.
  void Abort(const bool &ADone) {
    CloseConnection();
    while (!ADone) {
      if (Io.stopped()) Io.restart();
      Io.run_one();
    }
  }

  std::vector<tcp::endpoint> Resolve(const HttpRequest::TAddress &AAddress) {
    QString Host = AAddress.Host;
    if (Host.startsWith(u'[') && Host.endsWith(u']')) Host = Host.mid(1, Host.size() - 2);
    const std::string HostText = Host.toStdString();
    boost::system::error_code Ec;
    const auto Literal = asio::ip::make_address(HostText, Ec);
    if (!Ec) return {tcp::endpoint(Literal, AAddress.Port)};

    if (Stopping()) throw EHttpError(THttpErrorKind::Stopped, "the program is stopping");
    const auto Lookup = std::make_shared<TNameLookup>();
    std::thread(&TNameLookup::Run, Lookup, HostText, AAddress.Port).detach();
    std::unique_lock Lock(Lookup->Mutex);
    while (!Lookup->Answered.wait_for(Lock, StopPollSlice, [&] { return Lookup->Done; }))
      if (Stopping()) throw EHttpError(THttpErrorKind::Stopped, "the program is stopping");
    if (Lookup->Error != 0 || Lookup->Endpoints.empty()) {
      const std::string Reason = Lookup->Error != 0 ? gai_strerror(Lookup->Error) : "no address";
      throw EHttpError(THttpErrorKind::Connect, "cannot find host " + HostText + ": " + Reason, 0,
                       THttpErrorDetail::NoSuchHost);
    }
    return Lookup->Endpoints;
  }

  // Connects to the first of AEndpoints (the look-up's answer for AAddress) that takes the
  // connection within the connect time-out, in their order; the last one's failure is the
  // fetch's.
  void Connect(const HttpRequest::TAddress &AAddress, const std::vector<tcp::endpoint> &AEndpoints) {
    CloseConnection();
    // No operation is pending here: every one has been run to its handler.
    Tls.reset();
    const bool Secure = AAddress.Scheme == QLatin1String("https");
    if (Secure && !TlsSettings) TlsSettings = TlsContext();
    boost::system::error_code Ec = asio::error::host_not_found;
    bool TimedOut = false;
    for (const tcp::endpoint &Endpoint : AEndpoints) {
      CloseConnection();
      TimedOut = false;
      if (Socket.open(Endpoint.protocol(), Ec)) continue;
      bool Done = false;
      Socket.async_connect(Endpoint, [&](const boost::system::error_code &AEc) {
        Ec = AEc;
        Done = true;
      });
      TimedOut = !AwaitUntil(Done, TClock::now() + ConnectTimeout);
      if (!TimedOut && !Ec) {
        ConnectedServer = ServerKey(Endpoint);
        break;
      }
    }
    if (TimedOut) {
      CloseConnection();
      throw EHttpError(THttpErrorKind::Timeout, "no answer to the connection within the connect time-out");
    }
    if (Ec) {
      CloseConnection();
      throw EHttpError(
          THttpErrorKind::Connect, "cannot connect: " + Ec.message(), 0,
          Ec == asio::error::connection_refused ? THttpErrorDetail::ConnectionRefused : THttpErrorDetail::None);
    }
    boost::system::error_code Ignored;
    Socket.set_option(tcp::no_delay(true), Ignored);
    if (Secure) Handshake(AAddress);
    Connected = true;
    ConnectedScheme = AAddress.Scheme;
    ConnectedHost = AAddress.Host.toLower();
    ConnectedPort = AAddress.Port;
    ConnectedProxy.clear();
  }

  // The client's side of the TLS handshake on the connected socket. The peer's certificate
  // must chain to a trusted authority and name the host (DNS name, wildcards as RFC 6125 allows
  // them) or the address (IP literal) in its subjectAltName, as OpenSSL's X509_check_host and
  // X509_check_ip decide. The subject's common name never stands in for a missing
  // subjectAltName, which OpenSSL would otherwise allow and browsers have long refused.
  // The whole handshake gets the connect time-out, which bounds each of its waits.
  void Handshake(const HttpRequest::TAddress &AAddress) {
    Tls.emplace(std::move(Socket), *TlsSettings);
    SSL *Native = Tls->native_handle();
    QString Host = AAddress.Host;
    if (Host.startsWith(u'[') && Host.endsWith(u']')) Host = Host.mid(1, Host.size() - 2);
    const std::string HostText = Host.toStdString();
    boost::system::error_code Ec;
    asio::ip::make_address(HostText, Ec);
    const bool Literal = !Ec;
    X509_VERIFY_PARAM *Check = SSL_get0_param(Native);
    X509_VERIFY_PARAM_set_hostflags(Check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // An address goes into no SNI (RFC 6066 allows names only).
    if (Literal ? X509_VERIFY_PARAM_set1_ip_asc(Check, HostText.c_str()) != 1
                : (SSL_set_tlsext_host_name(Native, HostText.c_str()) != 1 ||
                   SSL_set1_host(Native, HostText.c_str()) != 1)) {
      CloseConnection();
      throw EHttpError(THttpErrorKind::Tls, "cannot check the certificate for " + HostText + ": " + OpenSslReason());
    }

    bool Done = false;
    Tls->async_handshake(ssl::stream_base::client, [&](const boost::system::error_code &AEc) {
      Ec = AEc;
      Done = true;
    });
    Await(Done, TClock::now() + ConnectTimeout, "no answer to the TLS handshake within the connect time-out");
    if (!Ec) return;
    const long Verify = SSL_get_verify_result(Native);
    CloseConnection();
    std::string Reason;
    const bool Untrusted = Verify != X509_V_OK;
    if (Untrusted)
      Reason = std::string("certificate not trusted: ") + X509_verify_cert_error_string(Verify);
    else if (Ec == asio::error::eof || IsTruncation(Ec))
      Reason = "the server closed the connection";
    else
      Reason = Ec.message();
    ERR_clear_error();
    throw EHttpError(THttpErrorKind::Tls, "TLS handshake with " + HostText + " failed: " + Reason, 0,
                     Untrusted ? THttpErrorDetail::UntrustedCertificate : THttpErrorDetail::None);
  }

  void Write(const QByteArray &AHead) {
    bool Done = false;
    boost::system::error_code Ec;
    OnStream([&](auto &AStream) {
      asio::async_write(AStream, asio::buffer(AHead.constData(), static_cast<std::size_t>(AHead.size())),
                        [&](const boost::system::error_code &AEc, std::size_t) {
                          Ec = AEc;
                          Done = true;
                        });
    });
    Await(Done, TClock::now() + ReadTimeout);
    if (Ec) throw TStaleConnection{};
  }

  // One read from the connection into Buffer; returns false at the end of the stream (for TLS,
  // a close after close_notify). AReceivedAny says whether this response has had a byte yet;
  // AProgress is the response's least progress, which bounds the wait besides the read
  // time-out and takes the bytes read.
  // The parser asks for more only while the response is incomplete, so a TLS close without
  // close_notify here cuts the response short; even a body that runs until the close cannot be
  // told complete then.
  bool ReadSome(bool AReceivedAny, TProgressBound &AProgress) {
    bool Done = false;
    boost::system::error_code Ec;
    std::size_t Count = 0;
    OnStream([&](auto &AStream) {
      AStream.async_read_some(Buffer.prepare(ReadChunk), [&](const boost::system::error_code &AEc, std::size_t ACount) {
        Ec = AEc;
        Count = ACount;
        Done = true;
      });
    });
    const auto ReadDeadline = TClock::now() + ReadTimeout;
    const auto SlowDeadline = AProgress.Deadline();
    if (SlowDeadline < ReadDeadline)
      Await(Done, SlowDeadline, "the response came too slowly: too few bytes within the least progress window");
    else
      Await(Done, ReadDeadline);
    Buffer.commit(Count);
    AProgress.Arrived(TClock::now(), Count);
    if (Ec == asio::error::eof) return Count > 0;
    if (Ec) {
      if (!AReceivedAny && Count == 0) throw TStaleConnection{};
      if (IsTruncation(Ec)) {
        ERR_clear_error();
        throw EHttpError(THttpErrorKind::Broken,
                         "connection closed without TLS close_notify before the response was complete");
      }
      if (IsTlsError(Ec)) {
        ERR_clear_error();
        throw EHttpError(THttpErrorKind::Tls, "TLS connection broken: " + Ec.message());
      }
      throw EHttpError(THttpErrorKind::Broken, "connection broken: " + Ec.message());
    }
    return true;
  }

  // At the start of a chunk line, after the CR LF that ends a chunk's data when AAfterData.
  // Ordinary chunk lines are left to the parser. The last chunk is handed to it only together
  // with the empty line that ends its trailer, and without the trailer fields, for two reasons:
  // - Only the header block of a response counts. Beast would add trailer fields to the
  //   message's fields (a trailer Location would be followed, a trailer Content-Encoding would
  //   join the header's and stop the inflating) and would fail the response on a trailer
  //   Content-Length or Transfer-Encoding. So trailer fields are read here and dropped.
  // - Beast 1.74 asserts that it is handed at least five bytes when it comes back to a last
  //   chunk whose trailer was not complete yet (parse_chunk_header, "n >= 5"), while a server
  //   may well send "0\r\n" and its trailer in smaller pieces: every build with assertions
  //   would abort. Handed the last chunk with its end, the parser never comes back to it.
  // A chunk line or a trailer longer than the header limit fails the fetch, so that neither
  // can fill memory.
  TChunkLine FeedChunkLine(http::response_parser<http::string_body> &AParser, bool AAfterData, TChunkLineScan &AScan) {
    const auto Data = Buffer.data();
    const char *Bytes = static_cast<const char *>(Data.data());
    const std::size_t Size = Data.size();
    std::size_t At = 0;
    if (AAfterData) {
      if (Size < 2) return TChunkLine::NeedMore;
      if (Bytes[0] != '\r' || Bytes[1] != '\n') return TChunkLine::Ordinary;  // the parser rejects it
      At = 2;
    }
    if (AScan.LineEnd == 0) {
      // Like the parser, take a CR only before an LF as the end of the line.
      const std::size_t From = std::max(At, AScan.Searched);
      const void *Cr = std::memchr(Bytes + From, '\r', Size - From);
      const std::size_t CrAt = Cr ? static_cast<std::size_t>(static_cast<const char *>(Cr) - Bytes) : Size;
      if (CrAt + 1 >= Size) {
        if (Size - At > HeaderLimit) throw EHttpError(THttpErrorKind::Broken, "bad response: chunk line too long");
        AScan.Searched = CrAt;
        return TChunkLine::NeedMore;
      }
      if (Bytes[CrAt + 1] != '\n') return TChunkLine::Ordinary;
      AScan.LineEnd = CrAt + 2;
      AScan.Searched = CrAt;
    }
    const std::size_t LineEnd = AScan.LineEnd;
    if (LineEnd - At > HeaderLimit) throw EHttpError(THttpErrorKind::Broken, "bad response: chunk line too long");
    // The last chunk's size is all zeros; any other line is an ordinary chunk or a fault.
    std::size_t Digit = At;
    while (Bytes[Digit] == '0') ++Digit;
    if (Digit == At || std::isxdigit(static_cast<unsigned char>(Bytes[Digit]))) return TChunkLine::Ordinary;

    // The trailer ends with an empty line: CR LF CR LF from the end of the size line on.
    const std::string_view Rest(Bytes, Size);
    const std::size_t From = std::max(LineEnd - 2, AScan.Searched >= 3 ? AScan.Searched - 3 : 0);
    const std::size_t End = Rest.find("\r\n\r\n", From);
    if (End == std::string_view::npos) {
      if (Size - LineEnd > HeaderLimit) throw EHttpError(THttpErrorKind::Broken, "bad response: trailer too long");
      AScan.Searched = Size;
      return TChunkLine::NeedMore;
    }
    std::string Last(Bytes, LineEnd);
    Last += "\r\n";
    boost::system::error_code Ec;
    AParser.put(asio::buffer(Last), Ec);
    if (Ec) throw EHttpError(THttpErrorKind::Broken, "bad response: " + Ec.message());
    if (!AParser.is_done()) throw EHttpError(THttpErrorKind::Broken, "bad response: the last chunk was not taken");
    Buffer.consume(End + 4);
    AScan = {};
    return TChunkLine::Fed;
  }

  // Reads one response into a parser fed by hand, one socket read at a time, rather than
  // through Beast's http::async_read with an expiry on a beast::tcp_stream, because:
  // - the read time-out bounds each single wait for data, not the whole response: a stream's
  //   expiry covers a whole read operation, so a long body that keeps coming would time out;
  //   what bounds the whole response is its least progress (TProgressBound), which a body
  //   that keeps coming meets;
  // - the stop flag is looked at while waiting (Await), which a composed read cannot do;
  // - the last chunk and its trailer must reach the parser together and without the trailer
  //   fields (FeedChunkLine), and interim answers are skipped between two parsers;
  // - a kept connection that ends before the first byte is stale and replaced once, which the
  //   caller can only tell from a read that returned nothing.
  TResponse ReadResponse() {
    using TParser = http::response_parser<http::string_body>;
    // The body bytes that the chunk lines read so far announce. When the body holds all of
    // them, the next bytes are a chunk line.
    std::uint64_t Announced = 0;
    auto OnChunkHeader = [&Announced](std::uint64_t ASize, beast::string_view, boost::system::error_code &) {
      Announced += ASize;
    };
    std::optional<TParser> Parser;
    TChunkLineScan Scan;
    std::size_t Consumed = 0;         // bytes the current parser has taken
    std::size_t InterimConsumed = 0;  // bytes the interim answers before it took
    const auto FreshParser = [&] {
      Parser.emplace();
      Parser->body_limit(static_cast<std::uint64_t>(BodyCap));
      Parser->header_limit(HeaderLimit);
      // Not eager: Beast 1.74 loses the body-limit error of a Content-Length over the
      // limit when it parses on eagerly into the body. The loop below calls put again. It
      // also keeps every chunk line in view of FeedChunkLine.
      Parser->eager(false);
      Parser->on_chunk_header(OnChunkHeader);
      Announced = 0;
      Scan = {};
      Consumed = 0;
    };
    const auto AtChunkLine = [&] {
      return Parser->is_header_done() && Parser->chunked() && Parser->get().body().size() == Announced;
    };
    FreshParser();
    TProgressBound Progress(TClock::now(), ProgressWindow, ProgressMinBytes);
    bool ReceivedAny = false;
    bool AtEnd = false;
    for (;;) {
      while (Buffer.size() > 0 && !Parser->is_done()) {
        if (AtChunkLine()) {
          const TChunkLine Line = FeedChunkLine(*Parser, Announced > 0, Scan);
          if (Line == TChunkLine::NeedMore) break;
          if (Line == TChunkLine::Fed) continue;
        }
        boost::system::error_code Ec;
        const std::size_t Used = Parser->put(Buffer.data(), Ec);
        Buffer.consume(Used);
        Consumed += Used;
        if (Used > 0) Scan = {};
        if (Ec == http::error::need_more) break;
        if (Ec && !Tls && Consumed == 0 && InterimConsumed == 0 && LooksLikeTls(Buffer))
          throw EHttpError(THttpErrorKind::Tls, "the server answered in TLS: the address should be https");
        if (Ec) throw EHttpError(THttpErrorKind::Broken, "bad response: " + Ec.message());
        // Taking nothing without an error leaves the parser where it was (at most it has
        // entered the body it was at the start of), so the same bytes would give the same
        // answer again: only more bytes can move it on.
        if (Used == 0) break;
      }
      if (Parser->is_done()) {
        const unsigned Status = Parser->get().result_int();
        if (Status >= 100 && Status <= 199 && Status != 101) {
          // An interim answer ("100 Continue", "102 Processing", "103 Early Hints"): the
          // real response follows. A server that sends nothing but interim answers must not
          // keep the fetch going for ever.
          InterimConsumed += Consumed;
          if (InterimConsumed > HeaderLimit)
            throw EHttpError(THttpErrorKind::Broken, "bad response: interim answers without end");
          FreshParser();
          continue;
        }
        break;
      }
      if (AtEnd) {
        // A TLS alert holds no line end: the parser waits for more until the close after it.
        const bool AnsweredInTls = !Tls && Consumed == 0 && InterimConsumed == 0 && LooksLikeTls(Buffer);
        CloseConnection();
        if (!ReceivedAny) throw TStaleConnection{};
        if (AnsweredInTls)
          throw EHttpError(THttpErrorKind::Tls, "the server answered in TLS: the address should be https");
        // Closed right after an interim answer: the final response never came (and Beast's
        // parser may not be told of an end before its first byte).
        if (!Parser->got_some())
          throw EHttpError(THttpErrorKind::Broken, "connection closed before the final response");
        boost::system::error_code Ec;
        Parser->put_eof(Ec);
        if (Ec) throw EHttpError(THttpErrorKind::Broken, "connection closed early: " + Ec.message());
        break;
      }
      const std::size_t Before = Buffer.size();
      AtEnd = !ReadSome(ReceivedAny, Progress);
      if (Buffer.size() > Before) ReceivedAny = true;
    }

    // The parser never sees trailer fields (FeedChunkLine), so these are the header block's.
    auto &Message = Parser->get();
    TResponse Response;
    Response.Status = static_cast<int>(Message.result_int());
    for (const auto &Field : Message) {
      if (Field.name() == http::field::set_cookie) {
        const auto Value = Field.value();
        Response.SetCookies.append(QByteArray(Value.data(), static_cast<qsizetype>(Value.size())));
      } else if (Field.name() == http::field::location && Response.Location.isEmpty()) {
        const auto Value = Field.value();
        Response.Location = QByteArray(Value.data(), static_cast<qsizetype>(Value.size()));
      } else if (Field.name() == http::field::retry_after && Response.RetryAfter.isEmpty()) {
        const auto Value = Field.value();
        Response.RetryAfter = QByteArray(Value.data(), static_cast<qsizetype>(Value.size()));
      } else if (Field.name() == http::field::content_encoding) {
        // Several lines count as one list; only a single "gzip" or "deflate" is inflated.
        const auto Value = Field.value();
        if (!Response.ContentEncoding.isEmpty()) Response.ContentEncoding += ", ";
        Response.ContentEncoding += QByteArray(Value.data(), static_cast<qsizetype>(Value.size()));
      }
    }
    const bool Keep = Connected && Parser->keep_alive() && Response.Status != 101 && Buffer.size() == 0;
    Response.Body = std::move(Message.body());
    if (!Keep) CloseConnection();
    return Response;
  }

  QByteArray CookieLine(const QUrl &AUrl) const {
    QByteArray Line;
    const auto List = Cookies.cookiesForUrl(AUrl);
    for (const QNetworkCookie &Cookie : List) {
      if (!Line.isEmpty()) Line += "; ";
      Line += Cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return Line;
  }

  void StoreCookies(const QList<QByteArray> &ASetCookies, const QUrl &AUrl) {
    for (const QByteArray &Value : ASetCookies) Cookies.setCookiesFromUrl(QNetworkCookie::parseCookies(Value), AUrl);
  }

  // Whether anything waits on the kept connection before a request has gone out on it: bytes
  // that a server sent after its answer was complete, or its close. None of it answers the
  // next request, and read as that answer it would hand one page's reply to another.
  bool InputWaiting() {
    if (Tls && SSL_has_pending(Tls->native_handle()) == 1) return true;
    pollfd Poll{Lowest().native_handle(), POLLIN, 0};
    return ::poll(&Poll, 1, 0) != 0;
  }

  // Waits for the pace of the server AServer: this request starts no earlier than the pacer
  // allows.
  void KeepPace(const QString &AServer) {
    const auto Wait = HostPace::Reserve(AServer, RequestIntervalMs);
    if (WaitNotice && Wait >= std::chrono::milliseconds(WaitNoticeFromMs))
      WaitNotice(std::chrono::ceil<std::chrono::milliseconds>(Wait).count());
    if (Wait > TClock::duration::zero() && !HostPace::Sleep(Wait, StopFlag))
      throw EHttpError(THttpErrorKind::Stopped, "the program is stopping");
  }

  // AProxy: the ProxyKey of the proxy the request would go through; empty: direct.
  bool CanReuse(const HttpRequest::TAddress &AAddress, const QString &AProxy = QString()) {
    return Connected && ConnectedScheme == AAddress.Scheme && ConnectedHost == AAddress.Host.toLower() &&
           ConnectedPort == AAddress.Port && ConnectedProxy == AProxy && !InputWaiting();
  }

  // ---- Proxies ----

  // The proxy of fetches to the address's scheme, host and port, chosen once per client.
  TProxy ProxyOf(const HttpRequest::TAddress &AAddress) {
    if (ProxySetting.Mode == TProxySetting::TMode::None) return {};
    const QString Key =
        AAddress.Scheme + QLatin1String("://") + AAddress.Host.toLower() + u':' + QString::number(AAddress.Port);
    if (const auto Found = ProxyChoices.constFind(Key); Found != ProxyChoices.constEnd()) return *Found;
    bool Bad = false;
    const TProxy Proxy = Proxy::ProxyFor(ProxySetting, AAddress.Scheme, AAddress.Host, AAddress.Port, Bad);
    // Never the address itself in the message: it may hold a password.
    if (Bad)
      throw EHttpError(THttpErrorKind::Proxy, "the proxy's address is not an http:// or socks5:// address", 0,
                       THttpErrorDetail::BadProxy);
    ProxyChoices.insert(Key, Proxy);
    return Proxy;
  }

  // What tells two proxies apart for a kept connection: the proxy and its user.
  static QString ProxyKey(const TProxy &AProxy) { return AProxy.Display() + u' ' + AProxy.User; }

  static QByteArray ProxyAuthorization(const TProxy &AProxy) {
    if (!AProxy.HasCredentials()) return {};
    return HttpRequest::BasicCredentials(AProxy.User, AProxy.Password);
  }

  [[noreturn]] static void ProxyFailure(THttpErrorDetail ADetail, const std::string &AWhy) {
    throw EHttpError(THttpErrorKind::Proxy, "proxy: " + AWhy, 0, ADetail);
  }

  // Writes ABytes to the plain socket of a connection being set up through a proxy.
  void WriteToProxy(const QByteArray &ABytes, TClock::time_point ADeadline) {
    bool Done = false;
    boost::system::error_code Ec;
    asio::async_write(Socket, asio::buffer(ABytes.constData(), static_cast<std::size_t>(ABytes.size())),
                      [&](const boost::system::error_code &AEc, std::size_t) {
                        Ec = AEc;
                        Done = true;
                      });
    if (!AwaitUntil(Done, ADeadline))
      ProxyFailure(THttpErrorDetail::ProxyNoAnswer, "no answer within the connect time-out");
    if (Ec) ProxyFailure(THttpErrorDetail::ProxyBroken, "connection broken: " + Ec.message());
  }

  // Reads from the plain socket until Buffer holds at least ACount bytes.
  void ReadFromProxy(std::size_t ACount, TClock::time_point ADeadline) {
    while (Buffer.size() < ACount) {
      bool Done = false;
      boost::system::error_code Ec;
      std::size_t Count = 0;
      Socket.async_read_some(Buffer.prepare(512), [&](const boost::system::error_code &AEc, std::size_t ACount) {
        Ec = AEc;
        Count = ACount;
        Done = true;
      });
      if (!AwaitUntil(Done, ADeadline))
        ProxyFailure(THttpErrorDetail::ProxyNoAnswer, "no answer within the connect time-out");
      Buffer.commit(Count);
      if (Ec == asio::error::eof) ProxyFailure(THttpErrorDetail::ProxyBroken, "the proxy closed the connection");
      if (Ec) ProxyFailure(THttpErrorDetail::ProxyBroken, "connection broken: " + Ec.message());
    }
  }

  // Takes ACount bytes off the front of Buffer.
  std::string TakeFromBuffer(std::size_t ACount) {
    std::string Bytes(static_cast<const char *>(Buffer.data().data()), ACount);
    Buffer.consume(ACount);
    return Bytes;
  }

  // Opens a CONNECT tunnel to the address's host and port over the connection to an HTTP proxy.
  void OpenHttpTunnel(const HttpRequest::TAddress &AAddress, const TProxy &AProxy, TClock::time_point ADeadline) {
    WriteToProxy(HttpRequest::BuildConnectHead(AAddress, ProxyAuthorization(AProxy)), ADeadline);
    std::size_t End = std::string::npos;
    for (;;) {
      const std::string_view Data(static_cast<const char *>(Buffer.data().data()), Buffer.size());
      End = Data.find("\r\n\r\n");
      if (End != std::string_view::npos) break;
      if (Buffer.size() > HeaderLimit) ProxyFailure(THttpErrorDetail::ProxyBroken, "answer to CONNECT too long");
      ReadFromProxy(Buffer.size() + 1, ADeadline);
    }
    const std::string Head = TakeFromBuffer(End + 4);
    int Status = 0;
    if (Head.size() < 12 || Head.compare(0, 7, "HTTP/1.") != 0 || Head[8] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(Head[9])) || !std::isdigit(static_cast<unsigned char>(Head[10])) ||
        !std::isdigit(static_cast<unsigned char>(Head[11])))
      ProxyFailure(THttpErrorDetail::ProxyBroken, "not an HTTP answer to CONNECT");
    Status = (Head[9] - '0') * 100 + (Head[10] - '0') * 10 + (Head[11] - '0');
    if (Status >= 200 && Status <= 299) {
      // The tunnel's first bytes are the service's, after our ClientHello: none may come yet.
      if (Buffer.size() > 0) ProxyFailure(THttpErrorDetail::ProxyBroken, "bytes after the answer to CONNECT");
      return;
    }
    const std::string Why = "CONNECT answered with status " + std::to_string(Status);
    // 401 too: no service has answered yet, and tinyproxy answers wrong credentials so.
    if (Status == 407 || Status == 401) ProxyFailure(THttpErrorDetail::ProxyAuthRequired, Why);
    if (Status == 403) ProxyFailure(THttpErrorDetail::ProxyRefused, Why);
    if (Status == 500 || Status == 502 || Status == 503 || Status == 504)
      ProxyFailure(THttpErrorDetail::ProxyTargetUnreachable, Why);
    ProxyFailure(THttpErrorDetail::ProxyBroken, Why);
  }

  // SOCKS5 (RFC 1928) over the connection to the proxy: no authentication, or user and
  // password (RFC 1929) when the proxy's address has a user; then a CONNECT to the address's
  // host name (the proxy looks it up) or address, and its port.
  void OpenSocksTunnel(const HttpRequest::TAddress &AAddress, const TProxy &AProxy, TClock::time_point ADeadline) {
    const auto Head = [this] { return static_cast<const unsigned char *>(Buffer.data().data()); };
    WriteToProxy(Socks5::Greeting(AProxy.HasCredentials()), ADeadline);
    ReadFromProxy(2, ADeadline);
    const Socks5::TMethod Method = Socks5::ChosenMethod(Head());
    Buffer.consume(2);
    if (Method == Socks5::TMethod::NotSocks5) ProxyFailure(THttpErrorDetail::ProxyBroken, "not a SOCKS5 answer");
    if (Method == Socks5::TMethod::NoneAcceptable)
      ProxyFailure(THttpErrorDetail::ProxyAuthRequired, "SOCKS5 proxy takes none of our methods");
    if (Method == Socks5::TMethod::Password && AProxy.HasCredentials()) {
      const QByteArray Login = Socks5::PasswordRequest(AProxy.User, AProxy.Password);
      if (Login.isEmpty()) ProxyFailure(THttpErrorDetail::BadProxy, "SOCKS5 user or password over 255 bytes");
      WriteToProxy(Login, ADeadline);
      ReadFromProxy(2, ADeadline);
      const bool Accepted = Socks5::PasswordAccepted(Head());
      Buffer.consume(2);
      if (!Accepted)
        ProxyFailure(THttpErrorDetail::ProxyAuthRequired, "SOCKS5 proxy turned down the user and password");
    } else if (Method != Socks5::TMethod::None) {
      ProxyFailure(THttpErrorDetail::ProxyBroken, "SOCKS5 proxy chose a method we did not offer");
    }

    const QByteArray Request = Socks5::ConnectRequest(AAddress.Host, AAddress.Port);
    if (Request.isEmpty()) throw EHttpError(THttpErrorKind::BadUrl, "host name over 255 bytes for SOCKS5");
    WriteToProxy(Request, ADeadline);

    ReadFromProxy(5, ADeadline);
    const unsigned Reply = Head()[1];
    const std::size_t Length = Socks5::AnswerLength(Head());
    if (Head()[0] != 0x05) ProxyFailure(THttpErrorDetail::ProxyBroken, "not a SOCKS5 answer");
    if (Length == 0) ProxyFailure(THttpErrorDetail::ProxyBroken, "SOCKS5 answer of an unknown address type");
    ReadFromProxy(Length, ADeadline);
    Buffer.consume(Length);
    if (Buffer.size() > 0) ProxyFailure(THttpErrorDetail::ProxyBroken, "bytes after the SOCKS5 answer");
    const std::string Why = "SOCKS5 proxy answered " + std::to_string(Reply);
    switch (Socks5::ReplyOf(static_cast<unsigned char>(Reply))) {
      case Socks5::TReply::Succeeded:
        return;
      case Socks5::TReply::NotAllowed:
        ProxyFailure(THttpErrorDetail::ProxyRefused, Why + " (not allowed)");
      case Socks5::TReply::TargetUnreachable:
        ProxyFailure(THttpErrorDetail::ProxyTargetUnreachable, Why);
      case Socks5::TReply::Failed:
        break;
    }
    ProxyFailure(THttpErrorDetail::ProxyBroken, Why);
  }

  // A connection to the address through AProxy: to the proxy, within the connect time-out
  // with the tunnel's set-up (CONNECT for https through an HTTP proxy, SOCKS5's exchange),
  // then TLS with the service for https, as direct.
  void ConnectThroughProxy(const HttpRequest::TAddress &AAddress, const TProxy &AProxy, const QString &AServer) {
    const auto Deadline = TClock::now() + ConnectTimeout;
    HttpRequest::TAddress ProxyAddress;
    ProxyAddress.Scheme = QStringLiteral("http");
    ProxyAddress.Host = AProxy.Host;
    ProxyAddress.Port = AProxy.Port;
    try {
      Connect(ProxyAddress, Resolve(ProxyAddress));
    } catch (const EHttpError &E) {
      const std::string Why = E.what();
      if (E.Kind == THttpErrorKind::Timeout) ProxyFailure(THttpErrorDetail::ProxyNoAnswer, Why);
      if (E.Detail == THttpErrorDetail::NoSuchHost) ProxyFailure(THttpErrorDetail::ProxyNoSuchHost, Why);
      if (E.Detail == THttpErrorDetail::ConnectionRefused) ProxyFailure(THttpErrorDetail::ProxyRefused, Why);
      if (E.Kind == THttpErrorKind::Connect) ProxyFailure(THttpErrorDetail::ProxyUnreachable, Why);
      throw;
    }
    Connected = false;
    const bool Secure = AAddress.Scheme == QLatin1String("https");
    if (AProxy.Kind == TProxy::TKind::Socks5)
      OpenSocksTunnel(AAddress, AProxy, Deadline);
    else if (Secure)
      OpenHttpTunnel(AAddress, AProxy, Deadline);
    if (Secure) {
      if (!TlsSettings) TlsSettings = TlsContext();
      Handshake(AAddress);
    }
    Connected = true;
    ConnectedScheme = AAddress.Scheme;
    ConnectedHost = AAddress.Host.toLower();
    ConnectedPort = AAddress.Port;
    ConnectedProxy = ProxyKey(AProxy);
    ConnectedServer = AServer;
  }

  // Exchange through a proxy. The pace is the service's host name and port: the client looks
  // up no address of it, and the proxy's own address is shared by every service behind it.
  TResponse ExchangeThroughProxy(const HttpRequest::TAddress &AAddress, const TProxy &AProxy) {
    try {
      const QString Key = ProxyKey(AProxy);
      const QString Server = HostPace::HostKey(AAddress.Host, AAddress.Port);
      KeepPace(Server);
      bool Reused = CanReuse(AAddress, Key);
      if (!Reused) {
        CloseConnection();
        ConnectThroughProxy(AAddress, AProxy, Server);
      }
      // An http fetch through an HTTP proxy asks the proxy for the absolute address; every
      // other goes over a tunnel as if direct.
      const bool Absolute = AProxy.Kind == TProxy::TKind::Http && AAddress.Scheme == QLatin1String("http");
      const QString Address = HttpRequest::FormatAddress(AAddress);
      const QUrl CookieUrl(Address);
      const QByteArray Head =
          Absolute ? HttpRequest::BuildProxyRequestHead(AAddress, CookieLine(CookieUrl), ProxyAuthorization(AProxy))
                   : HttpRequest::BuildRequestHead(AAddress, CookieLine(CookieUrl));
      for (;;) {
        try {
          Write(Head);
          Current = Address;
          TResponse Response = ReadResponse();
          Response.Server = Server;
          // The service never asks for a proxy's credentials: this is the proxy's answer.
          if (Absolute && Response.Status == 407)
            ProxyFailure(THttpErrorDetail::ProxyAuthRequired, "the proxy answered with status 407");
          StoreCookies(Response.SetCookies, CookieUrl);
          return Response;
        } catch (const TStaleConnection &) {
          CloseConnection();
          if (!Reused) ProxyFailure(THttpErrorDetail::ProxyBroken, "connection closed before the response");
          Reused = false;
          ConnectThroughProxy(AAddress, AProxy, Server);
        }
      }
    } catch (...) {
      CloseConnection();
      throw;
    }
  }

  // Sends one GET for AAddress and reads its response, over the kept connection when it
  // leads to the same scheme, host and port and nothing waits on it. A kept connection that
  // the server closes just as the request goes out is replaced once.
  //
  // The pace is the server's, the address connected to: for a new connection the look-up
  // comes first and the wait is for its first address, the one normally connected to, so that
  // no connection sits idle through a long wait; when the connection is made to another of
  // its addresses, that one's pace is kept too.
  TResponse Exchange(const HttpRequest::TAddress &AAddress) {
    if (const TProxy Proxy = ProxyOf(AAddress); Proxy.Kind != TProxy::TKind::Direct)
      return ExchangeThroughProxy(AAddress, Proxy);
    try {
      bool Reused = CanReuse(AAddress);
      std::vector<tcp::endpoint> Endpoints;
      QString Server = ConnectedServer;
      if (!Reused) {
        CloseConnection();
        Endpoints = Resolve(AAddress);
        Server = ServerKey(Endpoints.front());
      }
      KeepPace(Server);
      if (Reused && !CanReuse(AAddress)) {
        // Closed, or bytes came, while the request waited for its start.
        Reused = false;
        CloseConnection();
        Endpoints = Resolve(AAddress);
      }
      if (!Reused) {
        Connect(AAddress, Endpoints);
        if (ConnectedServer != Server) KeepPace(ConnectedServer);
      }
      const QString Address = HttpRequest::FormatAddress(AAddress);
      const QUrl CookieUrl(Address);
      const QByteArray Head = HttpRequest::BuildRequestHead(AAddress, CookieLine(CookieUrl));
      for (;;) {
        try {
          Write(Head);
          Current = Address;
          const QString AnsweredBy = ConnectedServer;
          TResponse Response = ReadResponse();
          Response.Server = AnsweredBy;
          StoreCookies(Response.SetCookies, CookieUrl);
          return Response;
        } catch (const TStaleConnection &) {
          CloseConnection();
          if (!Reused) throw EHttpError(THttpErrorKind::Broken, "connection closed before the response");
          Reused = false;
          Connect(AAddress, Resolve(AAddress));
        }
      }
    } catch (...) {
      CloseConnection();
      throw;
    }
  }
};

namespace {

// The trace's lines (THttpTrace). The address is written from its parts, so a user name or
// password written into it never shows.
void TraceRequest(const THttpTrace &ATrace, const HttpRequest::TAddress &AAddress) {
  if (ATrace) ATrace(QStringLiteral("> GET ") + HttpRequest::FormatAddress(AAddress) + QStringLiteral(" HTTP/1.1"));
}

qint64 MsSince(TClock::time_point AStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - AStart).count();
}

void TraceAnswer(const THttpTrace &ATrace, const TResponse &AResponse, bool ARedirect, TClock::time_point AStart) {
  if (!ATrace) return;
  ATrace(QStringLiteral("< %1 after %2 ms").arg(AResponse.Status).arg(MsSince(AStart)) +
         (ARedirect ? QStringLiteral(", redirect") : QStringLiteral(", %1 bytes").arg(AResponse.Body.size())));
}

void TraceFailure(const THttpTrace &ATrace, const EHttpError &AError, TClock::time_point AStart) {
  if (ATrace)
    ATrace(QStringLiteral("! failed after %1 ms: %2").arg(MsSince(AStart)).arg(QString::fromUtf8(AError.what())));
}

}  // namespace

THttpClient::THttpClient(int AReadTimeoutMs, const std::atomic<bool> *AStopFlag)
    : d(std::make_unique<TPrivate>(AReadTimeoutMs, AStopFlag)) {}

THttpClient::THttpClient(const THttpOptions &AOptions, const std::atomic<bool> *AStopFlag)
    : THttpClient(AOptions.ReadTimeoutMs, AStopFlag) {
  d->ConnectTimeout = std::chrono::milliseconds(AOptions.ConnectTimeoutMs);
  d->ProgressWindow = std::chrono::milliseconds(AOptions.ProgressWindowMs);
  d->ProgressMinBytes = AOptions.ProgressMinBytes;
  d->BodyCap = AOptions.BodyCap;
  d->RequestIntervalMs = AOptions.RequestIntervalMs;
  d->RetryAfterCapMs = AOptions.RetryAfterCapMs;
  d->Trace = AOptions.Trace;
  d->ProxySetting = AOptions.Proxy;
}

THttpClient::~THttpClient() { d->CloseConnection(); }

int THttpClient::Get(const QString &AUrl, QByteArray &ABody) {
  ABody.clear();
  if (d->Stopping()) throw EHttpError(THttpErrorKind::Stopped, "the program is stopping");
  QString Url = AUrl;
  int Redirects = 0;
  for (;;) {
    HttpRequest::TAddress Address;
    if (!HttpRequest::SplitAddress(Url, Address) ||
        (Address.Scheme != QLatin1String("http") && Address.Scheme != QLatin1String("https")))
      throw EHttpError(THttpErrorKind::BadUrl, "not an http or https address: " + Url.toStdString());
    const TClock::time_point Started = TClock::now();
    TraceRequest(d->Trace, Address);
    TResponse Response;
    try {
      Response = d->Exchange(Address);
    } catch (const EHttpError &Error) {
      TraceFailure(d->Trace, Error, Started);
      throw;
    }
    const int Status = Response.Status;

    const bool Redirect = !Response.Location.isEmpty() && Status != 201;
    TraceAnswer(d->Trace, Response, Redirect && Redirects < MaxRedirects, Started);
    if (Redirect && Redirects < MaxRedirects) {
      ++Redirects;
      Url = HttpRequest::ResolveLocation(d->Current, AnsiCodePage::ToUnicode(Response.Location));
      continue;
    }

    if (Status >= 400 || (Status >= 101 && Status <= 199) || Status == 304) {
      EHttpError Error(THttpErrorKind::Status, "HTTP status " + std::to_string(Status), Status);
      if ((Status == 429 || Status == 503) && !Response.RetryAfter.isEmpty()) {
        const auto Ms =
            HostPace::RetryAfterMs(Response.RetryAfter, QDateTime::currentDateTimeUtc(), d->RetryAfterCapMs);
        if (Ms) {
          Error.RetryAfterMs = *Ms;
          HostPace::Hold(Response.Server, TClock::now() + std::chrono::milliseconds(*Ms));
        }
      }
      throw Error;
    }

    QByteArray Body(Response.Body.data(), static_cast<qsizetype>(Response.Body.size()));
    Response.Body = std::string();
    const QByteArray Encoding = Response.ContentEncoding.toLower();
    if (!Body.isEmpty() && (Encoding == "gzip" || Encoding == "deflate")) {
      QByteArray Inflated;
      const auto Result = HttpInflate::Inflate(
          Body, Encoding == "gzip" ? HttpInflate::TFormat::Gzip : HttpInflate::TFormat::Zlib, d->BodyCap, Inflated);
      if (Result == HttpInflate::TResult::OverCap)
        throw EHttpError(THttpErrorKind::Broken, "inflated body over the size limit");
      if (Result == HttpInflate::TResult::Corrupt)
        throw EHttpError(THttpErrorKind::Decompress, "cannot inflate the " + Encoding.toStdString() + " body");
      Body = std::move(Inflated);
    }
    ABody = std::move(Body);
    return Status;
  }
}

QString THttpClient::CurrentUrl() const { return d->Current; }

void THttpClient::SetBodyCap(std::size_t ABytes) { d->BodyCap = ABytes; }

void THttpClient::Close() { d->CloseConnection(); }

void THttpClient::SetWaitNotice(TWaitNotice ANotice) { d->WaitNotice = std::move(ANotice); }

void THttpClient::SetTrace(THttpTrace ATrace) { d->Trace = std::move(ATrace); }

void THttpClient::SetExtraTrustFileForTests(const QString &APath) {
  std::lock_guard Lock(TrustMutex);
  ExtraTrustFile = APath;
  SharedTlsContext.reset();
}
