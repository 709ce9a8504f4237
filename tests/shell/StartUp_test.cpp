// Start-up of the main window: paths, default settings, Config.ini over them, the rule set,
// the download folder and the first tab.
#include "ShellTestSupport.h"

#include "platform/ProfileFile.h"
#include "rules/WenkuPerlConfigFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

namespace {

// Compares field by field with EXPECT, so one failure does not hide the others and the message
// names the field that differs. A field added to TWenkuPerlConfig stays unchecked until it gets a
// line here.
void ExpectSameRules(const TWenkuPerlConfig &AActual, const TWenkuPerlConfig &AExpected) {
  EXPECT_EQ(AActual.wcTXTTypeTag, AExpected.wcTXTTypeTag);
  EXPECT_EQ(AActual.wcDOCTypeTag, AExpected.wcDOCTypeTag);
  EXPECT_EQ(AActual.wcPDFTypeTag, AExpected.wcPDFTypeTag);
  EXPECT_EQ(AActual.wcPPTTypeTag, AExpected.wcPPTTypeTag);
  EXPECT_EQ(AActual.wcXLSTypeTag, AExpected.wcXLSTypeTag);
  EXPECT_EQ(AActual.wcSearchUrl, AExpected.wcSearchUrl);
  EXPECT_EQ(AActual.wcViewUrlPerl, AExpected.wcViewUrlPerl);
  EXPECT_EQ(AActual.wcListRangePerl, AExpected.wcListRangePerl);
  EXPECT_EQ(AActual.wcFileListPerl, AExpected.wcFileListPerl);
  EXPECT_EQ(AActual.wcSearchPageCount, AExpected.wcSearchPageCount);
  EXPECT_EQ(AActual.wcFileTextUrl, AExpected.wcFileTextUrl);
  EXPECT_EQ(AActual.wcPageTextPerl, AExpected.wcPageTextPerl);
  EXPECT_EQ(AActual.wcNextPageUrl, AExpected.wcNextPageUrl);
  EXPECT_EQ(AActual.wcPageCountPerl, AExpected.wcPageCountPerl);
  EXPECT_EQ(AActual.wcEliminatePerlArr, AExpected.wcEliminatePerlArr);
}

}  // namespace

TEST_F(TShellTest, FirstStartBesideABareExecutable) {
  TMainForm &Form = MakeForm();

  EXPECT_EQ(Form.AppExePath(), FExePath);
  EXPECT_EQ(Form.DownloadPath(), FExePath + "Download/");
  EXPECT_EQ(Form.SearchPageCount(), 5);
  EXPECT_TRUE(Form.AddTaskShowDownPanel());
  EXPECT_EQ(Form.ConfigFileName(), FExePath + "Config.ini");
  EXPECT_EQ(Form.WenkuPerlConfigFileName(), FExePath + "Rolay.ini");
  // No Rolay.ini exists in the fresh folder, so the built-in rules must come through whole.
  ExpectSameRules(Form.pcWenkuPerlConfig, DefaultWenkuPerlConfig());

  EXPECT_TRUE(QFileInfo(FExePath + "Download").isDir());
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet);
  // Start-up reads but never writes the settings, and says nothing.
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Config.ini"));
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(TShellTest, AnEmptyExecutablePathMeansTheRunningExecutablesFolder) {
  // Built directly, since MakeForm passes FExePath and this test needs an empty path. FForm stays
  // null, so the fixture's helpers that use it cannot be called here.
  TMainForm Form(QString{}, Options());
  EXPECT_EQ(Form.AppExePath(), QCoreApplication::applicationDirPath() + "/");
  EXPECT_EQ(Form.ConfigFileName(), QCoreApplication::applicationDirPath() + "/Config.ini");
}

TEST_F(TShellTest, RulesFileBesideTheExecutableFillsTheRuleSet) {
  WriteExeFile("Rolay.ini",
               "[Perl]\r\nSearchUrl=http://example.invalid/s?w=[#KeyWord#]\r\nEliminatePerl1=a\r\n"
               "EliminatePerl2=b\r\n");
  TMainForm &Form = MakeForm();
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcSearchUrl, "http://example.invalid/s?w=[#KeyWord#]");
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcEliminatePerlArr, QStringList({"a", "b"}));
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcFileTextUrl, DefaultWenkuPerlConfig().wcFileTextUrl);
}

TEST_F(TShellTest, UpdaterEndNoticeReloadsTheRulesFileButNotThePageCount) {
  TMainForm &Form = MakeForm();
  // A value set only in memory, so a reload that overwrote the count with a file or default value
  // would show.
  Form.pcWenkuPerlConfig.wcSearchPageCount = 15;
  // Written after the window has loaded its rules, so the new values can only arrive through the
  // notice below. The empty EliminatePerl1 must give an empty list, not a list holding one empty
  // string.
  WriteExeFile("Rolay.ini", "[Perl]\r\nPageTextPerl=(?<PageText>x)\r\nEliminatePerl1=\r\n");

  Form.GetWenkuPerlConfigThreadTerminate(nullptr);

  EXPECT_EQ(Form.pcWenkuPerlConfig.wcPageTextPerl, "(?<PageText>x)");
  EXPECT_TRUE(Form.pcWenkuPerlConfig.wcEliminatePerlArr.isEmpty());
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcSearchPageCount, 15);
}

