// The matcher's conventions: caseless, ungreedy, UTF-8, any newline, literal white space,
// never an empty match, named groups, repeated matching and replacement.

#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <QStringList>

// pcre2.h needs the code unit width set before it is included. With 8, names such as pcre2_match
// stand for the functions that work on bytes, which suits the UTF-8 text handled in
// ReplaceByDefinition.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Every whole match of APattern in ASubject, from Match() and then MatchAgain().
QStringList AllMatches(const QString &APattern, const QString &ASubject) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(APattern);
  RegEx.SetSubject(ASubject);
  QStringList Found;
  // The loop ends at the first false, so text left over after the last match is not reported: "aa"
  // in "aaaaa" gives two matches and the fifth "a" is passed over.
  for (bool Ok = RegEx.Match(); Ok; Ok = RegEx.MatchAgain()) Found << RegEx.Group(0);
  return Found;
}

struct TMatchCase {
  // Becomes the last part of the test's name, so it has to be unique in its table and made of
  // letters and digits, as GoogleTest requires.
  const char *Name;
  QString Pattern;
  QString Subject;
  QStringList Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TMatchCase. It makes a failure show the row's name instead of a dump of the struct.
void PrintTo(const TMatchCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class PerlRegExConventions : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(PerlRegExConventions, FindsExactlyTheExpectedMatches) {
  const TMatchCase &Case = GetParam();
  // Whole lists are compared, so a missing, extra or misplaced match fails the row just as a wrong
  // text does.
  EXPECT_EQ(AllMatches(Case.Pattern, Case.Subject), Case.Expected);
}

// Both count as line ends under the any-newline setting, so the dot must stop at them as it does
// at LF. They take more than one byte in UTF-8.
const QString Ls = QString(QChar(0x2028));   // line separator
const QString Nel = QString(QChar(0x0085));  // next line

// Ungreedy swaps the quantifiers: a plain star is lazy and "*?" is greedy. In "baa", "a*" cannot
// match empty at the "b", then takes the shortest non-empty run, one "a", twice; "a*?" takes "aa"
// at once.
INSTANTIATE_TEST_SUITE_P(
    Table, PerlRegExConventions,
    ::testing::Values(
        TMatchCase{"CaselessAscii", "abc", "xABCxAbC", {"ABC", "AbC"}},
        TMatchCase{"CaselessBeyondAscii", u"σα"_qs, u"ΣΑ σα"_qs, {u"ΣΑ"_qs, u"σα"_qs}},
        TMatchCase{"UngreedyTakesShortest", R"(<b>[\S\s]*</b>)", "<b>1</b><b>2</b>", {"<b>1</b>", "<b>2</b>"}},
        TMatchCase{"QuestionMarkMakesGreedy", R"(<b>[\S\s]*?</b>)", "<b>1</b><b>2</b>", {"<b>1</b><b>2</b>"}},
        TMatchCase{"AnyRunCrossesLineBreaks", R"(a[\S\s]*b)", "a\r\n\nb", {"a\r\n\nb"}},
        TMatchCase{"DotStopsAtEveryLineEnding", "a.b", "a\nb a\rb a" + Ls + "b a" + Nel + "b a\u000Bb axb", {"axb"}},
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
  // Groups are numbered by their opening parentheses, so FileId is 1 and FileType is 2 although a
  // match can go through only one of the two alternatives.
  RegEx.SetRegEx(R"((?<FileId>\d\d)|(?<FileType>[a-z]{3}))");
  EXPECT_EQ(RegEx.GroupCount(), 2);
  EXPECT_EQ(RegEx.NamedGroup("FileId"), 1);
  EXPECT_EQ(RegEx.NamedGroup("FileType"), 2);
  // Caseless matching applies to the text searched, not to group names, so a name in another case
  // is unknown and gives -1.
  EXPECT_EQ(RegEx.NamedGroup("fileid"), -1);
  EXPECT_EQ(RegEx.NamedGroup("FILEID"), -1);
  EXPECT_EQ(RegEx.NamedGroup("Synopsis"), -1);
  EXPECT_EQ(RegEx.NamedGroup(""), -1);

  // The first match takes the second alternative at offset 2, and caselessness lets [a-z] accept
  // "PDF". The second match takes the first alternative, "42", so each match leaves a different
  // group unset and text kept from the match before would show.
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
  EXPECT_EQ(RegEx.Group(3), "");  // beyond the pattern's groups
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
  // Three bytes for the first character, two for the digits and three for the last, although the
  // match is only four characters long.
  EXPECT_EQ(RegEx.MatchedLength(), 8);
  EXPECT_EQ(RegEx.Group(0), u"共12页"_qs);
  // The lazy \d* still takes both digits, because the match can only be completed by the character
  // that follows them.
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

  // A new subject drops the old position as well as the old text, so MatchAgain() has nothing to
  // go on from until Match() has succeeded.
  RegEx.SetSubject("3b4");
  EXPECT_FALSE(RegEx.MatchAgain());  // no previous match on this subject
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(0), "3");

  // Setting a pattern keeps the subject "3b4" but forgets the match at "3", so the new pattern
  // searches from the start and finds "b".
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
  // Counts replacements, not characters of text. A lazy "\s+" takes one character at a time, so
  // two leading CR LF pairs count as 4.
  int Count;
};

void PrintTo(const TReplaceCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class PerlRegExReplaceAll : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(PerlRegExReplaceAll, ReplacesEveryMatchLeftToRight) {
  const TReplaceCase &Case = GetParam();
  TPerlRegEx RegEx;
  RegEx.SetRegEx(Case.Pattern);
  RegEx.SetSubject(Case.Subject);
  // The return value is the count; the changed text becomes the matcher's subject, which is why
  // the next line reads it from there.
  EXPECT_EQ(RegEx.ReplaceAll(Case.Replacement), Case.Count);
  EXPECT_EQ(RegEx.Subject(), Case.Expected);
}

// After each replacement the search goes on right behind the inserted text but can look back into
// it. For "(?<!x)a" in "aaa" with "x", the first step gives "xaa"; the second "a" now follows an
// "x" and stays, the third follows an "a" and goes, giving "xax" and 2. With an empty replacement
// the resume point can stay at 0, so a caret matches there again.
INSTANTIATE_TEST_SUITE_P(
    Table, PerlRegExReplaceAll,
    ::testing::Values(
        TReplaceCase{"LineBreakTags", "<br[^>]*>|<p[^>]*>", "a<BR/>b<p class=x>c</p>", "\r\n", "a\r\nb\r\nc</p>", 2},
        TReplaceCase{"ReplacementIsNotSearchedAgain", "a", "aaa", "aa", "aaaaaa", 3},
        TReplaceCase{"JoinedTextIsNotSearchedAgain", "ab", "aabb", "a", "aab", 1},
        TReplaceCase{"CaretMatchesAgainAtTheChangedStart", "^a", "aaa", "", "", 3},
        TReplaceCase{"LeadingLineBreaksAllGo", R"(^\s+)", "\r\n\r\nab\r\n", "", "ab\r\n", 4},
        TReplaceCase{"AnchorAMatchesAgainAtTheChangedStart", R"(\Aa)", "aab", "", "b", 2},
        TReplaceCase{"CaretNotAfterInsertedText", "^a", "aaa", "b", "baa", 1},
        TReplaceCase{"MatchBeforeTheResumePointIsLeft", "^ab", "abb", "a", "ab", 1},
        TReplaceCase{"LookBehindMatchBeforeTheResumePointIsLeft", "(?<=a)b", "abc", "ab", "aabc", 1},
        TReplaceCase{"LookBehindSeesTheReplacement", "(?<=x)a", "xaaa", "x", "xxxx", 3},
        TReplaceCase{"LookBehindSeesTheRemoval", "(?<=b)a", "baab", "", "bb", 2},
        TReplaceCase{"NegativeLookBehindSeesTheReplacement", "(?<!x)a", "aaa", "x", "xax", 2},
        TReplaceCase{"LongerReplacementThenLookBehind", "(?<=-)a", "-aa", "--", "-----", 2},
        TReplaceCase{"WordBoundarySeesTheReplacement", R"(\ba)", "aaa", "-", "---", 3},
        TReplaceCase{"WordBoundarySeesTheRemoval", R"(\ba)", "aaa b", "", " b", 3},
        TReplaceCase{"WordBoundaryInsideALookBehind", R"((?<=\bab)c|x)", "-xc yxc", "ab", "-abab yabc", 3},
        TReplaceCase{"MultilineCaretSeesTheChangedLineStart", "(?m)^a", "x\naab", "", "x\nb", 2},
        TReplaceCase{"GAnchorsAtTheResumePoint", R"(\Ga)", "aaba", "", "ba", 2},
        TReplaceCase{"GAnchorsAfterTheInsertedText", R"(\Ga)", "aab", "xy", "xyxyb", 2},
        TReplaceCase{"CaretOverChineseText", u"^文"_qs, u"文文档"_qs, "", u"档"_qs, 2},
        TReplaceCase{"LookBehindOverChineseText", u"(?<=档)文"_qs, u"档文文"_qs, u"档"_qs, u"档档档"_qs, 2},
        // Nested look-behinds reach three characters back from the "d", further than any one
        // of them; the text before is longer than that, in characters of three bytes.
        TReplaceCase{"NestedLookBehindsAfterALongText", "(?<=(?<=(?<=a)b)c)d|x", QString(40, QChar(0x6587)) + "xd",
                     "abc", QString(40, QChar(0x6587)) + "abcabc", 2},
        TReplaceCase{"LazyPlusTakesOneAtATime", R"(\s+)", " a  b ", "", "ab", 4},
        TReplaceCase{"GreedyPlusTakesTheRun", R"(\s+?)", " a  b ", "", "ab", 3},
        TReplaceCase{"ReplacementIsLiteral", "x", "x", R"($0\1)", R"($0\1)", 1},
        TReplaceCase{"ChineseText", u"。"_qs, u"一。二。"_qs, ".", "一.二.", 2},
        TReplaceCase{"NoMatchLeavesSubject", "z", "abc", "-", "abc", 0}),
    [](const ::testing::TestParamInfo<TReplaceCase> &AInfo) { return std::string(AInfo.param.Name); });

// Removal by its plain definition, on PCRE2 directly: after each replacement the whole text
// as changed so far is the subject again, and the search resumes right after the inserted
// text. Slow (it copies the text at every match) but plainly right. Run with JIT when there is
// one, as the matcher runs: PCRE2's interpreter lets a nested look-behind reach back no
// further than the longest single one from where a search starts, and JIT does not.
QByteArray ReplaceByDefinition(const QString &APattern, const QByteArray &ASubject, const QByteArray &AReplacement,
                               int &ACount) {
  pcre2_compile_context *Context = pcre2_compile_context_create(nullptr);
  // This is the default for the pattern; one that opens with its own newline setting, such as
  // "(*CRLF)" in the list below, overrides it.
  pcre2_set_newline(Context, PCRE2_NEWLINE_ANY);
  int Error = 0;
  PCRE2_SIZE ErrorOffset = 0;
  const QByteArray Pattern = APattern.toUtf8();
  pcre2_code *Code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.constData()), static_cast<PCRE2_SIZE>(Pattern.size()),
                    PCRE2_UTF | PCRE2_CASELESS | PCRE2_UNGREEDY, &Error, &ErrorOffset, Context);
  // The context is needed only while compiling. Freeing it before the check for failure lets one
  // call serve both outcomes.
  pcre2_compile_context_free(Context);
  if (Code == nullptr) {
    // The fatal assertions return without a value and cannot be used in a function that returns
    // one, so the failure is recorded and an empty text returned. ACount keeps what the caller put
    // in it.
    ADD_FAILURE() << "pattern does not compile: " << APattern.toStdString();
    return {};
  }
  // The result is not looked at: where JIT is not available, pcre2_match runs the interpreter
  // instead.
  pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
  // Sized from the pattern so that there is room for each group's offsets. With too little room
  // pcre2_match returns 0 even on a match, which would end the loop below.
  pcre2_match_data *MatchData = pcre2_match_data_create_from_pattern(Code, nullptr);
  QByteArray Text = ASubject;
  ACount = 0;
  PCRE2_SIZE Resume = 0;
  // The whole text is passed with Resume as the start offset, not a text cut off at Resume, so
  // that look-behinds, \b and ^ see what lies before it. PCRE2_NOTEMPTY makes each match use up at
  // least one byte of the remaining text, so the loop ends. The data pointer is fetched anew each
  // time because replacing may move the buffer.
  while (pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(Text.constData()), static_cast<PCRE2_SIZE>(Text.size()), Resume,
                     PCRE2_NOTEMPTY, MatchData, nullptr) > 0) {
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData);
    Text.replace(static_cast<qsizetype>(Ovector[0]), static_cast<qsizetype>(Ovector[1] - Ovector[0]), AReplacement);
    // The offsets belong to the match data and are not touched by the change to Text. For "ab" in
    // "aabb" replaced by "a", the match is 1 to 3, the text becomes "aab" and Resume is 2, so the
    // newly joined "ab" at 1 is not found.
    Resume = Ovector[0] + static_cast<PCRE2_SIZE>(AReplacement.size());
    ++ACount;
  }
  pcre2_match_data_free(MatchData);
  pcre2_code_free(Code);
  return Text;
}

