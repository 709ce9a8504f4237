#include "web/HttpRequest.h"

#include "platform/AnsiCodePage.h"

namespace HttpRequest {

namespace {

// Characters that would break or split the request line.
bool BreaksRequestLine(QChar AChar) {
  const char16_t U = AChar.unicode();
  return U <= 0x20 || U == 0x7F;
}

bool IsSchemeStart(QChar C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}

bool IsSchemeChar(QChar C) {
  return IsSchemeStart(C) || (C >= u'0' && C <= u'9') || C == u'+' || C == u'-' || C == u'.';
}

// Length of a leading "scheme:" (without the colon), or -1 when the text has none.
qsizetype SchemeLength(const QString &AText) {
  if (AText.isEmpty() || !IsSchemeStart(AText[0]))
    return -1;
  for (qsizetype I = 1; I < AText.size(); ++I) {
    const QChar C = AText[I];
    if (C == u':')
      return I;
    if (!IsSchemeChar(C))
      return -1;
  }
  return -1;
}

struct TReference {
  bool HasScheme = false, HasAuthority = false, HasQuery = false, HasFragment = false;
  QString Scheme, Authority, Path, Query, Fragment;
};

TReference ParseReference(const QString &AText) {
  TReference R;
  QString Rest = AText;
  const qsizetype SchemeLen = SchemeLength(Rest);
  if (SchemeLen > 0) {
    R.HasScheme = true;
    R.Scheme = Rest.left(SchemeLen);
    Rest = Rest.mid(SchemeLen + 1);
  }
  const qsizetype Hash = Rest.indexOf(u'#');
  if (Hash >= 0) {
    R.HasFragment = true;
    R.Fragment = Rest.mid(Hash + 1);
    Rest.truncate(Hash);
  }
  const qsizetype Question = Rest.indexOf(u'?');
  if (Question >= 0) {
    R.HasQuery = true;
    R.Query = Rest.mid(Question + 1);
    Rest.truncate(Question);
  }
  if (Rest.startsWith(QLatin1String("//"))) {
    R.HasAuthority = true;
    qsizetype End = Rest.indexOf(u'/', 2);
    if (End < 0)
      End = Rest.size();
    R.Authority = Rest.mid(2, End - 2);
    Rest = Rest.mid(End);
  }
  R.Path = Rest;
  return R;
}

QString RemoveDotSegments(QString AInput) {
  QString Output;
  while (!AInput.isEmpty()) {
    if (AInput.startsWith(QLatin1String("../"))) {
      AInput.remove(0, 3);
    } else if (AInput.startsWith(QLatin1String("./"))) {
      AInput.remove(0, 2);
    } else if (AInput.startsWith(QLatin1String("/./"))) {
      AInput.remove(0, 2);
    } else if (AInput == QLatin1String("/.")) {
      AInput = QStringLiteral("/");
    } else if (AInput.startsWith(QLatin1String("/../")) || AInput == QLatin1String("/..")) {
      AInput = u'/' + AInput.mid(AInput.size() == 3 ? 3 : 4);
      const qsizetype Slash = Output.lastIndexOf(u'/');
      Output.truncate(Slash < 0 ? 0 : Slash);
    } else if (AInput == QLatin1String(".") || AInput == QLatin1String("..")) {
      AInput.clear();
    } else {
      qsizetype End = AInput.indexOf(u'/', 1);
      if (End < 0)
        End = AInput.size();
      Output += AInput.left(End);
      AInput.remove(0, End);
    }
  }
  return Output;
}

}  // namespace

bool SplitAddress(const QString &AUrl, TAddress &AAddress) {
  QString Text = AUrl;
  Text.replace(u'\\', u'/');
  const qsizetype SchemeLen = SchemeLength(Text);
  if (SchemeLen <= 0 || Text.mid(SchemeLen + 1, 2) != QLatin1String("//"))
    return false;
  TAddress Address;
  Address.Scheme = Text.left(SchemeLen).toLower();
  const qsizetype AuthorityStart = SchemeLen + 3;
  qsizetype AuthorityEnd = AuthorityStart;
  while (AuthorityEnd < Text.size() && Text[AuthorityEnd] != u'/' && Text[AuthorityEnd] != u'?' &&
         Text[AuthorityEnd] != u'#')
    ++AuthorityEnd;
  QString Authority = Text.mid(AuthorityStart, AuthorityEnd - AuthorityStart);
  const qsizetype At = Authority.lastIndexOf(u'@');
  if (At >= 0)
    Authority = Authority.mid(At + 1);

  QString PortText;
  bool HasPort = false;
  if (Authority.startsWith(u'[')) {
    const qsizetype Close = Authority.indexOf(u']');
    if (Close < 0)
      return false;
    Address.Host = Authority.left(Close + 1);
    const QString After = Authority.mid(Close + 1);
    if (!After.isEmpty()) {
      if (!After.startsWith(u':'))
        return false;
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
  if (Address.Host.isEmpty() || Address.Host == QLatin1String("[]"))
    return false;
  for (const QChar C : std::as_const(Address.Host))
    if (BreaksRequestLine(C) || C.unicode() >= 0x80)
      return false;
  Address.Port = 80;
  if (HasPort && !PortText.isEmpty()) {
    if (PortText.size() > 5)
      return false;
    for (const QChar C : std::as_const(PortText))
      if (C < u'0' || C > u'9')
        return false;
    const int Port = PortText.toInt();
    if (Port < 1 || Port > 65535)
      return false;
    Address.Port = static_cast<quint16>(Port);
  }

  QString Target = Text.mid(AuthorityEnd);
  const qsizetype Hash = Target.indexOf(u'#');
  if (Hash >= 0)
    Target.truncate(Hash);
  if (!Target.startsWith(u'/'))
    Target.prepend(u'/');
  Address.PathAndQuery = Target;
  AAddress = Address;
  return true;
}

QString MendTarget(const QString &APathAndQuery) {
  static const char Hex[] = "0123456789ABCDEF";
  QString Out;
  Out.reserve(APathAndQuery.size());
  for (const QChar C : APathAndQuery) {
    if (C == u'\\') {
      Out += u'/';
    } else if (BreaksRequestLine(C)) {
      const char16_t U = C.unicode();
      Out += u'%';
      Out += QLatin1Char(Hex[U >> 4]);
      Out += QLatin1Char(Hex[U & 15]);
    } else {
      Out += C;
    }
  }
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
    while (End < Mended.size() && Mended[End].unicode() >= 0x80)
      ++End;
    Out += AnsiCodePage::FromUnicode(Mended.mid(I, End - I));
    I = End;
  }
  return Out;
}

QByteArray HostField(const TAddress &AAddress) {
  QByteArray Field = AAddress.Host.toLatin1();
  if (AAddress.Port != 80)
    Field += ':' + QByteArray::number(AAddress.Port);
  return Field;
}

QString FormatAddress(const TAddress &AAddress) {
  QString Text = AAddress.Scheme + QLatin1String("://") + AAddress.Host;
  if (AAddress.Port != 80)
    Text += u':' + QString::number(AAddress.Port);
  return Text + MendTarget(AAddress.PathAndQuery);
}

QByteArray BuildRequestHead(const TAddress &AAddress, const QByteArray &ACookies) {
  QByteArray Head;
  Head.reserve(512);
  Head += "GET " + EncodeTarget(AAddress.PathAndQuery) + " HTTP/1.1\r\n";
  Head += "Connection: Keep-Alive\r\n";
  Head += "Host: " + HostField(AAddress) + "\r\n";
  Head += "Accept: image/gif, image/jpeg, image/pjpeg, image/pjpeg, "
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

QString ResolveLocation(const QString &ABase, const QString &ALocation) {
  QString Location = ALocation;
  Location.replace(u'\\', u'/');
  QString BaseText = ABase;
  BaseText.replace(u'\\', u'/');
  const TReference R = ParseReference(Location);
  const TReference B = ParseReference(BaseText);
  TReference T;
  if (R.HasScheme) {
    T = R;
    T.Path = RemoveDotSegments(R.Path);
  } else {
    T.HasScheme = B.HasScheme;
    T.Scheme = B.Scheme;
    if (R.HasAuthority) {
      T.HasAuthority = true;
      T.Authority = R.Authority;
      T.Path = RemoveDotSegments(R.Path);
      T.HasQuery = R.HasQuery;
      T.Query = R.Query;
    } else {
      T.HasAuthority = B.HasAuthority;
      T.Authority = B.Authority;
      if (R.Path.isEmpty()) {
        T.Path = B.Path;
        T.HasQuery = R.HasQuery || B.HasQuery;
        T.Query = R.HasQuery ? R.Query : B.Query;
      } else {
        if (R.Path.startsWith(u'/')) {
          T.Path = RemoveDotSegments(R.Path);
        } else {
          QString Merged;
          if (B.HasAuthority && B.Path.isEmpty())
            Merged = u'/' + R.Path;
          else
            Merged = B.Path.left(B.Path.lastIndexOf(u'/') + 1) + R.Path;
          T.Path = RemoveDotSegments(Merged);
        }
        T.HasQuery = R.HasQuery;
        T.Query = R.Query;
      }
    }
  }
  T.HasFragment = R.HasFragment;
  T.Fragment = R.Fragment;

  QString Out;
  if (T.HasScheme)
    Out += T.Scheme + u':';
  if (T.HasAuthority)
    Out += QLatin1String("//") + T.Authority;
  Out += T.Path;
  if (T.HasQuery)
    Out += u'?' + T.Query;
  if (T.HasFragment)
    Out += u'#' + T.Fragment;
  return Out;
}

}  // namespace HttpRequest
