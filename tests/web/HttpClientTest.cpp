// THttpClient against TFakeService on 127.0.0.1: the request bytes, keep-alive, redirects,
// cookies, the status rule, body framings, gzip / deflate, time-outs, failures and the stop
// flag. The pure request pieces (web/HttpRequest) are checked with tables.

#include "tests/support/FakeService.h"
#include "tests/web/HttpWire.h"
#include "web/HttpClient.h"
#include "web/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

// Stands outside the unnamed namespace so that GoogleTest finds it by the enum's own namespace.
// The names are picked by the enumerator's value, so a new or moved enumerator needs the same
// change in this list.
void PrintTo(THttpErrorKind AKind, std::ostream *AOut) {
  static const char *const Names[] = {"BadUrl", "Connect",    "Broken",  "Timeout",
                                      "Status", "Decompress", "Stopped", "Tls"};
  *AOut << Names[static_cast<int>(AKind)];
}

namespace {

using HttpWire::ExpectedHead;
using HttpWire::FailureOf;
using HttpWire::HostOf;

// An answer whose bytes the test writes itself. Closing is the default because most users need the
// stream to end early; pass false where the framing alone must end the body.
TFakeResponse Raw(const QByteArray &ABytes, bool AClose = true) {
  TFakeResponse Response;
  Response.Raw = ABytes;
  Response.Close = AClose;
  return Response;
}

}  // namespace

// ---- request bytes

TEST(HttpClientWire, SearchRequestIsSentByteForByte) {
  struct TCase {
    bool CookieFirst;
    QByteArray Cookies;
  };
  // The two cases differ only in the Cookie header, so the whole head is compared both with it and
  // without it.
  for (const TCase &Case : {TCase{true, "a=1"}, TCase{false, ""}}) {
    SCOPED_TRACE(Case.CookieFirst ? "with cookie" : "without cookie");
    TFakeService Service;
    THttpClient Client;
    QByteArray Body;
    // The cookie can only enter the client through an answer, so an extra fetch comes first. It
    // must be done before the search is sent.
    if (Case.CookieFirst) {
      TFakeResponse First = TFakeResponse::Ok("hello");
      First.AddHeader("Set-Cookie", "a=1");
      Service.Enqueue(First);
      ASSERT_EQ(Client.Get(Service.Url("/"), Body), 200);
    }
    Service.Enqueue(TFakeResponse::Ok("page"));
    ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/search?word=测试&lm=0&od=0&pn=0")), Body), 200);
    EXPECT_EQ(Body, "page");
    // 测试 in code page 936.
    const QByteArray Target = "/search?word=\xB2\xE2\xCA\xD4&lm=0&od=0&pn=0";
    // The last request is the search in both cases: the second one with a cookie, the only one
    // without.
    EXPECT_EQ(Service.Requests().last().Raw, ExpectedHead(Target, HostOf(Service), Case.Cookies));
  }
}

TEST(HttpClientWire, HeadForTheSchemesDefaultPortLeavesThePortOut) {
  HttpRequest::TAddress Address;
  // The port equals the default of the scheme, so it is kept in Port but left out of the Host
  // header and the formatted address. The fragment is dropped from both.
  ASSERT_TRUE(HttpRequest::SplitAddress(QStringLiteral("http://wenku.example:80/view/1?x=2#top"), Address));
  EXPECT_EQ(Address.Port, 80);
  EXPECT_EQ(HttpRequest::BuildRequestHead(Address, "sid=7"), ExpectedHead("/view/1?x=2", "wenku.example", "sid=7"));
  EXPECT_EQ(HttpRequest::FormatAddress(Address), QStringLiteral("http://wenku.example/view/1?x=2"));

  // The same Address is filled again, so the split must replace every part of the earlier one. An
  // address without a path asks for "/".
  ASSERT_TRUE(HttpRequest::SplitAddress(QStringLiteral("http://wenku.example:8080"), Address));
  EXPECT_EQ(HttpRequest::BuildRequestHead(Address, {}), ExpectedHead("/", "wenku.example:8080", {}));
  EXPECT_EQ(HttpRequest::FormatAddress(Address), QStringLiteral("http://wenku.example:8080/"));

  // The same head on https: 443 is left out, 80 is not the default there.
  struct TCase {
    const char *Url;
    int Port;
    const char *Host;
    const char *Formatted;
  };
  // Whether the port is written depends on the scheme and not on the number alone: 443 disappears
  // on https but stays on http, and 80 stays on https. The scheme is accepted in capitals and
  // formatted in small letters.
  const TCase Cases[] = {
      {"https://wenku.example/view/1?x=2#top", 443, "wenku.example", "https://wenku.example/view/1?x=2"},
      {"HTTPS://wenku.example:443/view/1?x=2", 443, "wenku.example", "https://wenku.example/view/1?x=2"},
      {"https://wenku.example:80/view/1?x=2", 80, "wenku.example:80", "https://wenku.example:80/view/1?x=2"},
      {"https://wenku.example:8443/view/1?x=2", 8443, "wenku.example:8443", "https://wenku.example:8443/view/1?x=2"},
      {"http://wenku.example:443/view/1?x=2", 443, "wenku.example:443", "http://wenku.example:443/view/1?x=2"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Url);
    ASSERT_TRUE(HttpRequest::SplitAddress(QString::fromLatin1(Case.Url), Address));
    EXPECT_EQ(Address.Port, Case.Port);
    EXPECT_EQ(HttpRequest::BuildRequestHead(Address, "sid=7"), ExpectedHead("/view/1?x=2", Case.Host, "sid=7"));
    EXPECT_EQ(HttpRequest::FormatAddress(Address), QString::fromLatin1(Case.Formatted));
  }
}