// A settings file that names another download folder: that folder, with a separator, is
// created; the default folder is not.
class TOtherFolderTest : public TShellTest, public ::testing::WithParamInterface<const char *> {};

// The parameter is what follows the folder name in Config.ini: with "" or "/" the path must come
// out as "books/novels/", with exactly one separator. Neither "books" nor "novels" exists
// beforehand, so both levels have to be created.
TEST_P(TOtherFolderTest, NamedFolderIsCreatedInsteadOfTheDefault) {
  const QString Folder = FExePath + "books/novels";
  WriteExeFile("Config.ini", "[Config]\r\nDownloadPath=" + (Folder + GetParam()).toUtf8() + "\r\n");

  TMainForm &Form = MakeForm();

  EXPECT_EQ(Form.DownloadPath(), Folder + "/");
  EXPECT_TRUE(QFileInfo(Folder).isDir());
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Download"));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSeparator, TOtherFolderTest, ::testing::Values("", "/"));

TEST_F(TShellTest, ADownloadFolderThatCannotBeCreatedIsPassedOverInSilence) {
  // A regular file named blocker makes blocker/sub impossible to create as a folder, whatever the
  // user's rights.
  WriteExeFile("blocker", "a file where a folder would go");
  WriteExeFile("Config.ini", "[Config]\r\nDownloadPath=" + (FExePath + "blocker/sub").toUtf8() + "\r\n");

  TMainForm &Form = MakeForm();

  // The unusable path is still kept as the setting, with its separator added, and start-up goes on
  // to the search tab.
  EXPECT_EQ(Form.DownloadPath(), FExePath + "blocker/sub/");
  EXPECT_FALSE(QFileInfo(FExePath + "blocker/sub").isDir());
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.SearchPanelTabSheet);
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

// Values of Config.ini and the settings they give. The defaults are 5 pages and the jump on.
struct TConfigCase {
  const char *Name;
  const char *Ini;
  int PageCount;
  bool ShowDownPanel;
  const char *DownloadFolder;  // relative to the executable's folder
};

class TLoadConfigTest : public TShellTest, public ::testing::WithParamInterface<TConfigCase> {};

TEST_P(TLoadConfigTest, ReadsTheThreeSettings) {
  const TConfigCase &C = GetParam();
  WriteExeFile("Config.ini", C.Ini);
  TMainForm &Form = MakeForm();
  EXPECT_EQ(Form.SearchPageCount(), C.PageCount);
  EXPECT_EQ(Form.AddTaskShowDownPanel(), C.ShowDownPanel);
  EXPECT_EQ(Form.DownloadPath(), FExePath + C.DownloadFolder);
}

const TConfigCase ConfigCases[] = {
    {"Empty", "", 5, true, "Download/"},
    {"OtherSection", "[Other]\r\nSearchPageCount=10\r\nAddTaskShowDownPanel=0\r\n", 5, true, "Download/"},
    {"Decimal", "[Config]\r\nSearchPageCount=20\r\nAddTaskShowDownPanel=0\r\n", 20, false, "Download/"},
    {"NotOffered", "[Config]\r\nSearchPageCount=7\r\n", 7, true, "Download/"},
    {"HexLower", "[Config]\r\nSearchPageCount=0x14\r\n", 20, true, "Download/"},
    {"HexUpper", "[Config]\r\nSearchPageCount=0X0A\r\n", 10, true, "Download/"},
    {"HexDollar", "[Config]\r\nSearchPageCount=$f\r\nAddTaskShowDownPanel=$0\r\n", 15, false, "Download/"},
    {"NotANumber", "[Config]\r\nSearchPageCount=ten\r\nAddTaskShowDownPanel=yes\r\n", 5, true, "Download/"},
    {"AnyNonZeroIsTrue", "[Config]\r\nAddTaskShowDownPanel=2\r\n", 5, true, "Download/"},
    {"LetterCaseOfNames", "[config]\r\nsearchpagecount=15\r\nADDTASKSHOWDOWNPANEL=0\r\n", 15, false, "Download/"},
    {"EmptyValues", "[Config]\r\nDownloadPath=\r\nSearchPageCount=\r\nAddTaskShowDownPanel=\r\n", 5, true, "Download/"},
    {"NegativeKeptAsIs", "[Config]\r\nSearchPageCount=-3\r\n", -3, true, "Download/"},
};

INSTANTIATE_TEST_SUITE_P(Values, TLoadConfigTest, ::testing::ValuesIn(ConfigCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });
