// Where the program keeps its files: beside a writable executable's folder (portable), else in
// the desktop's folders of the user (installed), as the window and the command line share it.
#include "ShellTestSupport.h"

#include "platform/ProfileFile.h"
#include "shell/AppPaths.h"
#include "tests/support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

namespace {

// Every entry of a folder, hidden ones included.
QStringList Entries(const QString &AFolder) {
  // QDir leaves hidden and system entries out unless they are asked for, so a dot file left by a
  // probe would otherwise go unseen. Without "." and "..", an empty folder compares equal to an
  // empty QStringList.
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A home folder of its own and no desktop variables, so that nothing reaches the real ones.
class TAppPathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so without a temporary home
    // nothing runs against the real one.
    ASSERT_TRUE(FHome.isValid());
    FHomePath = FHome.path() + QLatin1Char('/');
    FEnvironment.Set("HOME", FHome.path().toLocal8Bit());
    // A value inherited from the session would win over HOME, as the "absolute" case further down
    // shows for the config and data folders.
    FEnvironment.Unset("XDG_CONFIG_HOME");
    FEnvironment.Unset("XDG_DATA_HOME");
    FEnvironment.Unset("XDG_DOWNLOAD_DIR");
  }
  // Members are destroyed in reverse order, so FEnvironment goes before the folder that HOME names
  // is removed.
  QTemporaryDir FHome;
  // FHome's path with a closing "/", so that expectations can append a name directly.
  QString FHomePath;
  TScopedEnvironment FEnvironment;
};

}  // namespace

// One call of AppPaths::Resolve() and the folders it must give. Plain C strings keep the table
// rows short; the test turns them into QString where it needs to.
struct TRuleCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold nothing
  // but letters, digits and underscores.
  const char *Name;
  const char *ExePath;
  bool Writable;
  const char *ConfigFolder, *DataFolder, *DownloadPath;
};
// googletest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const TRuleCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// Needs no home folder of its own: Resolve() is handed the executable's folder, the answer about
// writing and the desktop's folders as arguments.
class TAppPathsRuleTest : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(TAppPathsRuleTest, PortableBesideTheExecutableInstalledInTheDesktopsFolders) {
  const TRuleCase &Case = GetParam();
  // All three end in "/", the form in which DesktopFolders() returns them, so "/home/u/.config/"
  // and "pagelift/" join without a separator in between.
  const TDesktopFolders Desktop{"/home/u/.config/", "/home/u/.local/share/", "/home/u/Downloads/"};
  const TAppPaths Paths = AppPaths::Resolve(QString::fromUtf8(Case.ExePath), Case.Writable, Desktop);
  EXPECT_EQ(Paths.Portable, Case.Writable);
  // The folder comes back with exactly one closing "/": "/opt/pl/" stays as it is, "/usr/bin"
  // becomes "/usr/bin/".
  EXPECT_EQ(Paths.AppExePath, QString::fromUtf8(Case.ExePath) + (QByteArray(Case.ExePath).endsWith('/') ? "" : "/"));
  EXPECT_EQ(Paths.ConfigFolder, Case.ConfigFolder);
  EXPECT_EQ(Paths.ConfigFileName, QString::fromUtf8(Case.ConfigFolder) + "Config.ini");
  EXPECT_EQ(Paths.DataFolder, Case.DataFolder);
  EXPECT_EQ(Paths.WenkuPerlConfigFileName, QString::fromUtf8(Case.DataFolder) + "Rolay.ini");
  EXPECT_EQ(Paths.DefaultDownloadPath, Case.DownloadPath);
}

