// The settings page: entering it, editing, choosing a folder and saving to Config.ini.
#include "ShellTestSupport.h"
#include "shell/SettingsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The key lines of an INI text, in file order.
QStringList KeyLines(const QByteArray &AIni) {
  QStringList Lines;
  for (const QByteArray &Line : AIni.split('\n')) {
    const QString Text = QString::fromUtf8(Line).trimmed();
    if (!Text.isEmpty()) Lines << Text;
  }
  return Lines;
}

}  // namespace

TEST_F(TShellTest, EnteringTheSettingsPageShowsTheLiveValuesWithSaveDisabled) {
  // The stored path has no closing separator while the page shows one: "txt" in the file becomes
  // "txt/" in the box. All three values differ from the defaults (5, "Download/", ticked), so a
  // page that ignored the file would fail here.
  WriteExeFile("Config.ini", "[Config]\r\nSearchPageCount=15\r\nAddTaskShowDownPanel=0\r\nDownloadPath=" +
                                 (FExePath + "txt").toUtf8() + "\r\n");
  TMainForm &Form = MakeShownForm();

  EnterSettings();

  EXPECT_EQ(Form.SearchPageCountComboBox->currentText(), "15");
  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + "txt/");
  EXPECT_FALSE(Form.AddTaskShowDownPanelCheckBox->isChecked());
  // Filling the controls in code must not count as an edit, or Save would be enabled as soon as
  // the page opens.
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());
}

// The defaults pinned here are the starting point of the tests below: a single Down key gives 10
// pages and a single click unticks the box only because the page starts at 5 and ticked.
TEST_F(TShellTest, FirstEntryWithoutConfigShowsTheDefaults) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  EXPECT_EQ(Form.SearchPageCountComboBox->currentText(), "5");
  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + "Download/");
  EXPECT_TRUE(Form.AddTaskShowDownPanelCheckBox->isChecked());
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());
}

TEST_F(TShellTest, SwitchingTabsInCodeDoesNotFillThePage) {
  TMainForm &Form = MakeShownForm();
  Form.ShowTabSheet(Form.ConfigTabSheet);
  EXPECT_EQ(Form.MainPageControl->currentWidget(), Form.ConfigTabSheet);
  // The empty path box is the evidence: a filled page would show the download folder.
  EXPECT_TRUE(Form.DownloadPathEdit->text().isEmpty());

  // A switch by keyboard is the user's and fills it.
  ClickTab(Form.SearchPanelTabSheet);
  // Ctrl+Tab moves a tab widget one tab forward, and the settings page is two steps from the
  // search page. Adding or moving tabs breaks this walk.
  QTest::keyClick(Form.MainPageControl, Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClick(Form.MainPageControl, Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_EQ(Form.MainPageControl->currentWidget(), Form.ConfigTabSheet);
  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + "Download/");
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());
}

// Every kind of edit enables the save button.
enum class TEdit { PickPageCount, TypePath, ClickCheckBox, TickAndUntick };

class TEditTest : public TShellTest, public ::testing::WithParamInterface<TEdit> {};

TEST_P(TEditTest, AnEditEnablesSave) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  ASSERT_FALSE(Form.SaveConfigButton->isEnabled());

  switch (GetParam()) {
    case TEdit::PickPageCount:
      Form.SearchPageCountComboBox->setFocus();
      QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_Down);
      EXPECT_EQ(Form.SearchPageCountComboBox->currentText(), "10");
      break;
    case TEdit::TypePath:
      Form.DownloadPathEdit->setFocus();
      QTest::keyClick(Form.DownloadPathEdit, Qt::Key_End);
      QTest::keyClicks(Form.DownloadPathEdit, "x");
      break;
    case TEdit::ClickCheckBox:
      ClickCheckBox();
      EXPECT_FALSE(Form.AddTaskShowDownPanelCheckBox->isChecked());
      break;
    case TEdit::TickAndUntick:
      ClickCheckBox();
      ClickCheckBox();
      EXPECT_TRUE(Form.AddTaskShowDownPanelCheckBox->isChecked());  // nothing differs, yet
      break;
  }
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  // The fields change only on save.
  EXPECT_EQ(Form.SearchPageCount(), 5);
  EXPECT_EQ(Form.DownloadPath(), FExePath + "Download/");
  EXPECT_TRUE(Form.AddTaskShowDownPanel());
}

