// The check command against the sample service: every rule matched gives status 0; a rule
// broken in Rolay.local.ini gives 1, and its line and the verdict name it and its file; the
// rules refresh before it replaces Rolay.ini and never touches the local file. The rules
// command writes the local file's template only where there is none. -v tells each request.

#include "CliFixture.h"

#include "cli/CliArguments.h"
#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The report's line of ARule, "" when there is none.
QString LineOf(const QStringList &ALines, const QString &ARule) {
  for (const QString &Line : ALines)
    if (Line.startsWith(ARule + u' ')) return Line;
  return QString();
}

// The words of a report line: rule, source, result, then what it found.
QStringList Columns(const QString &ALine) { return ALine.split(u' ', Qt::SkipEmptyParts); }

const QStringList NeededRules{"SearchUrl",    "ListRangePerl", "FileListPerl",  "FileTextUrl",
                              "PageTextPerl", "NextPageUrl",   "PageCountPerl", "EliminatePerl"};

}  // namespace

TEST_F(TCliTest, CheckWithTheServicesRulesMatchesEveryRuleAndEndsWithZero) {
  EXPECT_EQ(Run({"check", "--offline"}), 0) << FErr.toStdString();
  const QStringList Lines = OutLines();
  for (const QString &Rule : NeededRules) {
    const QStringList Words = Columns(LineOf(Lines, Rule));
    ASSERT_GE(Words.size(), 3) << Rule.toStdString() << "\n" << FOut.toStdString();
    EXPECT_EQ(Words[1], "Rolay.ini") << Rule.toStdString();
    EXPECT_EQ(Words[2], "ok") << Rule.toStdString();
  }
  // The first hit of the default keyword is the document read, and what was captured shows.
  const TSampleDocument *First = TSampleSite::Search(CliArguments::DefaultCheckKeyWord, 0, 0).value(0);
  ASSERT_NE(First, nullptr);
  EXPECT_TRUE(LineOf(Lines, "FileListPerl").contains(First->Title)) << FOut.toStdString();
  EXPECT_TRUE(LineOf(Lines, "FileListPerl").contains("id " + First->Id));
  EXPECT_TRUE(LineOf(Lines, "PageCountPerl").endsWith(QStringLiteral("page 1 of %1").arg(First->PageCount)));
  EXPECT_TRUE(LineOf(Lines, "NextPageUrl").contains(First->Id)) << FOut.toStdString();
  EXPECT_EQ(Lines.last(), "verdict: ok, everything a download needs matched");
  // One result page and one text page, nothing more.
  const QList<QByteArray> Asked = Targets();
  ASSERT_EQ(Asked.size(), 2);
  EXPECT_TRUE(Asked[0].startsWith("/search?")) << Asked[0].toStdString();
  EXPECT_TRUE(Asked[1].startsWith(QByteArray(QByteArray("/view/") + First->Id.toLatin1() + "?")))
      << Asked[1].toStdString();
}

TEST_F(TCliTest, CheckReadsTheTextPageOfTheDocumentAskedFor) {
  const TSampleDocument &Other = SampleCatalogue().last();
  EXPECT_EQ(Run({"check", "--offline", "--id", Other.Id}), 0) << FOut.toStdString();
  EXPECT_TRUE(LineOf(OutLines(), "FileTextUrl").contains("/view/" + Other.Id + u'?')) << FOut.toStdString();
  // A document the service does not have: its text page fails, and so does the check.
  EXPECT_EQ(Run({"check", "--offline", "--id", "0123456789abcdef01234567"}), 1);
  EXPECT_EQ(Columns(LineOf(OutLines(), "FileTextUrl")).value(2), "FAILED") << FOut.toStdString();
  EXPECT_EQ(Columns(LineOf(OutLines(), "PageTextPerl")).value(2), "-");
  EXPECT_EQ(OutLines().last(), "verdict: broken: FileTextUrl (Rolay.ini)");
}

