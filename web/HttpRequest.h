#pragma once
// The parts of THttpClient that need no network: splitting an address, the request target as
// it goes on the wire, the request head byte for byte, the client's current-address form and
// the resolution of a Location address. Private to web/; tests use it to check the head for
// addresses that a test cannot serve (ports 80 and 443).

#include <QByteArray>
#include <QString>

namespace HttpRequest {

struct TAddress {
  QString Scheme;        // lower-case, e.g. "http" or "https"
  QString Host;          // as written; an IPv6 literal keeps its brackets
  quint16 Port = 80;     // the address's port, else the scheme's default (DefaultPort)
  QString PathAndQuery;  // starts with "/"; backslashes are slashes; no fragment
};

// Splits an absolute address "scheme://[user@]host[:port][path][?query][#fragment]".
// Every backslash counts as a slash. Returns false when there is no scheme, no "//", no
// host, a port that is not a number from 1 to 65535, or a host holding a blank, a control
// character or a character outside ASCII (such a host cannot go into a header line).
bool SplitAddress(const QString &AUrl, TAddress &AAddress);

// The path and query with every blank, control character and DEL written as %XX, so that
// nothing can break or split the request line. Everything else stays as it is.
QString MendTarget(const QString &APathAndQuery);

// The request target's bytes: MendTarget, then characters outside ASCII as code page 936.
QByteArray EncodeTarget(const QString &APathAndQuery);

// The scheme's default port: 443 for "https", else 80.
quint16 DefaultPort(const QString &AScheme);

// The value of the Host line: host, and ":" port when the port is not the scheme's default.
QByteArray HostField(const TAddress &AAddress);

// scheme "://" host [":" port unless the default] path [? query], with the target mended.
QString FormatAddress(const TAddress &AAddress);

// The whole request head, ending with the empty line. ACookies is the Cookie value
// ("a=1; b=2"); when it is empty, neither Cookie nor Cookie2 is sent.
QByteArray BuildRequestHead(const TAddress &AAddress, const QByteArray &ACookies);

// The same head for an HTTP proxy: the request line carries the absolute address (scheme
// "://" Host value, then the target), the header lines are those of BuildRequestHead in its
// order, and, when AProxyAuthorization is not empty, a Proxy-Authorization line with it ends
// them.
QByteArray BuildProxyRequestHead(const TAddress &AAddress, const QByteArray &ACookies,
                                 const QByteArray &AProxyAuthorization);

// The CONNECT head that opens a tunnel to the address's host and port: the request line, Host
// with the same authority, and Proxy-Authorization when AProxyAuthorization is not empty.
QByteArray BuildConnectHead(const TAddress &AAddress, const QByteArray &AProxyAuthorization);

// The value of Proxy-Authorization for a user and password: "Basic " and base64 of
// "user:password" in UTF-8.
QByteArray BasicCredentials(const QString &AUser, const QString &APassword);

// Resolves ALocation against the absolute address ABase (reference resolution of RFC 3986,
// with backslashes counting as slashes).
QString ResolveLocation(const QString &ABase, const QString &ALocation);

}  // namespace HttpRequest
