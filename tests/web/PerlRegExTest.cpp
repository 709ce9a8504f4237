// The matcher's conventions: caseless, ungreedy, UTF-8, any newline, literal white space,
// never an empty match, named groups, repeated matching and replacement.

#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Every whole match of APattern in ASubject, from Match() and then MatchAgain().
QStringList AllMatches(const QString &APattern, const QString &ASubject) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(APattern);
  RegEx.SetSubject(ASubject);
  QStringList Found;
  for (bool Ok = RegEx.Match(); Ok; Ok = RegEx.MatchAgain())
    Found << RegEx.Group(0);
  return Found;
}

struct TMatchCase {
  const char *Name;
  QString Pattern;
  QString Subject;
  QStringList Expected;
};

void PrintTo(const TMatchCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class PerlRegExConventions : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(PerlRegExConventions, FindsExactlyTheExpectedMatches) {
  const TMatchCase &Case = GetParam();
  EXPECT_EQ(AllMatches(Case.Pattern, Case.Subject), Case.Expected);
}

const QString Ls = QString(QChar(0x2028));   // line separator
const QString Nel = QString(QChar(0x0085));  // next line

INSTANTIATE_TEST_SUITE_P(
    Table, PerlRegExConventions,
    ::testing::Values(
        TMatchCase{"CaselessAscii", "abc", "xABCxAbC", {"ABC", "AbC"}},
        TMatchCase{"CaselessBeyondAscii", u"σα"_qs, u"ΣΑ σα"_qs, {u"ΣΑ"_qs, u"σα"_qs}},
        TMatchCase{"UngreedyTakesShortest", R"(<b>[\S\s]*</b>)", "<b>1</b><b>2</b>",
                   {"<b>1</b>", "<b>2</b>"}},
        TMatchCase{"QuestionMarkMakesGreedy", R"(<b>[\S\s]*?</b>)", "<b>1</b><b>2</b>",
                   {"<b>1</b><b>2</b>"}},
        TMatchCase{"AnyRunCrossesLineBreaks", R"(a[\S\s]*b)", "a\r\n\nb", {"a\r\n\nb"}},
        TMatchCase{"DotStopsAtEveryLineEnding", "a.b",
                   "a\nb a\rb a" + Ls + "b a" + Nel + "b a\u000Bb axb", {"axb"}},
        TMatchCase{"DotTakesOneChineseCharacter", u"文.可"_qs, u"文档可能"_qs, {u"文档可"_qs}},
        TMatchCase{"CaretOnlyAtSubjectStart", R"(^\w)", "ab\ncd", {"a"}},
        TMatchCase{"DollarAtEndOrBeforeFinalLf", R"(\w$)", "ab\ncd\n", {"d"}},
        TMatchCase{"DollarBeforeFinalCr", R"(\w$)", "ab\rcd\r", {"d"}},
        TMatchCase{"DollarBeforeFinalCrLf", R"(\w$)", "ab\r\ncd\r\n", {"d"}},
        TMatchCase{"DollarBeforeFinalLineSeparator", R"(\w$)", "ab" + Ls + "cd" + Ls, {"d"}},
        TMatchCase{"DollarNotBeforeTwoLineEnds", R"(\w$)", "ab\ncd\n\n", {}},
        TMatchCase{"WhiteSpaceIsLiteral", "a b", "ab a b", {"a b"}},
        TMatchCase{"HashIsLiteral", "a #b", "a #b", {"a #b"}},
        TMatchCase{"PatternThatOnlyMatchesEmpty", "x*", "abc", {}},
        TMatchCase{"EmptyAlternativeSkipped", "|b", "abc", {"b"}},
        TMatchCase{"LazyStarTakesOneCharacterAtATime", "a*", "baa", {"a", "a"}},
        TMatchCase{"GreedyStarTakesTheRun", "a*?", "baa", {"aa"}},
        TMatchCase{"RepeatedMatchesDoNotOverlap", "aa", "aaaaa", {"aa", "aa"}},
        TMatchCase{"EmptySubject", "a", "", {}}),
    [](const ::testing::TestParamInfo<TMatchCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(PerlRegEx, NamedGroupsAreCaseSensitiveAndUnsetGroupsEmpty) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(R"((?<FileId>\d\d)|(?<FileType>[a-z]{3}))");
  EXPECT_EQ(RegEx.GroupCount(), 2);
  EXPECT_EQ(RegEx.NamedGroup("FileId"), 1);
  EXPECT_EQ(RegEx.NamedGroup("FileType"), 2);
  EXPECT_EQ(RegEx.NamedGroup("fileid"), -1);
  EXPECT_EQ(RegEx.NamedGroup("FILEID"), -1);
  EXPECT_EQ(RegEx.NamedGroup("Synopsis"), -1);
  EXPECT_EQ(RegEx.NamedGroup(""), -1);

  RegEx.SetSubject(u"--PDF--42"_qs);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(0), "PDF");
  EXPECT_EQ(RegEx.Group(1), "");  // took no part in this match
  EXPECT_EQ(RegEx.Group(2), "PDF");
  EXPECT_EQ(RegEx.MatchedOffset(), 2);
  EXPECT_EQ(RegEx.MatchedLength(), 3);
  ASSERT_TRUE(RegEx.MatchAgain());
  EXPECT_EQ(RegEx.Group(1), "42");
  EXPECT_EQ(RegEx.Group(2), "");
  EXPECT_EQ(RegEx.Group(3), "");   // beyond the pattern's groups
  EXPECT_EQ(RegEx.Group(-1), "");
  EXPECT_FALSE(RegEx.MatchAgain());
  EXPECT_FALSE(RegEx.MatchAgain());  // stays at the end
}

TEST(PerlRegEx, OffsetsAreBytesOfTheUtf8SubjectAndGroupsComeBackAsText) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(u"共(?<PageCount>\\d*)页"_qs);
  RegEx.SetSubject(u"文档 共12页"_qs);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.MatchedOffset(), 7);  // two 3-byte characters and a blank
  EXPECT_EQ(RegEx.MatchedLength(), 8);
  EXPECT_EQ(RegEx.Group(0), u"共12页"_qs);
  EXPECT_EQ(RegEx.GroupUtf8(RegEx.NamedGroup("PageCount")), QByteArray("12"));
  EXPECT_EQ(RegEx.Subject(), u"文档 共12页"_qs);
}

