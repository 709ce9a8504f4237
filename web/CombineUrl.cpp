#include "web/CombineUrl.h"

// How a link is read against the page that holds it:
//
// - Both texts end at a NUL character; blanks and control characters at their ends are
//   dropped, leading ones are kept (and escaped below, as part of the path).
// - A link with a scheme of its own ("https://x/", "mailto:a@b", "javascript:void(0)")
//   replaces the base. A link that repeats the base's scheme without "//" ("http:next")
//   is read as the relative link after the colon, as browsers do.
// - Backslashes in the address part of a hierarchical address (everything before the
//   fragment) are slashes, so "\x" is read like "/x" and "\\host\x" like "//host/x".
// - "//host/p" keeps only the base's scheme; "/p" keeps the base's scheme and host;
//   "?q" keeps the base's path; "#f" keeps the base's path and query; anything else,
//   the empty link included, is read against the folder of the base's path.
// - Dot segments are resolved in the base before the merge and in the result after it;
//   ".." never climbs above the root.
// - The result is put in canonical form: the scheme in lower case (the host keeps its
//   letter case), a default port dropped, an empty path written as "/", and characters
//   that may not stand in a path escaped as %XX. Query and fragment stay as they are.
//
// The result is empty when the base is no absolute hierarchical address and the link does
// not stand on its own, or when the result would be longer than the 519 characters that the
// program ever allows for an address.

#include "web/UrlParts.h"

namespace {

using UrlParts::TUrlParts;

constexpr qsizetype MaxResultLength = 519;

// The text up to its first NUL, without blanks and control characters at its end.
QString PrepareInput(const QString &AText) {
  QString Text = AText;
  const qsizetype Nul = Text.indexOf(QChar(0));
  if (Nul >= 0) Text.truncate(Nul);
  qsizetype Length = Text.size();
  while (Length > 0 && Text.at(Length - 1).unicode() <= 0x20) --Length;
  Text.truncate(Length);
  return Text;
}

bool StartsWithTwoSlashes(const QString &AText, qsizetype AFrom) {
  auto IsSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
  return AText.size() >= AFrom + 2 && IsSlash(AText.at(AFrom)) && IsSlash(AText.at(AFrom + 1));
}

// Reads an absolute hierarchical address ("scheme://", either slash a backslash too) into its
// parts, the scheme in lower case. False for any other text.
bool ReadHierarchical(const QString &AText, TUrlParts &AParts) {
  const qsizetype Length = UrlParts::SchemeLength(AText, UrlParts::TSchemeRule::NotOneLetter);
  if (Length == 0 || !StartsWithTwoSlashes(AText, Length + 1)) return false;
  QString Text = AText;
  UrlParts::ReadBackslashesAsSlashes(Text, UrlParts::TBackslashes::BeforeFragment);
  AParts = UrlParts::Split(Text, UrlParts::TSchemeRule::NotOneLetter);
  AParts.Scheme = AParts.Scheme.toLower();
  return true;
}

bool MayNotStandInPath(char16_t c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
    case u'[':
    case u']':
      return true;
    default:
      return false;
  }
}

// The authority without a port that is the scheme's default.
QString DropDefaultPort(const QString &AScheme, const QString &AAuthority) {
  const qsizetype At = AAuthority.lastIndexOf(u'@');
  const qsizetype Colon = AAuthority.lastIndexOf(u':');
  const qsizetype Bracket = AAuthority.lastIndexOf(u']');
  if (Colon < 0 || Colon < At || Colon < Bracket) return AAuthority;
  const QStringView Port = QStringView(AAuthority).mid(Colon + 1);
  const bool Default = (AScheme == u"http" && Port == u"80") || (AScheme == u"https" && Port == u"443") ||
                       (AScheme == u"ftp" && Port == u"21");
  return Default ? AAuthority.left(Colon) : AAuthority;
}

// The canonical form of a resolved hierarchical address (its path already free of dot
// segments). "%" stays, so escapes already present stay as they are, and characters outside
// ASCII stay as they are.
QString Canonical(const TUrlParts &AParts) {
  QString Path = AParts.Path;
  if (!Path.startsWith(u'/')) Path.prepend(u'/');
  QString Out = AParts.Scheme + QStringLiteral("://") + DropDefaultPort(AParts.Scheme, AParts.Authority) +
                UrlParts::PercentEscape(Path, MayNotStandInPath);
  if (AParts.HasQuery) Out += u'?' + AParts.Query;
  if (AParts.HasFragment) Out += u'#' + AParts.Fragment;
  return Out;
}

QString Combine(const QString &ABase, const QString &ARelative) {
  const QString Base = PrepareInput(ABase);
  QString Relative = PrepareInput(ARelative);

  TUrlParts BaseParts;
  const bool BaseUsable = ReadHierarchical(Base, BaseParts);

  // A link with a scheme of its own.
  if (const qsizetype Length = UrlParts::SchemeLength(Relative, UrlParts::TSchemeRule::NotOneLetter); Length > 0) {
    TUrlParts Own;
    if (ReadHierarchical(Relative, Own)) return Canonical(UrlParts::Resolve(BaseParts, Own));  // the base plays no part
    const QString Scheme = Relative.left(Length).toLower();
    const QString Rest = Relative.mid(Length + 1);
    if (!BaseUsable || Scheme != BaseParts.Scheme) return Scheme + u':' + Rest;
    Relative = Rest;  // "http:next" against an http page: the part after the colon
  }

  if (!BaseUsable) return QString();

  // What browsers do beyond RFC 3986: the base's own dot segments go before the merge, and
  // the empty link stands for the folder of the page rather than the page itself.
  BaseParts.Path = UrlParts::RemoveDotSegments(BaseParts.Path);
  if (Relative.isEmpty()) Relative = QStringLiteral(".");
  UrlParts::ReadBackslashesAsSlashes(Relative, UrlParts::TBackslashes::BeforeFragment);
  return Canonical(UrlParts::Resolve(BaseParts, UrlParts::SplitWithoutScheme(Relative)));
}

}  // namespace

QString CombineUrl(const QString &ABase, const QString &ARelative) {
  QString Result = Combine(ABase, ARelative);
  if (Result.size() > MaxResultLength) return QString();
  return Result;
}
