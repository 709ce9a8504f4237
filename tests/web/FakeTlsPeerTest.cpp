// The TLS side of TFakeService and the certificates of TTestAuthority, seen from OpenSSL's
// own client: what a verifying client concludes about each kind of certificate, that requests
// over TLS are served and recorded like plain ones, the handshake faults, how the service
// ends a TLS connection, and the answer to a TLS client at the plain port.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
// Tests that demand a prompt end allow half of this, 2500 ms: a wait that ended only by running
// into its time-out would take 5000 ms and fail them.
constexpr int WaitMs = 5000;  // bound of every wait that is expected to end by itself

// A blocking TCP connection to 127.0.0.1:APort whose reads and writes give up after ATimeoutMs.
int ConnectTo(quint16 APort, int ATimeoutMs) {
  // The caller owns the returned descriptor and has to close it; -1 means that no connection was
  // made.
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(APort);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Split because the microseconds must stay below one million: 300 ms becomes {0, 300000} and
  // 5000 ms becomes {5, 0}. On Linux the send time-out limits connect as well.
  timeval Timeout{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
  ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  ::setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof Timeout);
  if (::connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0) {
    ::close(Socket);
    return -1;
  }
  return Socket;
}

// Everything a plain TCP peer receives until the other side closes (or ATimeoutMs passes);
// AReset tells whether it ended with a reset.
QByteArray ReadToEnd(int ASocket, bool *AReset = nullptr) {
  // Bytes that arrived before a reset are still returned, so a caller can compare what got through
  // as well as how the connection ended.
  QByteArray Data;
  char Chunk[16384];
  for (;;) {
    const ssize_t Count = ::recv(ASocket, Chunk, sizeof Chunk, 0);
    // 0 is an orderly close and a negative count an error. A time-out also ends the loop here, but
    // with another errno, so AReset stays false for it.
    if (Count <= 0) {
      if (AReset) *AReset = Count < 0 && errno == ECONNRESET;
      return Data;
    }
    Data.append(Chunk, Count);
  }
}

// The text of the error OpenSSL queued last, for failure messages.
std::string LastOpenSslError() {
  // ERR_get_error hands out the oldest entry first, so the loop keeps overwriting Text until the
  // newest is left. Emptying the queue is needed as well: SSL_get_error looks at it, and a
  // leftover entry would distort the verdict on the next call.
  std::string Text;
  while (const unsigned long Code = ERR_get_error()) {
    char Line[256];
    ERR_error_string_n(Code, Line, sizeof Line);
    Text = Line;
  }
  return Text;
}