TEST(HttpClientWire, LiveServerOnPort80) {
  // Held by pointer because the constructor throws when the port can't be bound, and the service
  // must outlive the try block.
  std::unique_ptr<TFakeService> Service;
  try {
    Service = std::make_unique<TFakeService>(80);
  } catch (const std::runtime_error &) {
    // Many systems let only privileged processes bind low ports, and another server may hold this
    // one, so a failed bind skips the test instead of failing it.
    GTEST_SKIP() << "port 80 cannot be bound here; HeadForTheSchemesDefaultPortLeavesThePortOut covers the form";
  }
  // The redirect names port 80 outright, yet neither CurrentUrl nor the Host header of the second
  // request shows it.
  Service->Enqueue(TFakeResponse::Redirect(302, "http://127.0.0.1:80/b?c=d"));
  Service->Enqueue(TFakeResponse::Ok("x"));
  THttpClient Client;
  QByteArray Body;
  ASSERT_EQ(Client.Get(QStringLiteral("http://127.0.0.1/a"), Body), 200);
  EXPECT_EQ(Client.CurrentUrl(), QStringLiteral("http://127.0.0.1/b?c=d"));
  ASSERT_EQ(Service->RequestCount(), 2);
  EXPECT_EQ(Service->Requests()[1].Raw, ExpectedHead("/b?c=d", "127.0.0.1", {}));
}

TEST(HttpClientWire, TargetTable) {
  struct TCase {
    QString PathAndQuery;
    QByteArray Wire;
  };
  // Blanks and control bytes are escaped, so CR LF becomes %0D%0A and can't start a new header
  // line. A percent sign is left as it is, which keeps an encoded target from being encoded twice.
  // Backslashes become slashes, quotes and brackets go out unchanged, and Chinese text goes out as
  // raw code page 936 bytes. The NUL is appended as a QChar to make it part of the string.
  const TCase Cases[] = {
      {QStringLiteral("/a b"), "/a%20b"},
      {QStringLiteral("/q?k=x\r\nX-Injected: 1"), "/q?k=x%0D%0AX-Injected:%201"},
      {QStringLiteral("/t\tab/del\x7F/nul") + QChar(0) + u'x', "/t%09ab/del%7F/nul%00x"},
      {QStringLiteral("/dir\\sub\\file.html"), "/dir/sub/file.html"},
      {QStringLiteral("/already%20encoded?a=%41"), "/already%20encoded?a=%41"},
      {QStringLiteral("/search?word=测试"), "/search?word=\xB2\xE2\xCA\xD4"},
      {QStringLiteral("/x?y=<>\"{}|^`"), "/x?y=<>\"{}|^`"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.PathAndQuery.toStdString());
    EXPECT_EQ(HttpRequest::EncodeTarget(Case.PathAndQuery), Case.Wire);
  }
}

TEST(HttpClientWire, RequestLineCannotBeSplitOrBroken) {
  TFakeService Service;
  Service.Enqueue(TFakeResponse::Ok("ok"));
  THttpClient Client;
  QByteArray Body;
  // One address with everything that could end the request line early: blanks, CR LF, a backslash
  // and a fragment. It goes through the whole client, not only through EncodeTarget as in
  // TargetTable.
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/a b\r\nX-Injected: 1\\c?d=e f#frag ment")), Body), 200);
  const TFakeRequest Request = Service.Requests().at(0);
  EXPECT_EQ(Request.Target, "/a%20b%0D%0AX-Injected:%201/c?d=e%20f");
  EXPECT_EQ(Request.Version, "HTTP/1.1");
  // The injected text must stay inside the target; as a header of its own it would mean that the
  // CR LF had reached the wire.
  EXPECT_FALSE(Request.HasHeader("X-Injected"));
  // CurrentUrl gives the address in the form it was sent: escaped, with slashes, and without the
  // fragment.
  EXPECT_EQ(Client.CurrentUrl(), Service.Url(QStringLiteral("/a%20b%0D%0AX-Injected:%201/c?d=e%20f")));
}

