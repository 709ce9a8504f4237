// CombineUrl: links of a page read against the page's address.
//
// tests/data/combineurl.json holds a grid of bases and links with the results that the
// platform call (InternetCombineUrlW in browser mode, 520-character buffer) gave under a
// Windows API implementation, plus rows whose results on real Windows are known. Every grid
// row must come out as recorded, except the rows listed in KnownDifferences below, where we
// knowingly give another result (each with its reason).

#include "web/CombineUrl.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <iterator>

#include <gtest/gtest.h>

namespace {

// Reads the recorded table afresh on each call. A file that can't be opened and text that isn't a
// JSON object both come back as an empty object, so callers must check that the array they take
// from it has rows.
QJsonObject LoadTable() {
  QFile File(QStringLiteral(PAGELIFT_TEST_DATA_DIR "/combineurl.json"));
  if (!File.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(File.readAll()).object();
}

// Reasons for a different result than the recorded one.
constexpr const char *QueryOnly =
    "a link of only a query keeps the page's whole path, as browsers read it; the recorded "
    "call drops the path's last segment and so would fetch another document";
constexpr const char *DotLeft =
    "'.' and '..' segments are always resolved (real Windows does so; the recorded "
    "implementation left them in the result)";
constexpr const char *AboveRoot =
    "'..' above the root stays at the root (real Windows; the recorded implementation "
    "kept or misplaced such segments)";
constexpr const char *BackslashStart =
    "a link starting with a backslash is read like one starting with a slash (real "
    "Windows; the recorded implementation appended it to the page's folder)";

// One grid row whose recorded result is overruled. Base and Relative together are the key and must
// match the table's texts exactly; Expected is what CombineUrl has to return instead of the
// record. The address of a row serves as its identity in the grid test, so rows are handled by
// pointer or reference and not copied.
struct TKnownDifference {
  const char16_t *Base;
  const char16_t *Relative;
  const char16_t *Expected;
  // Shown as a trace when the row fails, so it should explain the difference without the table at
  // hand.
  const char *Reason;
};

// Each entry needs a row with the same base and link in the "combinations" array. Bases that
// differ only in their fragment, such as "...pn=2" and "...pn=2#top", are separate keys and need
// separate entries. An entry that matches no row, or whose Expected equals the recorded result,
// fails the grid test.
const TKnownDifference KnownDifferences[] = {
    {u"http://host/view/abc?x=1&pn=2", u"?only=query", u"http://host/view/abc?only=query", QueryOnly},
    {u"http://host/view/abc?x=1&pn=2", u"?pn=3#frag", u"http://host/view/abc?pn=3#frag", QueryOnly},
    {u"http://host/view/abc?x=1&pn=2#top", u"?only=query", u"http://host/view/abc?only=query", QueryOnly},
    {u"http://host/view/abc?x=1&pn=2#top", u"?pn=3#frag", u"http://host/view/abc?pn=3#frag", QueryOnly},
    {u"http://host/a b/c?q=x y", u"?only=query", u"http://host/a%20b/c?only=query", QueryOnly},
    {u"http://host/a b/c?q=x y", u"?pn=3#frag", u"http://host/a%20b/c?pn=3#frag", QueryOnly},
    {u"http://host/文档/页?词=中文", u"?only=query", u"http://host/文档/页?only=query", QueryOnly},
    {u"http://host/文档/页?词=中文", u"?pn=3#frag", u"http://host/文档/页?pn=3#frag", QueryOnly},

    {u"http://host/view/abc?x=1&pn=2", u".", u"http://host/view/", DotLeft},
    {u"http://host/view/abc?x=1&pn=2#top", u".", u"http://host/view/", DotLeft},
    {u"http://host/dir/", u".", u"http://host/dir/", DotLeft},
    {u"http://host/a b/c?q=x y", u".", u"http://host/a%20b/", DotLeft},
    {u"http://host/文档/页?词=中文", u".", u"http://host/文档/", DotLeft},
    {u"http://host", u".", u"http://host/", DotLeft},
    {u"http://host", u"./here", u"http://host/here", DotLeft},

    {u"http://host", u"..", u"http://host/", AboveRoot},
    {u"http://host", u"../up/x", u"http://host/up/x", AboveRoot},
    {u"http://host", u"..\\up\\x", u"http://host/up/x", AboveRoot},
    {u"http://host/view/abc?x=1&pn=2", u"../../../../too/many", u"http://host/too/many", AboveRoot},
    {u"http://host/view/abc?x=1&pn=2#top", u"../../../../too/many", u"http://host/too/many", AboveRoot},
    {u"http://host/dir/", u"../../../../too/many", u"http://host/too/many", AboveRoot},
    {u"http://host/a b/c?q=x y", u"../../../../too/many", u"http://host/too/many", AboveRoot},
    {u"http://host/文档/页?词=中文", u"../../../../too/many", u"http://host/too/many", AboveRoot},
    {u"http://host", u"/a/../../b", u"http://host/b", AboveRoot},
    {u"http://host/view/abc?x=1&pn=2", u"/a/../../b", u"http://host/b", AboveRoot},
    {u"http://host/view/abc?x=1&pn=2#top", u"/a/../../b", u"http://host/b", AboveRoot},
    {u"http://host/dir/", u"/a/../../b", u"http://host/b", AboveRoot},
    {u"http://host/a b/c?q=x y", u"/a/../../b", u"http://host/b", AboveRoot},
    {u"http://host/文档/页?词=中文", u"/a/../../b", u"http://host/b", AboveRoot},

    {u"http://host", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host/view/abc?x=1&pn=2", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host/view/abc?x=1&pn=2#top", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host/dir/", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host/a b/c?q=x y", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host/文档/页?词=中文", u"\\root\\x", u"http://host/root/x", BackslashStart},
    {u"http://host", u"\\\\other\\x", u"http://other/x", BackslashStart},
    {u"http://host/view/abc?x=1&pn=2", u"\\\\other\\x", u"http://other/x", BackslashStart},
    {u"http://host/view/abc?x=1&pn=2#top", u"\\\\other\\x", u"http://other/x", BackslashStart},
    {u"http://host/dir/", u"\\\\other\\x", u"http://other/x", BackslashStart},
    {u"http://host/a b/c?q=x y", u"\\\\other\\x", u"http://other/x", BackslashStart},
    {u"http://host/文档/页?词=中文", u"\\\\other\\x", u"http://other/x", BackslashStart},
};

// Finds the entry for a pair of texts by a linear search, or gives null when the record itself
// must be matched. The pointer leads into the static array, so it stays valid and can be a set
// key. With a duplicate entry only the first would ever be found, and the second would then be
// reported as not in the table.
const TKnownDifference *FindKnownDifference(const QString &ABase, const QString &ARelative) {
  for (const TKnownDifference &Row : KnownDifferences)
    if (ABase == QStringView(Row.Base) && ARelative == QStringView(Row.Relative)) return &Row;
  return nullptr;
}

// A hand-written expectation for CheckCases. The texts are NUL-terminated literals, so a text with
// a NUL inside can't be given this way.
struct TCase {
  const char16_t *Base;
  const char16_t *Relative;
  const char16_t *Expected;
};

// Runs a list of cases through CombineUrl. The count is passed because the array arrives as a bare
// pointer. Failures are non-fatal, so one wrong row doesn't hide the rows after it, and the trace
// names the pair concerned. Comparing as std::string makes gtest print UTF-8 text, and it also
// treats a null and an empty QString as the same.
void CheckCases(const TCase *ACases, size_t ACount) {
  for (size_t I = 0; I < ACount; ++I) {
    const TCase &Case = ACases[I];
    const QString Base = QString::fromUtf16(Case.Base);
    const QString Relative = QString::fromUtf16(Case.Relative);
    SCOPED_TRACE(QString("base \"" + Base + "\", link \"" + Relative + "\"").toStdString());
    EXPECT_EQ(CombineUrl(Base, Relative).toStdString(), QString::fromUtf16(Case.Expected).toStdString());
  }
}

}  // namespace

// Checks the grid in both directions: every row must give the record or its listed difference, and
// every listed difference must have been met in the grid.
TEST(CombineUrlTest, ReproducesTheRecordedGrid) {
  const QJsonArray Rows = LoadTable().value(u"combinations").toArray();
  // LoadTable reports a missing file only through an empty object. Without this stop the loop
  // would check nothing, and every listed difference would be reported as absent from the table.
  ASSERT_FALSE(Rows.isEmpty()) << "tests/data/combineurl.json is missing or has no rows";

  // The entries of KnownDifferences met so far, held by address for the check after the loop.
  QSet<const TKnownDifference *> Used;
  for (const QJsonValue &Value : Rows) {
    const QJsonObject Row = Value.toObject();
    const QString Base = Row.value(u"base").toString();
    const QString Relative = Row.value(u"relative").toString();
    const QString Recorded = Row.value(u"result").toString();
    SCOPED_TRACE(
        QString("base \"" + Base + "\", link \"" + Relative + "\", recorded \"" + Recorded + "\"").toStdString());

    // A failed call, or a result that does not fit the 520-character buffer, gives no address.
    const bool Fits = Row.value(u"ret").toBool() && Recorded.size() <= 519;
    const QString Got = CombineUrl(Base, Relative);
    // The list is asked first, so a listed row is judged by its Expected alone, whether or not the
    // recorded call succeeded.
    if (const TKnownDifference *Difference = FindKnownDifference(Base, Relative)) {
      SCOPED_TRACE(Difference->Reason);
      Used.insert(Difference);
      EXPECT_EQ(Got.toStdString(), QString::fromUtf16(Difference->Expected).toStdString());
      // The list must only hold rows that really differ from the record.
      EXPECT_NE(Got.toStdString(), Recorded.toStdString());
    } else {
      // For an unlisted row whose call failed or whose result was too long, CombineUrl must give
      // no address rather than the recorded text.
      EXPECT_EQ(Got.toStdString(), (Fits ? Recorded : QString()).toStdString());
    }
  }
  // Row has to be a reference here: Used holds the addresses of the array's own elements, and a
  // copy would have another address and never be found.
  for (const TKnownDifference &Row : KnownDifferences)
    EXPECT_TRUE(Used.contains(&Row)) << "listed difference not in the table: "
                                     << QString::fromUtf16(Row.Base).toStdString() << " | "
                                     << QString::fromUtf16(Row.Relative).toStdString();
}

// These rows are compared directly with their own expected field. KnownDifferences isn't
// consulted, so no exception can be listed for them.
TEST(CombineUrlTest, GivesTheRealWindowsResultForTheReferenceRows) {
  const QJsonArray Rows = LoadTable().value(u"windows_reference_rows_from_wine_tests").toArray();
  ASSERT_FALSE(Rows.isEmpty()) << "tests/data/combineurl.json is missing or has no reference rows";
  for (const QJsonValue &Value : Rows) {
    const QJsonObject Row = Value.toObject();
    const QString Base = Row.value(u"base").toString();
    const QString Relative = Row.value(u"relative").toString();
    SCOPED_TRACE(QString("base \"" + Base + "\", link \"" + Relative + "\"").toStdString());
    EXPECT_EQ(CombineUrl(Base, Relative).toStdString(),
              Row.value(u"windows_expected_UrlCombine_flags_0").toString().toStdString());
  }
}

// The links that the download worker meets on the service's text pages.
TEST(CombineUrlTest, ResolvesTheLinksOfTextPages) {
  // A link of only a query keeps "/view/abc" and replaces what follows the "?". "view?x" replaces
  // the last segment "abc", "../a" climbs from "/view/" to the root, and "//cdn.example/..." takes
  // over nothing but the scheme. Ports other than the default one must survive, or the next page
  // would be asked of another server.
  const TCase Cases[] = {
      {u"http://wk.example/view/abc?pn=1", u"?pn=2&x=1", u"http://wk.example/view/abc?pn=2&x=1"},
      {u"http://wk.example/view/abc?pn=1", u"/view/abc?pn=3", u"http://wk.example/view/abc?pn=3"},
      {u"http://wk.example/view/abc?pn=1", u"view?x", u"http://wk.example/view/view?x"},
      {u"http://wk.example/view/abc?pn=1", u"../a", u"http://wk.example/a"},
      {u"http://wk.example/view/abc?pn=1", u"http://other/x", u"http://other/x"},
      {u"http://wk.example:8080/view/abc?pn=1", u"/view/abc?pn=2", u"http://wk.example:8080/view/abc?pn=2"},
      {u"http://127.0.0.1:41234/view/abc?pn=1", u"?pn=2", u"http://127.0.0.1:41234/view/abc?pn=2"},
      {u"http://wk.example/view/abc?pn=1", u"//cdn.example/view/abc?pn=2", u"http://cdn.example/view/abc?pn=2"},
  };
  CheckCases(Cases, std::size(Cases));
}

// The canonical form of the result: scheme case, default port, escapes before the query only.
TEST(CombineUrlTest, WritesTheResultInCanonicalForm) {
  // The scheme is lowercased while the host keeps its case. Port 80 is dropped for http and 443
  // for https, but 8080 stays, and so does "user@". Before the "?" a character such as a quote
  // becomes %22; after it nothing is escaped. Existing escapes aren't touched, not even the
  // malformed "%zz". A tab inside the link becomes %09, while blanks and control characters at its
  // end are removed. Backslashes turn into slashes only ahead of the fragment.
  const TCase Cases[] = {
      {u"HTTP://Host.Example/a", u"b", u"http://Host.Example/b"},
      {u"http://host/a", u"http://Host:80/x", u"http://Host/x"},
      {u"http://host:80/a/b", u"c", u"http://host/a/c"},
      {u"http://host/a", u"https://host:443/x", u"https://host/x"},
      {u"http://host/a", u"http://host:8080/x", u"http://host:8080/x"},
      {u"http://host/a", u"http://user@host:80/x", u"http://user@host/x"},
      {u"http://host/a", u"p\"<>{}|^`[]\x01\x7F?q=\"<>{}|^` #f \"",
       u"http://host/p%22%3C%3E%7B%7D%7C%5E%60%5B%5D%01%7F?q=\"<>{}|^` #f \""},
      {u"http://host/a", u"%41%zz~'&=+$,;:@!*()", u"http://host/%41%zz~'&=+$,;:@!*()"},
      {u"http://host/a", u"x\ty", u"http://host/x%09y"},
      {u"http://host/a", u"b\\c#d\\e", u"http://host/b/c#d\\e"},
      {u"http://host/a", u"http://other", u"http://other/"},
      {u"http://host/a", u"http://other?q", u"http://other/?q"},
      {u"http://host/a", u"JavaScript:void(0)", u"javascript:void(0)"},
      {u"http://host/a", u"x \t\r\n", u"http://host/x"},
  };
  CheckCases(Cases, std::size(Cases));
}

// Where the two cannot be combined, the worker gets no address (and so no next page).
TEST(CombineUrlTest, GivesNoAddressWhenTheBaseCannotCarryTheLink) {
  // A relative link needs a base with a scheme and a hierarchical path: "view/abc" has no scheme,
  // and "mailto:" has no folder to start from. "//host/x" lacks a scheme of its own, so it fails
  // too when the base can't lend one.
  const TCase Cases[] = {
      {u"", u"next?pn=2", u""},
      {u"", u"", u""},
      {u"view/abc", u"next", u""},
      {u"mailto:someone@example.com", u"next", u""},
      {u"c:\\pages\\a.html", u"b.html", u""},
      // A link that stands on its own needs no base.
      {u"", u"http://host/x", u"http://host/x"},
      {u"view/abc", u"//host/x", u""},
  };
  CheckCases(Cases, std::size(Cases));
}

// Both texts end at a NUL character, as they do for the platform call.
TEST(CombineUrlTest, ReadsEachTextUpToANul) {
  // The NUL is joined on as a QChar, so it and the text behind it are really part of the QString.
  // CheckCases can't be used here, because fromUtf16 would already stop at the NUL and CombineUrl
  // would never see the rest.
  const QString Base = QStringLiteral("http://host/view/abc") + QChar(0) + QStringLiteral("/junk");
  const QString Relative = QStringLiteral("next?pn=2") + QChar(0) + QStringLiteral("&evil=1");
  EXPECT_EQ(CombineUrl(Base, Relative).toStdString(), "http://host/view/next?pn=2");
}

// The 520-character buffer includes the terminating NUL, which leaves 519 for the address. A
// longer result is given up altogether, not cut short.
TEST(CombineUrlTest, GivesNoAddressLongerThan519Characters) {
  const QString Base = QStringLiteral("http://host/view/abc");
  const QString Prefix = QStringLiteral("http://host/view/");
  // Lengths of the whole result around the limit.
  for (const qsizetype Length : {qsizetype(518), qsizetype(519), qsizetype(520), qsizetype(2000)}) {
    SCOPED_TRACE(Length);
    // The prefix is 17 characters long, so a result of 519 needs a name of 502 letters; one letter
    // more must give no address.
    const QString Name(Length - Prefix.size(), u'n');
    const QString Expected = Length <= 519 ? Prefix + Name : QString();
    EXPECT_EQ(CombineUrl(Base, Name).toStdString(), Expected.toStdString());
  }
  // Escapes count: a link that only grows past the limit when its blanks become %20.
  const QString Spaced = QString(168, u' ') + QStringLiteral("x");
  // Before escaping the result would have 17 + 169 = 186 characters, far below the limit. Escaped,
  // the 168 blanks take 504, which makes 17 + 504 + 1 = 522. The "x" at the end keeps the blanks
  // from being removed as trailing ones.
  ASSERT_LE(Prefix.size() + Spaced.size(), 519);
  EXPECT_EQ(CombineUrl(Base, Spaced).toStdString(), "");
}
