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

#include <QStringList>

namespace {

constexpr qsizetype MaxResultLength = 519;

struct TUrlParts
{
  QString Scheme;     // without ':'; empty when the text has none
  bool HasAuthority = false;
  QString Authority;  // without the leading "//"
  QString Path;
  bool HasQuery = false;
  QString Query;      // without '?'
  bool HasFragment = false;
  QString Fragment;   // without '#'
};

bool IsAsciiLetter(QChar c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c)
{
  return c >= u'0' && c <= u'9';
}

// The text up to its first NUL, without blanks and control characters at its end.
QString PrepareInput(const QString &AText)
{
  QString Text = AText;
  const qsizetype Nul = Text.indexOf(QChar(0));
  if (Nul >= 0)
    Text.truncate(Nul);
  qsizetype Length = Text.size();
  while (Length > 0 && Text.at(Length - 1).unicode() <= 0x20)
    --Length;
  Text.truncate(Length);
  return Text;
}

// Length of the scheme at the start of the text (letters, digits, "+", "-", "." after a
// letter, then ':'), or 0. One letter before a colon is a drive letter, not a scheme.
qsizetype SchemeLength(const QString &AText)
{
  if (AText.isEmpty() || !IsAsciiLetter(AText.at(0)))
    return 0;
  qsizetype I = 1;
  while (I < AText.size()) {
    const QChar C = AText.at(I);
    if (IsAsciiLetter(C) || IsAsciiDigit(C) || C == u'+' || C == u'-' || C == u'.')
      ++I;
    else
      break;
  }
  if (I < AText.size() && AText.at(I) == u':' && I >= 2)
    return I;
  return 0;
}

bool StartsWithTwoSlashes(const QString &AText, qsizetype AFrom)
{
  auto IsSlash = [](QChar c) { return c == u'/' || c == u'\\'; };
  return AText.size() >= AFrom + 2 && IsSlash(AText.at(AFrom)) && IsSlash(AText.at(AFrom + 1));
}

// Every backslash before the fragment becomes a slash.
void SlashesBeforeFragment(QString &AText)
{
  qsizetype End = AText.indexOf(u'#');
  if (End < 0)
    End = AText.size();
  for (qsizetype I = 0; I < End; ++I)
    if (AText.at(I) == u'\\')
      AText[I] = u'/';
}

// Splits a hierarchical address or relative link (scheme already removed) into its parts.
TUrlParts SplitReference(const QString &AText)
{
  TUrlParts Parts;
  QString Rest = AText;
  const qsizetype Hash = Rest.indexOf(u'#');
  if (Hash >= 0) {
    Parts.HasFragment = true;
    Parts.Fragment = Rest.mid(Hash + 1);
    Rest.truncate(Hash);
  }
  const qsizetype Question = Rest.indexOf(u'?');
  if (Question >= 0) {
    Parts.HasQuery = true;
    Parts.Query = Rest.mid(Question + 1);
    Rest.truncate(Question);
  }
  if (Rest.startsWith(u"//")) {
    Parts.HasAuthority = true;
    const qsizetype Slash = Rest.indexOf(u'/', 2);
    const qsizetype End = Slash < 0 ? Rest.size() : Slash;
    Parts.Authority = Rest.mid(2, End - 2);
    Rest = Rest.mid(End);
  }
  Parts.Path = Rest;
  return Parts;
}

// Resolves "." and ".." segments; ".." at the root stays at the root.
QString RemoveDotSegments(const QString &APath)
{
  if (APath.isEmpty())
    return APath;
  const bool Absolute = APath.startsWith(u'/');
  const QStringList Segments = APath.split(u'/');
  QStringList Output;
  // The first piece of an absolute path is the empty text before its leading slash.
  for (qsizetype I = Absolute ? 1 : 0; I < Segments.size(); ++I) {
    const QString &Segment = Segments.at(I);
    const bool Last = I == Segments.size() - 1;
    if (Segment == u".") {
      if (Last)
        Output.append(QString());
    } else if (Segment == u"..") {
      if (!Output.isEmpty())
        Output.removeLast();
      if (Last)
        Output.append(QString());
    } else {
      Output.append(Segment);
    }
  }
  const QString Joined = Output.join(u'/');
  return Absolute ? u'/' + Joined : Joined;
}

// The base path up to and including its last slash ("/" for a path without one).
QString Folder(const QString &APath)
{
  const qsizetype Slash = APath.lastIndexOf(u'/');
  return Slash < 0 ? QStringLiteral("/") : APath.left(Slash + 1);
}

bool MayNotStandInPath(char16_t c)
{
  if (c <= 0x20 || c == 0x7F)
    return true;
  switch (c) {
  case u'"': case u'<': case u'>': case u'\\': case u'^': case u'`':
  case u'{': case u'|': case u'}': case u'[': case u']':
    return true;
  default:
    return false;
  }
}

// Escapes the characters that may not stand in a path; "%" is kept, so escapes already
// present stay as they are, and characters outside ASCII stay as they are.
QString EscapePath(const QString &APath)
{
  static const char Hex[] = "0123456789ABCDEF";
  QString Out;
  Out.reserve(APath.size());
  for (const QChar C : APath) {
    const char16_t U = C.unicode();
    if (MayNotStandInPath(U)) {
      Out += u'%';
      Out += QChar(Hex[(U >> 4) & 0xF]);
      Out += QChar(Hex[U & 0xF]);
    } else {
      Out += C;
    }
  }
  return Out;
}

// The authority without a port that is the scheme's default.
QString DropDefaultPort(const QString &AScheme, const QString &AAuthority)
{
  const qsizetype At = AAuthority.lastIndexOf(u'@');
  const qsizetype Colon = AAuthority.lastIndexOf(u':');
  const qsizetype Bracket = AAuthority.lastIndexOf(u']');
  if (Colon < 0 || Colon < At || Colon < Bracket)
    return AAuthority;
  const QStringView Port = QStringView(AAuthority).mid(Colon + 1);
  const bool Default = (AScheme == u"http" && Port == u"80")
                    || (AScheme == u"https" && Port == u"443")
                    || (AScheme == u"ftp" && Port == u"21");
  return Default ? AAuthority.left(Colon) : AAuthority;
}

QString Compose(const QString &AScheme, const TUrlParts &AParts)
{
  QString Path = RemoveDotSegments(AParts.Path);
  if (!Path.startsWith(u'/'))
    Path.prepend(u'/');
  QString Out = AScheme + QStringLiteral("://") + DropDefaultPort(AScheme, AParts.Authority) + EscapePath(Path);
  if (AParts.HasQuery)
    Out += u'?' + AParts.Query;
  if (AParts.HasFragment)
    Out += u'#' + AParts.Fragment;
  return Out;
}

QString Combine(const QString &ABase, const QString &ARelative)
{
  QString Base = PrepareInput(ABase);
  QString Relative = PrepareInput(ARelative);

  TUrlParts BaseParts;
  bool BaseUsable = false;
  if (const qsizetype Length = SchemeLength(Base); Length > 0) {
    BaseParts.Scheme = Base.left(Length).toLower();
    QString Rest = Base.mid(Length + 1);
    if (StartsWithTwoSlashes(Rest, 0)) {
      SlashesBeforeFragment(Rest);
      const QString Scheme = BaseParts.Scheme;
      BaseParts = SplitReference(Rest);
      BaseParts.Scheme = Scheme;
      BaseUsable = true;
    }
  }

  // A link with a scheme of its own.
  if (const qsizetype Length = SchemeLength(Relative); Length > 0) {
    const QString Scheme = Relative.left(Length).toLower();
    QString Rest = Relative.mid(Length + 1);
    if (StartsWithTwoSlashes(Rest, 0)) {
      SlashesBeforeFragment(Rest);
      TUrlParts Parts = SplitReference(Rest);
      return Compose(Scheme, Parts);
    }
    if (!BaseUsable || Scheme != BaseParts.Scheme)
      return Scheme + u':' + Rest;
    Relative = Rest; // "http:next" against an http page: the part after the colon
  }

  if (!BaseUsable)
    return QString();

  SlashesBeforeFragment(Relative);
  const TUrlParts Link = SplitReference(Relative);
  TUrlParts Target;
  if (Link.HasAuthority) {
    Target = Link;
  } else {
    Target.HasAuthority = true;
    Target.Authority = BaseParts.Authority;
    Target.HasFragment = Link.HasFragment;
    Target.Fragment = Link.Fragment;
    const QString BasePath = RemoveDotSegments(BaseParts.Path);
    if (Link.Path.startsWith(u'/')) {
      Target.Path = Link.Path;
      Target.HasQuery = Link.HasQuery;
      Target.Query = Link.Query;
    } else if (Link.Path.isEmpty() && Link.HasQuery) {
      // "?q": the same document with another query.
      Target.Path = BasePath;
      Target.HasQuery = true;
      Target.Query = Link.Query;
    } else if (Link.Path.isEmpty() && Link.HasFragment) {
      // "#f": the same document, query included, at another place.
      Target.Path = BasePath;
      Target.HasQuery = BaseParts.HasQuery;
      Target.Query = BaseParts.Query;
    } else {
      // A relative path, or the empty link: read against the folder of the base.
      Target.Path = Folder(BasePath) + Link.Path;
      Target.HasQuery = Link.HasQuery;
      Target.Query = Link.Query;
    }
  }
  return Compose(BaseParts.Scheme, Target);
}

} // namespace

QString CombineUrl(const QString &ABase, const QString &ARelative)
{
  QString Result = Combine(ABase, ARelative);
  if (Result.size() > MaxResultLength)
    return QString();
  return Result;
}
