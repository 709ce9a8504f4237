// THttpClient reading any response, over plain HTTP and over TLS. A peer of this program on
// 127.0.0.1 answers each connection with the next piece of the input (pieces are separated by
// "~~NEXT~~"), after reading the request head, and then closes its side; a connection beyond
// the last piece is closed without an answer. The peer speaks TLS on a connection that opens
// with a TLS handshake record, with a leaf of a test authority made at start that the client
// is told to trust, so one port serves both schemes. Each input is played twice: two fetches
// of one client over http, then two of a fresh client over https (the second fetch of each
// where a kept-alive connection would be reused), with a read time-out of 200 ms and a body
// cap of 1 MiB. Every connection is kept on that peer (see LoopbackGuard), so a fuzzed
// Location can reach nothing else.
//
// A piece that starts with one of these markers makes the peer misbehave at the TLS level on
// that connection (the marker is not sent; on a plain connection it is only dropped):
//   ~~TLS-STALL~~     never answer the ClientHello (until the client goes away)
//   ~~TLS-BREAK~~     read the ClientHello, then close without a ServerHello
//   ~~TLS-GARBAGE~~   send the rest of the piece instead of a ServerHello, then close
//   ~~TLS-TRUNCATE~~  answer with the rest of the piece, then close without close_notify
//
// Checked for every input:
// - a fetch either returns a status that the client does not raise (not 101 to 199, not 304,
//   not 400 and up) with a body within the cap, or raises the client's own error (a status
//   error carrying such a status); no other exception, no hang;
// - the client's current address is an "http://" or "https://" address without a fragment.

#include "FuzzCheck.h"
#include "LoopbackGuard.h"

#include "tests/support/TestCertificates.h"
#include "web/HttpClient.h"

#include <QDir>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ReadTimeoutMs = 200;
constexpr std::size_t BodyCap = 1u << 20;
constexpr int MaxPieces = 8;

bool WaitReadable(int AFd, int AMs) {
  pollfd P{AFd, POLLIN, 0};
  return ::poll(&P, 1, AMs) > 0;
}

// How the peer misbehaves at the TLS level on one connection.
enum class TTlsMode { Proper, Stall, Break, Garbage, Truncate };

// Takes the marker off the start of APiece, if any.
TTlsMode TakeMarker(QByteArray &APiece) {
  static const struct {
    const char *Marker;
    TTlsMode Mode;
  } Markers[] = {{"~~TLS-STALL~~", TTlsMode::Stall},
                 {"~~TLS-BREAK~~", TTlsMode::Break},
                 {"~~TLS-GARBAGE~~", TTlsMode::Garbage},
                 {"~~TLS-TRUNCATE~~", TTlsMode::Truncate}};
  for (const auto &Entry : Markers) {
    if (APiece.startsWith(Entry.Marker)) {
      APiece.remove(0, static_cast<qsizetype>(std::strlen(Entry.Marker)));
      return Entry.Mode;
    }
  }
  return TTlsMode::Proper;
}

// The server side of the peer's TLS: a leaf for 127.0.0.1 of an authority made at start,
// whose certificate the client trusts through a file of its own.
class TPeerTls {
public:
  TPeerTls() {
    const TTestAuthority Authority = TTestAuthority::Create(QStringLiteral("Fuzz Peer Authority"));
    FTrustPath = QDir::tempPath() + QStringLiteral("/pagelift-fuzz-http-%1.pem").arg(::getpid());
    Authority.WriteCertificate(FTrustPath);
    THttpClient::SetExtraTrustFileForTests(FTrustPath);

    const TTlsIdentity Leaf = Authority.Issue();
    FContext = SSL_CTX_new(TLS_server_method());
    FUZZ_CHECK(FContext, "a TLS context for the peer");
    SSL_CTX_set_options(FContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
    BIO *CertificateBio =
        BIO_new_mem_buf(Leaf.CertificatePem.constData(), static_cast<int>(Leaf.CertificatePem.size()));
    X509 *Certificate = PEM_read_bio_X509(CertificateBio, nullptr, nullptr, nullptr);
    BIO_free(CertificateBio);
    BIO *KeyBio = BIO_new_mem_buf(Leaf.PrivateKeyPem.constData(), static_cast<int>(Leaf.PrivateKeyPem.size()));
    EVP_PKEY *Key = PEM_read_bio_PrivateKey(KeyBio, nullptr, nullptr, nullptr);
    BIO_free(KeyBio);
    FUZZ_CHECK(Certificate && Key && SSL_CTX_use_certificate(FContext, Certificate) == 1 &&
                   SSL_CTX_use_PrivateKey(FContext, Key) == 1,
               "the peer takes its leaf");
    X509_free(Certificate);
    EVP_PKEY_free(Key);
  }

  ~TPeerTls() {
    SSL_CTX_free(FContext);
    std::remove(FTrustPath.toLocal8Bit().constData());
  }

  SSL_CTX *Context() const { return FContext; }

private:
  QString FTrustPath;
  SSL_CTX *FContext = nullptr;
};

class TLoopbackPeer {
public:
  TLoopbackPeer() {
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a client that has gone away must not
    // end the run with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(FListener >= 0, "a socket for the peer");
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = 0;
    FUZZ_CHECK(::bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0,
               "the peer binds to 127.0.0.1");
    socklen_t Length = sizeof Address;
    ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length);
    FPort = ntohs(Address.sin_port);
    FUZZ_CHECK(::listen(FListener, 16) == 0, "the peer listens");
    FThread = std::thread([this] { Run(); });
  }