// Patterns that look back from where they match, and texts where they meet the text they
// have just changed: short and long changed text before the resume point, replacements
// shorter and longer than the match, characters of one to four bytes.
TEST(PerlRegEx, RemovalAgreesWithItsDefinitionOverManyTexts) {
  // An alternative that does not look back, like the "b" in "(?<=(?<=(?<=a)b)c)a|b", lets
  // replacements land in front of places where the look-behind is tried next. In "(?<=(?1)c)b|(a)"
  // the look-behind calls group 1, so it asks for "ac" before the "b".
  const QStringList Patterns = {
      "^a",
      R"(^\s+)",
      R"(\Aa)",
      "(?<=a)b",
      "(?<!a)b",
      "(?<=ab|c)a",
      R"(\bb)",
      R"(b\B)",
      R"(a\b)",
      "(?m)^b",
      R"((?m)\s$)",
      "(?<=(?<=a)b)a",
      "(?<=(?<=(?<=a)b)c)a|b",
      R"((?<=\bab)a)",
      R"(\Gb)",
      "(*CRLF)(?m)^a",
      "(?<=(?<n>a))b",
      R"(((?<=a)b)a(?1))",
      "(?<=(?1)c)b|(a)",
      u"(?<=文)a|文"_qs,
      "ab|b",
      u"(?<=\U0001F600)b"_qs,
      "(?<=^a)b",
  };
  const QList<QByteArray> Replacements = {"", "a", "b", "ab", "\xe6\x96\x87", " ", "\r\n"};
  // Every entry is a whole character, so any sequence of them is valid UTF-8. CR and LF are
  // separate entries and form a pair only when drawn one after the other.
  const QList<QByteArray> Letters = {"a", "b", "c", " ", "\n", "\r", "\xe6\x96\x87", "\xf0\x9f\x98\x80"};
  // A fixed seed gives the same subjects and replacements on every run, so a failure can be
  // repeated.
  quint32 Seed = 12345;
  auto Next = [&Seed](int ABound) {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on; a signed type would
    // overflow with undefined behaviour.
    Seed = Seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped. The result lies between 0 and ABound - 1, and ABound must be above zero.
    return static_cast<int>((Seed >> 8) % static_cast<quint32>(ABound));
  };
  for (int Round = 0; Round < 300; ++Round) {
    QByteArray Subject;
    // About one round in three gets 200 to 399 characters, the others 0 to 23, so the empty
    // subject can come up too. The length is in characters; in bytes the text may be up to four
    // times longer.
    const int Length = Next(3) == 0 ? 200 + Next(200) : Next(24);
    for (int I = 0; I < Length; ++I) Subject += Letters.at(Next(static_cast<int>(Letters.size())));
    for (const QString &Pattern : Patterns) {
      // Drawn from the same sequence as the subjects, so adding or removing a pattern changes the
      // texts and replacements of everything after it.
      const QByteArray &Replacement = Replacements.at(Next(static_cast<int>(Replacements.size())));
      int Expected = 0;
      const QByteArray Wanted = ReplaceByDefinition(Pattern, Subject, Replacement, Expected);
      // A new matcher for each pattern, so a disagreement cannot come from state left by the
      // pattern before.
      TPerlRegEx RegEx;
      RegEx.SetRegEx(Pattern);
      RegEx.SetSubjectUtf8(Subject);
      const int Count = RegEx.ReplaceAll(QString::fromUtf8(Replacement));
      // Stops at the first disagreement. The subject is printed in hex because line ends and
      // blanks would be unreadable in the message.
      ASSERT_EQ(RegEx.SubjectUtf8(), Wanted)
          << "pattern " << Pattern.toStdString() << ", replacement \"" << Replacement.toStdString()
          << "\", subject in hex " << Subject.toHex(' ').toStdString();
      ASSERT_EQ(Count, Expected) << Pattern.toStdString();
    }
  }
}