// A TLS client made with OpenSSL's own API that trusts exactly the certificates of
// ATrustedPem and checks the peer's certificate for AHost (an IP address or a DNS name).
class TTlsClient {
public:
  // Does everything up to the TCP connection; the TLS handshake is a separate step, so that tests
  // can time it and examine its failure. AHost is only the name to verify, as the connection
  // always goes to 127.0.0.1.
  TTlsClient(quint16 APort, const QByteArray &ATrustedPem, const char *AHost = "127.0.0.1", int ATimeoutMs = WaitMs) {
    FContext = SSL_CTX_new(TLS_client_method());
    // Makes SSL_connect itself fail on a certificate that doesn't verify, instead of leaving the
    // verdict to a later question.
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    X509_STORE *Store = SSL_CTX_get_cert_store(FContext);
    // The BIO reads straight from the bytes of ATrustedPem without copying them, so they must stay
    // unchanged until BIO_free.
    BIO *Bio = BIO_new_mem_buf(ATrustedPem.constData(), static_cast<int>(ATrustedPem.size()));
    while (X509 *Certificate = PEM_read_bio_X509(Bio, nullptr, nullptr, nullptr)) {
      // The store takes a reference of its own, so the one obtained from reading is released right
      // after.
      X509_STORE_add_cert(Store, Certificate);
      X509_free(Certificate);
    }
    BIO_free(Bio);
    // The loop above ends by failing to find another certificate, which leaves an error in the
    // queue. It has to go before the first TLS call is judged.
    ERR_clear_error();
    FSocket = ConnectTo(APort, ATimeoutMs);
    FSsl = SSL_new(FContext);
    SSL_set_fd(FSsl, FSocket);
    // This call fails for anything that isn't an IP address in text form, and the host is then
    // treated as a DNS name. Only a name is sent to the server in the handshake, since that
    // extension doesn't carry IP addresses.
    if (!X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), AHost)) {
      SSL_set1_host(FSsl, AHost);
      SSL_set_tlsext_host_name(FSsl, AHost);
    }
  }
  // SSL_set_fd doesn't pass on ownership of the socket, so it is closed here, after the SSL object
  // that uses it is gone. No close_notify is sent, so the service just sees the connection close.
  ~TTlsClient() {
    SSL_free(FSsl);
    SSL_CTX_free(FContext);
    if (FSocket >= 0) ::close(FSocket);
  }
  // The object owns raw handles, and a copy would free them a second time.
  TTlsClient(const TTlsClient &) = delete;
  TTlsClient &operator=(const TTlsClient &) = delete;

  // To be asked before Handshake where a refused connection should be told apart from a failed
  // handshake.
  bool Connected() const { return FSocket >= 0; }
  bool Handshake() { return Check(SSL_connect(FSsl)); }
  // Still readable after a failed handshake, which is how the tests learn why a certificate was
  // rejected. OpenSSL also reports X509_V_OK when no certificate arrived, so the value means
  // little without the result of Handshake.
  long VerifyResult() const { return SSL_get_verify_result(FSsl); }
  // On a blocking socket in OpenSSL's default mode a successful write has taken all the bytes, so
  // there is no partial count to handle.
  bool Write(const QByteArray &AData) {
    return Check(SSL_write(FSsl, AData.constData(), static_cast<int>(AData.size())));
  }
  // One read: the bytes read; empty when it failed or the stream ended (see Error()).
  QByteArray ReadSome() {
    // The largest plaintext of a TLS record, so one read can take a full record.
    char Chunk[16384];
    const int Count = SSL_read(FSsl, Chunk, sizeof Chunk);
    return Check(Count) ? QByteArray(Chunk, Count) : QByteArray();
  }
  // One response with a Content-Length (and nothing after it).
  QByteArray ReadResponse() {
    // Collects reads until the head is complete and the announced body has arrived, and leaves the
    // connection open for the next request. When the stream ends early, whatever came so far is
    // returned.
    QByteArray Data;
    for (;;) {
      const qsizetype HeadEnd = Data.indexOf("\r\n\r\n");
      if (HeadEnd >= 0) {
        const qsizetype At = Data.indexOf("Content-Length: ");
        // "Content-Length: " has 16 characters, so the number runs from At + 16 to the end of that
        // line. For "Content-Length: 5" the response is complete at HeadEnd + 4 + 5 bytes, the 4
        // being the blank line's "\r\n\r\n". Without that header At is -1, the condition below
        // can't hold, and reading goes on until a read fails.
        const qsizetype Length = Data.mid(At + 16, Data.indexOf("\r\n", At) - At - 16).toLongLong();
        if (At >= 0 && Data.size() >= HeadEnd + 4 + Length) return Data;
      }
      const QByteArray More = ReadSome();
      if (More.isEmpty()) return Data;
      Data += More;
    }
  }
  // Every byte until the stream ends, however it ends (see Error()).
  QByteArray ReadToEnd(qsizetype ACap = 1 << 24) {
    QByteArray Data;
    // The cap is tested before each read, so the result can exceed it by up to one read. When the
    // cap ends the loop no call has failed, and Error() still has its earlier value.
    while (Data.size() < ACap) {
      const QByteArray More = ReadSome();
      if (More.isEmpty()) break;
      Data += More;
    }
    return Data;
  }
  int Error() const { return FError; }        // SSL_get_error of the last failed call
  int SystemError() const { return FErrno; }  // errno after it
  std::string ErrorText() const { return FErrorText; }

