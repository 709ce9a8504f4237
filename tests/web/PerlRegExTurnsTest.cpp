// One matcher taking turns with several patterns, as the workers do on every page: each time
// a pattern is set again, its groups, its matches and its errors are its own, also after many
// patterns have come between.

#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

namespace {

struct TTurn {
  QString Pattern;
  QString Group;      // a named group of the pattern
  int GroupCount;     // its capturing groups
  QStringList Found;  // the named group's text of every match in the subject, in order
};

const QString Subject = QStringLiteral("<p>第1/3页</p><a href=\"p2\">下页</a><p>第2/3页</p><a href=\"p3\">下页</a>");

QList<TTurn> Turns() {
  QList<TTurn> List = {
      {QStringLiteral("第(?<PageNum>\\d*)/"), QStringLiteral("PageNum"), 1, {"1", "2"}},
      {QStringLiteral("(x)?<a href=\"(?<NextPageUrl>[\\S\\s]*)\">下页"),
       QStringLiteral("NextPageUrl"),
       2,
       {"p2", "p3"}},
      {QStringLiteral("/(?<PageCount>\\d*)页</P>"), QStringLiteral("PageCount"), 1, {"3", "3"}},
  };
  // Many more patterns, each with a group at another number.
  for (int I = 0; I < 12; ++I)
    List.append({QStringLiteral("(a)?").repeated(I) + QStringLiteral("<(?<Tag%1>p)>").arg(I),
                 QStringLiteral("Tag%1").arg(I),
                 I + 1,
                 {"p", "p"}});
  return List;
}

void ExpectTurn(TPerlRegEx &ARegEx, const TTurn &ATurn) {
  SCOPED_TRACE(ATurn.Pattern.toStdString());
  ARegEx.SetRegEx(ATurn.Pattern);
  EXPECT_FALSE(ARegEx.MatchAgain());  // a pattern set again starts from the beginning
  EXPECT_EQ(ARegEx.RegEx(), ATurn.Pattern);
  EXPECT_EQ(ARegEx.GroupCount(), ATurn.GroupCount);
  const int Group = ARegEx.NamedGroup(ATurn.Group);
  EXPECT_EQ(Group, ATurn.GroupCount);  // the named group is the last one
  EXPECT_EQ(ARegEx.NamedGroup(QStringLiteral("PageNum")) >= 0, ATurn.Group == QLatin1String("PageNum"));
  QStringList Found;
  for (bool Ok = ARegEx.Match(); Ok; Ok = ARegEx.MatchAgain()) Found << ARegEx.Group(Group);
  EXPECT_EQ(Found, ATurn.Found);
}

TEST(PerlRegExTurns, EachPatternSetAgainMatchesAsItsOwn) {
  const QList<TTurn> List = Turns();
  TPerlRegEx RegEx;
  RegEx.SetSubject(Subject);
  // The three page patterns in turn, then every pattern once (pushing the first ones out),
  // then back and forth again.
  const QList<int> Order = {0, 1, 2, 0, 1, 2, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 14, 1, 3, 2, 0};
  for (const int Index : Order) ExpectTurn(RegEx, List[Index]);
}

TEST(PerlRegExTurns, ABrokenPatternFailsEachTimeItIsUsedAndLeavesTheOthersWhole) {
  const QList<TTurn> List = Turns();
  const QString Broken = QStringLiteral("(?<PageNum>[");
  TPerlRegEx RegEx;
  RegEx.SetSubject(Subject);
  for (int Round = 0; Round < 3; ++Round) {
    ExpectTurn(RegEx, List[0]);
    RegEx.SetRegEx(Broken);
    EXPECT_THROW(RegEx.Match(), EPerlRegExError);
    EXPECT_THROW(RegEx.NamedGroup(QStringLiteral("PageNum")), EPerlRegExError);
    ExpectTurn(RegEx, List[1]);
    RegEx.SetRegEx(QString());
    EXPECT_THROW(RegEx.Match(), EPerlRegExError);
  }
}

TEST(PerlRegExTurns, ReplacingWithOnePatternThenMatchingWithAnotherSeesTheNewSubject) {
  TPerlRegEx RegEx;
  RegEx.SetSubject(Subject);
  RegEx.SetRegEx(QStringLiteral("<a [\\S\\s]*</a>"));
  EXPECT_EQ(RegEx.ReplaceAll(QString()), 2);
  RegEx.SetRegEx(QStringLiteral("第(?<PageNum>\\d*)/"));
  ASSERT_TRUE(RegEx.Match());
  RegEx.SetRegEx(QStringLiteral("<a [\\S\\s]*</a>"));
  EXPECT_FALSE(RegEx.Match());
  EXPECT_EQ(RegEx.Subject(), QStringLiteral("<p>第1/3页</p><p>第2/3页</p>"));
}

// Removal with a pattern that looks back into the changed text, set again right after others
// (and after many others), still looks back; one that does not look back still matches again
// at the changed start.
TEST(PerlRegExTurns, RemovalByAPatternSetAgainLooksBackAsItsOwn) {
  struct TRemoval {
    QString Pattern, Subject, Replacement, Expected;
  };
  QList<TRemoval> List = {
      {QStringLiteral("(?<=x)a"), QStringLiteral("xaaa"), QStringLiteral("x"), QStringLiteral("xxxx")},
      {QStringLiteral("^a"), QStringLiteral("aaab"), QString(), QStringLiteral("b")},
      {QStringLiteral("a"), QStringLiteral("xaaa"), QStringLiteral("x"), QStringLiteral("xxxx")},
      {QStringLiteral("\\ba"), QStringLiteral("aa a"), QStringLiteral("-"), QStringLiteral("-- -")},
  };
  for (int I = 0; I < 12; ++I)
    List.append({QStringLiteral("<(?<Tag%1>p)>").arg(I), Subject, QString(), QString(Subject).remove("<p>")});
  TPerlRegEx RegEx;
  // Each pattern that looks back is also set right after one that does not look back.
  const QList<int> Order = {0, 2, 0, 1, 3, 0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 0, 2, 3, 0, 4, 3};
  for (const int Index : Order) {
    const TRemoval &Step = List[Index];
    SCOPED_TRACE(Step.Pattern.toStdString());
    RegEx.SetRegEx(Step.Pattern);
    RegEx.SetSubject(Step.Subject);
    RegEx.ReplaceAll(Step.Replacement);
    EXPECT_EQ(RegEx.Subject(), Step.Expected);
  }
}

// Patterns compiled once and handed to matchers in turn, as the workers do with their rule
// set: each keeps its own groups and matches, in any matcher, while the subject stays set.
TEST(PerlRegExTurns, CompiledPatternsTakeTurnsOverOneSubject) {
  const QList<TTurn> List = Turns();
  QList<TPerlPattern> Patterns;
  for (const TTurn &Turn : List) {
    Patterns.append(TPerlPattern(Turn.Pattern));
    EXPECT_TRUE(Patterns.last().IsValid());
    EXPECT_EQ(Patterns.last().GroupCount(), Turn.GroupCount);
    EXPECT_EQ(Patterns.last().NamedGroup(Turn.Group), Turn.GroupCount);
    EXPECT_EQ(Patterns.last().NamedGroup(QStringLiteral("pagenum")), -1);
  }
  TPerlRegEx First;
  TPerlRegEx Second;
  First.SetSubjectUtf8(Subject.toUtf8());
  Second.SetSubject(QStringLiteral("<p>第7/9页</p>"));
  const QList<int> Order = {0, 1, 2, 14, 0, 13, 2, 1, 0};
  for (const int Index : Order) {
    SCOPED_TRACE(List[Index].Pattern.toStdString());
    First.SetPattern(Patterns[Index]);
    EXPECT_EQ(First.RegEx(), List[Index].Pattern);
    EXPECT_EQ(First.SubjectUtf8(), Subject.toUtf8());
    Second.SetPattern(Patterns[Index]);
    QStringList Found;
    for (bool Ok = First.Match(); Ok; Ok = First.MatchAgain())
      Found << First.Group(Patterns[Index].NamedGroup(List[Index].Group));
    EXPECT_EQ(Found, List[Index].Found);
    // The other matcher's matches with the same compiled pattern are its own.
    if (Index == 0) {
      ASSERT_TRUE(Second.Match());
      EXPECT_EQ(Second.Group(1), QStringLiteral("7"));
      EXPECT_FALSE(Second.MatchAgain());
    }
  }
}

// A compiled pattern that is empty or broken says so, and raises its error at every use in a
// matcher, with the text the matcher gives for the same pattern set as text.
TEST(PerlRegExTurns, ACompiledBrokenPatternRaisesAtEveryUse) {
  for (const QString &Text : {QString(), QStringLiteral("(?<PageNum>["), QStringLiteral("a)")}) {
    SCOPED_TRACE(Text.toStdString());
    const TPerlPattern Broken(Text);
    EXPECT_FALSE(Broken.IsValid());
    EXPECT_FALSE(Broken.Error().isEmpty());
    EXPECT_EQ(Broken.RegEx(), Text);
    EXPECT_EQ(Broken.GroupCount(), 0);
    EXPECT_EQ(Broken.NamedGroup(QStringLiteral("PageNum")), -1);
    EXPECT_THROW(Broken.Check(), EPerlRegExError);

    TPerlRegEx ByText;
    ByText.SetRegEx(Text);
    ByText.SetSubject(Subject);
    std::string TextError;
    try {
      ByText.Match();
    } catch (const EPerlRegExError &E) { TextError = E.what(); }
    EXPECT_EQ(TextError, Broken.Error().toStdString());

    TPerlRegEx RegEx;
    RegEx.SetSubject(Subject);
    const TPerlPattern Good(QStringLiteral("第(?<PageNum>\\d*)/"));
    for (int Round = 0; Round < 2; ++Round) {
      RegEx.SetPattern(Broken);
      EXPECT_THROW(RegEx.Match(), EPerlRegExError);
      EXPECT_THROW(RegEx.NamedGroup(QStringLiteral("PageNum")), EPerlRegExError);
      EXPECT_THROW(RegEx.GroupCount(), EPerlRegExError);
      EXPECT_THROW(RegEx.ReplaceAll(QString()), EPerlRegExError);
      EXPECT_EQ(RegEx.Subject(), Subject);
      RegEx.SetPattern(Good);
      ASSERT_TRUE(RegEx.Match());
      EXPECT_EQ(RegEx.Group(1), QStringLiteral("1"));
    }
  }
}

}  // namespace
