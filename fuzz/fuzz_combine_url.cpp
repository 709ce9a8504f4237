// Addresses: CombineUrl (a next-page link against its page), and the HTTP client's own
// address steps (a Location against the current address, the address split into host, port
// and target, the request head). The input is "base", a line feed, then "link" (UTF-8).
//
// Checked for every input:
// - CombineUrl gives the empty text or at most 519 characters; a hierarchical result has a
//   lower-case scheme and a path without "." or ".." segments and without characters that
//   may not stand in a path; combining such a result again, against any base, gives it back;
// - the request head of any address the client accepts is the fixed sequence of header lines:
//   nothing in the address can add a line break, a NUL, a blank or a control character to
//   the request line, or a line of its own; its host and port survive the client's own
//   address form.

#include "FuzzCheck.h"

#include "web/CombineUrl.h"
#include "web/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace {

bool MayNotStandInPath(char16_t C) {
  if (C <= 0x20 || C == 0x7F) return true;
  return QStringView(u"\"<>\\^`{|}[]").contains(QChar(C));
}

// "scheme://" at the start: the length of the scheme, or 0.
qsizetype HierarchicalScheme(const QString &AText) {
  qsizetype I = 0;
  while (I < AText.size()) {
    const char16_t C = AText[I].unicode();
    const bool Letter = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
    const bool Other = (C >= u'0' && C <= u'9') || C == u'+' || C == u'-' || C == u'.';
    if (Letter || (I > 0 && Other))
      ++I;
    else
      break;
  }
  if (I >= 2 && AText.mid(I, 3) == QLatin1String("://")) return I;
  return 0;
}

void CheckCombined(const QString &ABase, const QString &ALink) {
  const QString Result = CombineUrl(ABase, ALink);
  FUZZ_CHECK(Result.size() <= 519, "a combined address is at most 519 characters");
  const qsizetype SchemeLength = HierarchicalScheme(Result);
  if (SchemeLength == 0) return;

  const QString Scheme = Result.left(SchemeLength);
  FUZZ_CHECK(Scheme == Scheme.toLower(), "the scheme is in lower case");
  const qsizetype AuthorityStart = SchemeLength + 3;
  const qsizetype PathStart = Result.indexOf(u'/', AuthorityStart);
  FUZZ_CHECK(PathStart >= 0, "a hierarchical address has a path");
  qsizetype PathEnd = Result.size();
  for (const char16_t Mark : {u'?', u'#'}) {
    const qsizetype At = Result.indexOf(QChar(Mark), PathStart);
    if (At >= 0 && At < PathEnd) PathEnd = At;
  }
  const QString Authority = Result.mid(AuthorityStart, PathStart - AuthorityStart);
  const QString Path = Result.mid(PathStart, PathEnd - PathStart);
  for (const QChar C : Path) FUZZ_CHECK(!MayNotStandInPath(C.unicode()), "the path holds only characters it may hold");
  for (const QStringView Segment : QStringView(Path).split(u'/'))
    FUZZ_CHECK(Segment != u"." && Segment != u"..", "no dot segment is left in the path");

  // A result in canonical form stands on its own. (Trailing blanks and backslashes in the
  // query or fragment, NULs, and a port written twice are read anew and so are left out.)
  const bool Canonical = !Result.contains(u'\\') && !Result.contains(QChar(0)) && Result.back().unicode() > 0x20 &&
                         !Authority.contains(u':');
  if (Canonical) {
    FUZZ_CHECK(CombineUrl(ABase, Result) == Result, "a canonical address combines to itself");
    FUZZ_CHECK(CombineUrl(QStringLiteral("http://other.example/a/b"), Result) == Result,
               "a canonical address does not depend on the base");
  }
}

void CheckHead(const HttpRequest::TAddress &AAddress) {
  const QByteArray Head = HttpRequest::BuildRequestHead(AAddress, QByteArray());
  FUZZ_CHECK(Head.endsWith("\r\n\r\n"), "the head ends with an empty line");
  FUZZ_CHECK(Head.count("\r\n") == 7, "the head has the request line and five header lines");
  FUZZ_CHECK(Head.count('\r') == 7 && Head.count('\n') == 7, "no line break of its own");
  FUZZ_CHECK(!Head.contains('\0'), "no NUL in the head");

  const qsizetype LineEnd = Head.indexOf("\r\n");
  const QByteArray RequestLine = Head.left(LineEnd);
  FUZZ_CHECK(RequestLine.startsWith("GET /") && RequestLine.endsWith(" HTTP/1.1"),
             "the request line is GET, a target beginning with \"/\", HTTP/1.1");
  const QByteArray Target = RequestLine.mid(4, RequestLine.size() - 4 - 9);
  for (const char C : Target) {
    const auto U = static_cast<unsigned char>(C);
    FUZZ_CHECK(U > 0x20 && U != 0x7F, "the target holds no blank or control byte");
  }
  const qsizetype HostStart = Head.indexOf("\r\nHost: ");
  FUZZ_CHECK(HostStart == Head.indexOf("\r\nConnection: Keep-Alive\r\n") + 24,
             "the Host line follows the Connection line");
  for (const char C : HttpRequest::HostField(AAddress)) {
    const auto U = static_cast<unsigned char>(C);
    FUZZ_CHECK(U > 0x20 && U < 0x7F, "the host holds printable ASCII only");
  }

  // The client's current-address form splits back into the same host, port and target.
  if (!AAddress.Host.contains(u':') || AAddress.Host.startsWith(u'[')) {
    HttpRequest::TAddress Again;
    FUZZ_CHECK(HttpRequest::SplitAddress(HttpRequest::FormatAddress(AAddress), Again),
               "the client's own address form can be split again");
    FUZZ_CHECK(Again.Host == AAddress.Host && Again.Port == AAddress.Port, "host and port survive the address form");
    FUZZ_CHECK(Again.PathAndQuery == HttpRequest::MendTarget(AAddress.PathAndQuery),
               "the target survives the address form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  QByteArray BaseBytes, LinkBytes;
  FuzzInput::SplitOnce(FuzzInput::Bytes(AData, ASize), "\n", BaseBytes, LinkBytes);
  const QString Base = QString::fromUtf8(BaseBytes);
  const QString Link = QString::fromUtf8(LinkBytes);

  CheckCombined(Base, Link);
  CheckCombined(Link, Base);

  HttpRequest::TAddress Address;
  if (HttpRequest::SplitAddress(Base, Address)) CheckHead(Address);
  const QString Location = HttpRequest::ResolveLocation(Base, Link);
  if (HttpRequest::SplitAddress(Location, Address)) CheckHead(Address);
  return 0;
}
