#include "tests/support/FakeService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr int PollSliceMs = 50;
constexpr qsizetype MaxHead = 64 * 1024;

QByteArray ReasonFor(int AStatus) {
  switch (AStatus) {
  case 100: return "Continue";
  case 101: return "Switching Protocols";
  case 200: return "OK";
  case 201: return "Created";
  case 202: return "Accepted";
  case 204: return "No Content";
  case 206: return "Partial Content";
  case 300: return "Multiple Choices";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 304: return "Not Modified";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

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
    Out.append(Chunk, static_cast<qsizetype>(sizeof Chunk - Stream.avail_out));
  } while (Rc == Z_OK || Rc == Z_BUF_ERROR);
  deflateEnd(&Stream);
  if (Rc != Z_STREAM_END)
    throw std::runtime_error("deflate failed");
  return Out;
}

}  // namespace

// ---- TFakeRequest, TFakeResponse

QByteArray TFakeRequest::Header(const QByteArray &AName) const {
  for (const auto &Field : Headers)
    if (Field.first.compare(AName, Qt::CaseInsensitive) == 0)
      return Field.second;
  return {};
}

bool TFakeRequest::HasHeader(const QByteArray &AName) const {
  for (const auto &Field : Headers)
    if (Field.first.compare(AName, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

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
  std::atomic<bool> Done{false};
};

TFakeService::TFakeService(quint16 APort) {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListener < 0)
    throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  const int One = 1;
  ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(APort);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
      ::listen(FListener, 128) != 0) {
    const std::string Error = std::strerror(errno);
    ::close(FListener);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(APort) + ": " + Error);
  }
  socklen_t Length = sizeof Address;
  ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length);
  FPort = ntohs(Address.sin_port);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TFakeService::~TFakeService() { Stop(); }

QString TFakeService::Url(const QString &APathAndQuery) const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(FPort) + APathAndQuery;
}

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

void TFakeService::Stop() {
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  if (FAcceptThread.joinable())
    FAcceptThread.join();
  std::list<std::unique_ptr<TConnectionThread>> Threads;
  {
    std::lock_guard Lock(FMutex);
    Threads.swap(FThreads);
  }
  for (auto &Entry : Threads)
    if (Entry->Thread.joinable())
      Entry->Thread.join();
  if (FListener >= 0) {
    ::close(FListener);
    FListener = -1;
  }
}

QByteArray TFakeService::Gzip(const QByteArray &AData) { return Compress(AData, 15 + 16); }

QByteArray TFakeService::Deflate(const QByteArray &AData) { return Compress(AData, 15); }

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

void TFakeService::AcceptLoop() {
  while (!FStopping.load()) {
    pollfd Poll{FListener, POLLIN, 0};
    if (::poll(&Poll, 1, PollSliceMs) <= 0)
      continue;
    const int Socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Socket < 0)
      continue;
    const int One = 1;
    ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    const int Number = ++FConnections;
    ReapFinished();
    auto Entry = std::make_unique<TConnectionThread>();
    TConnectionThread *Raw = Entry.get();
    std::lock_guard Lock(FMutex);
    if (FStopping.load()) {
      ::close(Socket);
      break;
    }
    Raw->Thread = std::thread([this, Socket, Number, Raw] {
      Serve(Socket, Number);
      Raw->Done = true;
    });
    FThreads.push_back(std::move(Entry));
  }
}

bool TFakeService::Pause(int AMs) {
  std::unique_lock Lock(FMutex);
  return !FWake.wait_for(Lock, std::chrono::milliseconds(AMs), [this] { return FStopping.load(); });
}

bool TFakeService::SendAll(int ASocket, const char *AData, std::size_t ASize) {
  while (ASize > 0) {
    if (FStopping.load())
      return false;
    pollfd Poll{ASocket, POLLOUT, 0};
    const int Ready = ::poll(&Poll, 1, PollSliceMs);
    if (Ready < 0 && errno != EINTR)
      return false;
    if (Ready <= 0)
      continue;
    const ssize_t Sent = ::send(ASocket, AData, ASize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        continue;
      return false;
    }
    AData += Sent;
    ASize -= static_cast<std::size_t>(Sent);
  }
  return true;
}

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
  if (Handler)
    return Handler(ARequest);
  return TFakeResponse::WithStatus(404, "not found");
}

