// Choosing a proxy without a network: a proxy's address read from its text, the no_proxy list,
// the environment's variables as curl reads them, the setting's three modes, and the request
// heads that go to an HTTP proxy.

#include "tests/web/HttpWire.h"
#include "web/HttpRequest.h"
#include "web/Proxy.h"

#include <gtest/gtest.h>

#include <QHash>

#include <ostream>

namespace {

using TKind = TProxy::TKind;

// One row of the address table. A row with Good false is checked for its refusal alone, so the
// fields after Good are only fillers there.
struct TAddressCase {
  const char *Text;
  bool Good;
  TKind Kind;
  const char *Host;
  quint16 Port;
  const char *User;
  const char *Password;
};

// GoogleTest prints the parameter of a failing row through this operator; without it the row would
// show up as raw bytes.
std::ostream &operator<<(std::ostream &AOut, const TAddressCase &ACase) { return AOut << ACase.Text; }

class ProxyAddress : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(ProxyAddress, ReadsAsCurlTakesIt) {
  const TAddressCase &Case = GetParam();
  TProxy Proxy;
  ASSERT_EQ(Proxy::ParseAddress(QString::fromUtf8(Case.Text), Proxy), Case.Good);
  // After a refusal nothing is asserted about what Proxy holds.
  if (!Case.Good) return;
  EXPECT_EQ(Proxy.Kind, Case.Kind);
  EXPECT_EQ(Proxy.Host, QString::fromUtf8(Case.Host));
  EXPECT_EQ(Proxy.Port, Case.Port);
  EXPECT_EQ(Proxy.User, QString::fromUtf8(Case.User));
  EXPECT_EQ(Proxy.Password, QString::fromUtf8(Case.Password));
  // What keys and messages show of it never holds the password.
  if (*Case.Password) EXPECT_FALSE(Proxy.Display().contains(QString::fromUtf8(Case.Password)));
}

// The scheme is read in any case while the host keeps its own, socks5h gives the same kind as
// socks5, and a missing port becomes 1080. User and password part at the first colon, so "a:b:c"
// is user "a" with password "b:c", and escapes are decoded only after that split: "s%40cr%3At"
// gives "s@cr:t". A lone final slash is accepted but a path is not, the port must lie in 1 to
// 65535, and a password needs a user before it.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAddress,
    ::testing::Values(TAddressCase{"http://127.0.0.1:3128", true, TKind::Http, "127.0.0.1", 3128, "", ""},
                      TAddressCase{"HTTP://Proxy.Example:8080/", true, TKind::Http, "Proxy.Example", 8080, "", ""},
                      TAddressCase{"socks5://10.0.0.1:1080", true, TKind::Socks5, "10.0.0.1", 1080, "", ""},
                      TAddressCase{"socks5h://gate:9050", true, TKind::Socks5, "gate", 9050, "", ""},
                      TAddressCase{"http://proxy", true, TKind::Http, "proxy", 1080, "", ""},
                      TAddressCase{"http://[::1]:3128", true, TKind::Http, "[::1]", 3128, "", ""},
                      TAddressCase{"http://ann:s%40cr%3At@p:1", true, TKind::Http, "p", 1, "ann", "s@cr:t"},
                      TAddressCase{"socks5://ann@p:1", true, TKind::Socks5, "p", 1, "ann", ""},
                      TAddressCase{"http://a:b:c@p:2", true, TKind::Http, "p", 2, "a", "b:c"},
                      TAddressCase{"127.0.0.1:3128", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"socks4://p:1080", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"https://p:443", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://:3128", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://p:0", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://p:65536", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://p:80x", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://p:80/path", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://:pw@p:80", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://pro xy:80", false, TKind::Direct, "", 0, "", ""},
                      TAddressCase{"http://代理:80", false, TKind::Direct, "", 0, "", ""}));

// The same text is refused in the table above; the third argument, true, is what lets it pass,
// with http taken as its scheme.
TEST(ProxyAddressDefault, TheEnvironmentsAddressWithoutSchemeIsAnHttpProxy) {
  TProxy Proxy;
  ASSERT_TRUE(Proxy::ParseAddress(QStringLiteral("127.0.0.1:3128"), Proxy, true));
  EXPECT_EQ(Proxy.Kind, TKind::Http);
  EXPECT_EQ(Proxy.Port, 3128);
}

// One question to the no_proxy list: whether List exempts a connection to Host at Port from the
// proxy.
struct TNoProxyCase {
  const char *List;
  const char *Host;
  quint16 Port;
  bool Exempt;
};

// The list is printed in quotes so that an empty one, or one with blanks around an entry as in " *
// ", can be told apart in a failure message.
std::ostream &operator<<(std::ostream &AOut, const TNoProxyCase &ACase) {
  return AOut << '"' << ACase.List << "\" " << ACase.Host << ':' << ACase.Port;
}

class NoProxy : public ::testing::TestWithParam<TNoProxyCase> {};

TEST_P(NoProxy, ExemptsAsCurlDoes) {
  const TNoProxyCase &Case = GetParam();
  EXPECT_EQ(Proxy::NoProxyMatches(QString::fromUtf8(Case.List), QString::fromUtf8(Case.Host), Case.Port), Case.Exempt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoProxy,
    ::testing::Values(
        TNoProxyCase{"*", "wenku.example", 80, true}, TNoProxyCase{" * ", "wenku.example", 80, true},
        TNoProxyCase{"*.example", "wenku.example", 80, false}, TNoProxyCase{"example", "wenku.example", 80, true},
        TNoProxyCase{".example", "wenku.example", 80, true}, TNoProxyCase{"example", "example", 80, true},
        TNoProxyCase{".example", "example", 80, true}, TNoProxyCase{"ample", "wenku.example", 80, false},
        TNoProxyCase{"wenku.example", "m.wenku.example", 80, true},
        TNoProxyCase{"m.wenku.example", "wenku.example", 80, false},
        TNoProxyCase{"EXAMPLE.", "Wenku.Example.", 80, true},
        TNoProxyCase{"a.test, example ,b.test", "wenku.example", 80, true},
        TNoProxyCase{"a.test,,b.test", "wenku.example", 80, false}, TNoProxyCase{"", "wenku.example", 80, false},
        TNoProxyCase{"wenku.example:8080", "wenku.example", 8080, true},
        TNoProxyCase{"wenku.example:8080", "wenku.example", 80, false},
        TNoProxyCase{"127.0.0.1", "127.0.0.1", 80, true}, TNoProxyCase{"127.0.0.1", "127.0.0.2", 80, false},
        TNoProxyCase{"127.0.0.1", "localhost", 80, false}, TNoProxyCase{"127.0.0.0/8", "127.1.2.3", 80, true},
        TNoProxyCase{"10.0.0.0/8", "127.1.2.3", 80, false}, TNoProxyCase{"10.0.0.0/8", "10.example", 80, false},
        TNoProxyCase{"::1", "[::1]", 443, true}, TNoProxyCase{"[::1]", "[::1]", 443, true},
        TNoProxyCase{"[::1]:443", "[::1]", 443, true}, TNoProxyCase{"[::1]:443", "[::1]", 80, false},
        TNoProxyCase{"fd00::/8", "[fd12::5]", 80, true}, TNoProxyCase{"0.0.0.0/0", "[::1]", 80, false}));

using TVariables = QHash<QString, QString>;

Proxy::TEnvironment EnvironmentOf(const TVariables &AVariables) {
  return [AVariables](const char *AName) { return AVariables.value(QString::fromLatin1(AName)); };
}

// One environment and one request to make under it. Name serves only to identify the row in
// failure messages.
struct TEnvironmentCase {
  const char *Name;
  TVariables Variables;
  const char *Scheme;
  const char *Host;
  const char *Expected;  // the proxy's Display(), "" for none, "bad" for a value that does not read
};

std::ostream &operator<<(std::ostream &AOut, const TEnvironmentCase &ACase) { return AOut << ACase.Name; }

class EnvironmentProxy : public ::testing::TestWithParam<TEnvironmentCase> {};

// Checks the choice through Display(), which covers kind, host and port in one comparison and is
// empty when no proxy applies.
TEST_P(EnvironmentProxy, IsChosenAsCurlChoosesIt) {
  const TEnvironmentCase &Case = GetParam();
  bool Bad = false;
  // The port is 80 for the https rows too; that makes no difference, since no row's no_proxy list
  // names a port.
  const TProxy Proxy = Proxy::EnvironmentProxy(EnvironmentOf(Case.Variables), QString::fromLatin1(Case.Scheme),
                                               QString::fromLatin1(Case.Host), 80, Bad);
  // The QByteArray makes this a comparison of contents; two plain const char pointers would be
  // compared by address. An unreadable value comes back as Direct together with Bad, so a caller
  // that looked at Kind alone would take it for "no proxy".
  if (QByteArray(Case.Expected) == "bad") {
    EXPECT_TRUE(Bad);
    EXPECT_EQ(Proxy.Kind, TKind::Direct);
    return;
  }
  EXPECT_FALSE(Bad);
  EXPECT_EQ(Proxy.Display(), QString::fromLatin1(Case.Expected));
}

// The rows fix the order of the look-up. The no_proxy list comes first, so an exempt host is not
// affected even by a value that does not read. Then comes the variable of the request's scheme,
// lower case before upper case, and last all_proxy in either case. HTTP_PROXY is the exception:
// only its lower-case form counts. An empty variable is passed over, so an empty http_proxy still
// leaves all_proxy in force.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentProxy,
    ::testing::Values(
        TEnvironmentCase{"HttpTakesHttpProxy", {{"http_proxy", "http://h:1"}}, "http", "s", "http://h:1"},
        TEnvironmentCase{"HttpIgnoresUpperCaseHttpProxy", {{"HTTP_PROXY", "http://h:1"}}, "http", "s", ""},
        TEnvironmentCase{"HttpsTakesHttpsProxy", {{"https_proxy", "http://h:2"}}, "https", "s", "http://h:2"},
        TEnvironmentCase{"HttpsTakesUpperCaseToo", {{"HTTPS_PROXY", "socks5h://h:3"}}, "https", "s", "socks5://h:3"},
        TEnvironmentCase{"LowerCaseFirst",
                         {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
                         "https",
                         "s",
                         "http://low:1"},
        TEnvironmentCase{"HttpsDoesNotTakeHttpProxy", {{"http_proxy", "http://h:1"}}, "https", "s", ""},
        TEnvironmentCase{"AllProxyForEither", {{"all_proxy", "socks5://h:4"}}, "http", "s", "socks5://h:4"},
        TEnvironmentCase{"UpperAllProxy", {{"ALL_PROXY", "socks5://h:4"}}, "https", "s", "socks5://h:4"},
        TEnvironmentCase{"SchemesProxyBeforeAllProxy",
                         {{"http_proxy", "http://h:1"}, {"all_proxy", "socks5://h:4"}},
                         "http",
                         "s",
                         "http://h:1"},
        TEnvironmentCase{
            "EmptyCountsAsUnset", {{"http_proxy", ""}, {"all_proxy", "socks5://h:4"}}, "http", "s", "socks5://h:4"},
        TEnvironmentCase{"WithoutSchemeAnHttpProxy", {{"http_proxy", "h:5"}}, "http", "s", "http://h:5"},
        TEnvironmentCase{"NoProxyExempts", {{"http_proxy", "http://h:1"}, {"no_proxy", "s"}}, "http", "s", ""},
        TEnvironmentCase{"UpperNoProxyExempts", {{"http_proxy", "http://h:1"}, {"NO_PROXY", ".s"}}, "http", "a.s", ""},
        TEnvironmentCase{
            "NoProxyOfOtherHosts", {{"http_proxy", "http://h:1"}, {"no_proxy", "other"}}, "http", "s", "http://h:1"},
        TEnvironmentCase{"ExemptEvenFromABadValue", {{"http_proxy", "ftp://h:1"}, {"no_proxy", "*"}}, "http", "s", ""},
        TEnvironmentCase{"AnUnknownSchemeIsBad", {{"http_proxy", "socks4://h:1"}}, "http", "s", "bad"},
        TEnvironmentCase{"NothingSet", {}, "http", "s", ""}));

TEST(ProxySetting, TheThreeModes) {
  const auto Environment = EnvironmentOf({{"http_proxy", "http://env:1"}});
  // Starts as true so that the first check proves ProxyFor clears the flag, rather than only
  // leaving it alone.
  bool Bad = true;
  EXPECT_EQ(Proxy::ProxyFor(TProxySetting::Direct(), "http", "s", 80, Bad, Environment).Kind, TKind::Direct);
  EXPECT_FALSE(Bad);
  EXPECT_EQ(Proxy::ProxyFor(TProxySetting::System(), "http", "s", 80, Bad, Environment).Display(),
            QStringLiteral("http://env:1"));
  // The environment still names env:1 here, so getting f:2 shows that a fixed address takes
  // precedence over the variables.
  EXPECT_EQ(Proxy::ProxyFor(TProxySetting::Fixed(QStringLiteral("socks5://f:2")), "http", "s", 80, Bad, Environment)
                .Display(),
            QStringLiteral("socks5://f:2"));
  EXPECT_FALSE(Bad);
  // A fixed address that does not read never lets the fetch go direct in its place.
  Proxy::ProxyFor(TProxySetting::Fixed(QStringLiteral("ftp://f:2")), "http", "s", 80, Bad, Environment);
  // Only the flag is checked, so callers have to look at Bad before they use the returned proxy.
  EXPECT_TRUE(Bad);
  // An environment that exempts the host decides alone: no look-up of the desktop's proxy.
  EXPECT_EQ(Proxy::ProxyFor(TProxySetting::System(), "http", "s", 80, Bad,
                            EnvironmentOf({{"http_proxy", "http://env:1"}, {"no_proxy", "s"}}))
                .Kind,
            TKind::Direct);
  // A no_proxy list alone already counts as an environment that speaks about proxies, though it
  // names none.
  EXPECT_TRUE(Proxy::EnvironmentNamesProxies(EnvironmentOf({{"no_proxy", "s"}})));
  // HTTP_PROXY alone does not count, in keeping with EnvironmentProxy, which ignores that
  // spelling.
  EXPECT_FALSE(Proxy::EnvironmentNamesProxies(EnvironmentOf({{"HTTP_PROXY", "http://h:1"}})));
}

// A proxy needs the whole address in the request line, where a direct request has just the path;
// the other lines stay as ExpectedHead gives them for a direct fetch.
TEST(ProxyRequestHead, IsTheDirectHeadWithTheAbsoluteAddress) {
  HttpRequest::TAddress Address;
  ASSERT_TRUE(HttpRequest::SplitAddress(QStringLiteral("http://wenku.example:8080/a b?word=测试#frag"), Address));
  // The blank becomes %20, the fragment is dropped, and the two Chinese characters go out as their
  // four GBK bytes, unescaped. Host keeps the port because 8080 is not the default for http.
  EXPECT_EQ(
      HttpRequest::BuildProxyRequestHead(Address, "sid=1", {}),
      HttpWire::ExpectedHead("http://wenku.example:8080/a%20b?word=\xB2\xE2\xCA\xD4", "wenku.example:8080", "sid=1"));
  ASSERT_TRUE(HttpRequest::SplitAddress(QStringLiteral("http://wenku.example/"), Address));
  QByteArray Expected = HttpWire::ExpectedHead("http://wenku.example/", "wenku.example", {});
  // The head ends with an empty line, so inserting two bytes before its end puts the new header
  // after the last one and ahead of the closing CRLF. The Base64 text encodes "ann:sécret" in
  // UTF-8, with é as the bytes C3 A9.
  Expected.insert(Expected.size() - 2, "Proxy-Authorization: Basic YW5uOnPDqWNyZXQ=\r\n");
  EXPECT_EQ(HttpRequest::BuildProxyRequestHead(Address, {}, HttpRequest::BasicCredentials("ann", "sécret")), Expected);
}

// The address gives no port, so 443 is filled in from https, and CONNECT writes it out in both
// lines even though it is the default. The path /x must not appear, since the proxy is asked only
// for a tunnel to the host.
TEST(ProxyRequestHead, ConnectNamesTheServicesHostAndPort) {
  HttpRequest::TAddress Address;
  ASSERT_TRUE(HttpRequest::SplitAddress(QStringLiteral("https://wenku.example/x"), Address));
  EXPECT_EQ(HttpRequest::BuildConnectHead(Address, {}),
            "CONNECT wenku.example:443 HTTP/1.1\r\nHost: wenku.example:443\r\n\r\n");
  // The second argument is the complete header value, "Basic " included, and is copied in as it
  // stands.
  EXPECT_EQ(HttpRequest::BuildConnectHead(Address, "Basic eDp5"),
            "CONNECT wenku.example:443 HTTP/1.1\r\nHost: wenku.example:443\r\nProxy-Authorization: Basic eDp5\r\n\r\n");
}

}  // namespace
