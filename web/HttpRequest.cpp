/*
 * Turns address text into a TAddress and builds request heads from it, with no state kept between
 * calls. SplitAddress does the checking; the head builders take its record as it is and do not
 * test the host again. The wire form (EncodeTarget) and the text form (FormatAddress) share
 * MendTarget, so both escape the same characters. The proxy head is made by inserting into the
 * direct one, so a change to BuildRequestHead reaches both.
 */
#include "web/HttpRequest.h"

#include "platform/AnsiCodePage.h"
#include "web/UrlParts.h"

namespace HttpRequest {

namespace {

// Characters that would break or split the request line.
bool BreaksRequestLine(char16_t AChar) { return AChar <= 0x20 || AChar == 0x7F; }

}  // namespace

// AAddress is written only on success, so a failed call leaves the caller's record as it was. The
// scheme is not limited to http and https here; others get port 80 by default.
bool SplitAddress(const QString &AUrl, TAddress &AAddress) {
  QString Text = AUrl;
  UrlParts::ReadBackslashesAsSlashes(Text, UrlParts::TBackslashes::Everywhere);
  const UrlParts::TUrlParts Parts = UrlParts::Split(Text, UrlParts::TSchemeRule::AnyLength);
  if (!Parts.HasScheme || !Parts.HasAuthority) return false;
  TAddress Address;
  Address.Scheme = Parts.Scheme.toLower();
  QString Authority = Parts.Authority;
  // The last "@" ends the user part, which is dropped: "a@b@host:81" leaves "host:81".
  const qsizetype At = Authority.lastIndexOf(u'@');
  if (At >= 0) Authority = Authority.mid(At + 1);

  QString PortText;
  bool HasPort = false;
  // The colons inside an IPv6 literal must not be taken for the port's: "[::1]:8080" gives host
  // "[::1]" and port text "8080".
  if (Authority.startsWith(u'[')) {
    const qsizetype Close = Authority.indexOf(u']');
    if (Close < 0) return false;
    Address.Host = Authority.left(Close + 1);
    const QString After = Authority.mid(Close + 1);
    if (!After.isEmpty()) {
      if (!After.startsWith(u':')) return false;
      HasPort = true;
      PortText = After.mid(1);
    }
  } else {
    const qsizetype Colon = Authority.lastIndexOf(u':');
    if (Colon >= 0) {
      HasPort = true;
      PortText = Authority.mid(Colon + 1);
      Address.Host = Authority.left(Colon);
    } else {
      Address.Host = Authority;
    }
  }
  if (Address.Host.isEmpty() || Address.Host == QLatin1String("[]")) return false;
  for (const QChar C : std::as_const(Address.Host))
    if (BreaksRequestLine(C.unicode()) || C.unicode() >= 0x80) return false;
  Address.Port = DefaultPort(Address.Scheme);
  // A bare colon, as in "host:", keeps the default port. Five digits at most keep toInt from
  // overflowing; 99999 passes that test but fails the range.
  if (HasPort && !PortText.isEmpty()) {
    if (PortText.size() > 5) return false;
    for (const QChar C : std::as_const(PortText))
      if (C < u'0' || C > u'9') return false;
    const int Port = PortText.toInt();
    if (Port < 1 || Port > 65535) return false;
    Address.Port = static_cast<quint16>(Port);
  }

  QString Target = Parts.Path;
  if (Parts.HasQuery) Target += u'?' + Parts.Query;
  if (!Target.startsWith(u'/')) Target.prepend(u'/');
  Address.PathAndQuery = Target;
  AAddress = Address;
  return true;
}

QString MendTarget(const QString &APathAndQuery) {
  QString Out = UrlParts::PercentEscape(APathAndQuery, BreaksRequestLine);
  UrlParts::ReadBackslashesAsSlashes(Out, UrlParts::TBackslashes::Everywhere);
  return Out;
}

QByteArray EncodeTarget(const QString &APathAndQuery) {
  const QString Mended = MendTarget(APathAndQuery);
  QByteArray Out;
  Out.reserve(Mended.size());
  qsizetype I = 0;
  while (I < Mended.size()) {
    if (Mended[I].unicode() < 0x80) {
      Out += static_cast<char>(Mended[I].unicode());
      ++I;
      continue;
    }
    // A run of characters outside ASCII goes through the code page in one piece, so that a
    // surrogate pair stays together.
    qsizetype End = I;
    while (End < Mended.size() && Mended[End].unicode() >= 0x80) ++End;
    // The code page's bytes go into the target raw, not as %XX.
    Out += AnsiCodePage::FromUnicode(Mended.mid(I, End - I));
    I = End;
  }
  return Out;
}

quint16 DefaultPort(const QString &AScheme) { return AScheme == QLatin1String("https") ? 443 : 80; }

// The port is compared with its own scheme's default: http with port 443 gives "h:443", https with
// 443 just "h". toLatin1 loses nothing, since SplitAddress admits only ASCII hosts.
QByteArray HostField(const TAddress &AAddress) {
  QByteArray Field = AAddress.Host.toLatin1();
  if (AAddress.Port != DefaultPort(AAddress.Scheme)) Field += ':' + QByteArray::number(AAddress.Port);
  return Field;
}

// Characters outside ASCII stay as text here, while EncodeTarget turns them into code page bytes.
QString FormatAddress(const TAddress &AAddress) {
  QString Text = AAddress.Scheme + QLatin1String("://") + AAddress.Host;
  if (AAddress.Port != DefaultPort(AAddress.Scheme)) Text += u':' + QString::number(AAddress.Port);
  return Text + MendTarget(AAddress.PathAndQuery);
}

// The lines' order and spelling are part of the request profile, so a change here alters what
// every server sees. BuildProxyRequestHead also relies on the head starting with "GET " and ending
// with an empty line.
QByteArray BuildRequestHead(const TAddress &AAddress, const QByteArray &ACookies) {
  QByteArray Head;
  Head.reserve(512);
  Head += "GET " + EncodeTarget(AAddress.PathAndQuery) + " HTTP/1.1\r\n";
  Head += "Connection: Keep-Alive\r\n";
  Head += "Host: " + HostField(AAddress) + "\r\n";
  Head +=
      "Accept: image/gif, image/jpeg, image/pjpeg, image/pjpeg, "
      "application/x-shockwave-flash, application/vnd.ms-excel, "
      "application/vnd.ms-powerpoint, application/msword, */*\r\n";
  Head += "Accept-Encoding: gzip, deflate, identity\r\n";
  Head += "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 2.0.50727)\r\n";
  if (!ACookies.isEmpty()) {
    Head += "Cookie: " + ACookies + "\r\n";
    Head += "Cookie2: $Version=\"1\"\r\n";
  }
  Head += "\r\n";
  return Head;
}

QByteArray BuildProxyRequestHead(const TAddress &AAddress, const QByteArray &ACookies,
                                 const QByteArray &AProxyAuthorization) {
  QByteArray Head = BuildRequestHead(AAddress, ACookies);
  // "GET " target: the same line with scheme and authority before the target.
  Head.insert(4, AAddress.Scheme.toLatin1() + "://" + HostField(AAddress));
  // The head ends with CR LF CR LF; inserting two bytes before its end puts the line after the
  // last header and ahead of the empty line.
  if (!AProxyAuthorization.isEmpty())
    Head.insert(Head.size() - 2, "Proxy-Authorization: " + AProxyAuthorization + "\r\n");
  return Head;
}

QByteArray BuildConnectHead(const TAddress &AAddress, const QByteArray &AProxyAuthorization) {
  // Unlike HostField, the port is written even when it is the default, since a CONNECT target has
  // no scheme to imply it: "h:443".
  const QByteArray Authority = AAddress.Host.toLatin1() + ':' + QByteArray::number(AAddress.Port);
  QByteArray Head = "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority + "\r\n";
  if (!AProxyAuthorization.isEmpty()) Head += "Proxy-Authorization: " + AProxyAuthorization + "\r\n";
  return Head + "\r\n";
}

QByteArray BasicCredentials(const QString &AUser, const QString &APassword) {
  return "Basic " + (AUser + u':' + APassword).toUtf8().toBase64();
}

QString ResolveLocation(const QString &ABase, const QString &ALocation) {
  QString Base = ABase;
  UrlParts::ReadBackslashesAsSlashes(Base, UrlParts::TBackslashes::Everywhere);
  QString Location = ALocation;
  UrlParts::ReadBackslashesAsSlashes(Location, UrlParts::TBackslashes::Everywhere);
  return UrlParts::Recompose(UrlParts::Resolve(UrlParts::Split(Base, UrlParts::TSchemeRule::AnyLength),
                                               UrlParts::Split(Location, UrlParts::TSchemeRule::AnyLength)));
}

}  // namespace HttpRequest
