#include "web/Proxy.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace {

constexpr quint16 DefaultProxyPort = 1080;

QString WithoutBrackets(const QString &AHost) {
  if (AHost.startsWith(u'[') && AHost.endsWith(u']')) return AHost.mid(1, AHost.size() - 2);
  return AHost;
}

bool ReadPort(const QString &AText, quint16 &APort) {
  if (AText.isEmpty() || AText.size() > 5) return false;
  for (const QChar C : AText)
    if (C < u'0' || C > u'9') return false;
  const int Port = AText.toInt();
  if (Port < 1 || Port > 65535) return false;
  APort = static_cast<quint16>(Port);
  return true;
}

// Host and optional port of "host[:port]" or "[v6][:port]"; APort keeps its value without one.
bool SplitHostPort(const QString &AText, QString &AHost, quint16 &APort) {
  if (AText.startsWith(u'[')) {
    const qsizetype Close = AText.indexOf(u']');
    if (Close < 0) return false;
    AHost = AText.left(Close + 1);
    const QString After = AText.mid(Close + 1);
    if (After.isEmpty()) return true;
    return After.startsWith(u':') && ReadPort(After.mid(1), APort);
  }
  const qsizetype Colon = AText.indexOf(u':');
  if (Colon < 0) {
    AHost = AText;
    return true;
  }
  AHost = AText.left(Colon);
  return ReadPort(AText.mid(Colon + 1), APort);
}

bool GoodHost(const QString &AHost) {
  if (AHost.isEmpty() || AHost == QLatin1String("[]")) return false;
  for (const QChar C : AHost)
    if (C.unicode() <= 0x20 || C.unicode() >= 0x7F || C == u'@' || C == u'/') return false;
  return true;
}

QString NormalName(QString AName) {
  AName = AName.toLower();
  while (AName.endsWith(u'.')) AName.chop(1);
  return AName;
}

// One entry of a no_proxy list against the host.
bool EntryMatches(QString AEntry, const QString &AHost, quint16 APort) {
  // An optional port: "name:port", "[v6]:port"; a bare IPv6 address has several colons.
  if (AEntry.startsWith(u'[')) {
    const qsizetype Close = AEntry.indexOf(u']');
    if (Close < 0) return false;
    const QString After = AEntry.mid(Close + 1);
    QString Inner = AEntry.mid(1, Close - 1);
    if (!After.isEmpty()) {
      quint16 Port = 0;
      if (After.startsWith(u'/')) {
        Inner += After;  // "[v6]/bits"
      } else if (!After.startsWith(u':') || !ReadPort(After.mid(1), Port) || Port != APort) {
        return false;
      }
    }
    AEntry = Inner;
  } else if (AEntry.count(u':') == 1) {
    const qsizetype Colon = AEntry.indexOf(u':');
    quint16 Port = 0;
    if (!ReadPort(AEntry.mid(Colon + 1), Port) || Port != APort) return false;
    AEntry = AEntry.left(Colon);
  }
  if (AEntry.isEmpty()) return false;

  const QString Host = WithoutBrackets(AHost);
  QHostAddress HostAddress;
  const bool HostIsAddress = HostAddress.setAddress(Host);
  if (AEntry.contains(u'/')) {
    if (!HostIsAddress) return false;
    const auto Subnet = QHostAddress::parseSubnet(AEntry);
    return Subnet.second >= 0 && HostAddress.isInSubnet(Subnet);
  }
  QHostAddress EntryAddress;
  if (EntryAddress.setAddress(AEntry)) return HostIsAddress && EntryAddress.isEqual(HostAddress);
  if (HostIsAddress) return false;

  QString Name = NormalName(AEntry);
  while (Name.startsWith(u'.')) Name.remove(0, 1);
  if (Name.isEmpty()) return false;
  const QString Target = NormalName(Host);
  return Target == Name || Target.endsWith(u'.' + Name);
}

}  // namespace

QString TProxy::Display() const {
  switch (Kind) {
    case TKind::Direct:
      return QString();
    case TKind::Http:
      return QStringLiteral("http://") + Host + u':' + QString::number(Port);
    case TKind::Socks5:
      return QStringLiteral("socks5://") + Host + u':' + QString::number(Port);
  }
  return QString();
}