private:
  // Turns the result of an SSL call into a bool and keeps the details of a failure. SSL_get_error
  // must come before LastOpenSslError, because it needs the queue that the latter empties. Success
  // leaves the stored details alone, so they always belong to the last failure.
  bool Check(int ARc) {
    if (ARc > 0) return true;
    FError = SSL_get_error(FSsl, ARc);
    FErrno = errno;
    FErrorText = LastOpenSslError();
    return false;
  }

  SSL_CTX *FContext = nullptr;
  SSL *FSsl = nullptr;
  // The destructor closes the socket only when this is no longer -1.
  int FSocket = -1;
  int FError = SSL_ERROR_NONE;
  int FErrno = 0;
  std::string FErrorText;
};

// The first flight of a TLS client (its ClientHello), as OpenSSL writes it.
QByteArray ClientHello() {
  // Runs a client handshake against memory instead of a socket. SSL_connect writes its first
  // message to Out, finds nothing to read in In and gives up, which is expected and therefore not
  // checked.
  SSL_CTX *Context = SSL_CTX_new(TLS_client_method());
  SSL *Ssl = SSL_new(Context);
  BIO *In = BIO_new(BIO_s_mem());
  BIO *Out = BIO_new(BIO_s_mem());
  // Ownership of both BIOs passes to Ssl, so SSL_free releases them too.
  SSL_set_bio(Ssl, In, Out);
  SSL_set_tlsext_host_name(Ssl, "localhost");
  SSL_connect(Ssl);
  char *Data = nullptr;
  const long Size = BIO_get_mem_data(Out, &Data);
  // Data points into Out's own buffer, so the bytes must be copied before SSL_free.
  const QByteArray Hello(Data, static_cast<qsizetype>(Size));
  SSL_free(Ssl);
  SSL_CTX_free(Context);
  return Hello;
}

// Has no "Connection: close", so it doesn't ask the service to end the connection after the
// answer.
QByteArray Get(const QByteArray &APath) { return "GET " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// Needs a response with a complete head; the 4 skips the blank line's "\r\n\r\n".
QByteArray BodyOf(const QByteArray &AResponse) { return AResponse.mid(AResponse.indexOf("\r\n\r\n") + 4); }

class FakeTlsPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A client writing to a connection the service has reset must see EPIPE, not die of it.
    std::signal(SIGPIPE, SIG_IGN);
  }
  // Made on first use and then shared by the tests, so what one test issues verifies against the
  // certificate that its clients trust.
  static const TTestAuthority &Authority() {
    static const TTestAuthority It = TTestAuthority::Create();
    return It;
  }
};

// Connects once for each kind of certificate and compares OpenSSL's verdict with the expected
// code. The last two cases use one certificate and differ only in the host asked for, which
// decides between an address and a hostname mismatch.
TEST_F(FakeTlsPeer, ClientVerifiesEachKindOfCertificate) {
  const TTestAuthority Other = TTestAuthority::Create(QStringLiteral("Another Authority"));
  const TTlsIdentity Issued = Authority().Issue();
  const TTlsIdentity WrongName = Authority().Issue({.DnsNames = {QStringLiteral("wrong.example")}, .IpAddresses = {}});
  struct TCase {
    const char *Name;
    TTlsIdentity Identity;
    const char *Host;
    // Also decides whether the handshake has to succeed: any value but X509_V_OK means that the
    // client must break it off.
    long Verify;
  };
  // The validity limits are days relative to now: -30 to -1 ended yesterday, and 2 to 30 begins
  // the day after tomorrow.
  const std::vector<TCase> Cases = {
      {"issued, by address", Issued, "127.0.0.1", X509_V_OK},
      {"issued, by name", Issued, "localhost", X509_V_OK},
      {"expired", Authority().Issue({.NotBeforeDays = -30, .NotAfterDays = -1}), "127.0.0.1",
       X509_V_ERR_CERT_HAS_EXPIRED},
      {"not yet valid", Authority().Issue({.NotBeforeDays = 2, .NotAfterDays = 30}), "127.0.0.1",
       X509_V_ERR_CERT_NOT_YET_VALID},
      {"self-signed", TTestAuthority::SelfSigned(), "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"another authority", Other.Issue(), "127.0.0.1", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"other name, by address", WrongName, "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {"other name, by name", WrongName, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
  };
  TFakeService Service;
  Service.StartTls(Issued);
  Service.SetHandler([](const TFakeRequest &ARequest) { return TFakeResponse::Ok(ARequest.Target); });
  // Counts only the trusted cases, two with this list. The service must not count a handshake that
  // the client ended over the certificate.
  int Handshakes = 0;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Has to come before the client connects, as the certificate is presented during the
    // handshake.
    Service.SetTlsIdentity(Case.Identity);
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem(), Case.Host);
    ASSERT_TRUE(Client.Connected());
    const bool Trusted = Case.Verify == X509_V_OK;
    EXPECT_EQ(Client.Handshake(), Trusted) << Client.ErrorText();
    EXPECT_EQ(Client.VerifyResult(), Case.Verify) << X509_verify_cert_error_string(Client.VerifyResult());
    if (Trusted) {
      ++Handshakes;
      ASSERT_TRUE(Client.Write(Get("/fine")));
      EXPECT_EQ(BodyOf(Client.ReadResponse()), "/fine");
    }
  }
  EXPECT_EQ(Service.TlsHandshakeCount(), Handshakes);
  EXPECT_TRUE(Service.TlsUrl(QStringLiteral("/a?b")) ==
              QStringLiteral("https://127.0.0.1:") + QString::number(Service.TlsPort()) + QStringLiteral("/a?b"));
}

// Sends two requests over one TLS connection and a third over a plain one, then checks that a
// single record lists all three in order.
TEST_F(FakeTlsPeer, RequestsOverTlsAreServedAndRecordedLikePlainOnes) {
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  ASSERT_NE(Service.TlsPort(), 0);
  ASSERT_NE(Service.TlsPort(), Service.Port());
  // Both ports draw on the same queue, so the order of these calls decides the answers: the first
  // two go to the TLS client, the third to the plain one.
  Service.Enqueue(TFakeResponse::Ok("first"));
  Service.Enqueue(TFakeResponse::Ok("second").AddHeader("X-Kind", "scripted"));
  Service.Enqueue(TFakeResponse::Ok("third"));
  // The extra blanks around "spaced" are deliberate. Raw must keep the request byte for byte,
  // while Header("x-odd") has to find the name in any case and return the value trimmed.
  const QByteArray One = "GET /one?a=%20 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Odd:  spaced \r\n\r\n";
  const QByteArray Two = "GET /two HTTP/1.1\r\nhost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  {
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    ASSERT_TRUE(Client.Handshake()) << Client.ErrorText();
    ASSERT_TRUE(Client.Write(One));
    EXPECT_EQ(BodyOf(Client.ReadResponse()), "first");
    ASSERT_TRUE(Client.Write(Two));
    const QByteArray Second = Client.ReadResponse();
    EXPECT_TRUE(Second.contains("\r\nX-Kind: scripted\r\n")) << Second.constData();
    EXPECT_EQ(BodyOf(Second), "second");
  }
  const int Plain = ConnectTo(Service.Port(), WaitMs);
  // ReadToEnd waits for the service to close. Without "Connection: close" it would sit there until
  // the 5000 ms time-out.
  const QByteArray Three = "GET /three HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(Plain, Three.constData(), Three.size(), MSG_NOSIGNAL), Three.size());
  EXPECT_EQ(BodyOf(ReadToEnd(Plain)), "third");
  ::close(Plain);

  const QList<TFakeRequest> Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_EQ(Requests[0].Raw, One);
  EXPECT_EQ(Requests[0].Target, "/one?a=%20");
  EXPECT_EQ(Requests[0].Header("x-odd"), "spaced");
  EXPECT_EQ(Requests[1].Raw, Two);
  EXPECT_TRUE(Requests[0].Tls);
  EXPECT_TRUE(Requests[1].Tls);
  EXPECT_FALSE(Requests[2].Tls);
  // Connections are numbered from 1 across both ports: the two TLS requests share number 1 and the
  // plain one is number 2. That also explains one handshake beside two connections in the checks
  // that follow.
  EXPECT_EQ(Requests[0].Connection, 1);
  EXPECT_EQ(Requests[1].Connection, 1);
  EXPECT_EQ(Requests[2].Connection, 2);
  EXPECT_EQ(Service.TlsHandshakeCount(), 1);
  EXPECT_EQ(Service.ConnectionCount(), 2);
}

