// Rolay.local.ini over Rolay.ini: each key the local file holds wins, with the rules file's
// reading rules, and the loaded set says where each rule came from; the elimination list is
// replaced whole; the file's template reads back as the rule set it was made from.

#include "rules/WenkuPerlConfigFile.h"

#include "platform/AnsiCodePage.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// One load of the two files and what must come out of it. The test adds the section line itself,
// so the two file fields hold key lines only, joined by CR LF where there is more than one.
struct TLocalCase {
  const char *Name;
  QByteArray RulesFile;  // Rolay.ini, "[Perl]" before it; none when empty
  QByteArray LocalFile;  // Rolay.local.ini, "[Perl]" before it; none when empty
  QString PageText;      // wcPageTextPerl after the load; "<default>" for the built-in one
  TRuleSource PageTextSource;
  QStringList Eliminate;  // "<default>" for the built-in entry
  TRuleSource EliminateSource;
  // Counts rules, not lines: a local elimination list counts as one however many entries it has,
  // and a local key with an empty value still counts.
  int LocalCount;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure, rather
// than the bytes of the struct.
void PrintTo(const TLocalCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// A marker that the test swaps for the value DefaultWenkuPerlConfig gives, so the table needn't
// repeat the built-in patterns. It must stay defined above Cases, which copies it during static
// initialization.
const QString D = QStringLiteral("<default>");

// The elimination list is numbered from 1 and read up to the first missing number: local keys 1, 2
// and 4 with x, y and z give {x, y}. A lone key 2 works differently in each file: in the rules
// file it follows the built-in first entry, giving {default, b}, while in the local file it is
// ignored and the count stays 0.
const TLocalCase Cases[] = {
    {"OnlyBuiltIn", "", "", D, TRuleSource::BuiltIn, {D}, TRuleSource::BuiltIn, 0},
    {"InRulesFile",
     "PageTextPerl=<p>(?<PageText>x)",
     "",
     "<p>(?<PageText>x)",
     TRuleSource::RulesFile,
     {D},
     TRuleSource::BuiltIn,
     0},
    {"LocalWinsOverRulesFile",
     "PageTextPerl=<p>(?<PageText>x)",
     "PageTextPerl=<q>(?<PageText>y)",
     "<q>(?<PageText>y)",
     TRuleSource::LocalFile,
     {D},
     TRuleSource::BuiltIn,
     1},
    {"LocalWinsOverBuiltIn",
     "",
     "pagetextperl = '<q>(?<PageText>y)' ",
     "<q>(?<PageText>y)",
     TRuleSource::LocalFile,
     {D},
     TRuleSource::BuiltIn,
     1},
    {"EmptyInLocalIsEmpty",
     "PageTextPerl=<p>(?<PageText>x)",
     "PageTextPerl=",
     "",
     TRuleSource::LocalFile,
     {D},
     TRuleSource::BuiltIn,
     1},
    {"CommentedLineInLocalCountsForNothing",
     "PageTextPerl=<p>(?<PageText>x)",
     ";PageTextPerl=<q>",
     "<p>(?<PageText>x)",
     TRuleSource::RulesFile,
     {D},
     TRuleSource::BuiltIn,
     0},
    {"LocalListReplacesTheWholeList",
     "EliminatePerl1=a\r\nEliminatePerl2=b\r\nEliminatePerl3=c",
     "EliminatePerl1=x",
     D,
     TRuleSource::BuiltIn,
     {"x"},
     TRuleSource::LocalFile,
     1},
    {"LocalListRunsToItsFirstGap",
     "EliminatePerl1=a\r\nEliminatePerl2=b",
     "EliminatePerl1=x\r\nEliminatePerl2=y\r\nEliminatePerl4=z",
     D,
     TRuleSource::BuiltIn,
     {"x", "y"},
     TRuleSource::LocalFile,
     1},
    {"EmptyLocalListIsEmpty",
     "EliminatePerl1=a",
     "EliminatePerl1=",
     D,
     TRuleSource::BuiltIn,
     {},
     TRuleSource::LocalFile,
     1},
    {"LocalListWithoutItsFirstKeyChangesNothing",
     "EliminatePerl1=a\r\nEliminatePerl2=b",
     "EliminatePerl2=y",
     D,
     TRuleSource::BuiltIn,
     {"a", "b"},
     TRuleSource::RulesFile,
     0},
    {"ListOfTheRulesFileAfterTheDefault",
     "EliminatePerl2=b",
     "",
     D,
     TRuleSource::BuiltIn,
     {D, "b"},
     TRuleSource::RulesFile,
     0},
};

// Instantiated tests are registered as Cases/LocalRules, so the plain TEST cases below can use the
// same suite name without clashing over the fixture class.
class LocalRules : public ::testing::TestWithParam<TLocalCase> {};

TEST_P(LocalRules, EachLocalKeyWinsAndTheSourcesSaySo) {
  const TLocalCase &Case = GetParam();
  TTempFolder Folder;
  ASSERT_TRUE(Folder.IsValid());
  const QString Rules = Folder.FilePath(QStringLiteral("Rolay.ini"));
  const QString Local = LocalWenkuPerlConfigFileName(Rules);
  EXPECT_EQ(Local, Folder.FilePath(QStringLiteral("Rolay.local.ini")));
  // An empty field leaves the file unwritten, so those cases load from a path where nothing
  // exists, not from a file with a bare section.
  if (!Case.RulesFile.isEmpty()) Folder.WriteFile(QStringLiteral("Rolay.ini"), "[Perl]\r\n" + Case.RulesFile + "\r\n");
  if (!Case.LocalFile.isEmpty())
    Folder.WriteFile(QStringLiteral("Rolay.local.ini"), "[Perl]\r\n" + Case.LocalFile + "\r\n");

  const TWenkuPerlConfig Defaults = DefaultWenkuPerlConfig();
  TWenkuPerlConfig Config;
  TRuleSources Sources;
  LoadWenkuPerlConfigFiles(Rules, Local, Config, &Sources);

  EXPECT_EQ(Config.wcPageTextPerl, Case.PageText == D ? Defaults.wcPageTextPerl : Case.PageText);
  // The enum is compared as int so that a failure shows readable numbers.
  EXPECT_EQ(int(Sources.value(QStringLiteral("PageTextPerl"))), int(Case.PageTextSource));
  QStringList Eliminate;
  // The marker stands for the first built-in entry only, so this needs a built-in list that is not
  // empty.
  for (const QString &Entry : Case.Eliminate) Eliminate << (Entry == D ? Defaults.wcEliminatePerlArr.first() : Entry);
  EXPECT_EQ(Config.wcEliminatePerlArr, Eliminate);
  EXPECT_EQ(int(Sources.value(QStringLiteral("EliminatePerl"))), int(Case.EliminateSource));
  EXPECT_EQ(LocalRuleCount(Sources), Case.LocalCount);
  // Every other rule is the built-in one, and says so.
  EXPECT_EQ(Config.wcSearchUrl, Defaults.wcSearchUrl);
  // LocalFile is the fallback for a missing key, so a load that records no source for SearchUrl
  // fails here.
  EXPECT_EQ(int(Sources.value(QStringLiteral("SearchUrl"), TRuleSource::LocalFile)), int(TRuleSource::BuiltIn));
  // Without the local file, the rules file alone, as before.
  TWenkuPerlConfig Alone;
  LoadWenkuPerlConfigFile(Rules, Alone);
  TWenkuPerlConfig Unnamed;
  // An empty local name must give the same rules as the single-file call, even in the cases where
  // a local file lies in the folder.
  LoadWenkuPerlConfigFiles(Rules, QString(), Unnamed);
  EXPECT_EQ(Unnamed.wcPageTextPerl, Alone.wcPageTextPerl);
  EXPECT_EQ(Unnamed.wcEliminatePerlArr, Alone.wcEliminatePerlArr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalRules, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TLocalCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

TEST(LocalRules, LocalFileInCodePage936AndUtf16ReadsItsChinese) {
  TTempFolder Folder;
  const QString Rules = Folder.FilePath(QStringLiteral("Rolay.ini"));
  const QString Pattern = QStringLiteral("<a>(?<NextPageUrl>[^\"]*)\">下页</a>");
  const QString Text = QStringLiteral("[Perl]\r\nNextPageUrl=") + Pattern + QStringLiteral("\r\n");
  QByteArray Utf16("\xFF\xFE", 2);
  // utf16() gives code units in the machine's byte order, which matches the FF FE mark on a
  // little-endian machine. The size counts 16-bit units, hence two bytes for each.
  Utf16.append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2);
  for (const QByteArray &Bytes : {AnsiCodePage::FromUnicode(Text), Utf16}) {
    // Each pass overwrites the same local file and loads into a fresh Config, so the second
    // encoding can't pass on the first one's result. No rules file exists here.
    Folder.WriteFile(QStringLiteral("Rolay.local.ini"), Bytes);
    TWenkuPerlConfig Config;
    LoadWenkuPerlConfigFiles(Rules, LocalWenkuPerlConfigFileName(Rules), Config);
    EXPECT_EQ(Config.wcNextPageUrl, Pattern);
  }
}

TEST(LocalRules, TemplatePutsNothingInForceUntilALineIsTakenIn) {
  TTempFolder Folder;
  const QString Rules = Folder.FilePath(QStringLiteral("Rolay.ini"));
  // Only the page text and the elimination list are changed from the defaults, so these two show
  // whether the template's values or the built-in ones are in force.
  TWenkuPerlConfig Live = DefaultWenkuPerlConfig();
  Live.wcPageTextPerl = QStringLiteral("<div 正文>(?<PageText>[\\S\\s]*)</div>");
  Live.wcEliminatePerlArr = {QStringLiteral("甲"), QStringLiteral("乙")};
  const QByteArray Template = LocalRulesTemplate(Live);
  Folder.WriteFile(QStringLiteral("Rolay.local.ini"), Template);
  TRuleSources Sources;
  TWenkuPerlConfig Config;
  LoadWenkuPerlConfigFiles(Rules, LocalWenkuPerlConfigFileName(Rules), Config, &Sources);
  EXPECT_EQ(LocalRuleCount(Sources), 0);
  EXPECT_EQ(Config.wcPageTextPerl, DefaultWenkuPerlConfig().wcPageTextPerl);

  // Every line taken in gives the rule set the template was made from.
  QByteArray Uncommented;
  // Drops the leading semicolon only from lines that also hold an equals sign: ";Key=value"
  // becomes "Key=value", while a remark without one stays a comment. A remark in the template that
  // contained an equals sign would be turned into a key line too.
  for (const QByteArray &Line : Template.split('\n'))
    Uncommented += (Line.startsWith(";") && Line.contains('=') ? Line.mid(1) : Line) + '\n';
  Folder.WriteFile(QStringLiteral("Rolay.local.ini"), Uncommented);
  LoadWenkuPerlConfigFiles(Rules, LocalWenkuPerlConfigFileName(Rules), Config, &Sources);
  EXPECT_EQ(Config.wcPageTextPerl, Live.wcPageTextPerl);
  EXPECT_EQ(Config.wcEliminatePerlArr, Live.wcEliminatePerlArr);
  EXPECT_EQ(Config.wcFileListPerl, Live.wcFileListPerl);
  EXPECT_EQ(Config.wcFileTitlePerl, Live.wcFileTitlePerl);
  // The list holds two entries here but adds one to the count: 14 + 1 + 1 = 16.
  EXPECT_EQ(LocalRuleCount(Sources), 16);  // fourteen strings, the interval and the list
}

TEST(RulesHost, AddressCarriesTheSchemeOfTheHost) {
  const struct {
    const char *Host;
    const char *Url;
  } Cases[] = {
      {"rules.example.org", "http://rules.example.org/WenkuPerlConfig.txt"},
      {"127.0.0.1:8765", "http://127.0.0.1:8765/WenkuPerlConfig.txt"},
      {"http://rules.example.org", "http://rules.example.org/WenkuPerlConfig.txt"},
      {"https://rules.example.org", "https://rules.example.org/WenkuPerlConfig.txt"},
      {"https://127.0.0.1:8766", "https://127.0.0.1:8766/WenkuPerlConfig.txt"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(RemoteWenkuPerlConfigUrlFor(QLatin1String(Case.Host)), QLatin1String(Case.Url)) << Case.Host;
}

}  // namespace