// No name function is given, so googletest numbers the cases from 0 in the order listed; case 3 is
// TickAndUntick.
INSTANTIATE_TEST_SUITE_P(Edits, TEditTest,
                         ::testing::Values(TEdit::PickPageCount, TEdit::TypePath, TEdit::ClickCheckBox,
                                           TEdit::TickAndUntick));

TEST_F(TShellTest, LeavingThePageDropsUnsavedEdits) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TypePath(FExePath + "elsewhere");
  ClickCheckBox();
  Form.SearchPageCountComboBox->setFocus();
  // End picks the last entry of the list, 20, so all three controls now differ from the live
  // values.
  QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_End);
  ASSERT_EQ(Form.SearchPageCountComboBox->currentText(), "20");

  // Leaving alone shows nothing; coming back refills the page from the live values, which the
  // edits never reached.
  ClickTab(Form.DownPanelTabSheet);
  EnterSettings();

  EXPECT_EQ(Form.SearchPageCountComboBox->currentText(), "5");
  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + "Download/");
  EXPECT_TRUE(Form.AddTaskShowDownPanelCheckBox->isChecked());
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Config.ini"));
}

TEST_F(TShellTest, SavingWritesTheKeysInOrderCreatesTheFolderAndConfirms) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  const QString Folder = FExePath + "deep/new/folder";  // typed without a separator
  TypePath(Folder);
  ClickCheckBox();
  Form.SearchPageCountComboBox->setFocus();
  QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_Down);

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(KeyLines(ReadExeFile("Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + Folder + "/", "SearchPageCount=10", "AddTaskShowDownPanel=0",
                         "MaxRunningTasks=5", "SaveEncoding=GBK", "SkipDownloaded=0"}));
  EXPECT_TRUE(QFileInfo(Folder).isDir());
  EXPECT_EQ(Form.DownloadPath(), Folder + "/");
  EXPECT_EQ(Form.SearchPageCount(), 10);
  EXPECT_FALSE(Form.AddTaskShowDownPanel());
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "设置已经保存!");
  EXPECT_EQ(FMessages[0].Title, "提示");

  // The next start reads what was saved.
  TMainForm Next(FExePath, Options());
  EXPECT_EQ(Next.DownloadPath(), Folder + "/");
  EXPECT_EQ(Next.SearchPageCount(), 10);
  EXPECT_FALSE(Next.AddTaskShowDownPanel());
}

TEST_F(TShellTest, SavingKeepsOtherContentOfTheSettingsFile) {
  WriteExeFile("Config.ini", "; kept\r\n[Config]\r\nSearchPageCount=20\r\n[Mine]\r\nKey=1\r\n");
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  ClickCheckBox();
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  const QStringList Lines = KeyLines(ReadExeFile("Config.ini"));
  EXPECT_TRUE(Lines.contains("; kept"));
  EXPECT_TRUE(Lines.contains("Key=1"));
  // The page was filled with 20 from the file, so saving after an unrelated edit writes the same
  // number back.
  EXPECT_TRUE(Lines.contains("SearchPageCount=20"));
  EXPECT_TRUE(Lines.contains("AddTaskShowDownPanel=0"));
}

TEST_F(TShellTest, StoredPageCountNotOfferedFailsToSaveUntilOneIsPicked) {
  WriteExeFile("Config.ini", "[Config]\r\nSearchPageCount=7\r\n");
  const QByteArray Before = ReadExeFile("Config.ini");
  TMainForm &Form = MakeShownForm();
  EXPECT_EQ(Form.SearchPageCount(), 7);  // searches fetch 7 pages

  EnterSettings();
  EXPECT_EQ(Form.SearchPageCountComboBox->currentIndex(), -1);
  EXPECT_TRUE(Form.SearchPageCountComboBox->currentText().isEmpty());
  ClickCheckBox();
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_TRUE(FErrors[0].contains("'' is not a valid integer value")) << FErrors[0].toStdString();
  EXPECT_TRUE(FMessages.empty());
  EXPECT_EQ(ReadExeFile("Config.ini"), Before);
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  EXPECT_EQ(Form.SearchPageCount(), 7);
  EXPECT_TRUE(Form.AddTaskShowDownPanel());

  // Picking an entry lets the save through.
  Form.SearchPageCountComboBox->setFocus();
  QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_Home);
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(Form.SearchPageCount(), 5);
  EXPECT_TRUE(KeyLines(ReadExeFile("Config.ini")).contains("SearchPageCount=5"));
}

TEST_F(TShellTest, SavingAnEmptyPathAsksForAFolderAndChangesNothing) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TypePath(QString());
  // The other two edits are valid. They are made so that a save which applied them before
  // rejecting the path would show in the checks below.
  ClickCheckBox();
  Form.SearchPageCountComboBox->setFocus();
  QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_Down);

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  ASSERT_EQ(FMessages.size(), 1u);
  // The wording is left open; only the confirmation text is ruled out.
  EXPECT_NE(FMessages[0].Text, "设置已经保存!");
  EXPECT_FALSE(FMessages[0].Text.isEmpty());
  EXPECT_EQ(FMessages[0].Title, "提示");
  EXPECT_TRUE(FErrors.empty());
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Config.ini"));
  EXPECT_EQ(Form.DownloadPath(), FExePath + "Download/");
  EXPECT_EQ(Form.SearchPageCount(), 5);
  EXPECT_TRUE(Form.AddTaskShowDownPanel());
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
}

TEST_F(TShellTest, ASettingsFileThatCannotBeWrittenShowsTheErrorNamingIt) {
  ASSERT_TRUE(QDir().mkpath(FExePath + "Config.ini"));  // a folder where the file would go
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  Form.SearchPageCountComboBox->setFocus();
  QTest::keyClick(Form.SearchPageCountComboBox, Qt::Key_Down);

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_TRUE(FErrors[0].contains(FExePath + "Config.ini")) << FErrors[0].toStdString();
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  EXPECT_EQ(Form.SearchPageCount(), 10);  // the fields already hold the new values
}

// A download folder that cannot be made or written into, even by the superuser: saving tells
// so with the path and the system's reason, and changes nothing (no file, the old values, the
// save button still enabled).
struct TBadFolderCase {
  const char *Name;
  const char *Path;    // "~/" stands for the executable's folder
  const char *Reason;  // part of the system's reason
};

void PrintTo(const TBadFolderCase &ACase, std::ostream *AOut) { *AOut << ACase.Path; }

class TBadFolderTest : public TShellTest, public ::testing::WithParamInterface<TBadFolderCase> {};