// All faults are tried on one service in sequence, so the counters checked along the way build on
// the blocks before them.
TEST_F(FakeTlsPeer, HandshakeFaults) {
  using TFault = TFakeService::TTlsFault;
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  Service.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("plain"); });

  {
    SCOPED_TRACE("stall in the handshake");
    Service.SetTlsFault(TFault::StallInHandshake);
    // This wait is meant to run out, so it gets 300 ms instead of the usual 5000.
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem(), "127.0.0.1", 300);
    EXPECT_FALSE(Client.Handshake());
    // The client's read timed out: nothing came, and the connection is still open.
    EXPECT_EQ(Client.Error(), SSL_ERROR_WANT_READ);
  }
  {
    SCOPED_TRACE("break the handshake");
    Service.SetTlsFault(TFault::BreakHandshake);
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    const auto Start = TClock::now();
    EXPECT_FALSE(Client.Handshake());
    // Depending on how the break reaches the client, OpenSSL sees a failed system call or a
    // protocol error. Both are accepted, but a time-out isn't.
    EXPECT_TRUE(Client.Error() == SSL_ERROR_SYSCALL || Client.Error() == SSL_ERROR_SSL) << Client.Error();
    EXPECT_LT(TClock::now() - Start, std::chrono::milliseconds(WaitMs / 2));
  }
  {
    SCOPED_TRACE("reset after the handshake");
    Service.SetTlsFault(TFault::ResetAfterHandshake);
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    ASSERT_TRUE(Client.Handshake()) << Client.ErrorText();
    // The request may still go out; the answer is a reset either way.
    if (Client.Write(Get("/reset"))) { EXPECT_TRUE(Client.ReadToEnd().isEmpty()); }
    // Holds for whichever call failed last: the write, or the read that followed a write that went
    // through.
    EXPECT_EQ(Client.Error(), SSL_ERROR_SYSCALL) << Client.ErrorText();
    EXPECT_EQ(Client.SystemError(), ECONNRESET);
  }
  // Of the three faults so far only the reset lets the handshake finish, and it comes before a
  // request is taken in, hence one handshake and no request.
  EXPECT_EQ(Service.TlsHandshakeCount(), 1);
  EXPECT_EQ(Service.RequestCount(), 0);
  {
    SCOPED_TRACE("plain HTTP at the TLS port");
    Service.SetTlsFault(TFault::PlainHttp);
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    const auto Start = TClock::now();
    EXPECT_FALSE(Client.Handshake());
    // The client gets bytes that don't form a TLS record, which is a protocol error and not a lost
    // connection.
    EXPECT_EQ(Client.Error(), SSL_ERROR_SSL);
    EXPECT_LT(TClock::now() - Start, std::chrono::milliseconds(WaitMs / 2));
    const int Plain = ConnectTo(Service.TlsPort(), WaitMs);
    const QByteArray Request = "GET /p HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(Plain, Request.constData(), Request.size(), MSG_NOSIGNAL), Request.size());
    const QByteArray Answer = ReadToEnd(Plain);
    ::close(Plain);
    EXPECT_TRUE(Answer.startsWith("HTTP/1.1 200 OK\r\n")) << Answer.constData();
    EXPECT_EQ(BodyOf(Answer), "plain");
    // Only the plain request counts; the failed TLS client just before it must not show up as one.
    ASSERT_EQ(Service.RequestCount(), 1);
    EXPECT_EQ(Service.Requests()[0].Raw, Request);
    EXPECT_FALSE(Service.Requests()[0].Tls);
  }
  EXPECT_EQ(Service.TlsHandshakeCount(), 1);
  // The stalled connection, still open on the service's side, ends with the service.
  const auto Start = TClock::now();
  // Stop has to end the stalled connection itself, since it would never finish its handshake and
  // waiting for it would hang.
  Service.Stop();
  EXPECT_LT(TClock::now() - Start, std::chrono::milliseconds(WaitMs / 2));
}