TEST(HttpClientWire, AddressTable) {
  struct TCase {
    QString Url;
    bool Valid;
    QString Host;
    int Port;
    QString PathAndQuery;
  };
  // The host keeps its letter case, and a user name and password are dropped. A missing or empty
  // port means the default, and the brackets of an IPv6 host stay. Refused are a missing scheme, a
  // single slash after the colon, an empty host, a port of 0, over 65535 or with a letter in it,
  // and a host with blanks, control characters or non-ASCII letters.
  const TCase Cases[] = {
      {QStringLiteral("http://Host.Example/p?q#f"), true, QStringLiteral("Host.Example"), 80, QStringLiteral("/p?q")},
      {QStringLiteral("HTTP://h:8080"), true, QStringLiteral("h"), 8080, QStringLiteral("/")},
      {QStringLiteral("http://h?x=1"), true, QStringLiteral("h"), 80, QStringLiteral("/?x=1")},
      {QStringLiteral("http:\\\\h\\a\\b"), true, QStringLiteral("h"), 80, QStringLiteral("/a/b")},
      {QStringLiteral("http://user:pw@h:81/"), true, QStringLiteral("h"), 81, QStringLiteral("/")},
      {QStringLiteral("http://[::1]:82/x"), true, QStringLiteral("[::1]"), 82, QStringLiteral("/x")},
      {QStringLiteral("http://h:/x"), true, QStringLiteral("h"), 80, QStringLiteral("/x")},
      {QStringLiteral("http://"), false, {}, 0, {}},
      {QStringLiteral("http:/h/x"), false, {}, 0, {}},
      {QStringLiteral("h/x"), false, {}, 0, {}},
      {QStringLiteral("http://h:0/"), false, {}, 0, {}},
      {QStringLiteral("http://h:65536/"), false, {}, 0, {}},
      {QStringLiteral("http://h:8o/"), false, {}, 0, {}},
      {QStringLiteral("http://bad host/"), false, {}, 0, {}},
      {QStringLiteral("http://h\r\nX: 1/"), false, {}, 0, {}},
      {QStringLiteral("http://主机/"), false, {}, 0, {}},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Url.toStdString());
    // New for each case, so no part left from an earlier address can make a later one pass.
    HttpRequest::TAddress Address;
    ASSERT_EQ(HttpRequest::SplitAddress(Case.Url, Address), Case.Valid);
    // After a refused address the parts are not looked at; the table fills them only as
    // placeholders.
    if (!Case.Valid) continue;
    EXPECT_EQ(Address.Scheme, QStringLiteral("http"));
    EXPECT_EQ(Address.Host, Case.Host);
    EXPECT_EQ(Address.Port, Case.Port);
    EXPECT_EQ(Address.PathAndQuery, Case.PathAndQuery);
  }
}

TEST(HttpClientWire, AddressesThatAreNotHttpOrHttpsFailAsBadUrl) {
  TFakeService Service;
  THttpClient Client;
  // The addresses with a port name the running service, so a client that wrongly accepted one
  // would connect there and show in ConnectionCount.
  for (const QString &Url :
       {QStringLiteral("ftp://127.0.0.1:%1/").arg(Service.Port()),
        QStringLiteral("httpx://127.0.0.1:%1/").arg(Service.Port()),
        QStringLiteral("https:/127.0.0.1:%1/").arg(Service.Port()), QStringLiteral("not an address"), QString()}) {
    SCOPED_TRACE(Url.toStdString());
    EXPECT_EQ(FailureOf(Client, Url), THttpErrorKind::BadUrl);
  }
  EXPECT_EQ(Service.ConnectionCount(), 0);
  // CurrentUrl tells the last request sent, and none was.
  EXPECT_TRUE(Client.CurrentUrl().isEmpty());
}

// ---- keep-alive

TEST(HttpClientKeepAlive, ConnectionIsReusedUntilTheServerClosesIt) {
  TFakeService Service;
  TFakeResponse Closing = TFakeResponse::Ok("two");
  Closing.Close = true;
  TFakeResponse UntilClose = TFakeResponse::Ok("four");
  // This body has no length of its own and ends only with the connection, so the connection can't
  // serve another request.
  UntilClose.Framing = TFakeResponse::TFraming::UntilClose;
  Service.Enqueue(TFakeResponse::Ok("one"));
  Service.Enqueue(Closing);
  Service.Enqueue(TFakeResponse::Ok("three"));
  Service.Enqueue(UntilClose);
  Service.Enqueue(TFakeResponse::Ok("five"));
  THttpClient Client;
  QByteArray Body;
  const char *Expected[] = {"one", "two", "three", "four", "five"};
  // Connections count from 1. Answer "two" closes the first, so "three" opens the second; "four"
  // ends by closing that one, so "five" opens the third.
  const int ConnectionOf[] = {1, 1, 2, 2, 3};
  for (int I = 0; I < 5; ++I) {
    ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/%1").arg(I)), Body), 200);
    EXPECT_EQ(Body, Expected[I]);
  }
  const auto Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 5);
  for (int I = 0; I < 5; ++I) EXPECT_EQ(Requests[I].Connection, ConnectionOf[I]) << "request " << I;
  EXPECT_EQ(Service.ConnectionCount(), 3);
}

