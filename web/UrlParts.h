#pragma once
// The one reader of addresses in web/: an address or a link split into scheme, authority,
// path, query and fragment, dot segments removed, a reference resolved against its base
// (RFC 3986, sections 5.2 and 5.3), and characters written as %XX. CombineUrl (the browser's
// reading of a page's links) and the HTTP client's Location both stand on it; what each of
// them does differently is chosen here by an explicit rule or done as a step of its own.
// Private to web/.

#include <QString>
#include <QStringView>

namespace UrlParts {

// A reference in its five parts. An empty part differs from a missing one ("x?" has an empty
// query, "x" none), so each optional part has its flag.
struct TUrlParts {
  bool HasScheme = false;
  QString Scheme;  // as written, without ':'
  bool HasAuthority = false;
  QString Authority;  // without the leading "//"
  QString Path;       // empty, or starting with '/' when there is an authority
  bool HasQuery = false;
  QString Query;  // without '?'
  bool HasFragment = false;
  QString Fragment;  // without '#'
};

// Which leading texts count as a scheme: a letter, then letters, digits, '+', '-' or '.',
// ending at ':'.
enum class TSchemeRule {
  AnyLength,     // "c:x" has the scheme "c"
  NotOneLetter,  // a single letter before ':' is a drive letter ("c:\x"), as browsers read it
};

// Length of the scheme at the start of the text (without its ':'), or 0 when it has none.
qsizetype SchemeLength(QStringView AText, TSchemeRule ARule);

// Where backslashes are read as slashes.
enum class TBackslashes {
  Everywhere,      // the HTTP client: in the whole text
  BeforeFragment,  // browsers: in the address, not in the fragment after the first '#'
};

void ReadBackslashesAsSlashes(QString &AText, TBackslashes AWhere);

// Splits a reference: a scheme by ARule, then the rest as SplitWithoutScheme does.
TUrlParts Split(QStringView AText, TSchemeRule ARule);

// Splits a text that is read as having no scheme (its scheme taken off, or a link that is
// never read as one): the fragment from the first '#', the query from the first '?' before
// it, the authority after a leading "//" up to the next '/', the path in between.
TUrlParts SplitWithoutScheme(QStringView AText);

// The path with its "." and ".." segments resolved as RFC 3986 (5.2.4) does it; ".." never
// climbs above the root.
QString RemoveDotSegments(QStringView APath);

// AReference read against ABase (RFC 3986, 5.2.2, strict: a reference with a scheme stands on
// its own even when the scheme is the base's).
TUrlParts Resolve(const TUrlParts &ABase, const TUrlParts &AReference);

// The parts written back as one text (RFC 3986, 5.3); Recompose(Split(x)) is x.
QString Recompose(const TUrlParts &AParts);

// The text with every ASCII character that AMustEscape selects written as %XX (upper-case
// hex); everything else stays as it is.
QString PercentEscape(QStringView AText, bool (*AMustEscape)(char16_t));

}  // namespace UrlParts