// A TLS client can tell a finished stream from one cut off by the close_notify message, so both
// endings are checked.
TEST_F(FakeTlsPeer, ClosesWithCloseNotifyUnlessTheResponseSaysNot) {
  struct TCase {
    bool CloseNotify;
    std::vector<int> Errors;  // what the client's read after the response may report
  };
  const std::vector<TCase> Cases = {
      {true, {SSL_ERROR_ZERO_RETURN}},
      // OpenSSL 3 reports a stream that ends without close_notify as a protocol error, older
      // versions as a system error without errno.
      {false, {SSL_ERROR_SSL, SSL_ERROR_SYSCALL}},
  };
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.CloseNotify ? "close_notify" : "bare close");
    TFakeResponse Response = TFakeResponse::Ok("bye");
    // Makes the service close after this response; otherwise the extra read below would have
    // nothing to report but a time-out.
    Response.Close = true;
    Response.CloseNotify = Case.CloseNotify;
    Service.Enqueue(Response);
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    ASSERT_TRUE(Client.Handshake()) << Client.ErrorText();
    ASSERT_TRUE(Client.Write(Get("/bye")));
    // ReadResponse stops at the announced length, so it is the next read that meets the end of the
    // stream and sets Error().
    EXPECT_EQ(BodyOf(Client.ReadResponse()), "bye");
    EXPECT_TRUE(Client.ReadSome().isEmpty());
    EXPECT_NE(std::find(Case.Errors.begin(), Case.Errors.end(), Client.Error()), Case.Errors.end())
        << Client.Error() << " " << Client.ErrorText();
  }
}