TEST(HttpClientKeepAlive, AnotherPortGetsItsOwnConnection) {
  TFakeService First, Second;
  First.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("1"); });
  Second.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("2"); });
  THttpClient Client;
  QByteArray Body;
  ASSERT_EQ(Client.Get(First.Url("/a"), Body), 200);
  ASSERT_EQ(Client.Get(Second.Url("/b"), Body), 200);
  EXPECT_EQ(Body, "2");
  ASSERT_EQ(Client.Get(First.Url("/c"), Body), 200);
  EXPECT_EQ(Body, "1");
  // The client gave up its connection to First when it went to Second, so coming back needs a new
  // one. Keeping one connection per host would make this 1.
  EXPECT_EQ(First.ConnectionCount(), 2);
  EXPECT_EQ(Second.ConnectionCount(), 1);
}

TEST(HttpClientKeepAlive, StaleKeptConnectionIsReplacedOnce) {
  TFakeService Service;
  // Says nothing about closing, then closes: the client still holds the connection.
  Service.Enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"));
  Service.Enqueue(TFakeResponse::Ok("two"));
  THttpClient Client;
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service.Url("/1"), Body), 200);
  // The client may learn that the kept connection is dead only when it tries to use it. It must
  // then send the request again over a new one and not report a failure.
  ASSERT_EQ(Client.Get(Service.Url("/2"), Body), 200);
  EXPECT_EQ(Body, "two");
  EXPECT_EQ(Service.ConnectionCount(), 2);
  // The try on the dead connection is not counted, as the service never read a request from it.
  EXPECT_EQ(Service.RequestCount(), 2);
}

// The counterpart of StaleKeptConnectionIsReplacedOnce: the retry is for a kept connection only.
// On a new one, a close without an answer is a failure at once.
TEST(HttpClientKeepAlive, FreshConnectionClosedWithoutAnswerIsBroken) {
  TFakeService Service;
  TFakeResponse Drop;
  Drop.Drop = true;
  Service.Enqueue(Drop);
  // Queued so that a wrong retry would succeed and be seen, both as a missing failure and as a
  // second request.
  Service.Enqueue(TFakeResponse::Ok("never asked for"));
  THttpClient Client;
  EXPECT_EQ(FailureOf(Client, Service.Url("/")), THttpErrorKind::Broken);
  EXPECT_EQ(Service.RequestCount(), 1);
}

// ---- redirects

TEST(HttpClientRedirect, LocationRule) {
  struct TCase {
    const char *Name;
    TFakeResponse First;
    int Requests;  // requests the fetch makes
    std::optional<THttpErrorKind> Failure;
    int Status;  // returned, or carried by the error
  };
  // Location is followed on more than the 3xx statuses: the cases show it for 200, 304 and 404
  // too, but not for 201. The status that counts is that of the last answer, so a 404 or 304 that
  // leads on to a 200 is no failure.
  TFakeResponse OkWithLocation = TFakeResponse::Ok("first");
  OkWithLocation.AddHeader("Location", "/next");
  TFakeResponse Created = TFakeResponse::WithStatus(201, "created");
  Created.AddHeader("Location", "/next");
  TFakeResponse NotModified = TFakeResponse::WithStatus(304);
  NotModified.AddHeader("Location", "/next");
  TFakeResponse NotFoundWithLocation = TFakeResponse::WithStatus(404, "gone");
  NotFoundWithLocation.AddHeader("Location", "/next");
  const TCase Cases[] = {
      {"302", TFakeResponse::Redirect(302, "/next"), 2, std::nullopt, 200},
      {"307", TFakeResponse::Redirect(307, "/next"), 2, std::nullopt, 200},
      {"200 with Location", OkWithLocation, 2, std::nullopt, 200},
      {"404 with Location", NotFoundWithLocation, 2, std::nullopt, 200},
      {"201 with Location", Created, 1, std::nullopt, 201},
      {"304 with Location", NotModified, 2, std::nullopt, 200},
      {"301 without Location", TFakeResponse::WithStatus(301, "moved"), 1, std::nullopt, 301},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeService Service;
    Service.Enqueue(Case.First);
    // Queued in every case; where Location is not to be followed, it stays unasked for and the
    // request count shows it.
    Service.Enqueue(TFakeResponse::Ok("next page"));
    THttpClient Client;
    int Status = 0;
    // FailureOf gives no value when the fetch returns, and fills Status in both outcomes, so one
    // pair of checks serves the whole table.
    EXPECT_EQ(FailureOf(Client, Service.Url("/start"), &Status), Case.Failure);
    EXPECT_EQ(Status, Case.Status);
    EXPECT_EQ(Service.RequestCount(), Case.Requests);
    EXPECT_EQ(Client.CurrentUrl(), Service.Url(Case.Requests == 2 ? "/next" : "/start"));
  }
}