// A subject that is not UTF-8 is refused before anything is replaced, and so is a match that
// hits a PCRE2 limit after some replacements were made: the subject stays as it was.
TEST(PerlRegEx, FailedRemovalLeavesTheSubjectAsItWas) {
  for (const QString &Pattern :
       {QStringLiteral("a"), QStringLiteral("^a"), QStringLiteral("(?<=a)b"), QStringLiteral(R"(\ba)")}) {
    SCOPED_TRACE(Pattern.toStdString());
    TPerlRegEx RegEx;
    RegEx.SetRegEx(Pattern);
    // The byte 0xff never occurs in UTF-8. It stands behind places where the patterns would match,
    // so checking the text only as far as the search has come would be too late.
    RegEx.SetSubjectUtf8(QByteArray("aab\xff"));
    EXPECT_THROW(RegEx.ReplaceAll("x"), EPerlRegExError);
    EXPECT_EQ(RegEx.SubjectUtf8(), QByteArray("aab\xff"));
  }
  // The three "q" are replaced first. Then the run of "a" can never reach the end because of the
  // "!", and the nested quantifiers have more than 2 to the power of 39 ways to split it, which
  // runs into the limit.
  const QString Subject = "qqq" + QString(40, 'a') + "!";
  for (const QString &Pattern : {QStringLiteral("q|(a+)+$"), QStringLiteral(R"(q|(?<=\w)(a+)+$)")}) {
    SCOPED_TRACE(Pattern.toStdString());
    TPerlRegEx RegEx;
    RegEx.SetRegEx(Pattern);
    RegEx.SetSubject(Subject);
    EXPECT_THROW(RegEx.ReplaceAll(""), EPerlRegExError);
    EXPECT_EQ(RegEx.Subject(), Subject);
  }
}

