#pragma once
// What the web tests share about the client on the wire: the request head the client must
// send, byte for byte, the kind of failure a fetch ends with, a trusted test authority and a
// port that never answers a connection.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"
#include "web/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace HttpWire {

inline const QByteArray AcceptLine =
    "Accept: image/gif, image/jpeg, image/pjpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
inline const QByteArray UserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727)\r\n";

// The request head for ATarget with the Host value AHost and, unless empty, the cookies ACookies.
inline QByteArray ExpectedHead(const QByteArray &ATarget, const QByteArray &AHost, const QByteArray &ACookies) {
  QByteArray Head = "GET " + ATarget + " HTTP/1.1\r\n" + "Connection: Keep-Alive\r\n" + "Host: " + AHost + "\r\n" +
                    AcceptLine + "Accept-Encoding: gzip, deflate, identity\r\n" + UserAgentLine;
  if (!ACookies.isEmpty()) Head += "Cookie: " + ACookies + "\r\nCookie2: $Version=\"1\"\r\n";
  return Head + "\r\n";
}

inline QByteArray HostOf(const TFakeService &AService) { return "127.0.0.1:" + QByteArray::number(AService.Port()); }

// Runs the fetch and returns the kind of error it raised, or nothing when it returned. AMessage
// receives the error's text.
inline std::optional<THttpErrorKind> FailureOf(THttpClient &AClient, const QString &AUrl, int *AStatus = nullptr,
                                               std::string *AMessage = nullptr) {
  QByteArray Body;
  try {
    const int Status = AClient.Get(AUrl, Body);
    if (AStatus) *AStatus = Status;
    return std::nullopt;
  } catch (const EHttpError &E) {
    if (AStatus) *AStatus = E.Status;
    if (AMessage) *AMessage = E.what();
    return E.Kind;
  }
}

// A test authority that every client of the process trusts while this object lives: its
// certificate in a temporary file handed to THttpClient::SetExtraTrustFileForTests. One per
// test suite (made in SetUpTestSuite, dropped in TearDownTestSuite).
class TTrustedAuthority {
public:
  TTrustedAuthority() : FAuthority(TTestAuthority::Create()) {
    const QString Path = FFolder.filePath(QStringLiteral("ca.pem"));
    FAuthority.WriteCertificate(Path);
    THttpClient::SetExtraTrustFileForTests(Path);
  }
  ~TTrustedAuthority() { THttpClient::SetExtraTrustFileForTests(QString()); }
  TTrustedAuthority(const TTrustedAuthority &) = delete;
  TTrustedAuthority &operator=(const TTrustedAuthority &) = delete;

  const TTestAuthority &Authority() const { return FAuthority; }

private:
  QTemporaryDir FFolder;
  TTestAuthority FAuthority;
};

// A port on 127.0.0.1 that never answers a connection, as a host that drops SYNs: a listener
// whose backlog is full. Linux queues one connection more than the backlog given; the one made
// here fills it, and the kernel drops every SYN after it.
class TSilentPort {
public:
  TSilentPort() {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t Length = sizeof Address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
        ::listen(FListener, 0) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
      throw std::runtime_error("the silent port cannot listen");
    FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFiller < 0 || ::connect(FFiller, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0)
      throw std::runtime_error("the silent port's backlog cannot be filled");
    FPort = ntohs(Address.sin_port);
  }
  ~TSilentPort() {
    ::close(FFiller);
    ::close(FListener);
  }
  TSilentPort(const TSilentPort &) = delete;
  TSilentPort &operator=(const TSilentPort &) = delete;

  quint16 Port() const { return FPort; }

private:
  int FListener = -1;
  int FFiller = -1;
  quint16 FPort = 0;
};

}  // namespace HttpWire