// A portable copy uses one folder for settings and data, with Download/ inside it. An installed
// one gets a subfolder of its own in each desktop folder, in lower case for settings and data but
// with a capital under Downloads.
INSTANTIATE_TEST_SUITE_P(
    Cases, TAppPathsRuleTest,
    ::testing::Values(TRuleCase{"portable", "/opt/pl/", true, "/opt/pl/", "/opt/pl/", "/opt/pl/Download/"},
                      TRuleCase{"installed", "/usr/bin", false, "/home/u/.config/pagelift/",
                                "/home/u/.local/share/pagelift/", "/home/u/Downloads/Pagelift/"}),
    [](const ::testing::TestParamInfo<TRuleCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(AppPathsProbe, AFolderThatTakesAFileIsWritableAndKeepsNothingOfTheProbe) {
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  EXPECT_TRUE(AppPaths::CanCreateFilesIn(Folder.path()));
  EXPECT_TRUE(AppPaths::CanCreateFilesIn(Folder.path() + QLatin1Char('/')));
  // Listed after both calls, so that this one check covers what either spelling of the folder's
  // name might have left behind.
  EXPECT_EQ(Entries(Folder.path()), QStringList());
}

TEST(AppPathsProbe, AFolderThatRefusesFilesIsNotWritableEvenForRoot) {
  // The kernel's process folder refuses new files whatever the user's rights; so does a folder
  // that is not there, and a "folder" that is a file.
  EXPECT_FALSE(AppPaths::CanCreateFilesIn(QStringLiteral("/proc")));
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  EXPECT_FALSE(AppPaths::CanCreateFilesIn(Folder.filePath(QStringLiteral("missing"))));
  QFile File(Folder.filePath(QStringLiteral("file")));
  // The file has to exist for this case to differ from the missing folder above: here the path is
  // there, but nothing can be created inside it.
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  EXPECT_FALSE(AppPaths::CanCreateFilesIn(File.fileName()));
}

// One value serves both variables: the test appends "/cfg" for the settings and "/data" for the
// data, so that a mix-up of the two would show.
struct TBaseFolderCase {
  const char *Name;
  const char *Value;       // nullptr: unset; "~" stands for the home folder
  const char *ConfigHome;  // expected, "~" as above
  const char *DataHome;
};

void PrintTo(const TBaseFolderCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one that TAppPathsTest already has.
class TDesktopFoldersTest : public TAppPathsTest, public ::testing::WithParamInterface<TBaseFolderCase> {
protected:
  // The test expands "~" itself, since no shell does it for a value put straight into the
  // environment. With the home /tmp/h, "~/x" gives "/tmp/h/x".
  QString AtHome(const char *AText) const { return QString::fromUtf8(AText).replace(QLatin1Char('~'), FHome.path()); }
};

TEST_P(TDesktopFoldersTest, BaseFoldersComeFromTheEnvironmentOrTheirDefaults) {
  const TBaseFolderCase &Case = GetParam();
  // For nullptr both variables stay unset, as SetUp() left them.
  if (Case.Value) {
    FEnvironment.Set("XDG_CONFIG_HOME", AtHome(Case.Value).toLocal8Bit() + "/cfg");
    FEnvironment.Set("XDG_DATA_HOME", AtHome(Case.Value).toLocal8Bit() + "/data");
  }
  const TDesktopFolders Folders = AppPaths::DesktopFolders();
  EXPECT_EQ(Folders.ConfigHome, AtHome(Case.ConfigHome));
  EXPECT_EQ(Folders.DataHome, AtHome(Case.DataHome));
}

// In the "untidy" row the variable holds "~//x/../y/cfg"; the doubled slash and the ".." are
// resolved, which leaves "~/y/cfg/". In the "relative" row it holds "rel/cfg", and the default
// applies just as if the variable were unset.
INSTANTIATE_TEST_SUITE_P(Variables, TDesktopFoldersTest,
                         ::testing::Values(TBaseFolderCase{"unset", nullptr, "~/.config/", "~/.local/share/"},
                                           TBaseFolderCase{"absolute", "~/x", "~/x/cfg/", "~/x/data/"},
                                           TBaseFolderCase{"untidy", "~//x/../y", "~/y/cfg/", "~/y/data/"},
                                           // "" + "/cfg" is absolute too; a relative path is not, and is ignored.
                                           TBaseFolderCase{"relative", "rel", "~/.config/", "~/.local/share/"}),
                         [](const ::testing::TestParamInfo<TBaseFolderCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The table above cannot cover this case, because its suffix would turn an empty value into the
// absolute path "/cfg".
TEST_F(TAppPathsTest, AnEmptyVariableGivesTheDefault) {
  FEnvironment.Set("XDG_CONFIG_HOME", "");
  FEnvironment.Set("XDG_DATA_HOME", "");
  const TDesktopFolders Folders = AppPaths::DesktopFolders();
  EXPECT_EQ(Folders.ConfigHome, FHomePath + ".config/");
  EXPECT_EQ(Folders.DataHome, FHomePath + ".local/share/");
}

TEST_F(TAppPathsTest, TheDownloadFolderIsTheDesktopsOwn) {
  // Without a word from the user's folder list: the home folder's Downloads.
  EXPECT_EQ(AppPaths::DesktopFolders().Downloads, FHomePath + "Downloads/");
  // The user's folder list names another.
  ASSERT_TRUE(QDir().mkpath(FHomePath + ".config"));
  QFile UserDirs(FHomePath + ".config/user-dirs.dirs");
  ASSERT_TRUE(UserDirs.open(QIODevice::WriteOnly));
  // "$HOME" goes into the file as written; it is the reader that must replace it by the home
  // folder.
  UserDirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  // Closing flushes the line to disk, where the next call has to find it.
  UserDirs.close();
  // The second call in the same process sees the new file, so the first answer must not be kept.
  // Fetched itself does not exist and is still named.
  EXPECT_EQ(AppPaths::DesktopFolders().Downloads, FHomePath + "Fetched/");
}

TEST_F(TAppPathsTest, AnInstalledProgramMakesItsFoldersAndAPortableOneNone) {
  QTemporaryDir Exe;
  ASSERT_TRUE(Exe.isValid());
  // Settings keep to their default place while data follows a variable, so one run covers both
  // sources.
  FEnvironment.Set("XDG_DATA_HOME", (FHomePath + "data").toLocal8Bit());

  // The second argument answers whether the executable's folder takes files, in place of a real
  // attempt.
  const TAppPaths Portable = AppPaths::ForExecutable(Exe.path(), [](const QString &) { return true; });
  EXPECT_TRUE(Portable.Portable);
  EXPECT_EQ(Portable.ConfigFileName, Exe.path() + "/Config.ini");
  // The portable run has to come first: the installed one below creates folders in this home, and
  // the check for an empty one would then fail.
  EXPECT_EQ(Entries(FHome.path()), QStringList());
  EXPECT_EQ(Entries(Exe.path()), QStringList());

  QStringList Probed;
  const TAppPaths Installed = AppPaths::ForExecutable(Exe.path(), [&](const QString &AFolder) {
    Probed << AFolder;
    return false;
  });
  // The probe is asked once, and gets the folder with its closing "/" although Exe.path() has
  // none.
  EXPECT_EQ(Probed, QStringList{Exe.path() + "/"});
  EXPECT_FALSE(Installed.Portable);
  EXPECT_EQ(Installed.ConfigFileName, FHomePath + ".config/pagelift/Config.ini");
  EXPECT_EQ(Installed.WenkuPerlConfigFileName, FHomePath + "data/pagelift/Rolay.ini");
  EXPECT_EQ(Installed.DefaultDownloadPath, FHomePath + "Downloads/Pagelift/");
  EXPECT_TRUE(QFileInfo(FHomePath + ".config/pagelift").isDir());
  EXPECT_TRUE(QFileInfo(FHomePath + "data/pagelift").isDir());
  // The download folder is the settings' business: made at start-up from what they say.
  EXPECT_FALSE(QFileInfo::exists(FHomePath + "Downloads"));
  EXPECT_EQ(Entries(Exe.path()), QStringList());
}

TEST_F(TAppPathsTest, AProgramInTheSystemsFoldersIsInstalledEvenWhereItMayWrite) {
  int Probes = 0;
  // Answers yes and counts the calls, so an installed result below can come from the folder's
  // place alone.
  const auto Writable = [&Probes](const QString &) {
    ++Probes;
    return true;
  };
  for (const char *Folder : {"/usr/bin", "/usr/local/bin/", "/usr/games"}) {
    const TAppPaths Paths = AppPaths::ForExecutable(QString::fromUtf8(Folder), Writable);
    EXPECT_FALSE(Paths.Portable) << Folder;
    EXPECT_EQ(Paths.ConfigFileName, FHomePath + ".config/pagelift/Config.ini") << Folder;
  }
  // The place is judged before the probe, so no attempt to write is made in a system folder.
  EXPECT_EQ(Probes, 0);
  // Near misses: "/usrx" merely begins with the same letters, and the other two "usr" folders do
  // not stand at the root.
  for (const char *Folder : {"/usrx/bin", "/opt/usr/bin", "/home/u/usr/bin", "/"})
    EXPECT_FALSE(AppPaths::IsSystemFolder(QString::fromUtf8(Folder))) << Folder;
  EXPECT_TRUE(AppPaths::IsSystemFolder(QStringLiteral("/usr/../usr/lib/pagelift")));
}

TEST_F(TAppPathsTest, AProgramInAnInstallTreeIsInstalledEvenWhereItMayWrite) {
  // ~/.local as `cmake --install --prefix ~/.local` lays it out: bin/ and the desktop entry.
  QTemporaryDir Prefix;
  ASSERT_TRUE(Prefix.isValid());
  const QString Bin = Prefix.path() + QStringLiteral("/bin/");
  ASSERT_TRUE(QDir().mkpath(Bin));
  int Probes = 0;
  const auto Writable = [&Probes](const QString &) {
    ++Probes;
    return true;
  };
  // A bin/ folder alone is a portable copy's.
  EXPECT_TRUE(AppPaths::ForExecutable(Bin, Writable).Portable);
  EXPECT_EQ(Probes, 1);

  // The entry's path is worked out from the bin folder before the file exists. Asking the program
  // for it spares the test from repeating the file's name.
  const QString Entry = AppPaths::InstalledDesktopEntry(Bin);
  EXPECT_TRUE(Entry.startsWith(Prefix.path() + QStringLiteral("/share/applications/"))) << Entry.toStdString();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(Entry).path()));
  QFile EntryFile(Entry);
  // The file stays empty: that it exists is enough to mark an install tree.
  ASSERT_TRUE(EntryFile.open(QIODevice::WriteOnly));
  EntryFile.close();
  const TAppPaths Paths = AppPaths::ForExecutable(Bin, Writable);
  EXPECT_FALSE(Paths.Portable);
  // Still the one call from the portable case above: the desktop entry settles the matter before
  // the probe is reached.
  EXPECT_EQ(Probes, 1);
  EXPECT_EQ(Paths.ConfigFileName, FHomePath + ".config/pagelift/Config.ini");
  EXPECT_EQ(Paths.DefaultDownloadPath, FHomePath + "Downloads/Pagelift/");
  EXPECT_EQ(Entries(Bin), QStringList());
}

TEST_F(TAppPathsTest, TheRealProbeFindsATemporaryFolderWritable) {
  QTemporaryDir Exe;
  ASSERT_TRUE(Exe.isValid());
  // Without a second argument the program's own probe runs, and it must clean up after itself in
  // the executable's folder.
  EXPECT_TRUE(AppPaths::ForExecutable(Exe.path()).Portable);
  EXPECT_EQ(Entries(Exe.path()), QStringList());
  EXPECT_EQ(Entries(FHome.path()), QStringList());
}

// The window of an installed program: settings, rules and downloads in the desktop's folders,
// nothing beside the executable.
class TInstalledWindowTest : public TShellTest {
protected:
  void SetUp() override {
    // The base class goes first, so that the variables set below have the last word.
    TShellTest::SetUp();
    ASSERT_TRUE(FHome.isValid());
    FHomePath = FHome.path() + QLatin1Char('/');
    FEnvironment.Set("HOME", FHome.path().toLocal8Bit());
    // Names unlike the defaults .config and .local/share, so that a form which ignored the
    // variables would be caught.
    FEnvironment.Set("XDG_CONFIG_HOME", (FHomePath + "cfg").toLocal8Bit());
    FEnvironment.Set("XDG_DATA_HOME", (FHomePath + "data").toLocal8Bit());
  }
  // Called by the tests themselves and not by SetUp(), so that they can put files in place before
  // the form reads them. The form belongs to FForm, and the reference is good as long as FForm
  // holds it.
  TMainForm &MakeInstalledForm() {
    TMainFormOptions Installed = Options();
    // The temporary folder is in fact writable; this answer makes the form take itself for an
    // installed program.
    Installed.ExeFolderProbe = [](const QString &) { return false; };
    FForm = std::make_unique<TMainForm>(FExePath, Installed);
    return *FForm;
  }
  QTemporaryDir FHome;
  QString FHomePath;
  TScopedEnvironment FEnvironment;
};

TEST_F(TInstalledWindowTest, StartsFromTheDesktopsFolders) {
  ASSERT_TRUE(QDir().mkpath(FHomePath + "cfg/pagelift"));
  ASSERT_TRUE(QDir().mkpath(FHomePath + "data/pagelift"));
  // Three values tell the sources apart: 15 comes from this file, 20 would come from the one
  // beside the executable, and 5 is the default.
  TProfileFile(FHomePath + "cfg/pagelift/Config.ini").WriteInteger("Config", "SearchPageCount", 15);
  TProfileFile(FHomePath + "data/pagelift/Rolay.ini").WriteString("Perl", "PageTextPerl", "(?<PageText>x)");
  // What a portable copy would read is not read.
  WriteExeFile("Config.ini", "[Config]\r\nSearchPageCount=20\r\n");

  TMainForm &Form = MakeInstalledForm();
  EXPECT_FALSE(Form.Paths().Portable);
  EXPECT_EQ(Form.ConfigFileName(), FHomePath + "cfg/pagelift/Config.ini");
  EXPECT_EQ(Form.WenkuPerlConfigFileName(), FHomePath + "data/pagelift/Rolay.ini");
  EXPECT_EQ(Form.SearchPageCount(), 15);
  EXPECT_EQ(Form.pcWenkuPerlConfig.wcPageTextPerl, "(?<PageText>x)");
  // Config.ini names no download folder here, so the installed default applies. Starting the form
  // also creates it, which ForExecutable() alone does not.
  EXPECT_EQ(Form.DownloadPath(), FHomePath + "Downloads/Pagelift/");
  EXPECT_TRUE(QFileInfo(FHomePath + "Downloads/Pagelift").isDir());
  EXPECT_FALSE(QFileInfo::exists(FExePath + "Download"));
}

TEST_F(TInstalledWindowTest, FirstStartMakesTheFoldersAndSavesTheSettingsThere) {
  TMainForm &Form = MakeInstalledForm();
  EXPECT_TRUE(QFileInfo(FHomePath + "cfg/pagelift").isDir());
  EXPECT_TRUE(QFileInfo(FHomePath + "data/pagelift").isDir());
  EXPECT_EQ(Form.SearchPageCount(), 5);

  Form.show();
  // The mouse click below needs a window that is really on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EnterSettings();
  // The panel setting is on by default, so this click is what makes the saved value "0".
  ClickCheckBox();
  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  const TProfileFile Saved(FHomePath + "cfg/pagelift/Config.ini");
  // "-" is returned for a missing key and cannot be mistaken for a saved value.
  EXPECT_EQ(Saved.ReadString("Config", "DownloadPath", "-"), FHomePath + "Downloads/Pagelift/");
  EXPECT_EQ(Saved.ReadString("Config", "AddTaskShowDownPanel", "-"), "0");
  EXPECT_EQ(Entries(FExePath), QStringList());
}