TEST(PerlRegEx, MatchingAfterReplaceAllRunsOnTheNewSubject) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx("bb");
  RegEx.SetSubject("abba");
  ASSERT_EQ(RegEx.ReplaceAll("c"), 1);
  EXPECT_EQ(RegEx.SubjectUtf8(), QByteArray("aca"));
  // Only the pattern is set here, not the subject, so finding "c" at offset 1 shows that the
  // search runs on "aca".
  RegEx.SetRegEx("c");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.MatchedOffset(), 1);
}

TEST(PerlRegEx, EmptyAndBrokenPatternsThrowWhereTheyAreUsed) {
  // PCRE2 itself would compile an empty pattern; the matcher treats it as an error. The doubled
  // name fails because duplicate names are not enabled, and the last pattern has its repeat bounds
  // in the wrong order.
  for (const QString &Pattern : {QString(), QStringLiteral("("), QStringLiteral("[a"), QStringLiteral("a\\"),
                                 QStringLiteral("(?<x>a)(?<x>b)"), QStringLiteral("a{2,1}")}) {
    SCOPED_TRACE(Pattern.toStdString());
    TPerlRegEx RegEx;
    // Setting a broken pattern is accepted quietly; the error comes from each call that needs it
    // compiled, and again on every further call.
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
    // The words looked for are PCRE2's own message, so this also checks that the library's text
    // reaches the exception.
    EXPECT_NE(std::string(E.what()).find("missing closing parenthesis"), std::string::npos) << E.what();
  }
}

