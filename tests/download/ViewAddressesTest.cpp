// Document ids out of text holding view addresses, with the built-in view pattern and with
// patterns of a rules file.

#include "download/ViewAddresses.h"

#include "rules/WenkuPerlConfigFile.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

namespace {

// Checks which document ids ViewAddresses::FileIds finds in a text, and in which order. The table
// test takes the host for its addresses out of the built-in pattern, so text and pattern stay in
// step; the last two tests pass patterns of their own.
QString BuiltInPattern() { return DefaultWenkuPerlConfig().wcViewUrlPerl; }

// "%1" in a case stands for the built-in pattern's web host.
QString WithHost(const char *AText) {
  const QString P = BuiltInPattern();
  const QString Host = P.mid(7, P.indexOf(QLatin1String("/view/")) - 7);
  const QString Text = QString::fromUtf8(AText);
  // arg() fills every "%1" but logs a warning when there is none, so plain texts skip it.
  return Text.contains(QLatin1String("%1")) ? Text.arg(Host) : Text;
}

TEST(ViewAddresses, IdsInOrderOfAppearanceEachOnce) {
  struct TCase {
    const char *Name;
    const char *Text;
    QStringList Ids;
  };
  // Ids that differ only in letter case count as one, in the first spelling: Ab, aB, c gives Ab,
  // c.
  const TCase Cases[] = {
      {"Nothing", "", {}},
      {"NoAddress", "just some words", {}},
      {"One", "http://%1/view/abc123.html", {"abc123"}},
      {"Lines", "http://%1/view/a.html\nhttp://%1/view/b.html\r\nhttp://%1/view/c.html", {"a", "b", "c"}},
      {"Paragraph", "先看 http://%1/view/z9.html，再看http://%1/view/y8.html?from=1。", {"z9", "y8"}},
      {"RepeatedLetterCaseAside", "http://%1/view/Ab.html http://%1/view/aB.html http://%1/view/c.html", {"Ab", "c"}},
      {"EmptyIdSkipped", "http://%1/view/.html http://%1/view/d.html", {"d"}},
      {"PageText", "<a href=\"http://%1/view/p1.html\">一</a><a href=\"http://%1/view/p2.html\">二</a>", {"p1", "p2"}},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ViewAddresses::FileIds(WithHost(Case.Text), BuiltInPattern()), Case.Ids);
  }
}

TEST(ViewAddresses, PatternWithoutTheIdGroupFindsNothing) {
  EXPECT_TRUE(
      ViewAddresses::FileIds(QStringLiteral("view/abc.html"), QStringLiteral("view/(?<Other>\\w+)\\.html")).isEmpty());
}

TEST(ViewAddresses, PatternThatDoesNotCompileThrows) {
  for (const QString &Pattern : {QStringLiteral("view/(?<ViewUrlFileId>[a-z"), QString()})
    EXPECT_THROW(ViewAddresses::FileIds(QStringLiteral("view/abc.html"), Pattern), EPerlRegExError);
}

}  // namespace