// Each misbehaviour gives a TLS client the same bytes, ending the same way, as a plain one.
TEST_F(FakeTlsPeer, MisbehavioursOverTlsAsOverPlainHttp) {
  // Larger than the 16384 bytes of one TLS record, so the body spans several records and several
  // reads.
  const QByteArray Body(30000, 'b');
  // Builds a response from a common base. AChange runs after Close is set, so a case such as
  // "until close" can still take it back.
  const auto With = [&](auto AChange) {
    TFakeResponse Response = TFakeResponse::Ok(Body);
    Response.Close = true;
    AChange(Response);
    return Response;
  };
  struct TCase {
    const char *Name;
    TFakeResponse Response;
    bool Reset;  // the connection ends with a reset
  };
  const std::vector<TCase> Cases = {
      {"chunked gzip in pieces", With([](TFakeResponse &R) {
         // Combines framing, coding and pauses in one case. The body is compared as sent, without
         // undoing either, so even the chunk boundaries must match.
         R.Framing = TFakeResponse::TFraming::Chunked;
         R.Coding = TFakeResponse::TCoding::Gzip;
         R.Pieces = 3;
         R.StallBetweenMs = 20;
         R.StallBeforeMs = 20;
       }),
       false},
      {"until close", With([](TFakeResponse &R) {
         R.Framing = TFakeResponse::TFraming::UntilClose;
         R.Close = false;
       }),
       false},
      {"close after the head", With([](TFakeResponse &R) { R.CloseAfterHeaders = true; }), false},
      {"broken chunked", With([](TFakeResponse &R) { R.BrokenChunked = true; }), false},
      {"drop", With([](TFakeResponse &R) { R.Drop = true; }), false},
      {"raw", With([](TFakeResponse &R) { R.Raw = "HTTP/1.0 200 OK\r\n\r\nraw"; }), false},
      {"reset mid-body", With([](TFakeResponse &R) { R.ResetMidBody = true; }), true},
  };
  TFakeService Service;
  Service.StartTls(Authority().Issue());
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Queued twice because each turn of the loop fetches it twice, first over plain HTTP and then
    // over TLS.
    Service.Enqueue(Case.Response);
    Service.Enqueue(Case.Response);
    const int Plain = ConnectTo(Service.Port(), WaitMs);
    const QByteArray Request = Get("/m");
    ASSERT_EQ(::send(Plain, Request.constData(), Request.size(), MSG_NOSIGNAL), Request.size());
    bool PlainReset = false;
    const QByteArray PlainBytes = ReadToEnd(Plain, &PlainReset);
    ::close(Plain);

    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    ASSERT_TRUE(Client.Handshake()) << Client.ErrorText();
    ASSERT_TRUE(Client.Write(Request));
    const QByteArray TlsBytes = Client.ReadToEnd();
    // A reset reaches a TLS client as a failed system call, so the errno stored with it is what
    // tells it from other failures.
    const bool TlsReset = Client.Error() == SSL_ERROR_SYSCALL && Client.SystemError() == ECONNRESET;

    // Two empty answers would also be equal, so only the dropped connection may deliver nothing.
    EXPECT_FALSE(PlainBytes.isEmpty() && !Case.Response.Drop);
    EXPECT_EQ(TlsBytes, PlainBytes);
    EXPECT_EQ(PlainReset, Case.Reset);
    EXPECT_EQ(TlsReset, Case.Reset) << Client.Error() << " " << Client.ErrorText();
    // Apart from resets, each of these endings must still be a proper TLS close, even where the
    // HTTP message is broken.
    if (!Case.Reset) { EXPECT_EQ(Client.Error(), SSL_ERROR_ZERO_RETURN) << Client.ErrorText(); }
  }
  // An endless body streams over TLS until the client goes away.
  TFakeResponse Endless = TFakeResponse::Ok("0123456789");
  Endless.Endless = true;
  Service.Enqueue(Endless);
  {
    TTlsClient Client(Service.TlsPort(), Authority().CertificatePem());
    ASSERT_TRUE(Client.Handshake()) << Client.ErrorText();
    ASSERT_TRUE(Client.Write(Get("/endless")));
    // The stream has no end of its own, so the cap stops the reading. Leaving the block then
    // destroys the client and closes its side.
    const QByteArray Head = Client.ReadToEnd(300000);
    EXPECT_GE(Head.size(), 300000);
    // Four repeats of the ten-character body in a row, which shows that it is sent again and again
    // without anything in between.
    EXPECT_TRUE(Head.contains("0123456789012345678901234567890123456789"));
  }
}