void TFakeService::Serve(int ASocket, int ANumber) {
  QByteArray Pending;
  bool KeepOpen = true;
  while (KeepOpen && !FStopping.load()) {
    // Read one request head.
    qsizetype End = -1;
    while ((End = Pending.indexOf("\r\n\r\n")) < 0) {
      if (FStopping.load() || Pending.size() > MaxHead) {
        KeepOpen = false;
        break;
      }
      pollfd Poll{ASocket, POLLIN, 0};
      const int Ready = ::poll(&Poll, 1, PollSliceMs);
      if (Ready <= 0)
        continue;
      char Chunk[8192];
      const ssize_t Count = ::recv(ASocket, Chunk, sizeof Chunk, 0);
      if (Count <= 0) {
        KeepOpen = false;
        break;
      }
      Pending.append(Chunk, Count);
    }
    if (!KeepOpen)
      break;

    TFakeRequest Request;
    Request.Raw = Pending.left(End + 4);
    Pending.remove(0, End + 4);
    Request.Connection = ANumber;
    const QList<QByteArray> Lines = Request.Raw.left(End).split('\n');
    for (qsizetype I = 0; I < Lines.size(); ++I) {
      QByteArray Line = Lines[I];
      if (Line.endsWith('\r'))
        Line.chop(1);
      if (I == 0) {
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
      if (Colon > 0)
        Request.Headers.append(qMakePair(Line.left(Colon), Line.mid(Colon + 1).trimmed()));
    }
    // A request body, which the program never sends, is read and dropped.
    qsizetype BodyLeft = Request.Header("Content-Length").toLongLong();
    while (BodyLeft > 0 && KeepOpen) {
      if (!Pending.isEmpty()) {
        const qsizetype Take = std::min(BodyLeft, Pending.size());
        Pending.remove(0, Take);
        BodyLeft -= Take;
        continue;
      }
      pollfd Poll{ASocket, POLLIN, 0};
      if (FStopping.load()) {
        KeepOpen = false;
        break;
      }
      if (::poll(&Poll, 1, PollSliceMs) <= 0)
        continue;
      char Chunk[8192];
      const ssize_t Count = ::recv(ASocket, Chunk, sizeof Chunk, 0);
      if (Count <= 0)
        KeepOpen = false;
      else
        Pending.append(Chunk, Count);
    }
    if (!KeepOpen)
      break;

    {
      std::lock_guard Lock(FMutex);
      ++FRequestCount;
      if (FRecording)
        FRequests.append(Request);
    }
    const TFakeResponse Response = NextResponse(Request);
    Respond(ASocket, Request, Response, KeepOpen);
    if (Request.Header("Connection").toLower().contains("close"))
      KeepOpen = false;
  }
  ::close(ASocket);
}

void TFakeService::Respond(int ASocket, const TFakeRequest &, const TFakeResponse &AResponse,
                           bool &AKeepOpen) {
  AKeepOpen = false;
  if (AResponse.Drop)
    return;
  if (AResponse.StallBeforeMs > 0 && !Pause(AResponse.StallBeforeMs))
    return;
  if (!AResponse.Raw.isEmpty()) {
    if (SendAll(ASocket, AResponse.Raw.constData(), static_cast<std::size_t>(AResponse.Raw.size())))
      AKeepOpen = !AResponse.Close;
    return;
  }

  QByteArray Coded = AResponse.Body;
  if (AResponse.Coding == TFakeResponse::TCoding::Gzip)
    Coded = Gzip(Coded);
  else if (AResponse.Coding == TFakeResponse::TCoding::Deflate)
    Coded = Deflate(Coded);

  const int Status = AResponse.Status;
  const bool NoBody = Status < 200 || Status == 204 || Status == 304;
  const bool Chunked = AResponse.Framing == TFakeResponse::TFraming::Chunked || AResponse.BrokenChunked;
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
  if (AResponse.Close)
    Head += "Connection: close\r\n";
  for (const auto &Field : AResponse.Headers)
    Head += Field.first + ": " + Field.second + "\r\n";
  Head += "\r\n";
  if (!SendAll(ASocket, Head.constData(), static_cast<std::size_t>(Head.size())))
    return;
  if (NoBody) {
    AKeepOpen = !AResponse.Close;
    return;
  }
  if (AResponse.CloseAfterHeaders)
    return;

  const auto SendPiece = [&](const QByteArray &APiece) {
    if (APiece.isEmpty())
      return true;
    QByteArray Bytes = APiece;
    if (Chunked)
      Bytes = QByteArray::number(APiece.size(), 16) + "\r\n" + APiece + "\r\n";
    return SendAll(ASocket, Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  };

  if (AResponse.BrokenChunked) {
    const QByteArray Bytes = "zz\r\n" + Coded + "\r\n0\r\n\r\n";
    SendAll(ASocket, Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
    return;
  }
  if (AResponse.ResetMidBody) {
    if (!SendPiece(Coded.left(Coded.size() / 2)))
      return;
    // Give the first half time to arrive, then reset: closing with a zero linger sends RST.
    Pause(50);
    const linger Linger{1, 0};
    ::setsockopt(ASocket, SOL_SOCKET, SO_LINGER, &Linger, sizeof Linger);
    return;
  }
  if (AResponse.Endless) {
    QByteArray Block = Coded.isEmpty() ? QByteArray(64 * 1024, 'x') : Coded;
    while (Block.size() < 64 * 1024)
      Block += Block;
    while (SendPiece(Block)) {
    }
    return;
  }

  const int Pieces = std::max(1, AResponse.Pieces);
  const qsizetype Size = Coded.size();
  for (int I = 0; I < Pieces; ++I) {
    if (I > 0 && AResponse.StallBetweenMs > 0 && !Pause(AResponse.StallBetweenMs))
      return;
    const qsizetype From = Size * I / Pieces;
    const qsizetype To = Size * (I + 1) / Pieces;
    if (!SendPiece(Coded.mid(From, To - From)))
      return;
  }
  if (Chunked && !SendAll(ASocket, "0\r\n\r\n", 5))
    return;
  AKeepOpen = !AResponse.Close && AResponse.Framing != TFakeResponse::TFraming::UntilClose;
}