TEST(HttpClientRedirect, FourteenAreFollowedAndTheFifteenthEndsTheFetch) {
  struct TCase {
    int Redirects;  // redirect answers before a 200, or -1 for endless
    int RedirectStatus;
    std::optional<THttpErrorKind> Failure;
    int Status;
    int Requests;
  };
  // Fifteen requests are the limit, /r/0 to /r/14. After 14 redirects the fifteenth request gets
  // its 200. In an endless chain the fifteenth answer is taken as final although it has a
  // Location, and the status rule decides: 302 is returned, 404 fails.
  const TCase Cases[] = {
      {14, 302, std::nullopt, 200, 15},
      {-1, 302, std::nullopt, 302, 15},
      {-1, 404, THttpErrorKind::Status, 404, 15},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Redirects << " " << Case.RedirectStatus);
    TFakeService Service;
    Service.SetHandler([&Case](const TFakeRequest &ARequest) {
      const int N = ARequest.Target.mid(3).toInt();  // "/r/N"
      // With Redirects at 14, targets /r/0 to /r/13 lead on and /r/14 arrives. With -1 this line
      // never applies.
      if (Case.Redirects >= 0 && N >= Case.Redirects) return TFakeResponse::Ok("arrived");
      TFakeResponse Response = TFakeResponse::WithStatus(Case.RedirectStatus);
      Response.AddHeader("Location", "/r/" + QByteArray::number(N + 1));
      return Response;
    });
    THttpClient Client;
    QByteArray Body;
    int Status = 0;
    EXPECT_EQ(FailureOf(Client, Service.Url("/r/0"), &Status), Case.Failure);
    EXPECT_EQ(Status, Case.Status);
    EXPECT_EQ(Service.RequestCount(), Case.Requests);
    EXPECT_EQ(Client.CurrentUrl(), Service.Url("/r/14"));
  }
}

TEST(HttpClientRedirect, CookiesSetOnARedirectGoOutOnTheNextHop) {
  TFakeService Service;
  TFakeResponse Login = TFakeResponse::Redirect(302, "/home");
  // Only the name and value go back to the server; Path=/ is an attribute and must not show up in
  // the Cookie header.
  Login.AddHeader("Set-Cookie", "sid=abc; Path=/");
  Login.AddHeader("Set-Cookie", "lang=zh");
  Service.Enqueue(Login);
  Service.Enqueue(TFakeResponse::Ok("home"));
  Service.Enqueue(TFakeResponse::Ok("later"));
  THttpClient Client;
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service.Url("/login"), Body), 200);
  ASSERT_EQ(Client.Get(Service.Url("/later"), Body), 200);
  const auto Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 3);
  EXPECT_FALSE(Requests[0].HasHeader("Cookie"));
  EXPECT_FALSE(Requests[0].HasHeader("Cookie2"));
  // Request 1 is the redirect's next hop and request 2 a separate fetch, so the cookies outlast
  // the fetch that set them. Both go out in one header, in the order they were set.
  for (int I : {1, 2}) {
    EXPECT_EQ(Requests[I].Raw, ExpectedHead(Requests[I].Target, HostOf(Service), "sid=abc; lang=zh"));
  }
}

TEST(HttpClientRedirect, CookiesStayWithTheirHostAndTheirClient) {
  TFakeService Service;
  TFakeResponse Setter = TFakeResponse::Ok("set");
  Setter.AddHeader("Set-Cookie", "a=1");
  Service.Enqueue(Setter);
  // Answers the requests after the first, which must get the queued Setter.
  Service.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("plain"); });
  THttpClient Client, Other;
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service.Url("/"), Body), 200);
  // The same server under another name: cookies go by the host as written in the address, not by
  // the machine it leads to.
  ASSERT_EQ(Client.Get(QStringLiteral("http://localhost:%1/").arg(Service.Port()), Body), 200);
  ASSERT_EQ(Other.Get(Service.Url("/"), Body), 200);
  // Back to the first host, to show that the cookie was only held back in between and not lost.
  ASSERT_EQ(Client.Get(Service.Url("/"), Body), 200);
  const auto Requests = Service.Requests();
  ASSERT_EQ(Requests.size(), 4);
  EXPECT_FALSE(Requests[1].HasHeader("Cookie")) << "another host name";
  EXPECT_FALSE(Requests[2].HasHeader("Cookie")) << "another client";
  EXPECT_EQ(Requests[3].Header("Cookie"), "a=1");
}

TEST(HttpClientRedirect, CurrentUrlFollowsTheLastRequestSent) {
  TFakeService Other;
  Other.Enqueue(TFakeResponse::Ok("there"));
  TFakeService Service;
  // Resolved against /a/x/y.html: ".." leaves /a/x/ for /a/, which gives /a/b/c.html?p=2. The
  // fragment is not sent.
  Service.Enqueue(TFakeResponse::Redirect(301, "../b/c.html?p=2#frag"));
  // A Location of only a query keeps the path of the page that sent it, here the second one and
  // not the one the fetch began with.
  Service.Enqueue(TFakeResponse::Redirect(302, "?p=3"));
  // A full address moves the fetch to the other service, and CurrentUrl must name that one in the
  // end.
  Service.Enqueue(TFakeResponse::Redirect(303, Other.Url("/far").toUtf8()));
  THttpClient Client;
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service.Url("/a/x/y.html"), Body), 200);
  EXPECT_EQ(Body, "there");
  EXPECT_EQ(Service.Requests()[1].Target, "/a/b/c.html?p=2");
  EXPECT_EQ(Service.Requests()[2].Target, "/a/b/c.html?p=3");
  EXPECT_EQ(Client.CurrentUrl(), Other.Url("/far"));
}