TEST(PerlRegEx, MatchThatHitsTheMatchLimitThrows) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx("(a+)+$");
  RegEx.SetSubject(QString(40, 'a') + "!");
  // Running into the limit must not look like a plain "no match", so it throws instead of
  // returning false.
  EXPECT_THROW(RegEx.Match(), EPerlRegExError);
}

TEST(PerlRegEx, InvalidUtf8SubjectThrows) {
  // One pattern would match before the bad byte and the other matches nowhere; both must throw, so
  // the outcome does not depend on what the search finds.
  for (const QString &Pattern : {QStringLiteral("a"), QStringLiteral("zzz")}) {
    TPerlRegEx RegEx;
    RegEx.SetRegEx(Pattern);
    RegEx.SetSubjectUtf8(QByteArray("abc\xff"));
    EXPECT_THROW(RegEx.Match(), EPerlRegExError) << Pattern.toStdString();
  }
  TPerlRegEx Valid;
  Valid.SetRegEx("c");
  // The literal is split because a hex escape takes in all hex digits that follow, and the "c"
  // would become part of it. Two letters and one 3-byte character put the "c" at offset 5.
  Valid.SetSubjectUtf8(
      QByteArray("ab\xe4\xb8\xad"
                 "c"));
  ASSERT_TRUE(Valid.Match());
  EXPECT_EQ(Valid.MatchedOffset(), 5);
}