TEST_P(TBadFolderTest, SavingTellsTheReasonAndWritesNothing) {
  const TBadFolderCase &C = GetParam();
  WriteExeFile("plain.txt", "a file, not a folder");
  WriteExeFile("Config.ini", "[Config]\r\nSearchPageCount=15\r\n");
  const QByteArray ConfigBefore = ReadExeFile("Config.ini");
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  const QString Path = QString::fromUtf8(C.Path).replace(QLatin1String("~/"), FExePath);
  TypePath(Path);
  ClickCheckBox();
  Form.MaxRunningTasksComboBox->setCurrentIndex(0);
  const auto Entries = [this] {
    return QDir(FExePath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  const QStringList EntriesBefore = Entries();

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  ASSERT_EQ(FMessages.size(), 1u);
  const QString Prefix = QStringLiteral("下载保存路径无法创建或写入：") + WithTrailingSeparator(Path);
  EXPECT_TRUE(FMessages[0].Text.startsWith(Prefix)) << FMessages[0].Text.toStdString();
  EXPECT_TRUE(FMessages[0].Text.contains(QLatin1String(C.Reason))) << FMessages[0].Text.toStdString();
  EXPECT_GT(FMessages[0].Text.size(), Prefix.size() + 1);
  EXPECT_EQ(FMessages[0].Title, "提示");
  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(ReadExeFile("Config.ini"), ConfigBefore);
  EXPECT_EQ(Form.DownloadPath(), FExePath + "Download/");
  EXPECT_EQ(Form.SearchPageCount(), 15);
  EXPECT_TRUE(Form.AddTaskShowDownPanel());
  EXPECT_EQ(Form.MaxRunningTasks(), 5);
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  EXPECT_EQ(Entries(), EntriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Folders, TBadFolderTest,
                         ::testing::Values(TBadFolderCase{"UnderProc", "/proc/x", "No such file"},
                                           TBadFolderCase{"DeepUnderProc", "/proc/x/y/z/", "No such file"},
                                           TBadFolderCase{"ParentIsAFile", "~/plain.txt/sub", "Not a directory"},
                                           TBadFolderCase{"IsAFile", "~/plain.txt", "Not a directory"},
                                           TBadFolderCase{"FolderThatTakesNoFiles", "/proc/self/", "No such file"}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A folder that can be made is made, and a file test leaves nothing in it.
TEST_F(TShellTest, SavingAFolderThatCanBeMadeLeavesItEmpty) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TypePath(FExePath + "new/deeper");
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "设置已经保存!");
  EXPECT_EQ(Form.DownloadPath(), FExePath + "new/deeper/");
  EXPECT_TRUE(QFileInfo(FExePath + "new/deeper").isDir());
  EXPECT_TRUE(
      QDir(FExePath + "new/deeper").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// A relative folder typed in the box is the settings file's folder's, whatever the current
// folder is: it is probed, made, saved and shown absolute, and nothing is made in the current
// folder.
TEST_F(TShellTest, SavingARelativeFolderSavesItAbsoluteBesideTheSettings) {
  QTemporaryDir Elsewhere;
  ASSERT_TRUE(Elsewhere.isValid());
  const QString Former = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Elsewhere.path()));
  struct TRestore {
    QString Folder;
    ~TRestore() { QDir::setCurrent(Folder); }
  } Restore{Former};

  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TypePath(QStringLiteral("notes/txt"));
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "设置已经保存!");
  const QString Folder = FExePath + "notes/txt/";
  EXPECT_EQ(Form.DownloadPath(), Folder);
  EXPECT_EQ(Form.DownloadPathEdit->text(), Folder);
  EXPECT_TRUE(KeyLines(ReadExeFile("Config.ini")).contains("DownloadPath=" + Folder));
  EXPECT_TRUE(QFileInfo(Folder).isDir());
  EXPECT_TRUE(QDir(Elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

  // The folder chooser starts in the folder a relative path names beside the settings too.
  QString Start = QStringLiteral("(not asked)");
  FChooseFolder = [&](QWidget *, const QString &, const QString &AStart) {
    Start = AStart;
    return QString();
  };
  TypePath(QStringLiteral("notes"));
  QTest::mouseClick(Form.BrowseButton, Qt::LeftButton);
  EXPECT_EQ(Start, FExePath + "notes");
}

// The folder chooser: what it is asked, and what its answer does to the path box.
TEST_F(TShellTest, FolderChooserGetsThePromptAndAnExistingStartFolder) {
  TMainForm &Form = MakeShownForm();
  std::vector<std::pair<QString, QString>> Calls;
  FChooseFolder = [&](QWidget *, const QString &APrompt, const QString &AStart) {
    Calls.emplace_back(APrompt, AStart);
    return QString();
  };
  EnterSettings();
  QTest::mouseClick(Form.BrowseButton, Qt::LeftButton);
  TypePath(FExePath + "missing/");
  QTest::mouseClick(Form.BrowseButton, Qt::LeftButton);

  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].first, "请选择章节存放的文件夹:");
  EXPECT_EQ(Calls[0].second, FExePath + "Download/");
  EXPECT_TRUE(Calls[1].second.isEmpty());                           // a folder that does not exist is not offered
  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + "missing/");  // cancel changes nothing
}

struct TChooserCase {
  const char *Name;
  const char *Answer;  // relative to the executable's folder; "" cancels
  const char *Shown;   // the path box afterwards
  bool SaveEnabled;
};

class TFolderChooserTest : public TShellTest, public ::testing::WithParamInterface<TChooserCase> {};

TEST_P(TFolderChooserTest, AnswerSetsThePathBox) {
  const TChooserCase &C = GetParam();
  TMainForm &Form = MakeShownForm();
  // An empty Answer must become a null string; adding it to FExePath would instead choose the
  // executable's own folder.
  const QString Answer = *C.Answer ? FExePath + C.Answer : QString();
  FChooseFolder = [&](QWidget *, const QString &, const QString &) { return Answer; };
  EnterSettings();

  QTest::mouseClick(Form.BrowseButton, Qt::LeftButton);

  EXPECT_EQ(Form.DownloadPathEdit->text(), FExePath + C.Shown);
  // Save is enabled only when the box text changes. "picked" becomes "picked/" and differs from
  // "Download/", while "Download" becomes "Download/", equals what is shown and leaves Save
  // disabled.
  EXPECT_EQ(Form.SaveConfigButton->isEnabled(), C.SaveEnabled);
}

const TChooserCase ChooserCases[] = {
    {"Cancel", "", "Download/", false},
    {"NewFolderGetsSeparator", "picked", "picked/", true},
    {"NewFolderWithSeparator", "picked/", "picked/", true},
    {"SameFolderAsShown", "Download", "Download/", false},
};

// Name becomes part of the test's name, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, TFolderChooserTest, ::testing::ValuesIn(ChooserCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// The line on local rules counts the rules Rolay.local.ini puts in force (an empty value is
// one of them, a line commented out is not), and says when there are none.
TEST_F(TShellTest, SettingsPageTellsHowManyLocalRulesAreInForce) {
  const struct {
    QByteArray Local;  // none when empty
    QString Line;
  } Cases[] = {
      {"", "本地规则（Rolay.local.ini）：未使用"},
      {"[Perl]\r\n;PageTextPerl=x\r\n", "本地规则（Rolay.local.ini）：未使用"},
      {"[Perl]\r\nPageTextPerl=<p>(?<PageText>x)\r\nNextPageUrl=\r\n;PageCountPerl=y\r\nEliminatePerl1=z\r\n",
       "本地规则（Rolay.local.ini）生效中：3 条"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Local.toStdString());
    QFile::remove(FExePath + "Rolay.local.ini");
    if (!Case.Local.isEmpty()) WriteExeFile("Rolay.local.ini", Case.Local);
    TMainForm &Form = MakeShownForm();
    EnterSettings();
    EXPECT_EQ(Form.ConfigTabSheet->LocalRulesLabel->text(), Case.Line);
    EXPECT_EQ(Form.ConfigTabSheet->LocalRulesLabel->toolTip(), FExePath + "Rolay.local.ini");
  }
}

TEST_F(TShellTest, TheProxyIsChosenOnThePageAndItsPasswordNeverShownNorWritten) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TSettingsTab &Page = *Form.ConfigTabSheet;
  EXPECT_EQ(Page.ProxyModeComboBox->currentText(), "使用系统代理");
  EXPECT_FALSE(Page.ProxyAddressEdit->isEnabled());

  Page.ProxyModeComboBox->setCurrentIndex(Page.ProxyModeComboBox->findText("使用以下代理"));
  ASSERT_TRUE(Page.ProxyAddressEdit->isEnabled());
  Page.ProxyAddressEdit->setText("socks5://ann:hunter2@127.0.0.1:1080");
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);

  const QByteArray Saved = ReadExeFile("Config.ini");
  EXPECT_FALSE(Saved.contains("hunter2")) << Saved.data();
  EXPECT_EQ(KeyLines(Saved).constLast(), "Proxy=socks5://ann@127.0.0.1:1080");
  EXPECT_EQ(Page.ProxyAddressEdit->text(), "socks5://ann@127.0.0.1:1080");
  EXPECT_TRUE(Page.ProxyPasswordEdit->text().isEmpty());
  EXPECT_EQ(Page.ProxyPasswordEdit->echoMode(), QLineEdit::Password);
  // The window of a test keeps no password beyond its run, and says so.
  EXPECT_EQ(Page.ProxyPasswordEdit->placeholderText(), "仅本次运行有效，留空则不变");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "设置已经保存!");
  // The workers get it from now on, with the password.
  TProxy Read;
  ASSERT_TRUE(Proxy::ParseAddress(Form.Session().WorkerHttpOptions().Proxy.Address, Read));
  EXPECT_EQ(Read.Password, "hunter2");

  // A password typed in its own box replaces the held one; the file still has none.
  Page.ProxyPasswordEdit->setText("s3cond");
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  ASSERT_TRUE(Proxy::ParseAddress(Form.Session().WorkerHttpOptions().Proxy.Address, Read));
  EXPECT_EQ(Read.Password, "s3cond");
  EXPECT_FALSE(ReadExeFile("Config.ini").contains("s3cond"));
  EXPECT_TRUE(Page.ProxyPasswordEdit->text().isEmpty());
}

TEST_F(TShellTest, AProxyAddressThatDoesNotReadIsNotSaved) {
  TMainForm &Form = MakeShownForm();
  EnterSettings();
  TSettingsTab &Page = *Form.ConfigTabSheet;
  Page.ProxyModeComboBox->setCurrentIndex(Page.ProxyModeComboBox->findText("使用以下代理"));
  Page.ProxyAddressEdit->setText("socks4://127.0.0.1:1080");
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].Text, "代理地址无效：请填写 http://主机:端口 或 socks5://主机:端口。");
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Config.ini"));
  EXPECT_EQ(Form.Session().Settings().Proxy(), TProxySetting::System());
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
}