TEST_F(TCliTest, CheckShowsTheTitleRuleWhichNoDownloadNeeds) {
  EXPECT_EQ(Run({"check", "--offline"}), 0) << FErr.toStdString();
  const TSampleDocument *First = TSampleSite::Search(CliArguments::DefaultCheckKeyWord, 0, 0).value(0);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(Columns(LineOf(OutLines(), "FileTitlePerl")).mid(1, 2), QStringList({"Rolay.ini", "ok"}))
      << FOut.toStdString();
  EXPECT_TRUE(LineOf(OutLines(), "FileTitlePerl").endsWith(First->Title)) << FOut.toStdString();

  // A title rule that reads nothing is shown as such, and the verdict stays: without a title a
  // task added by its address keeps 新建任务, and the download goes on.
  const struct {
    const char *Line;
    const char *Found;
  } Cases[] = {
      {"FileTitlePerl=", "no title rule"},
      {"FileTitlePerl=<h9>(?<FileTitle>[^<]*)</h9>", "no match on the text page"},
      {"FileTitlePerl=<title>[^<]*</title>", "matched, but has no group FileTitle"},
      {"FileTitlePerl=(?<FileTitle>(unclosed", "does not compile"},
  };
  for (const auto &Case : Cases) {
    FExe.WriteFile(QStringLiteral("Rolay.local.ini"), QByteArray("[Perl]\r\n") + Case.Line + "\r\n");
    EXPECT_EQ(Run({"check", "--offline"}), 0) << Case.Line << "\n" << FOut.toStdString();
    const QString Line = LineOf(OutLines(), "FileTitlePerl");
    EXPECT_EQ(Columns(Line).mid(1, 2), QStringList({"Rolay.local.ini", "-"})) << Line.toStdString();
    EXPECT_TRUE(Line.contains(QLatin1String(Case.Found)) && Line.contains(QStringLiteral("新建任务")))
        << Line.toStdString();
    EXPECT_EQ(OutLines().last(), "verdict: ok, everything a download needs matched") << Case.Line;
  }
}

