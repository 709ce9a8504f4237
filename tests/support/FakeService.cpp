/*
 * Runs a scriptable HTTP server on loopback for tests. An accept loop for the plain listener, and
 * another once TLS starts, hands each connection to a thread of its own, where a transport hides
 * whether bytes travel plain or encrypted. That thread reads request heads, takes an answer from
 * the shared queue or the handler, and writes it with whatever misbehaviour the answer asks for.
 * Socket waits are cut into short polls that look at one stop flag. Stop raises the flag, joins
 * the accept threads, then the connection threads, and closes the listeners last.
 */
#include "tests/support/FakeService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The longest single poll on a socket, and so roughly how long a thread waiting on one takes to
// notice that the service is stopping.
constexpr int PollSliceMs = 50;
// Tested before each further read of up to 8192 bytes, so the buffered bytes can exceed it by one
// read before the connection is given up.
constexpr qsizetype MaxHead = 64 * 1024;

// Used when a response sets no Reason of its own. An unlisted code still gets a phrase, so 418 is
// sent as "HTTP/1.1 418 Status".
QByteArray ReasonFor(int AStatus) {
  switch (AStatus) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// AWindowBits picks the wrapper as well as the window size. All input is handed over at once, and
// deflate is called with Z_FINISH until it reports the end of the stream, each round emptying one
// chunk of output.
QByteArray Compress(const QByteArray &AData, int AWindowBits) {
  z_stream Stream{};
  if (deflateInit2(&Stream, Z_BEST_COMPRESSION, Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  QByteArray Out;
  Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  Stream.avail_in = static_cast<uInt>(AData.size());
  char Chunk[16384];
  int Rc;
  do {
    Stream.next_out = reinterpret_cast<Bytef *>(Chunk);
    Stream.avail_out = sizeof Chunk;
    Rc = deflate(&Stream, Z_FINISH);
    // deflate lowers avail_out by what it wrote: with 16284 of 16384 bytes still free, 100 bytes
    // are appended.
    Out.append(Chunk, static_cast<qsizetype>(sizeof Chunk - Stream.avail_out));
  } while (Rc == Z_OK || Rc == Z_BUF_ERROR);
  // Comes before the result is checked, so that the zlib state is released on the throwing path
  // too.
  deflateEnd(&Stream);
  if (Rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return Out;
}

// A socket listening on 127.0.0.1:APort (0: ephemeral); ABound receives the port bound.
int Listen(quint16 APort, quint16 &ABound) {
  // Close-on-exec keeps the listening port from being held open by a program this process starts.
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Listener < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  // Lets a fixed port be bound again while connections of an earlier run still linger in
  // TIME_WAIT.
  const int One = 1;
  ::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(APort);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(Listener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 || ::listen(Listener, 128) != 0) {
    // The text is taken before close, which may overwrite errno.
    const std::string Error = std::strerror(errno);
    ::close(Listener);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(APort) + ": " + Error);
  }
  // With port 0 the kernel chooses the port at bind, so the number has to be read back from the
  // socket.
  socklen_t Length = sizeof Address;
  ::getsockname(Listener, reinterpret_cast<sockaddr *>(&Address), &Length);
  ABound = ntohs(Address.sin_port);
  return Listener;
}

// The text of every error OpenSSL has queued on this thread, after AWhat.
std::string OpenSslError(const std::string &AWhat) {
  std::string Message = AWhat;
  // ERR_get_error removes what it returns, so the loop leaves the queue empty. Two errors after
  // "SSL_CTX_new" read "SSL_CTX_new: first; second".
  while (const unsigned long Code = ERR_get_error()) {
    char Text[256];
    ERR_error_string_n(Code, Text, sizeof Text);
    Message += Message == AWhat ? ": " : "; ";
    Message += Text;
  }
  return Message;
}

// The first bytes of a TLS handshake record (content type 22, protocol major version 3).
bool StartsLikeTls(const QByteArray &AData) { return AData.size() >= 2 && AData[0] == '\x16' && AData[1] == '\x03'; }

}  // namespace

// ---- TFakeService::TTlsContext: the server side of one identity

struct TFakeService::TTlsContext {
  SSL_CTX *Context = nullptr;

  // Loads the leaf, then its chain, then the key, and throws with OpenSSL's reasons if one of them
  // cannot be used. The PEM text must hold the leaf certificate first.
  explicit TTlsContext(const TTlsIdentity &AIdentity) {
    // Errors left on this thread by earlier work would otherwise turn up in the messages thrown
    // below.
    ERR_clear_error();
    Context = SSL_CTX_new(TLS_server_method());
    if (!Context) throw std::runtime_error(OpenSslError("SSL_CTX_new"));
    try {
      SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
      // A client that closes TCP without close_notify then counts as an ordinary end of the
      // stream, not as a protocol error.
      SSL_CTX_set_options(Context, SSL_OP_IGNORE_UNEXPECTED_EOF);
      BIO *Chain =
          BIO_new_mem_buf(AIdentity.CertificatePem.constData(), static_cast<int>(AIdentity.CertificatePem.size()));
      X509 *Leaf = Chain ? PEM_read_bio_X509(Chain, nullptr, nullptr, nullptr) : nullptr;
      // The context takes a reference of its own, so freeing Leaf afterwards gives up only the
      // local one.
      const bool LeafUsed = Leaf && SSL_CTX_use_certificate(Context, Leaf) == 1;
      X509_free(Leaf);
      if (!LeafUsed) {
        BIO_free(Chain);
        throw std::runtime_error(OpenSslError("cannot use the TLS certificate"));
      }
      // Certificates after the leaf are sent with it.
      while (X509 *Next = PEM_read_bio_X509(Chain, nullptr, nullptr, nullptr)) {
        // On success the context owns Next, so it is freed here only when the call fails.
        if (SSL_CTX_add0_chain_cert(Context, Next) != 1) {
          X509_free(Next);
          BIO_free(Chain);
          throw std::runtime_error(OpenSslError("cannot use the TLS certificate chain"));
        }
      }
      BIO_free(Chain);
      ERR_clear_error();  // the end of the chain
      BIO *KeyBio =
          BIO_new_mem_buf(AIdentity.PrivateKeyPem.constData(), static_cast<int>(AIdentity.PrivateKeyPem.size()));
      EVP_PKEY *Key = KeyBio ? PEM_read_bio_PrivateKey(KeyBio, nullptr, nullptr, nullptr) : nullptr;
      BIO_free(KeyBio);
      // The check compares the key with the certificate already loaded, which is why the
      // certificate has to be installed first.
      const bool KeyUsed = Key && SSL_CTX_use_PrivateKey(Context, Key) == 1 && SSL_CTX_check_private_key(Context) == 1;
      EVP_PKEY_free(Key);
      if (!KeyUsed) throw std::runtime_error(OpenSslError("cannot use the TLS private key"));
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the context must be
      // released here.
      SSL_CTX_free(Context);
      throw;
    }
  }
  ~TTlsContext() { SSL_CTX_free(Context); }
  TTlsContext(const TTlsContext &) = delete;
  TTlsContext &operator=(const TTlsContext &) = delete;
};

// ---- TFakeService::TTransport: the bytes of one connection, plain or TLS
//
// TLS runs over memory buffers rather than on the socket itself: the service moves the
// encrypted bytes between them and the socket with the same polled, stoppable waits as plain
// bytes, and never writes to a socket without MSG_NOSIGNAL.

class TFakeService::TTransport {
public:
  // ASsl: nullptr for plain HTTP; else a fresh server SSL, owned from now on.
  TTransport(TFakeService &AService, int ASocket, SSL *ASsl) : FService(AService), FSocket(ASocket), FSsl(ASsl) {
    // OpenSSL reads client bytes from FIn and leaves its own output in FOut. Receive fills the one
    // and Flush empties the other.
    if (FSsl) {
      FIn = BIO_new(BIO_s_mem());
      FOut = BIO_new(BIO_s_mem());
      BIO_set_mem_eof_return(FIn, -1);  // empty: wait for more, until the peer closes
      // Hands both buffers to the SSL object, whose SSL_free releases them.
      SSL_set_bio(FSsl, FIn, FOut);
    }
  }
  // Ends the connection: the transport owns the socket and closes it here, after any close_notify.
  // SSL_shutdown only puts that alert into FOut, so Flush must follow. It is skipped after a
  // failure, when OpenSSL does not allow a shutdown, and it is not sent once the service is
  // stopping, because SendAll then refuses.
  ~TTransport() {
    if (FSsl) {
      // A graceful close announces itself unless the last response asked for a bare close.
      if (FHandshaken && FCloseNotify && !FReset && !FFailed && SSL_shutdown(FSsl) >= 0) Flush();
      SSL_free(FSsl);
      ERR_clear_error();
    }
    ::close(FSocket);
  }
  TTransport(const TTransport &) = delete;
  TTransport &operator=(const TTransport &) = delete;

  bool Tls() const { return FSsl != nullptr; }
  int Socket() const { return FSocket; }

  // Completes the server handshake; false when it fails, the client goes away or the service
  // stops.
  bool Handshake() {
    // Each round lets OpenSSL go as far as its input allows, sends what it produced, then waits
    // for more. A Receive of 0 merely leads to another try, so a silent client is waited for until
    // the service stops.
    for (;;) {
      const int Rc = SSL_accept(FSsl);
      if (Rc == 1) {
        FHandshaken = true;
        // The server's last handshake messages may still lie in FOut when SSL_accept succeeds.
        return Flush();
      }
      // Flushing comes first, so that the client gets the server's messages it is waiting for, or
      // the alert that explains a failed handshake.
      if (!Flush() || SSL_get_error(FSsl, Rc) != SSL_ERROR_WANT_READ) {
        FFailed = true;
        return false;
      }
      const int Got = Receive();
      if (Got < 0) return false;
    }
  }

  // Reads what has come into ABuffer, waiting at most one poll slice for the first byte:
  // the count read, 0 when nothing came, -1 when the connection ended.
  qsizetype Read(char *ABuffer, qsizetype ASize) {
    if (!FSsl) {
      pollfd Poll{FSocket, POLLIN, 0};
      // A timeout and an interrupted poll both count as nothing received. The caller is expected
      // to look at the stop flag and call again.
      if (::poll(&Poll, 1, PollSliceMs) <= 0) return 0;
      const ssize_t Count = ::recv(FSocket, ABuffer, static_cast<std::size_t>(ASize), 0);
      return Count <= 0 ? -1 : Count;
    }
    // Bytes OpenSSL holds already (decrypted, or received and not yet decrypted) come first.
    for (;;) {
      const int Count = SSL_read(FSsl, ABuffer, static_cast<int>(ASize));
      if (Count > 0) return Count;
      const int Error = SSL_get_error(FSsl, Count);
      // Reading can produce output too, such as an alert, which would otherwise stay in FOut.
      if (!Flush()) return -1;
      if (Error != SSL_ERROR_WANT_READ) {
        // A close_notify from the client is a proper end, so the destructor may still reply with
        // one. Other errors rule that out.
        FFailed = Error != SSL_ERROR_ZERO_RETURN;
        return -1;
      }
      // Part of a TLS record yields no plain bytes, so the loop goes on receiving until a record
      // is complete, nothing comes for one slice, or the connection ends.
      const int Got = Receive();
      if (Got <= 0) return Got;
    }
  }

  bool Send(const char *AData, std::size_t ASize) {
    if (!FSsl) return FService.SendAll(FSocket, AData, ASize);
    while (ASize > 0) {
      // SSL_write takes an int length, and flushing after each piece keeps FOut from holding a
      // whole large body. 2.5 MiB goes out as 1, 1 and 0.5 MiB.
      const int Piece = static_cast<int>(std::min<std::size_t>(ASize, 1 << 20));
      if (SSL_write(FSsl, AData, Piece) != Piece) {
        FFailed = true;
        return false;
      }
      if (!Flush()) return false;
      AData += Piece;
      ASize -= static_cast<std::size_t>(Piece);
    }
    return true;
  }

  // Closing will reset the connection (RST), without close_notify.
  void Reset() {
    FReset = true;
    // Lingering switched on with a time of zero makes the later close drop unsent data and send
    // RST. Nothing happens on the wire until the destructor closes the socket.
    const linger Linger{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &Linger, sizeof Linger);
  }
  void SetCloseNotify(bool ACloseNotify) { FCloseNotify = ACloseNotify; }

private:
  // Sends what OpenSSL has written.
  bool Flush() {
    char Chunk[16384];
    while (BIO_ctrl_pending(FOut) > 0) {
      const int Count = BIO_read(FOut, Chunk, sizeof Chunk);
      if (Count <= 0) break;
      if (!FService.SendAll(FSocket, Chunk, static_cast<std::size_t>(Count))) {
        FFailed = true;
        return false;
      }
    }
    return true;
  }
  // Hands what the socket received within one poll slice to OpenSSL: 1 when something came,
  // 0 when nothing did, -1 when the service stops. The end of the stream is handed over too,
  // as the end of OpenSSL's input (1).
  int Receive() {
    if (FService.FStopping.load()) return -1;
    // The end was handed over already and OpenSSL still wants input, so no more can come. Without
    // this the callers would loop on a closed socket.
    if (FEnded) return -1;
    pollfd Poll{FSocket, POLLIN, 0};
    if (::poll(&Poll, 1, PollSliceMs) <= 0) return 0;
    char Chunk[16384];
    const ssize_t Count = ::recv(FSocket, Chunk, sizeof Chunk, 0);
    if (Count <= 0) {
      FEnded = true;
      // From now on an empty FIn reads as the end of the stream instead of "try again". A receive
      // error is treated the same way as an orderly close.
      BIO_set_mem_eof_return(FIn, 0);
      return 1;
    }
    BIO_write(FIn, Chunk, static_cast<int>(Count));
    return 1;
  }

  // Supplies SendAll and the stop flag. It must outlive the transport, which holds because Stop
  // joins the connection threads.
  TFakeService &FService;
  int FSocket;
  SSL *FSsl;
  BIO *FIn = nullptr;   // owned by FSsl
  BIO *FOut = nullptr;  // owned by FSsl
  bool FHandshaken = false;
  // Follows the latest response on this connection. ServeHttp sets it after each answer and the
  // destructor reads it.
  bool FCloseNotify = true;
  bool FReset = false;
  // Set once the TLS stream is broken or can no longer be written, after which no close_notify is
  // tried.
  bool FFailed = false;
  bool FEnded = false;
};

// ---- TFakeRequest, TFakeResponse

QByteArray TFakeRequest::Header(const QByteArray &AName) const {
  for (const auto &Field : Headers)
    if (Field.first.compare(AName, Qt::CaseInsensitive) == 0) return Field.second;
  return {};
}

// Tells a header sent with an empty value from one that is absent, which Header cannot.
bool TFakeRequest::HasHeader(const QByteArray &AName) const {
  for (const auto &Field : Headers)
    if (Field.first.compare(AName, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Adds without replacing, so two calls with "Set-Cookie" give two header lines.
TFakeResponse &TFakeResponse::AddHeader(const QByteArray &AName, const QByteArray &AValue) {
  Headers.append(qMakePair(AName, AValue));
  return *this;
}

TFakeResponse TFakeResponse::Ok(const QByteArray &ABody) {
  TFakeResponse Response;
  Response.Body = ABody;
  return Response;
}

TFakeResponse TFakeResponse::WithStatus(int AStatus, const QByteArray &ABody) {
  TFakeResponse Response;
  Response.Status = AStatus;
  Response.Body = ABody;
  return Response;
}

TFakeResponse TFakeResponse::Redirect(int AStatus, const QByteArray &ALocation) {
  TFakeResponse Response;
  Response.Status = AStatus;
  Response.AddHeader("Location", ALocation);
  return Response;
}

// ---- TFakeService

struct TFakeService::TConnectionThread {
  std::thread Thread;
  // Set as the connection thread's last act. ReapFinished joins a thread only after seeing it.
  std::atomic<bool> Done{false};
};

// The port is bound before the thread starts, so a failure throws with no thread running, and Port
// is valid as soon as the constructor returns.
TFakeService::TFakeService(quint16 APort) {
  FListener = Listen(APort, FPort);
  FAcceptThread = std::thread([this] { AcceptLoop(FListener, false); });
}

TFakeService::~TFakeService() { Stop(); }

QString TFakeService::Url(const QString &APathAndQuery) const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(FPort) + APathAndQuery;
}

QString TFakeService::TlsUrl(const QString &APathAndQuery) const {
  return QStringLiteral("https://127.0.0.1:") + QString::number(TlsPort()) + APathAndQuery;
}

void TFakeService::StartTls(const TTlsIdentity &AIdentity, quint16 APort) {
  if (FTlsAcceptThread.joinable()) throw std::runtime_error("the service listens for TLS already");
  if (FStopping.load()) throw std::runtime_error("the service has stopped");
  // Comes before listening, so an unusable identity throws without leaving a socket open, and the
  // accept loop finds a context from its first connection on.
  SetTlsIdentity(AIdentity);
  quint16 Bound = 0;
  FTlsListener = Listen(APort, Bound);
  FTlsPort = Bound;
  FTlsAcceptThread = std::thread([this] { AcceptLoop(FTlsListener, true); });
}

void TFakeService::SetTlsIdentity(const TTlsIdentity &AIdentity) {
  // Built outside the lock and swapped in only when complete. If this throws, the former identity
  // stays in use. Connections accepted earlier hold their own reference to the old context until
  // they end.
  auto Context = std::make_shared<TTlsContext>(AIdentity);
  std::lock_guard Lock(FTlsMutex);
  FTlsContext = std::move(Context);
}

void TFakeService::SetTlsFault(TTlsFault AFault) { FTlsFault = AFault; }

void TFakeService::Enqueue(const TFakeResponse &AResponse) {
  std::lock_guard Lock(FMutex);
  FQueue.push_back(AResponse);
}

void TFakeService::SetHandler(THandler AHandler) {
  std::lock_guard Lock(FMutex);
  FHandler = std::move(AHandler);
}

QList<TFakeRequest> TFakeService::Requests() const {
  std::lock_guard Lock(FMutex);
  return FRequests;
}

int TFakeService::RequestCount() const {
  std::lock_guard Lock(FMutex);
  return FRequestCount;
}

void TFakeService::SetRecording(bool ARecording) {
  std::lock_guard Lock(FMutex);
  FRecording = ARecording;
}

// Must not be called from a handler: that runs on a connection thread, which this method would
// then wait for.
void TFakeService::Stop() {
  {
    // Taking the mutex keeps a thread in Pause from testing the flag just before it is set and
    // then sleeping through the notification.
    std::lock_guard Lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  // Accept threads go first, since after that no new entry can appear in FThreads.
  if (FAcceptThread.joinable()) FAcceptThread.join();
  if (FTlsAcceptThread.joinable()) FTlsAcceptThread.join();
  std::list<std::unique_ptr<TConnectionThread>> Threads;
  {
    std::lock_guard Lock(FMutex);
    // The list is moved out so that the joins run without FMutex, which connection threads still
    // need in order to finish.
    Threads.swap(FThreads);
  }
  for (auto &Entry : Threads)
    if (Entry->Thread.joinable()) Entry->Thread.join();
  // The listeners are closed only after the loops polling them have ended. The value -1 turns a
  // second call into a no-op.
  if (FListener >= 0) {
    ::close(FListener);
    FListener = -1;
  }
  if (FTlsListener >= 0) {
    ::close(FTlsListener);
    FTlsListener = -1;
  }
}

// zlib reads 16 added to the window bits as a request for the gzip wrapper; plain 15 gives the
// zlib format.
QByteArray TFakeService::Gzip(const QByteArray &AData) { return Compress(AData, 15 + 16); }

QByteArray TFakeService::Deflate(const QByteArray &AData) { return Compress(AData, 15); }

// Joining under FMutex cannot deadlock, because a thread that has set Done takes no lock any more.
void TFakeService::ReapFinished() {
  std::lock_guard Lock(FMutex);
  for (auto It = FThreads.begin(); It != FThreads.end();) {
    if ((*It)->Done.load()) {
      (*It)->Thread.join();
      It = FThreads.erase(It);
    } else {
      ++It;
    }
  }
}

void TFakeService::AcceptLoop(int AListener, bool ATls) {
  while (!FStopping.load()) {
    pollfd Poll{AListener, POLLIN, 0};
    if (::poll(&Poll, 1, PollSliceMs) <= 0) continue;
    const int Socket = ::accept4(AListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Socket < 0) continue;
    // Small writes leave at once instead of being held back to be merged, which the timing of
    // trickled and split answers depends on.
    const int One = 1;
    ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    const int Number = ++FConnections;
    // The fault and the identity are those of the moment the connection was accepted.
    const TTlsFault Fault = FTlsFault.load();
    std::shared_ptr<TTlsContext> Context;
    if (ATls) {
      std::lock_guard Lock(FTlsMutex);
      Context = FTlsContext;
    }
    // Clears ended threads on each accept, so a long run does not pile them up. It locks FMutex
    // itself and so has to come before the lock below.
    ReapFinished();
    auto Entry = std::make_unique<TConnectionThread>();
    // Moving the unique_ptr into the list leaves the object where it is, so Raw stays valid until
    // the entry is erased, which follows the join.
    TConnectionThread *Raw = Entry.get();
    std::lock_guard Lock(FMutex);
    // The flag may have been raised since the loop tested it, and no connection thread may be
    // started after that.
    if (FStopping.load()) {
      ::close(Socket);
      break;
    }
    const int Open = ++FOpen;
    // Raises the peak only when Open is higher. If the exchange fails, Peak is reloaded and tested
    // again: with Open 5, a peak read as 3 but meanwhile 6 ends the loop and leaves 6.
    for (int Peak = FPeakOpen.load(); Open > Peak && !FPeakOpen.compare_exchange_weak(Peak, Open);) {}
    Raw->Thread = std::thread([this, Socket, Number, Raw, ATls, Fault, Context] {
      if (ATls)
        ServeTls(Socket, Number, Fault, Context);
      else
        Serve(Socket, Number);
      --FOpen;  // the socket is closed
      Raw->Done = true;
    });
    FThreads.push_back(std::move(Entry));
  }
}

bool TFakeService::Pause(int AMs) {
  std::unique_lock Lock(FMutex);
  // wait_for returns the predicate's value, so the negation gives true when the full time passed.
  // FMutex is released during the wait, and other connections go on.
  return !FWake.wait_for(Lock, std::chrono::milliseconds(AMs), [this] { return FStopping.load(); });
}

bool TFakeService::PauseWhileConnected(int ASocket, int AMs) {
  // A client that gave up a trickling answer is seen at once, as a real server sees the end
  // of the connection, and not only at the next piece's failed send.
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
  for (;;) {
    if (FStopping.load()) return false;
    // The time left is worked out afresh each round, so a wait of 120 ms is polled as about 50, 50
    // and 20 ms.
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now()).count();
    if (Left <= 0) return true;
    // POLLIN is left out on purpose: a further request already sent by the client must not cut the
    // wait short. A client that closes only its sending side counts as gone.
    pollfd Poll{ASocket, POLLRDHUP, 0};
    if (::poll(&Poll, 1, static_cast<int>(std::min<long long>(Left, PollSliceMs))) > 0 &&
        (Poll.revents & (POLLRDHUP | POLLHUP | POLLERR)))
      return false;
  }
}

bool TFakeService::SendAll(int ASocket, const char *AData, std::size_t ASize) {
  while (ASize > 0) {
    // Tested before each send, so a client that stops reading cannot hold up Stop.
    if (FStopping.load()) return false;
    pollfd Poll{ASocket, POLLOUT, 0};
    const int Ready = ::poll(&Poll, 1, PollSliceMs);
    if (Ready < 0 && errno != EINTR) return false;
    if (Ready <= 0) continue;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, and
    // MSG_DONTWAIT keeps a large send from blocking past the poll slice.
    const ssize_t Sent = ::send(ASocket, AData, ASize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    AData += Sent;
    ASize -= static_cast<std::size_t>(Sent);
  }
  return true;
}

// The handler is copied under the lock but called outside it, so it may itself call Enqueue or
// Requests, and a slow one does not hold up other connections.
TFakeResponse TFakeService::NextResponse(const TFakeRequest &ARequest) {
  THandler Handler;
  {
    std::lock_guard Lock(FMutex);
    if (!FQueue.empty()) {
      TFakeResponse Response = FQueue.front();
      FQueue.pop_front();
      return Response;
    }
    Handler = FHandler;
  }
  if (Handler) return Handler(ARequest);
  return TFakeResponse::WithStatus(404, "not found");
}

void TFakeService::Serve(int ASocket, int ANumber) {
  TTransport Transport(*this, ASocket, nullptr);
  ServeHttp(Transport, ANumber);
}

void TFakeService::ServeTls(int ASocket, int ANumber, TTlsFault AFault, std::shared_ptr<TTlsContext> AContext) {
  if (AFault == TTlsFault::PlainHttp) {
    Serve(ASocket, ANumber);
    return;
  }
  // The connection ends when the local transport goes out of scope, with no byte sent.
  if (AFault == TTlsFault::StallInHandshake || AFault == TTlsFault::BreakHandshake) {
    // Read what the client sends without answering: until it closes or the service stops,
    // or, breaking the handshake, until its first record (the ClientHello) is complete.
    TTransport Transport(*this, ASocket, nullptr);
    QByteArray Received;
    char Chunk[8192];
    while (!FStopping.load()) {
      const qsizetype Count = Transport.Read(Chunk, sizeof Chunk);
      if (Count < 0) break;
      Received.append(Chunk, Count);
      if (AFault == TTlsFault::BreakHandshake && Received.size() >= 5) {
        // A record header is five bytes, the last two being the length, high byte first. Bytes 16
        // 03 01 02 00 give 5 + 512 = 517 bytes to wait for.
        const qsizetype RecordSize =
            5 + (static_cast<unsigned char>(Received[3]) << 8 | static_cast<unsigned char>(Received[4]));
        if (Received.size() >= RecordSize) break;
      }
    }
    return;
  }
  SSL *Ssl = SSL_new(AContext->Context);
  if (!Ssl) {
    // No transport has taken over the socket yet, so this path closes it by itself.
    ERR_clear_error();
    ::close(ASocket);
    return;
  }
  TTransport Transport(*this, ASocket, Ssl);
  if (!Transport.Handshake()) return;
  // Counted before the reset fault is applied, so handshakes that are reset right afterwards are
  // included.
  ++FTlsHandshakes;
  if (AFault == TTlsFault::ResetAfterHandshake) {
    Transport.Reset();
    return;
  }
  ServeHttp(Transport, ANumber);
}

void TFakeService::ServeHttp(TTransport &ATransport, int ANumber) {
  // Outlives the single request: bytes received beyond one request are the start of the next, so
  // pipelined requests are answered in order.
  QByteArray Pending;
  bool KeepOpen = true;
  bool First = true;  // no request yet on this connection
  while (KeepOpen && !FStopping.load()) {
    // Read one request head.
    qsizetype End = -1;
    for (;;) {
      if (First && !ATransport.Tls() && StartsLikeTls(Pending)) {
        // A TLS client at a plain HTTP port: answered in plain HTTP, as web servers do.
        static const char BadRequest[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // The rest of the handshake is read before closing, for a close with unread bytes
        // would be a reset, which may overtake the answer.
        if (ATransport.Send(BadRequest, sizeof BadRequest - 1)) {
          ::shutdown(ATransport.Socket(), SHUT_WR);
          // Twenty reads of one slice each bound this to about a second, even if the client never
          // closes.
          char Chunk[8192];
          for (int Slice = 0; Slice < 20 && !FStopping.load(); ++Slice)
            if (ATransport.Read(Chunk, sizeof Chunk) < 0) break;
        }
        return;
      }
      if ((End = Pending.indexOf("\r\n\r\n")) >= 0) break;
      if (FStopping.load() || Pending.size() > MaxHead) {
        KeepOpen = false;
        break;
      }
      char Chunk[8192];
      const qsizetype Count = ATransport.Read(Chunk, sizeof Chunk);
      if (Count < 0) {
        KeepOpen = false;
        break;
      }
      Pending.append(Chunk, Count);
    }
    if (!KeepOpen) break;
    First = false;

    TFakeRequest Request;
    // End is where the empty line's marker starts, so 4 more bytes complete the head. "GET /
    // HTTP/1.1" with nothing else gives End 14 and 18 raw bytes.
    Request.Raw = Pending.left(End + 4);
    Pending.remove(0, End + 4);
    Request.Connection = ANumber;
    Request.Tls = ATransport.Tls();
    const QList<QByteArray> Lines = Request.Raw.left(End).split('\n');
    for (qsizetype I = 0; I < Lines.size(); ++I) {
      QByteArray Line = Lines[I];
      if (Line.endsWith('\r')) Line.chop(1);
      if (I == 0) {
        // The target lies between the first and the last blank, so blanks inside it survive: "GET
        // /a b HTTP/1.1" has them at 3 and 8, and the target is "/a b".
        const qsizetype First = Line.indexOf(' ');
        const qsizetype Last = Line.lastIndexOf(' ');
        Request.Method = Line.left(First);
        if (First >= 0 && Last > First) {
          Request.Target = Line.mid(First + 1, Last - First - 1);
          Request.Version = Line.mid(Last + 1);
        }
        continue;
      }
      const qsizetype Colon = Line.indexOf(':');
      // A line without a colon, or with nothing before it, is left out of Headers but remains
      // visible in Raw.
      if (Colon > 0) Request.Headers.append(qMakePair(Line.left(Colon), Line.mid(Colon + 1).trimmed()));
    }
    // A request body, which the program never sends, is read and dropped.
    qsizetype BodyLeft = Request.Header("Content-Length").toLongLong();
    // Without a usable Content-Length the count is 0 and the loop is skipped. Buffered bytes are
    // used first: a length of 10 with 25 bytes pending leaves 15 for the next request.
    while (BodyLeft > 0 && KeepOpen) {
      if (!Pending.isEmpty()) {
        const qsizetype Take = std::min(BodyLeft, Pending.size());
        Pending.remove(0, Take);
        BodyLeft -= Take;
        continue;
      }
      if (FStopping.load()) {
        KeepOpen = false;
        break;
      }
      char Chunk[8192];
      const qsizetype Count = ATransport.Read(Chunk, sizeof Chunk);
      if (Count < 0)
        KeepOpen = false;
      else
        Pending.append(Chunk, Count);
    }
    if (!KeepOpen) break;

    {
      // Recorded before the answer is sent, so a test that has received its answer finds the
      // request counted already.
      std::lock_guard Lock(FMutex);
      ++FRequestCount;
      if (FRecording) FRequests.append(Request);
    }
    const TFakeResponse Response = NextResponse(Request);
    Respond(ATransport, Request, Response, KeepOpen);
    ATransport.SetCloseNotify(Response.CloseNotify);
    // The client's wish to close can only end the connection. It does not reopen one that Respond
    // decided to close.
    if (Request.Header("Connection").toLower().contains("close")) KeepOpen = false;
  }
}

void TFakeService::Respond(TTransport &ATransport, const TFakeRequest &, const TFakeResponse &AResponse,
                           bool &AKeepOpen) {
  // Closing is the default, so each early return below ends the connection. Only an answer sent in
  // full may set this to true.
  AKeepOpen = false;
  if (AResponse.Drop) return;
  // Every byte of the answer goes through here, so that a trickle covers head and body alike;
  // over TLS each trickled byte is a record of its own.
  qsizetype SentBytes = 0;
  const auto Send = [&](const char *AData, std::size_t ASize) {
    while (ASize > 0) {
      const bool Trickle = AResponse.TrickleMs > 0 && SentBytes >= AResponse.TrickleAfter;
      std::size_t Piece = ASize;
      if (Trickle) {
        // There is no wait before the very first byte of the answer; StallBeforeMs serves for
        // that.
        if (SentBytes > 0 && !Pause(AResponse.TrickleMs)) return false;
        Piece = 1;
      } else if (AResponse.TrickleMs > 0) {
        // Ends the untrickled part exactly at TrickleAfter: with 10, a head of 50 bytes goes out
        // as one piece of 10 and then 40 single bytes.
        Piece = std::min<std::size_t>(ASize, static_cast<std::size_t>(AResponse.TrickleAfter - SentBytes));
      }
      if (!ATransport.Send(AData, Piece)) return false;
      SentBytes += static_cast<qsizetype>(Piece);
      AData += Piece;
      ASize -= Piece;
    }
    return true;
  };
  if (AResponse.StallBeforeMs > 0 && !Pause(AResponse.StallBeforeMs)) return;
  // Raw bytes go out as they are, so status, headers, coding and framing are ignored, while the
  // stall above and the trickle still apply.
  if (!AResponse.Raw.isEmpty()) {
    if (Send(AResponse.Raw.constData(), static_cast<std::size_t>(AResponse.Raw.size()))) AKeepOpen = !AResponse.Close;
    return;
  }

  // The body is compressed whole before it is split, so Content-Length and Pieces refer to coded
  // bytes.
  QByteArray Coded = AResponse.Body;
  if (AResponse.Coding == TFakeResponse::TCoding::Gzip)
    Coded = Gzip(Coded);
  else if (AResponse.Coding == TFakeResponse::TCoding::Deflate)
    Coded = Deflate(Coded);

  const int Status = AResponse.Status;
  const bool NoBody = Status < 200 || Status == 204 || Status == 304;
  const bool Chunked = AResponse.Framing == TFakeResponse::TFraming::Chunked || AResponse.BrokenChunked;
  // An endless body has no length to announce. Unless it is chunked, it gets no framing header and
  // lasts until the connection closes.
  const bool Length = AResponse.Framing == TFakeResponse::TFraming::Length && !AResponse.Endless;

  QByteArray Head = "HTTP/1.1 " + QByteArray::number(Status) + ' ' +
                    (AResponse.Reason.isEmpty() ? ReasonFor(Status) : AResponse.Reason) + "\r\n";
  if (AResponse.Coding == TFakeResponse::TCoding::Gzip)
    Head += "Content-Encoding: gzip\r\n";
  else if (AResponse.Coding == TFakeResponse::TCoding::Deflate)
    Head += "Content-Encoding: deflate\r\n";
  if (!NoBody) {
    if (Chunked)
      Head += "Transfer-Encoding: chunked\r\n";
    else if (Length)
      Head += "Content-Length: " + QByteArray::number(Coded.size()) + "\r\n";
  }
  if (AResponse.Close) Head += "Connection: close\r\n";
  // These are added without a look at the lines above, so a header given here that the service
  // also writes appears twice.
  for (const auto &Field : AResponse.Headers) Head += Field.first + ": " + Field.second + "\r\n";
  Head += "\r\n";
  if (!Send(Head.constData(), static_cast<std::size_t>(Head.size()))) return;
  if (NoBody) {
    AKeepOpen = !AResponse.Close;
    return;
  }
  if (AResponse.CloseAfterHeaders) return;

  const auto SendPiece = [&](const QByteArray &APiece) {
    // An empty chunk is the end mark of a chunked body, so an empty piece must not be sent as one.
    if (APiece.isEmpty()) return true;
    QByteArray Bytes = APiece;
    // The chunk size is written in hexadecimal: a piece of 26 bytes starts with "1a".
    if (Chunked) Bytes = QByteArray::number(APiece.size(), 16) + "\r\n" + APiece + "\r\n";
    return Send(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  };

  if (AResponse.BrokenChunked) {
    const QByteArray Bytes = "zz\r\n" + Coded + "\r\n0\r\n\r\n";
    Send(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
    return;
  }
  if (AResponse.ResetMidBody) {
    // The head has already announced the whole body, so the client can tell that it was cut short.
    // Of 5 bytes, 2 are sent.
    if (!SendPiece(Coded.left(Coded.size() / 2))) return;
    // Give the first half time to arrive, then reset: closing with a zero linger sends RST.
    Pause(50);
    ATransport.Reset();
    return;
  }
  if (AResponse.Endless) {
    // Doubling the body up to at least 64 KiB avoids a flood of tiny sends: 10 bytes grow to
    // 81920.
    QByteArray Block = Coded.isEmpty() ? QByteArray(64 * 1024, 'x') : Coded;
    while (Block.size() < 64 * 1024) Block += Block;
    // Ends when a send fails, either because the client is gone or because the service is
    // stopping.
    while (SendPiece(Block)) {}
    return;
  }

  const int Pieces = std::max(1, AResponse.Pieces);
  const qsizetype Size = Coded.size();
  for (int I = 0; I < Pieces; ++I) {
    if (I > 0 && AResponse.StallBetweenMs > 0 && !PauseWhileConnected(ATransport.Socket(), AResponse.StallBetweenMs))
      return;
    // Computing both bounds from the full size leaves no gap or overlap: 10 bytes in 3 pieces are
    // cut at 0, 3, 6 and 10. With more pieces than bytes some are empty and send nothing, though
    // the stall between pieces still takes place.
    const qsizetype From = Size * I / Pieces;
    const qsizetype To = Size * (I + 1) / Pieces;
    if (!SendPiece(Coded.mid(From, To - From))) return;
  }
  if (Chunked && !Send("0\r\n\r\n", 5)) return;
  // With UntilClose the end of the connection is what marks the end of the body, so it cannot be
  // kept open.
  AKeepOpen = !AResponse.Close && AResponse.Framing != TFakeResponse::TFraming::UntilClose;
}
