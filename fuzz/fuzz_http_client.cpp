// THttpClient reading any response. A peer of this program on 127.0.0.1 answers each
// connection with the next piece of the input (pieces are separated by "~~NEXT~~"), after
// reading the request head, and then closes its side; a connection beyond the last piece is
// closed without an answer. The client makes two fetches, the second one where a kept-alive
// connection would be reused, with a read time-out of 200 ms and a body cap of 1 MiB. Every
// connection is kept on that peer (see LoopbackGuard), so a fuzzed Location can reach nothing
// else.
//
// Checked for every input:
// - a fetch either returns a status that the client does not raise (not 101 to 199, not 304,
//   not 400 and up) with a body within the cap, or raises the client's own error (a status
//   error carrying such a status); no other exception, no hang;
// - the client's current address is an "http://" address without a fragment.

#include "FuzzCheck.h"
#include "LoopbackGuard.h"

#include "web/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

class TLoopbackPeer {
public:
  TLoopbackPeer() {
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
      if (!WaitReadable(FListener, 50))
        continue;
      const int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Fd < 0)
        continue;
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
      if (HasPiece)
        Answer(Fd, Piece);
      ::close(Fd);
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        FBusy = false;
      }
      FDone.notify_all();
    }
  }

  // Reads the request head, sends the piece, closes the sending side and waits for the
  // client to close (whatever else it sends is read and dropped).
  static void Answer(int AFd, const QByteArray &APiece) {
    QByteArray Head;
    char Buffer[4096];
    while (!Head.contains("\r\n\r\n") && Head.size() < 65536) {
      if (!WaitReadable(AFd, 1000))
        return;
      const ssize_t N = ::recv(AFd, Buffer, sizeof Buffer, 0);
      if (N <= 0)
        return;
      Head.append(Buffer, N);
    }
    qsizetype Sent = 0;
    while (Sent < APiece.size()) {
      const ssize_t N = ::send(AFd, APiece.constData() + Sent, APiece.size() - Sent, MSG_NOSIGNAL);
      if (N <= 0)
        break;
      Sent += N;
    }
    ::shutdown(AFd, SHUT_WR);
    while (WaitReadable(AFd, 1000)) {
      if (::recv(AFd, Buffer, sizeof Buffer, 0) <= 0)
        break;
    }
  }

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

bool RaisedStatus(int AStatus) {
  return AStatus >= 400 || (AStatus >= 101 && AStatus <= 199) || AStatus == 304;
}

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
  } catch (...) {
    FUZZ_CHECK(false, "a fetch let an exception other than the client's own out");
  }
  const QString Current = AClient.CurrentUrl();
  if (!Current.isEmpty())
    FUZZ_CHECK(Current.startsWith(QLatin1String("http://")) && !Current.contains(u'#'),
               "the current address is an http address without a fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  TLoopbackPeer &ThePeer = Peer();
  LoopbackGuard::AllowPort(ThePeer.Port());

  std::vector<QByteArray> Pieces;
  QByteArray Rest = FuzzInput::Bytes(AData, ASize);
  while (static_cast<int>(Pieces.size()) < MaxPieces - 1) {
    const qsizetype At = Rest.indexOf("~~NEXT~~");
    if (At < 0)
      break;
    Pieces.push_back(Rest.left(At));
    Rest = Rest.mid(At + 8);
  }
  Pieces.push_back(Rest);
  ThePeer.Script(Pieces);

  const int Before = LoopbackGuard::Connections();
  {
    THttpClient Client(ReadTimeoutMs);
    Client.SetBodyCap(BodyCap);
    const QString Base = QStringLiteral("http://127.0.0.1:%1").arg(ThePeer.Port());
    Fetch(Client, Base + QStringLiteral("/view/0a1b2c?pn=1"));
    Fetch(Client, Base + QStringLiteral("/view/0a1b2c?pn=2"));
  }
  ThePeer.WaitDone(LoopbackGuard::Connections() - Before);
  return 0;
}