TEST(HttpClientRedirect, ResolveTable) {
  // The base has a port, a directory and a query, so each case shows which of them survive. "g"
  // replaces the last segment and the query, "?y" only the query, and an empty Location keeps
  // everything. Surplus ".." steps stop at the root.
  const QString Base = QStringLiteral("http://h:81/a/b/c?q");
  const struct {
    const char *Location;
    const char *Resolved;
  } Cases[] = {
      {"g", "http://h:81/a/b/g"},      {"./g/", "http://h:81/a/b/g/"},
      {"/g", "http://h:81/g"},         {"//other/g", "http://other/g"},
      {"?y", "http://h:81/a/b/c?y"},   {"", "http://h:81/a/b/c?q"},
      {"../../../g", "http://h:81/g"}, {"../g?x=1#s", "http://h:81/a/g?x=1#s"},
      {"\\g\\h", "http://h:81/g/h"},   {"http://x.example/p/./q/../r", "http://x.example/p/r"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Location);
    // A fragment in the Location is still there at this stage; it is dropped later, when the
    // address is split for the request.
    EXPECT_EQ(HttpRequest::ResolveLocation(Base, QString::fromUtf8(Case.Location)), QString::fromUtf8(Case.Resolved));
  }
}

// ---- the status rule

TEST(HttpClientStatus, StatusTable) {
  struct TCase {
    int Status;
    // Statuses from 200 to 399 are returned, apart from 304, and the others fail; 399 and 400 mark
    // the upper edge. No answer here has a Location, so unlike in LocationRule the 304 is final.
    bool Raises;
  };
  // 101 is the one 1xx status that ends a fetch; the others are interim (InterimAnswersAreSkipped).
  const TCase Cases[] = {{200, false}, {201, false}, {202, false}, {204, false}, {206, false},
                         {299, false}, {300, false}, {301, false}, {399, false}, {101, true},
                         {304, true},  {400, true},  {404, true},  {500, true},  {599, true}};
  // One service and one client serve all the cases, so a fetch that failed must leave the client
  // fit for the next one.
  TFakeService Service;
  THttpClient Client;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Status);
    Service.Enqueue(TFakeResponse::WithStatus(Case.Status, "body"));
    int Status = 0;
    const auto Failure = FailureOf(Client, Service.Url("/s"), &Status);
    EXPECT_EQ(Status, Case.Status);
    if (Case.Raises) {
      EXPECT_EQ(Failure, THttpErrorKind::Status);
    } else {
      EXPECT_EQ(Failure, std::nullopt);
    }
  }
}

TEST(HttpClientStatus, BodyOfAReturnedStatusIsHandedBack) {
  TFakeService Service;
  Service.Enqueue(TFakeResponse::WithStatus(206, "part"));
  Service.Enqueue(TFakeResponse::WithStatus(204));
  THttpClient Client;
  // Filled beforehand, to show that a fetch replaces the caller's old content and doesn't append
  // to it. The 204 further down must empty it in the same way.
  QByteArray Body = "stale";
  EXPECT_EQ(Client.Get(Service.Url("/"), Body), 206);
  EXPECT_EQ(Body, "part");
  EXPECT_EQ(Client.Get(Service.Url("/"), Body), 204);
  EXPECT_TRUE(Body.isEmpty());
}

TEST(HttpClientStatus, InterimAnswersAreSkipped) {
  TFakeService Service;
  THttpClient Client;
  for (const QByteArray Interim : {"100 Continue", "102 Processing", "103 Early Hints", "150 X", "199 Y"}) {
    SCOPED_TRACE(Interim.constData());
    // The interim and the final answer go out as one block of bytes, so whatever was read beyond
    // the interim head must be kept and parsed as the start of the next answer.
    Service.Enqueue(Raw("HTTP/1.1 " + Interim + "\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nreal", false));
    QByteArray Body;
    EXPECT_EQ(Client.Get(Service.Url("/"), Body), 200);
    EXPECT_EQ(Body, "real");
  }
}

// ---- bodies

TEST(HttpClientBody, FramingsAndCodings) {
  // About 60 KB with a different number in each line, so a piece that was lost, doubled or moved
  // would break the comparison.
  QByteArray Text;
  for (int I = 0; I < 3000; ++I) Text += "行" + QByteArray::number(I) + " line of text\n";
  const TFakeResponse::TFraming Framings[] = {TFakeResponse::TFraming::Length, TFakeResponse::TFraming::Chunked,
                                              TFakeResponse::TFraming::UntilClose};
  const TFakeResponse::TCoding Codings[] = {TFakeResponse::TCoding::Identity, TFakeResponse::TCoding::Gzip,
                                            TFakeResponse::TCoding::Deflate};
  TFakeService Service;
  THttpClient Client;
  // All nine pairs of framing and coding are run, as the framing has to be undone before the body
  // can be inflated.
  for (const auto Framing : Framings) {
    for (const auto Coding : Codings) {
      SCOPED_TRACE(testing::Message() << "framing " << int(Framing) << " coding " << int(Coding));
      TFakeResponse Response = TFakeResponse::Ok(Text);
      Response.Framing = Framing;
      Response.Coding = Coding;
      // Sends the body in parts, so the client has to join it from more than one write.
      Response.Pieces = 5;
      Service.Enqueue(Response);
      QByteArray Body;
      ASSERT_EQ(Client.Get(Service.Url("/doc"), Body), 200);
      EXPECT_EQ(Body, Text);
    }
  }
}

