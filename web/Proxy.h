#pragma once
// Which proxy a fetch goes through: the setting (none, the system's, or one address), the
// address of a proxy read from its text, the environment's proxies as curl reads them
// (http_proxy, https_proxy, all_proxy, no_proxy) and the desktop's through Qt's system proxy
// look-up. THttpClient asks ProxyFor once for every scheme, host and port it connects to.

#include <QString>

#include <functional>

// A proxy a connection goes through, or none.
struct TProxy {
  enum class TKind {
    Direct,  // no proxy
    Http,    // an HTTP proxy: absolute addresses for http, a CONNECT tunnel for https
    Socks5,  // SOCKS5, the host name resolved by the proxy
  };
  TKind Kind = TKind::Direct;
  QString Host;  // as written; an IPv6 literal keeps its brackets
  quint16 Port = 0;
  QString User;      // empty: no credentials
  QString Password;  // only with a user

  bool HasCredentials() const { return !User.isEmpty(); }
  // scheme "://" host ":" port, never the credentials: for keys and messages.
  QString Display() const;

  friend bool operator==(const TProxy &, const TProxy &) = default;
};

// The user's choice.
struct TProxySetting {
  enum class TMode {
    None,    // every fetch goes direct
    System,  // the desktop's proxy, else the environment's
    Fixed,   // Address, for every fetch
  };
  TMode Mode = TMode::None;
  QString Address;  // Fixed: "http://[user[:password]@]host:port" or "socks5://..."

  static TProxySetting Direct() { return {}; }
  static TProxySetting System() { return {TMode::System, {}}; }
  static TProxySetting Fixed(const QString &AAddress) { return {TMode::Fixed, AAddress}; }

  friend bool operator==(const TProxySetting &, const TProxySetting &) = default;
};

namespace Proxy {

// Reads a proxy's address: "http://", "socks5://" or "socks5h://" (both SOCKS5 with the name
// sent to the proxy), a host, an optional port (else 1080, as curl takes it), an optional
// "user[:password]@" (percent-escapes decoded), an optional "/" at the end. With
// ADefaultHttp an address without a scheme is an HTTP proxy (the environment's convention).
// False for anything else: another scheme (socks4, https), no host, a bad port, a path.
bool ParseAddress(const QString &AText, TProxy &AProxy, bool ADefaultHttp = false);

// Whether the no_proxy list ANoProxy exempts the host AHost (a name or an address, an IPv6
// one with or without brackets) at APort, by curl's rules: entries apart by commas (blanks
// round them dropped); "*" alone exempts every host; a name matches itself and every name
// under it ("example.com" and ".example.com" both match "example.com" and "a.example.com",
// letter case ignored, a trailing dot dropped on both sides); an address matches itself, and
// an address with "/bits" matches its network (CIDR); an entry with ":port" matches that port
// only.
bool NoProxyMatches(const QString &ANoProxy, const QString &AHost, quint16 APort);

using TEnvironment = std::function<QString(const char *AName)>;  // empty: unset
// The process's environment.
QString ProcessEnvironment(const char *AName);

// The environment's proxy for a fetch of AScheme ("http" or "https") to AHost:APort, as curl
// chooses it: for http "http_proxy" (the lower-case name only: a web server's CGI sets
// HTTP_PROXY from a request's "Proxy:" line), for https "https_proxy" or "HTTPS_PROXY", else
// "all_proxy" or "ALL_PROXY" (lower case first each time), unless "no_proxy" (or "NO_PROXY")
// exempts the host. Empty values count as unset. ABad is set when the chosen value is not a
// proxy address ParseAddress takes: then the fetch must not go direct on a guess.
TProxy EnvironmentProxy(const TEnvironment &AEnvironment, const QString &AScheme, const QString &AHost, quint16 APort,
                        bool &ABad);

// Whether the environment names any of the variables above, empty or not: then it decides
// alone (see ProxyFor).
bool EnvironmentNamesProxies(const TEnvironment &AEnvironment);

// The desktop's proxy for the address (Qt's system proxy look-up, which reads GNOME's and
// KDE's settings through libproxy). Direct when the desktop names none. Safe on any thread:
// Qt's libproxy back end hands every query to a thread of its own.
TProxy DesktopProxy(const QString &AScheme, const QString &AHost, quint16 APort);

// The proxy of one fetch under ASetting. System: when the environment names any of curl's
// proxy variables, the environment (EnvironmentProxy) alone decides, because libproxy would
// read the same variables by rules of its own; else the desktop's. ABad as for
// EnvironmentProxy, and for a Fixed address that does not read.
TProxy ProxyFor(const TProxySetting &ASetting, const QString &AScheme, const QString &AHost, quint16 APort, bool &ABad,
                const TEnvironment &AEnvironment = ProcessEnvironment);

}  // namespace Proxy