struct TBrokenRule {
  const char *Name;
  QString Line;  // in Rolay.local.ini
  QString Rule;  // the rule that fails
};
void PrintTo(const TBrokenRule &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TCliBrokenRuleTest : public TCliTest, public ::testing::WithParamInterface<TBrokenRule> {};

TEST_P(TCliBrokenRuleTest, ALocalRuleThatDoesNotMatchIsNamedWithItsFileAndEndsWithOne) {
  const TBrokenRule &Case = GetParam();
  // The rules file of an older day: the refresh replaces it with the service's.
  FExe.WriteFile(QStringLiteral("Rolay.ini"), "[Perl]\r\nSearchUrl=http://127.0.0.1:1/old\r\n");
  const QByteArray Local =
      AnsiCodePage::FromUnicode(QStringLiteral("; mended by hand\r\n[Perl]\r\n") + Case.Line + QStringLiteral("\r\n"));
  FExe.WriteFile(QStringLiteral("Rolay.local.ini"), Local);

  EXPECT_EQ(Run({"check"}), 1) << FOut.toStdString() << FErr.toStdString();
  const QStringList Lines = OutLines();
  const QStringList Words = Columns(LineOf(Lines, Case.Rule));
  ASSERT_GE(Words.size(), 3) << FOut.toStdString();
  EXPECT_EQ(Words[1], "Rolay.local.ini");
  EXPECT_EQ(Words[2], "FAILED");
  EXPECT_EQ(Lines.last(), "verdict: broken: " + Case.Rule + " (Rolay.local.ini)") << FOut.toStdString();
  // Every other rule a download needs still matched, from the refreshed Rolay.ini.
  for (const QString &Rule : NeededRules) {
    if (Rule == Case.Rule || Columns(LineOf(Lines, Rule)).value(2) == "-") continue;
    EXPECT_EQ(Columns(LineOf(Lines, Rule)).mid(1, 2), QStringList({"Rolay.ini", "ok"})) << Rule.toStdString();
  }
  // The refresh wrote Rolay.ini and left the local file byte for byte.
  EXPECT_TRUE(Targets().contains("/WenkuPerlConfig.txt"));
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("Rolay.ini")), FSite->RulesFile());
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("Rolay.local.ini")), Local);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TCliBrokenRuleTest,
    ::testing::Values(TBrokenRule{"PageTextThatMatchesNothing",
                                  R"re(PageTextPerl=<div class="gone">(?<PageText>[\S\s]*)</div>)re", "PageTextPerl"},
                      TBrokenRule{"EmptyPageCount", "PageCountPerl=", "PageCountPerl"},
                      TBrokenRule{"NextLinkThatMatchesNothing",
                                  R"re(NextPageUrl=<a id="gone" href="(?<NextPageUrl>x)">)re", "NextPageUrl"},
                      TBrokenRule{"HitsThatMatchNothing", R"re(FileListPerl=<li class="gone">(?<FileId>\w+))re",
                                  "FileListPerl"},
                      TBrokenRule{"EliminationThatDoesNotCompile", "EliminatePerl1=(unclosed", "EliminatePerl"}),
    [](const ::testing::TestParamInfo<TBrokenRule> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TCliTest, RulesInitLocalWritesTheTemplateOnceAndNeverOverAFile) {
  const QString Local = FExe.FilePath(QStringLiteral("Rolay.local.ini"));
  EXPECT_EQ(Run({"rules", "--init-local", "--offline"}), 0) << FErr.toStdString();
  ASSERT_TRUE(QFileInfo::exists(Local));
  EXPECT_TRUE(FErr.contains(QByteArray("wrote " + Local.toUtf8()))) << FErr.toStdString();
  EXPECT_TRUE(LineOf(OutLines(), "PageTextPerl").endsWith("Rolay.ini")) << FOut.toStdString();
  // The template puts no rule in force: the check still passes.
  const QByteArray Template = FExe.ReadFile(QStringLiteral("Rolay.local.ini"));
  EXPECT_TRUE(Template.contains("\n;PageTextPerl=")) << Template.toStdString();
  EXPECT_EQ(Run({"check", "--offline"}), 0);

  // A mended file stays as it is.
  FExe.WriteFile(QStringLiteral("Rolay.local.ini"), "[Perl]\r\nPageTextPerl=mine\r\n");
  EXPECT_EQ(Run({"rules", "--init-local", "--offline"}), 1);
  EXPECT_TRUE(FErr.contains("exists already")) << FErr.toStdString();
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("Rolay.local.ini")), "[Perl]\r\nPageTextPerl=mine\r\n");
  EXPECT_EQ(Run({"rules", "--offline"}), 0);
  EXPECT_TRUE(LineOf(OutLines(), "PageTextPerl").endsWith("Rolay.local.ini")) << FOut.toStdString();
  EXPECT_TRUE(OutLines().last().endsWith("(1 in force)")) << FOut.toStdString();
}

TEST_F(TCliTest, VerboseTellsEveryRequestAndItsAnswerOnStandardError) {
  // Quiet without -v.
  EXPECT_EQ(Run({"check"}), 0);
  EXPECT_FALSE(FErr.contains("> GET")) << FErr.toStdString();

  for (const char *Flag : {"-v", "--verbose"}) {
    SCOPED_TRACE(Flag);
    const qsizetype Before = Targets().size();
    EXPECT_EQ(Run({Flag, "check"}), 0);
    const QStringList Lines = ErrLines();
    QStringList Requests;
    for (const QString &Line : Lines)
      if (Line.startsWith("> GET ")) Requests << Line;
    // The rules refresh, the result page and the text page, each with its whole address.
    const QList<QByteArray> Asked = Targets().mid(Before);
    ASSERT_EQ(Requests.size(), Asked.size()) << FErr.toStdString();
    ASSERT_EQ(Asked.size(), 3);
    for (qsizetype I = 0; I < Asked.size(); ++I)
      EXPECT_EQ(Requests[I], "> GET " + FService.Url(QString()) + FSite->DecodeQueryValue(Asked[I]) + " HTTP/1.1")
          << Requests[I].toStdString();
    const QRegularExpression Answer(QStringLiteral("^< 200 after \\d+ ms, \\d+ bytes$"));
    EXPECT_EQ(std::count_if(Lines.cbegin(), Lines.cend(), [&](const QString &L) { return Answer.match(L).hasMatch(); }),
              3)
        << FErr.toStdString();
    // The report stays on standard output alone.
    EXPECT_EQ(OutLines().last(), "verdict: ok, everything a download needs matched");
  }
}