// A search result page and a text page of a few hundred KB of Chinese text.
QString LongChinesePage(int AChars) {
  QString Text;
  // Whole sentences are appended, so the text can run past AChars by less than one sentence; the
  // extra twentieth leaves room for that on long pages.
  Text.reserve(AChars + AChars / 20);
  const QString Sentence = u"文档可能在浏览体验不佳，建议您优先选择下载源文件到本机查看。\n"_qs;
  while (Text.size() < AChars) Text += Sentence;
  return Text;
}

TEST(PerlRegEx, LongChinesePagesMatchWithoutHittingAStackLimit) {
  const QString Body = LongChinesePage(120000);  // about 360 KB of UTF-8
  TPerlRegEx RegEx;

  // The lazy group has to grow to the very end: without multiline mode, "$" does not match at the
  // line breaks inside the page, and the subject does not end with one.
  RegEx.SetRegEx(uR"(关于"[\S\s]*"的检索结果共\d*条,当前页显示([\S\s]*)$)"_qs);
  RegEx.SetSubject(u"<html>关于\"x\"的检索结果共10条,当前页显示"_qs + Body + "</html>");
  ASSERT_TRUE(RegEx.Match());
  EXPECT_EQ(RegEx.Group(1), Body + "</html>");

  RegEx.SetRegEx(R"(<div class="ptb45 bgcolor1">(?<PageText>[\S\s]*)<a name="page">)");
  RegEx.SetSubject(u"<div class=\"ptb45 bgcolor1\">"_qs + Body + u"<a name=\"page\">"_qs);
  ASSERT_TRUE(RegEx.Match());
  // The number is looked up by name after the pattern was set, since group numbers belong to the
  // current pattern.
  EXPECT_EQ(RegEx.Group(RegEx.NamedGroup("PageText")), Body);

  // A group repeated once per character needs more stack than JIT is given; the match
  // still succeeds.
  RegEx.SetRegEx(R"(<div>((?:[\S\s])*)</div>)");
  RegEx.SetSubject("<div>" + Body + "</div>");
  ASSERT_TRUE(RegEx.Match());
  // The inner (?:...) captures nothing and takes no number, so group 1 is the whole run between
  // the tags and not its last character.
  EXPECT_EQ(RegEx.Group(1), Body);
}

}  // namespace