TEST(PerlRegEx, NewSubjectOrPatternStartsAgainFromTheBeginning) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(R"(\d)");
  RegEx.SetSubject("1a2");
  ASSERT_TRUE(RegEx.Match());
  ASSERT_TRUE(RegEx.MatchAgain());
  EXPECT_EQ(RegEx.Group(0), "2");

  RegEx.SetSubject("3b4");
  EXPECT_FALSE(RegEx.MatchAgain());  // no previous match on this subject
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(0), "3");

  RegEx.SetRegEx("[a-z]");
  EXPECT_FALSE(RegEx.MatchAgain());
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(0), "b");
  EXPECT_EQ(RegEx.RegEx(), "[a-z]");
}

struct TReplaceCase {
  const char *Name;
  QString Pattern;
  QString Subject;
  QString Replacement;
  QString Expected;
  int Count;
};

void PrintTo(const TReplaceCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class PerlRegExReplaceAll : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(PerlRegExReplaceAll, ReplacesEveryMatchLeftToRight) {
  const TReplaceCase &Case = GetParam();
  TPerlRegEx RegEx;
  RegEx.SetRegEx(Case.Pattern);
  RegEx.SetSubject(Case.Subject);
  EXPECT_EQ(RegEx.ReplaceAll(Case.Replacement), Case.Count);
  EXPECT_EQ(RegEx.Subject(), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PerlRegExReplaceAll,
    ::testing::Values(
        TReplaceCase{"LineBreakTags", "<br[^>]*>|<p[^>]*>", "a<BR/>b<p class=x>c</p>", "\r\n",
                     "a\r\nb\r\nc</p>", 2},
        TReplaceCase{"ReplacementIsNotSearchedAgain", "a", "aaa", "aa", "aaaaaa", 3},
        TReplaceCase{"JoinedTextIsNotSearchedAgain", "ab", "aabb", "a", "aab", 1},
        TReplaceCase{"CaretStaysAtTheOriginalStart", "^a", "aaa", "", "aa", 1},
        TReplaceCase{"LazyPlusTakesOneAtATime", R"(\s+)", " a  b ", "", "ab", 4},
        TReplaceCase{"GreedyPlusTakesTheRun", R"(\s+?)", " a  b ", "", "ab", 3},
        TReplaceCase{"ReplacementIsLiteral", "x", "x", R"($0\1)", R"($0\1)", 1},
        TReplaceCase{"ChineseText", u"。"_qs, u"一。二。"_qs, ".", "一.二.", 2},
        TReplaceCase{"NoMatchLeavesSubject", "z", "abc", "-", "abc", 0}),
    [](const ::testing::TestParamInfo<TReplaceCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(PerlRegEx, MatchingAfterReplaceAllRunsOnTheNewSubject) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx("bb");
  RegEx.SetSubject("abba");
  ASSERT_EQ(RegEx.ReplaceAll("c"), 1);
  EXPECT_EQ(RegEx.SubjectUtf8(), QByteArray("aca"));
  RegEx.SetRegEx("c");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.MatchedOffset(), 1);
}

TEST(PerlRegEx, EmptyAndBrokenPatternsThrowWhereTheyAreUsed) {
  for (const QString &Pattern : {QString(), QStringLiteral("("), QStringLiteral("[a"),
                                 QStringLiteral("a\\"), QStringLiteral("(?<x>a)(?<x>b)"),
                                 QStringLiteral("a{2,1}")}) {
    SCOPED_TRACE(Pattern.toStdString());
    TPerlRegEx RegEx;
    EXPECT_NO_THROW(RegEx.SetRegEx(Pattern));
    RegEx.SetSubject("abc");
    EXPECT_THROW(RegEx.Match(), EPerlRegExError);
    EXPECT_THROW(RegEx.GroupCount(), EPerlRegExError);
    EXPECT_THROW(RegEx.NamedGroup("x"), EPerlRegExError);
    EXPECT_THROW(RegEx.ReplaceAll("-"), EPerlRegExError);
    EXPECT_EQ(RegEx.Subject(), "abc");
  }
}

TEST(PerlRegEx, CompileErrorNamesTheFault) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx("(abc");
  RegEx.SetSubject("abc");
  try {
    RegEx.Match();
    FAIL() << "no error";
  } catch (const EPerlRegExError &E) {
    EXPECT_NE(std::string(E.what()).find("missing closing parenthesis"), std::string::npos)
        << E.what();
  }
}

TEST(PerlRegEx, MatchThatHitsTheMatchLimitThrows) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx("(a+)+$");
  RegEx.SetSubject(QString(40, 'a') + "!");
  EXPECT_THROW(RegEx.Match(), EPerlRegExError);
}

TEST(PerlRegEx, InvalidUtf8SubjectThrows) {
  for (const QString &Pattern : {QStringLiteral("a"), QStringLiteral("zzz")}) {
    TPerlRegEx RegEx;
    RegEx.SetRegEx(Pattern);
    RegEx.SetSubjectUtf8(QByteArray("abc\xff"));
    EXPECT_THROW(RegEx.Match(), EPerlRegExError) << Pattern.toStdString();
  }
  TPerlRegEx Valid;
  Valid.SetRegEx("c");
  Valid.SetSubjectUtf8(QByteArray("ab\xe4\xb8\xad" "c"));
  ASSERT_TRUE(Valid.Match());
  EXPECT_EQ(Valid.MatchedOffset(), 5);
}

// A search result page and a text page of a few hundred KB of Chinese text.
QString LongChinesePage(int AChars) {
  QString Text;
  Text.reserve(AChars + AChars / 20);
  const QString Sentence = u"文档可能在浏览体验不佳，建议您优先选择下载源文件到本机查看。\n"_qs;
  while (Text.size() < AChars)
    Text += Sentence;
  return Text;
}

TEST(PerlRegEx, LongChinesePagesMatchWithoutHittingAStackLimit) {
  const QString Body = LongChinesePage(120000);  // about 360 KB of UTF-8
  TPerlRegEx RegEx;

  RegEx.SetRegEx(uR"(关于"[\S\s]*"的检索结果共\d*条,当前页显示([\S\s]*)$)"_qs);
  RegEx.SetSubject(u"<html>关于\"x\"的检索结果共10条,当前页显示"_qs + Body + "</html>");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(1), Body + "</html>");

  RegEx.SetRegEx(R"(<div class="ptb45 bgcolor1">(?<PageText>[\S\s]*)<a name="page">)");
  RegEx.SetSubject(u"<div class=\"ptb45 bgcolor1\">"_qs + Body + u"<a name=\"page\">"_qs);
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageText")), Body);

  // A group repeated once per character needs more stack than JIT is given; the match
  // still succeeds.
  RegEx.SetRegEx(R"(<div>((?:[\S\s])*)</div>)");
  RegEx.SetSubject("<div>" + Body + "</div>");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(1), Body);
}

}  // namespace