namespace Proxy {

bool ParseAddress(const QString &AText, TProxy &AProxy, bool ADefaultHttp) {
  QString Text = AText.trimmed();
  TProxy Result;
  const qsizetype SchemeEnd = Text.indexOf(QLatin1String("://"));
  QString Scheme;
  if (SchemeEnd < 0) {
    if (!ADefaultHttp) return false;
    Scheme = QStringLiteral("http");
  } else {
    Scheme = Text.left(SchemeEnd).toLower();
    Text = Text.mid(SchemeEnd + 3);
  }
  if (Scheme == QLatin1String("http"))
    Result.Kind = TProxy::TKind::Http;
  else if (Scheme == QLatin1String("socks5") || Scheme == QLatin1String("socks5h"))
    Result.Kind = TProxy::TKind::Socks5;
  else
    return false;
  if (Text.endsWith(u'/')) Text.chop(1);
  if (Text.contains(u'/') || Text.contains(u'?') || Text.contains(u'#')) return false;

  const qsizetype At = Text.lastIndexOf(u'@');
  if (At >= 0) {
    const QString UserInfo = Text.left(At);
    Text = Text.mid(At + 1);
    const qsizetype Colon = UserInfo.indexOf(u':');
    const QString User = Colon < 0 ? UserInfo : UserInfo.left(Colon);
    Result.User = QUrl::fromPercentEncoding(User.toUtf8());
    if (Colon >= 0) Result.Password = QUrl::fromPercentEncoding(UserInfo.mid(Colon + 1).toUtf8());
    if (Result.User.isEmpty()) return false;
  }
  Result.Port = DefaultProxyPort;
  if (!SplitHostPort(Text, Result.Host, Result.Port) || !GoodHost(Result.Host)) return false;
  AProxy = Result;
  return true;
}

bool NoProxyMatches(const QString &ANoProxy, const QString &AHost, quint16 APort) {
  const QString List = ANoProxy.trimmed();
  if (List == QLatin1String("*")) return true;
  for (const QString &Part : List.split(u',', Qt::SkipEmptyParts)) {
    const QString Entry = Part.trimmed();
    if (!Entry.isEmpty() && EntryMatches(Entry, AHost, APort)) return true;
  }
  return false;
}

QString ProcessEnvironment(const char *AName) { return qEnvironmentVariable(AName); }

namespace {

const char *const ProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                      "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

QString FirstSet(const TEnvironment &AEnvironment, std::initializer_list<const char *> ANames) {
  for (const char *Name : ANames)
    if (QString Value = AEnvironment(Name).trimmed(); !Value.isEmpty()) return Value;
  return QString();
}

}  // namespace

TProxy EnvironmentProxy(const TEnvironment &AEnvironment, const QString &AScheme, const QString &AHost, quint16 APort,
                        bool &ABad) {
  ABad = false;
  const QString NoProxy = FirstSet(AEnvironment, {"no_proxy", "NO_PROXY"});
  if (!NoProxy.isEmpty() && NoProxyMatches(NoProxy, AHost, APort)) return {};
  QString Value = AScheme == QLatin1String("https") ? FirstSet(AEnvironment, {"https_proxy", "HTTPS_PROXY"})
                                                    : FirstSet(AEnvironment, {"http_proxy"});
  if (Value.isEmpty()) Value = FirstSet(AEnvironment, {"all_proxy", "ALL_PROXY"});
  if (Value.isEmpty()) return {};
  TProxy Result;
  if (!ParseAddress(Value, Result, true)) {
    ABad = true;
    return {};
  }
  return Result;
}

bool EnvironmentNamesProxies(const TEnvironment &AEnvironment) {
  for (const char *Name : ProxyVariables)
    if (!AEnvironment(Name).trimmed().isEmpty()) return true;
  return false;
}

TProxy DesktopProxy(const QString &AScheme, const QString &AHost, quint16 APort) {
  QUrl Url;
  Url.setScheme(AScheme);
  Url.setHost(WithoutBrackets(AHost));
  Url.setPort(APort);
  Url.setPath(QStringLiteral("/"));
  const QList<QNetworkProxy> Found = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(Url));
  for (const QNetworkProxy &Entry : Found) {
    TProxy Result;
    if (Entry.type() == QNetworkProxy::HttpProxy)
      Result.Kind = TProxy::TKind::Http;
    else if (Entry.type() == QNetworkProxy::Socks5Proxy)
      Result.Kind = TProxy::TKind::Socks5;
    else
      continue;  // NoProxy (direct), and kinds this client does not speak
    Result.Host = Entry.hostName().contains(u':') ? u'[' + Entry.hostName() + u']' : Entry.hostName();
    Result.Port = Entry.port() > 0 ? Entry.port() : DefaultProxyPort;
    Result.User = Entry.user();
    if (!Result.User.isEmpty()) Result.Password = Entry.password();
    if (GoodHost(Result.Host)) return Result;
  }
  return {};
}

TProxy ProxyFor(const TProxySetting &ASetting, const QString &AScheme, const QString &AHost, quint16 APort, bool &ABad,
                const TEnvironment &AEnvironment) {
  ABad = false;
  switch (ASetting.Mode) {
    case TProxySetting::TMode::None:
      return {};
    case TProxySetting::TMode::Fixed: {
      TProxy Result;
      if (!ParseAddress(ASetting.Address, Result)) ABad = true;
      return Result;
    }
    case TProxySetting::TMode::System:
      if (EnvironmentNamesProxies(AEnvironment)) return EnvironmentProxy(AEnvironment, AScheme, AHost, APort, ABad);
      return DesktopProxy(AScheme, AHost, APort);
  }
  return {};
}

}  // namespace Proxy