TEST(HttpClientBody, OnlyExactlyGzipOrDeflateIsInflated) {
  const QByteArray Text = "some text that is compressed";
  const QByteArray Gz = TFakeService::Gzip(Text);
  const QByteArray Zl = TFakeService::Deflate(Text);
  // The whole header value has to be gzip or deflate, in any letter case. For "x-gzip", "br" or a
  // list of codings the fetch still succeeds, and the caller gets the bytes as they were sent.
  const struct {
    QByteArray Encoding;
    QByteArray Sent;
    QByteArray Received;
  } Cases[] = {
      {"GZIP", Gz, Text},        {"Deflate", Zl, Text}, {"x-gzip", Gz, Gz},
      {"gzip, deflate", Gz, Gz}, {"br", Gz, Gz},        {"identity", Text, Text},
  };
  TFakeService Service;
  THttpClient Client;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Encoding.toStdString());
    TFakeResponse Response = TFakeResponse::Ok(Case.Sent);
    // The header is written by hand beside bytes that are already compressed or plain, so the two
    // can be combined freely.
    Response.AddHeader("Content-Encoding", Case.Encoding);
    Service.Enqueue(Response);
    QByteArray Body;
    ASSERT_EQ(Client.Get(Service.Url("/"), Body), 200);
    EXPECT_EQ(Body, Case.Received);
  }
}

TEST(HttpClientBody, UndecompressableBodyFails) {
  // The gzip format ends with eight bytes of checksum and length. Cutting off nine also takes the
  // last byte of the compressed data, so the stream can't reach its end.
  const QByteArray Gz = TFakeService::Gzip(QByteArray(5000, 'z') + "end");
  // Each body arrives whole as far as HTTP is concerned, so the failure must come from inflating
  // and be told apart from Broken. Dropping two bytes from the deflate data removes exactly the
  // zlib header, which the client requires.
  const struct {
    const char *Name;
    QByteArray Encoding;
    QByteArray Sent;
  } Cases[] = {
      {"not gzip at all", "gzip", "plain text, not compressed"},
      {"gzip cut short", "gzip", Gz.left(Gz.size() - 9)},
      {"gzip sent as deflate", "deflate", Gz},
      {"raw deflate without the zlib header", "deflate", TFakeService::Deflate("abc").mid(2)},
  };
  TFakeService Service;
  THttpClient Client;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeResponse Response = TFakeResponse::Ok(Case.Sent);
    Response.AddHeader("Content-Encoding", Case.Encoding);
    Service.Enqueue(Response);
    EXPECT_EQ(FailureOf(Client, Service.Url("/")), THttpErrorKind::Decompress);
  }
}

TEST(HttpClientBody, BodiesOverTheCapFailAsBroken) {
  // Over the cap of 4096 set below. The same size is sent with a length and in chunks, as only the
  // first lets the client know the total in advance.
  const QByteArray Big(5000, 'b');
  TFakeResponse Length = TFakeResponse::Ok(Big);
  TFakeResponse Chunked = TFakeResponse::Ok(Big);
  Chunked.Framing = TFakeResponse::TFraming::Chunked;
  Chunked.Pieces = 10;
  TFakeResponse Endless;
  // A body without an end must be given up as soon as the cap is passed; a client that first read
  // all of it would never return.
  Endless.Endless = true;
  // 4 MiB is 1024 times the cap once inflated, so the cap has to hold for the inflated bytes as
  // well as for those received.
  TFakeResponse Bomb = TFakeResponse::Ok(QByteArray(4 * 1024 * 1024, '\0'));
  Bomb.Coding = TFakeResponse::TCoding::Gzip;  // about 4 KiB on the wire
  // Only what goes over the cap fails: a body of exactly 4096 bytes is still returned.
  const struct {
    const char *Name;
    TFakeResponse Response;
    std::optional<THttpErrorKind> Failure;
  } Cases[] = {
      {"at the cap", TFakeResponse::Ok(QByteArray(4096, 'a')), std::nullopt},
      {"Content-Length over the cap", Length, THttpErrorKind::Broken},
      {"head and too long a body in one piece",
       Raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'c'), false), THttpErrorKind::Broken},
      {"chunked over the cap", Chunked, THttpErrorKind::Broken},
      {"endless body", Endless, THttpErrorKind::Broken},
      {"gzip bomb", Bomb, THttpErrorKind::Broken},
  };
  TFakeService Service;
  THttpClient Client;
  Client.SetBodyCap(4096);
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Service.Enqueue(Case.Response);
    EXPECT_EQ(FailureOf(Client, Service.Url("/")), Case.Failure);
  }
}

// ---- transport failures

