// UrlParts: the one address reader under CombineUrl and the HTTP client's Location.
//
// The resolution rows are the examples of RFC 3986 (5.4.1 and 5.4.2), whose results the RFC
// itself gives.

#include "web/UrlParts.h"

#include <gtest/gtest.h>

namespace {

using UrlParts::TBackslashes;
using UrlParts::TSchemeRule;
using UrlParts::TUrlParts;

// The parts in one line, a missing part left out and an empty one shown as "<>", so that
// "x?" and "x" read differently.
std::string Describe(const TUrlParts &AParts) {
  QString Out;
  auto Add = [&Out](bool AHas, const char *AName, const QString &AValue) {
    if (AHas) Out += QString::fromLatin1(AName) + u'<' + AValue + u'>';
  };
  Add(AParts.HasScheme, "scheme", AParts.Scheme);
  Add(AParts.HasAuthority, "authority", AParts.Authority);
  Add(true, "path", AParts.Path);
  Add(AParts.HasQuery, "query", AParts.Query);
  Add(AParts.HasFragment, "fragment", AParts.Fragment);
  return Out.toStdString();
}

}  // namespace

TEST(UrlPartsTest, SplitsATextIntoItsParts) {
  const struct {
    const char16_t *Text;
    TSchemeRule Rule;
    const char16_t *Parts;
  } Cases[] = {
      {u"http://user@h:81/p/q?x=1?y#f?g#h", TSchemeRule::AnyLength,
       u"scheme<http>authority<user@h:81>path</p/q>query<x=1?y>fragment<f?g#h>"},
      // The authority ends where the query or the fragment begins.
      {u"http://h?q/x#f", TSchemeRule::AnyLength, u"scheme<http>authority<h>path<>query<q/x>fragment<f>"},
      {u"http://h#f/x?y", TSchemeRule::AnyLength, u"scheme<http>authority<h>path<>fragment<f/x?y>"},
      {u"///x", TSchemeRule::AnyLength, u"authority<>path</x>"},
      {u"//h", TSchemeRule::AnyLength, u"authority<h>path<>"},
      // An empty query or fragment is there; a missing one is not.
      {u"x?#", TSchemeRule::AnyLength, u"path<x>query<>fragment<>"},
      {u"x", TSchemeRule::AnyLength, u"path<x>"},
      {u"", TSchemeRule::AnyLength, u"path<>"},
      {u"http:", TSchemeRule::AnyLength, u"scheme<http>path<>"},
      {u"mailto:a@b", TSchemeRule::AnyLength, u"scheme<mailto>path<a@b>"},
      {u"a+b-c.d9:x", TSchemeRule::AnyLength, u"scheme<a+b-c.d9>path<x>"},
      // What cannot be a scheme is a path.
      {u"1http:x", TSchemeRule::AnyLength, u"path<1http:x>"},
      {u"ht tp:x", TSchemeRule::AnyLength, u"path<ht tp:x>"},
      {u"a/b:c", TSchemeRule::AnyLength, u"path<a/b:c>"},
      {u":x", TSchemeRule::AnyLength, u"path<:x>"},
      // One letter before the colon: a scheme by RFC 3986, a drive letter for browsers.
      {u"c:\\x", TSchemeRule::AnyLength, u"scheme<c>path<\\x>"},
      {u"c:\\x", TSchemeRule::NotOneLetter, u"path<c:\\x>"},
      {u"ab:x", TSchemeRule::NotOneLetter, u"scheme<ab>path<x>"},
  };
  for (const auto &Case : Cases) {
    const QString Text = QString::fromUtf16(Case.Text);
    SCOPED_TRACE(Text.toStdString());
    const TUrlParts Parts = UrlParts::Split(Text, Case.Rule);
    EXPECT_EQ(Describe(Parts), QString::fromUtf16(Case.Parts).toStdString());
    EXPECT_EQ(UrlParts::Recompose(Parts).toStdString(), Text.toStdString());
  }
}

TEST(UrlPartsTest, SplitsATextWithoutSchemeAsAllPath) {
  // The browser's reading of a link after "http:": nothing before a colon is a scheme.
  EXPECT_EQ(Describe(UrlParts::SplitWithoutScheme(u"ftp:x/y?q")), "path<ftp:x/y>query<q>");
  EXPECT_EQ(Describe(UrlParts::SplitWithoutScheme(u"//h:8/p#f")), "authority<h:8>path</p>fragment<f>");
}