// The plain port has to recognise a TLS greeting and answer at once, without recording it as a
// request.
TEST_F(FakeTlsPeer, TlsClientAtThePlainPortGetsBadRequest) {
  TFakeService Service;
  const QByteArray Hello = ClientHello();
  ASSERT_GE(Hello.size(), 5);
  // 0x16 marks a TLS handshake record, whose header is 5 bytes long. These checks make sure that
  // the bytes sent really are the start of a handshake.
  ASSERT_EQ(Hello[0], '\x16');
  const int Socket = ConnectTo(Service.Port(), WaitMs);
  ASSERT_EQ(::send(Socket, Hello.constData(), Hello.size(), MSG_NOSIGNAL), Hello.size());
  const QByteArray Answer = ReadToEnd(Socket);
  ::close(Socket);
  EXPECT_EQ(Answer, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(Service.RequestCount(), 0);
  // A TLS client there fails its handshake at once instead of waiting for an answer.
  TTlsClient Client(Service.Port(), Authority().CertificatePem());
  const auto Start = TClock::now();
  EXPECT_FALSE(Client.Handshake());
  // The client receives the HTTP answer where it expects a TLS record and fails on its form.
  EXPECT_EQ(Client.Error(), SSL_ERROR_SSL) << Client.ErrorText();
  EXPECT_LT(TClock::now() - Start, std::chrono::milliseconds(WaitMs / 2));
  EXPECT_EQ(Service.RequestCount(), 0);
}

TEST_F(FakeTlsPeer, AuthorityLoadedFromItsFolderOrMadeThere) {
  QTemporaryDir Temporary;
  ASSERT_TRUE(Temporary.isValid());
  // Neither "nested" nor "ca" exists yet, so LoadOrCreate has to make the whole path.
  const QString Dir = Temporary.path() + QStringLiteral("/nested/ca");
  const TTestAuthority First = TTestAuthority::LoadOrCreate(Dir);
  EXPECT_TRUE(First.CertificatePem().startsWith("-----BEGIN CERTIFICATE-----"));
  struct stat Key {};
  ASSERT_EQ(::stat(QFile::encodeName(Dir + QStringLiteral("/ca-key.pem")).constData(), &Key), 0);
  // The mask covers the special bits as well as the permissions, so the key file must be readable
  // and writable by its owner and have nothing else set.
  EXPECT_EQ(Key.st_mode & 07777, 0600u);
  const TTestAuthority Again = TTestAuthority::LoadOrCreate(Dir);
  EXPECT_EQ(Again.CertificatePem(), First.CertificatePem());
  // The loaded authority's key is the one its certificate names: what it issues verifies.
  TFakeService Service;
  // Issued by the loaded authority but checked against the certificate of the first one, which
  // works only if the key was read back correctly.
  Service.StartTls(Again.Issue());
  TTlsClient Client(Service.TlsPort(), First.CertificatePem());
  EXPECT_TRUE(Client.Handshake()) << Client.ErrorText();
  EXPECT_EQ(Client.VerifyResult(), X509_V_OK);

  // A folder with only one of the two files gets a new authority.
  ASSERT_TRUE(QFile::remove(Dir + QStringLiteral("/ca.pem")));
  // The key file is still there, but without its certificate it doesn't bring back the old
  // authority.
  const TTestAuthority Remade = TTestAuthority::LoadOrCreate(Dir);
  EXPECT_NE(Remade.CertificatePem(), First.CertificatePem());
  QFile Written(Dir + QStringLiteral("/ca.pem"));
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  EXPECT_EQ(Written.readAll(), Remade.CertificatePem());

  // A certificate written elsewhere is the authority's.
  const QString Copy = Temporary.path() + QStringLiteral("/trusted.pem");
  Remade.WriteCertificate(Copy);
  QFile CopyFile(Copy);
  ASSERT_TRUE(CopyFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(CopyFile.readAll(), Remade.CertificatePem());
  // Unlike LoadOrCreate, WriteCertificate doesn't create missing folders; it throws.
  EXPECT_THROW(Remade.WriteCertificate(Temporary.path() + QStringLiteral("/missing/x.pem")), std::runtime_error);
}

// Covers texts that aren't PEM, a certificate with another certificate's key, and a second start
// of a running service.
TEST_F(FakeTlsPeer, UnusableIdentityThrows) {
  TFakeService Service;
  EXPECT_THROW(Service.StartTls(TTlsIdentity{"not a certificate", "not a key"}), std::runtime_error);
  const TTlsIdentity Good = Authority().Issue();
  const TTlsIdentity Other = Authority().Issue();
  // Both halves are valid by themselves, but each Issue makes its own key, so they don't belong
  // together.
  EXPECT_THROW(Service.StartTls(TTlsIdentity{Good.CertificatePem, Other.PrivateKeyPem}), std::runtime_error);
  // The two failed attempts must leave the service able to start. Once it runs, even a good
  // identity is refused by StartTls; SetTlsIdentity is the way to change it.
  Service.StartTls(Good);
  EXPECT_THROW(Service.StartTls(Good), std::runtime_error);
}

}  // namespace