  ~TLoopbackPeer() {
    FStop = true;
    FThread.join();
    ::close(FListener);
  }

  std::uint16_t Port() const { return FPort; }

  // The answers of the next connections, one each.
  void Script(std::vector<QByteArray> APieces) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPieces = std::move(APieces);
    FNext = 0;
  }

  // Waits until the peer has finished with AConnections connections since the last Script.
  void WaitDone(int AConnections) {
    std::unique_lock<std::mutex> Lock(FMutex);
    FDone.wait_for(Lock, std::chrono::seconds(5), [&] { return FNext >= AConnections && !FBusy; });
  }

private:
  void Run() {
    while (!FStop) {
      if (!WaitReadable(FListener, 50)) continue;
      const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Fd < 0) continue;
      QByteArray Piece;
      bool HasPiece = false;
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        FBusy = true;
        const int Index = FNext++;
        if (Index < static_cast<int>(FPieces.size())) {
          Piece = FPieces[Index];
          HasPiece = true;
        }
      }
      if (HasPiece) Serve(Fd, Piece);
      ::close(Fd);
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        FBusy = false;
      }
      FDone.notify_all();
    }
  }

  // Answers one connection in plain HTTP or, when it opens with a TLS handshake record, in TLS.
  void Serve(int AFd, QByteArray APiece) {
    const TTlsMode Mode = TakeMarker(APiece);
    unsigned char First[2] = {0, 0};
    if (!WaitReadable(AFd, 1000) || ::recv(AFd, First, sizeof First, MSG_PEEK) <= 0) return;
    if (First[0] != 0x16)
      Answer(AFd, nullptr, APiece);
    else
      AnswerTls(AFd, Mode, APiece);
  }

  // Reads the request head, sends the piece, closes the sending side and waits for the
  // client to close (whatever else it sends is read and dropped). Over ASsl when given, and
  // then with close_notify before the close when ACloseNotify.
  static void Answer(int AFd, SSL *ASsl, const QByteArray &APiece, bool ACloseNotify = true) {
    QByteArray Head;
    char Buffer[4096];
    while (!Head.contains("\r\n\r\n") && Head.size() < 65536) {
      if (!ASsl || SSL_pending(ASsl) == 0) {
        if (!WaitReadable(AFd, 1000)) return;
      }
      const int N =
          ASsl ? SSL_read(ASsl, Buffer, sizeof Buffer) : static_cast<int>(::recv(AFd, Buffer, sizeof Buffer, 0));
      if (N <= 0) {
        if (ASsl && SSL_get_error(ASsl, N) == SSL_ERROR_WANT_READ) continue;
        return;
      }
      Head.append(Buffer, N);
    }
    SendAll(AFd, ASsl, APiece);
    if (ASsl && ACloseNotify) SSL_shutdown(ASsl);
    ::shutdown(AFd, SHUT_WR);
    Drain(AFd);
  }

  static void SendAll(int AFd, SSL *ASsl, const QByteArray &ABytes) {
    qsizetype Sent = 0;
    while (Sent < ABytes.size()) {
      const int Piece = static_cast<int>(std::min<qsizetype>(ABytes.size() - Sent, 16384));
      const int N = ASsl ? SSL_write(ASsl, ABytes.constData() + Sent, Piece)
                         : static_cast<int>(::send(AFd, ABytes.constData() + Sent, Piece, MSG_NOSIGNAL));
      if (N <= 0) break;
      Sent += N;
    }
  }

  // Reads and drops what the client still sends, until it closes (or a second passes).
  static void Drain(int AFd) {
    char Buffer[4096];
    while (WaitReadable(AFd, 1000)) {
      if (::recv(AFd, Buffer, sizeof Buffer, 0) <= 0) break;
    }
  }

  void AnswerTls(int AFd, TTlsMode AMode, const QByteArray &APiece) {
    // Blocking reads and writes with time-outs on the socket, so that a client that goes
    // quiet cannot hold the peer.
    timeval Limit{1, 0};
    ::setsockopt(AFd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    ::setsockopt(AFd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    switch (AMode) {
      case TTlsMode::Stall:
        Drain(AFd);
        return;
      case TTlsMode::Break: {
        // The ClientHello's first record, then nothing but the close.
        unsigned char Header[5];
        if (::recv(AFd, Header, sizeof Header, MSG_WAITALL) == sizeof Header) {
          std::size_t Left = static_cast<std::size_t>(Header[3] << 8 | Header[4]);
          char Buffer[4096];
          while (Left > 0 && WaitReadable(AFd, 1000)) {
            const ssize_t N = ::recv(AFd, Buffer, std::min(Left, sizeof Buffer), 0);
            if (N <= 0) break;
            Left -= static_cast<std::size_t>(N);
          }
        }
        return;
      }
      case TTlsMode::Garbage:
        SendAll(AFd, nullptr, APiece);
        ::shutdown(AFd, SHUT_WR);
        Drain(AFd);
        return;
      case TTlsMode::Proper:
      case TTlsMode::Truncate:
        break;
    }
    SSL *Ssl = SSL_new(FTls.Context());
    FUZZ_CHECK(Ssl, "a TLS connection for the peer");
    SSL_set_fd(Ssl, AFd);
    if (SSL_accept(Ssl) == 1) Answer(AFd, Ssl, APiece, AMode != TTlsMode::Truncate);
    SSL_free(Ssl);
    ERR_clear_error();
  }

  TPeerTls FTls;
  int FListener = -1;
  std::uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;

  std::mutex FMutex;  // guards everything below
  std::condition_variable FDone;
  std::vector<QByteArray> FPieces;
  int FNext = 0;
  bool FBusy = false;
};

TLoopbackPeer &Peer() {
  static TLoopbackPeer ThePeer;
  return ThePeer;
}

bool RaisedStatus(int AStatus) { return AStatus >= 400 || (AStatus >= 101 && AStatus <= 199) || AStatus == 304; }

void Fetch(THttpClient &AClient, const QString &AUrl) {
  QByteArray Body;
  try {
    const int Status = AClient.Get(AUrl, Body);
    FUZZ_CHECK(!RaisedStatus(Status), "a returned status is one the client does not raise");
    FUZZ_CHECK(static_cast<std::size_t>(Body.size()) <= BodyCap, "the body is within the cap");
  } catch (const EHttpError &Error) {
    FUZZ_CHECK(Error.Kind != THttpErrorKind::Stopped, "nothing stops the client");
    if (Error.Kind == THttpErrorKind::Status)
      FUZZ_CHECK(RaisedStatus(Error.Status), "a status error carries a raised status");
  } catch (...) { FUZZ_CHECK(false, "a fetch let an exception other than the client's own out"); }
  const QString Current = AClient.CurrentUrl();
  if (!Current.isEmpty())
    FUZZ_CHECK((Current.startsWith(QLatin1String("http://")) || Current.startsWith(QLatin1String("https://"))) &&
                   !Current.contains(u'#'),
               "the current address is an http or https address without a fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  TLoopbackPeer &ThePeer = Peer();
  LoopbackGuard::AllowPort(ThePeer.Port());

  std::vector<QByteArray> Pieces;
  QByteArray Rest = FuzzInput::Bytes(AData, ASize);
  while (static_cast<int>(Pieces.size()) < MaxPieces - 1) {
    const qsizetype At = Rest.indexOf("~~NEXT~~");
    if (At < 0) break;
    Pieces.push_back(Rest.left(At));
    Rest = Rest.mid(At + 8);
  }
  Pieces.push_back(Rest);
  for (const char *Scheme : {"http", "https"}) {
    ThePeer.Script(Pieces);
    const int Before = LoopbackGuard::Connections();
    {
      THttpClient Client(ReadTimeoutMs);
      Client.SetBodyCap(BodyCap);
      const QString Base = QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(Scheme)).arg(ThePeer.Port());
      Fetch(Client, Base + QStringLiteral("/view/0a1b2c?pn=1"));
      Fetch(Client, Base + QStringLiteral("/view/0a1b2c?pn=2"));
    }
    ThePeer.WaitDone(LoopbackGuard::Connections() - Before);
  }
  return 0;
}