TEST(UrlPartsTest, ReadsBackslashesAsSlashesWhereAsked) {
  const struct {
    const char16_t *Text;
    TBackslashes Where;
    const char16_t *Read;
  } Cases[] = {
      {u"\\\\h\\a\\b?x\\y#c\\d#e\\f", TBackslashes::Everywhere, u"//h/a/b?x/y#c/d#e/f"},
      {u"\\\\h\\a\\b?x\\y#c\\d#e\\f", TBackslashes::BeforeFragment, u"//h/a/b?x/y#c\\d#e\\f"},
      {u"a\\b", TBackslashes::BeforeFragment, u"a/b"},
      {u"#\\", TBackslashes::BeforeFragment, u"#\\"},
  };
  for (const auto &Case : Cases) {
    QString Text = QString::fromUtf16(Case.Text);
    SCOPED_TRACE(Text.toStdString());
    UrlParts::ReadBackslashesAsSlashes(Text, Case.Where);
    EXPECT_EQ(Text.toStdString(), QString::fromUtf16(Case.Read).toStdString());
  }
}

TEST(UrlPartsTest, RemovesDotSegments) {
  const struct {
    const char *Path;
    const char *Removed;
  } Cases[] = {
      {"/a/b/c/./../../g", "/a/g"},  // RFC 3986 5.2.4
      {"mid/content=5/../6", "mid/6"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"/a/./b/", "/a/b/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/a//../b", "/a/b"},
      {"/a/.../..b/.c", "/a/.../..b/.c"},
      {"../.././x/y", "x/y"},
      {".", ""},
      {"..", ""},
      {"", ""},
      // A relative path that climbs out of its first segment comes out rooted, as the
      // loop of 5.2.4 does it.
      {"a/../b", "/b"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(UrlParts::RemoveDotSegments(QString::fromLatin1(Case.Path)).toStdString(), Case.Removed);
  }
}

TEST(UrlPartsTest, ResolvesTheExamplesOfRfc3986) {
  const TUrlParts Base = UrlParts::Split(u"http://a/b/c/d;p?q", TSchemeRule::AnyLength);
  const struct {
    const char *Reference;
    const char *Target;
  } Cases[] = {
      // 5.4.1, normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2, abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Reference);
    const TUrlParts Reference = UrlParts::Split(QString::fromLatin1(Case.Reference), TSchemeRule::AnyLength);
    EXPECT_EQ(UrlParts::Recompose(UrlParts::Resolve(Base, Reference)).toStdString(), Case.Target);
  }
}

// A base with an authority and an empty path merges a relative path under the root; a base
// without one merges it beside its own last segment.
TEST(UrlPartsTest, MergesAgainstABaseWithoutPath) {
  auto Resolved = [](const char16_t *ABase, const char16_t *AReference) {
    return UrlParts::Recompose(UrlParts::Resolve(UrlParts::Split(ABase, TSchemeRule::AnyLength),
                                                 UrlParts::Split(AReference, TSchemeRule::AnyLength)))
        .toStdString();
  };
  EXPECT_EQ(Resolved(u"http://h", u"g"), "http://h/g");
  EXPECT_EQ(Resolved(u"http://h?q", u"g/../x"), "http://h/x");
  EXPECT_EQ(Resolved(u"mailto:a", u"g"), "mailto:g");
  EXPECT_EQ(Resolved(u"x/y", u"g"), "x/g");
}

TEST(UrlPartsTest, EscapesOnlyTheAsciiCharactersItIsAskedTo) {
  auto Everything = [](char16_t) { return true; };
  auto Blanks = [](char16_t AChar) { return AChar == u' '; };
  EXPECT_EQ(UrlParts::PercentEscape(u"a%\x7F\x01~", Everything).toStdString(), "%61%25%7F%01%7E");
  // Characters outside ASCII are never written as %XX here.
  EXPECT_EQ(UrlParts::PercentEscape(u"文\u00E9", Everything), QStringLiteral(u"文\u00E9"));
  EXPECT_EQ(UrlParts::PercentEscape(u"a b%20c  ", Blanks).toStdString(), "a%20b%20c%20%20");
  EXPECT_EQ(UrlParts::PercentEscape(u"", Everything).toStdString(), "");
}