TEST(HttpClientFailure, BrokenAnswersTable) {
  // Large enough for the reset to fall inside the body.
  TFakeResponse Reset = TFakeResponse::Ok(QByteArray(20000, 'r'));
  Reset.ResetMidBody = true;
  TFakeResponse ChunkedReset = Reset;
  ChunkedReset.Framing = TFakeResponse::TFraming::Chunked;
  TFakeResponse AfterHeaders = TFakeResponse::Ok("never sent");
  AfterHeaders.CloseAfterHeaders = true;
  TFakeResponse BadChunks = TFakeResponse::Ok("chunk");
  BadChunks.BrokenChunked = true;
  // All of these are one kind of failure to the caller, whether the connection broke or the bytes
  // were no valid HTTP. A body of 3 bytes where 10 were announced must not be returned as if it
  // were complete.
  const struct {
    const char *Name;
    TFakeResponse Response;
  } Cases[] = {
      {"reset mid-body", Reset},
      {"reset mid-chunk", ChunkedReset},
      {"closed after the headers", AfterHeaders},
      {"broken chunked coding", BadChunks},
      {"not HTTP", Raw("hello there\r\n\r\n")},
      {"status line cut short", Raw("HTTP/1.1 200")},
      {"Content-Length short", Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeService Service;  // a fresh connection each time, so a closed one is not "stale"
    Service.Enqueue(Case.Response);
    THttpClient Client;
    EXPECT_EQ(FailureOf(Client, Service.Url("/")), THttpErrorKind::Broken);
  }
}

TEST(HttpClientFailure, RefusedPortFailsToConnect) {
  quint16 Port = 0;
  {
    // The service is used only to find a free port. It is gone at the end of the block, so nothing
    // listens on that port when the client tries it.
    TFakeService Gone;
    Port = Gone.Port();
  }
  THttpClient Client;
  EXPECT_EQ(FailureOf(Client, QStringLiteral("http://127.0.0.1:%1/").arg(Port)), THttpErrorKind::Connect);
  // The connection never came about, so no request was sent and CurrentUrl stays empty.
  EXPECT_TRUE(Client.CurrentUrl().isEmpty());
}

TEST(HttpClientFailure, UnknownHostFailsToConnect) {
  THttpClient Client;
  // The top-level name "invalid" is reserved and never assigned, so the lookup has to fail. A
  // failed lookup counts as Connect, the same as a refused port.
  EXPECT_EQ(FailureOf(Client, QStringLiteral("http://no-such-host.invalid/")), THttpErrorKind::Connect);
}

TEST(HttpClientFailure, ReadTimeOutCountsEachWait) {
  struct TCase {
    const char *Name;
    int StallBeforeMs;
    int Pieces;
    int StallBetweenMs;
    std::optional<THttpErrorKind> Failure;
  };
  // The time-out of 400 ms counts for each wait and not for the whole fetch. Five pieces have four
  // gaps of 150 ms, 600 ms in all, yet no single wait comes near 400, so that fetch succeeds.
  const TCase Cases[] = {
      {"no answer within the time-out", 3000, 1, 0, THttpErrorKind::Timeout},
      {"body stalls past the time-out", 0, 2, 3000, THttpErrorKind::Timeout},
      {"four short stalls, longer than the time-out together", 0, 5, 150, std::nullopt},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case gets its own service, so an answer that is still stalling can't hold up the next
    // case.
    TFakeService Service;
    TFakeResponse Response = TFakeResponse::Ok("0123456789");
    Response.StallBeforeMs = Case.StallBeforeMs;
    Response.Pieces = Case.Pieces;
    Response.StallBetweenMs = Case.StallBetweenMs;
    Service.Enqueue(Response);
    THttpClient Client(400);
    QByteArray Body;
    // The limit checked below lies between the 400 ms time-out and the 3000 ms stall, so it tells
    // which of the two ended the fetch.
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf(Client, Service.Url("/")), Case.Failure);
    // The failing cases end with the client's time-out, long before the server's stall.
    if (Case.Failure) { EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500)); }
  }
}

TEST(HttpClientFailure, StopFlagEndsAStalledFetch) {
  TFakeService Service;
  TFakeResponse Stalled = TFakeResponse::Ok("late");
  // Far longer than the limit of 5 s below, so a fetch that ends in time can't have waited for the
  // answer.
  Stalled.StallBeforeMs = 20000;
  Service.Enqueue(Stalled);
  // Declared before the client and the thread, which both refer to it, so that it outlives them.
  std::atomic<bool> Stop{false};
  THttpClient Client(THttpClient::DefaultReadTimeoutMs, &Stop);
  std::thread Stopper([&Stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Stop = true;
  });
  const auto Start = std::chrono::steady_clock::now();
  // The fetch is already waiting for the answer when the flag is set after 200 ms, so the flag has
  // to be looked at during the wait and not only before it.
  EXPECT_EQ(FailureOf(Client, Service.Url("/")), THttpErrorKind::Stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(5000));
  Stopper.join();
  // Once stopping, no further request goes out.
  EXPECT_EQ(FailureOf(Client, Service.Url("/again")), THttpErrorKind::Stopped);
  // Still the one stalled request: the second fetch ended before it sent anything.
  EXPECT_EQ(Service.RequestCount(), 1);
}
