// The settings and their file, Config.ini, without a window: what a file gives, what a save
// writes, and what a failed write does.
#include "platform/ProfileFile.h"
#include "shell/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a save that wrote no file shows up as an empty
// list where Lines() is compared.
QByteArray ReadFile(const QString &AFileName) {
  QFile File(AFileName);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Replaces whatever the file held, and closes it on return, so the settings can read it at once.
// ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper but not the
// calling test.
void WriteFile(const QString &AFileName, const QByteArray &AContents) {
  QFile File(AFileName);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write(AContents);
}

// The non-empty lines of an INI text, trimmed, in file order.
QStringList Lines(const QByteArray &AIni) {
  // Splitting at "\n" leaves a "\r" at the end of lines that end in "\r\n"; trimming removes it.
  // "; mine\r\n[Config]\r\n" thus gives "; mine" and "[Config]", and the tests need not care which
  // line ending is used.
  QStringList Result;
  for (const QByteArray &Line : AIni.split('\n'))
    if (const QString Text = QString::fromUtf8(Line).trimmed(); !Text.isEmpty()) Result << Text;
  return Result;
}

// Gives each test an empty temporary folder that plays the executable's folder, and so the place
// of Config.ini.
class TAppSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FExePath = FDir.path() + QLatin1Char('/');
  }
  QTemporaryDir FDir;
  QString FExePath;  // ends in "/"
};

// The text of a Config.ini and what the settings must hold once Load() has read it.
struct TLoadCase {
  const char *Name;
  const char *Ini;   // nullptr: no file; "@" stands for the executable's folder
  const char *Path;  // expected folder; "@" as above
  int PageCount;
  bool ShowDownPanel;
};

void PrintTo(const TLoadCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// Takes the folder from TAppSettingsTest and adds just the parameter, so that there is a single
// ::testing::Test base.
class TAppSettingsLoadTest : public TAppSettingsTest, public ::testing::WithParamInterface<TLoadCase> {};

// AExePath brings its own closing "/", so no separator follows the "@": with "/tmp/x/", the text
// "@docs/" becomes "/tmp/x/docs/".
QString AtExe(const char *AText, const QString &AExePath) {
  return QString::fromUtf8(AText).replace(QLatin1Char('@'), AExePath);
}

}  // namespace

TEST_F(TAppSettingsTest, DefaultsBelongToTheExecutablesFolder) {
  const TAppSettings Settings(FExePath);
  EXPECT_EQ(Settings.FileName(), FExePath + "Config.ini");
  EXPECT_EQ(Settings.DownloadPath(), FExePath + "Download/");
  // The default is kept apart from the folder in use; the two agree here because nothing has been
  // loaded or set.
  EXPECT_EQ(Settings.DefaultDownloadPath(), FExePath + "Download/");
  EXPECT_EQ(Settings.SearchPageCount(), 5);
  EXPECT_TRUE(Settings.AddTaskShowDownPanel());
}

TEST_P(TAppSettingsLoadTest, FileOverTheDefaults) {
  const TLoadCase &C = GetParam();
  // nullptr writes no file at all while "" writes an empty one, so both ways of having no keys are
  // covered.
  if (C.Ini) WriteFile(FExePath + "Config.ini", AtExe(C.Ini, FExePath).toUtf8());
  TAppSettings Settings(FExePath);

  Settings.Load();

  EXPECT_EQ(Settings.DownloadPath(), AtExe(C.Path, FExePath));
  EXPECT_EQ(Settings.SearchPageCount(), C.PageCount);
  EXPECT_EQ(Settings.AddTaskShowDownPanel(), C.ShowDownPanel);
  EXPECT_FALSE(QFileInfo::exists(AtExe(C.Path, FExePath)));  // reading creates nothing
}

// "ten" is not a number, so the default 5 stays; 0x14 is read as 16 + 4 = 20; 7 is taken as it
// stands. An empty folder falls back to Download/ and does not become the executable's folder
// itself. A panel value of 2 counts as on, while "no" is not a number and leaves the default.
INSTANTIATE_TEST_SUITE_P(
    Files, TAppSettingsLoadTest,
    ::testing::Values(
        TLoadCase{"NoFile", nullptr, "@Download/", 5, true}, TLoadCase{"EmptyFile", "", "@Download/", 5, true},
        TLoadCase{"AllKeys", "[Config]\r\nDownloadPath=@docs/\r\nSearchPageCount=15\r\nAddTaskShowDownPanel=0\r\n",
                  "@docs/", 15, false},
        TLoadCase{"FolderWithoutSeparatorGetsOne", "[Config]\r\nDownloadPath=@docs\r\n", "@docs/", 5, true},
        TLoadCase{"EmptyFolderIsTheDefault", "[Config]\r\nDownloadPath=\r\nSearchPageCount=10\r\n", "@Download/", 10,
                  true},
        TLoadCase{"BlanksAndQuotesRoundTheFolderGo", "[Config]\r\nDownloadPath = \"@my docs\" \r\n", "@my docs/", 5,
                  true},
        TLoadCase{"PageCountNotANumberKeepsTheDefault", "[Config]\r\nSearchPageCount=ten\r\n", "@Download/", 5, true},
        TLoadCase{"PageCountInHexadecimal", "[Config]\r\nSearchPageCount=0x14\r\n", "@Download/", 20, true},
        TLoadCase{"PageCountNotOffered", "[Config]\r\nSearchPageCount=7\r\n", "@Download/", 7, true},
        TLoadCase{"AnyNonZeroShowsThePanel", "[Config]\r\nAddTaskShowDownPanel=2\r\n", "@Download/", 5, true},
        TLoadCase{"ShowPanelNotANumberKeepsTheDefault", "[Config]\r\nAddTaskShowDownPanel=no\r\n", "@Download/", 5,
                  true},
        TLoadCase{"KeysMatchInAnyCase",
                  "[CONFIG]\r\ndownloadpath=@a\r\nsearchpagecount=20\r\naddtaskshowdownpanel=0\r\n", "@a/", 20, false},
        TLoadCase{"KeysOfAnotherSectionDoNotCount", "[Other]\r\nDownloadPath=@a\r\nSearchPageCount=20\r\n",
                  "@Download/", 5, true}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TAppSettingsTest, MissingKeysKeepTheValuesHeld) {
  WriteFile(FExePath + "Config.ini", "[Config]\r\nSearchPageCount=20\r\n");
  TAppSettings Settings(FExePath);
  // All three values set here differ from the defaults, so a Load() that first went back to the
  // defaults would be caught.
  Settings.SetDownloadPath(FExePath + "held");
  Settings.SetAddTaskShowDownPanel(false);
  Settings.SetSearchPageCount(10);

  Settings.Load();

  // The setter has already added the closing "/", and Load() leaves the folder alone because the
  // file does not name one.
  EXPECT_EQ(Settings.DownloadPath(), FExePath + "held/");
  EXPECT_FALSE(Settings.AddTaskShowDownPanel());
  // The one key in the file wins over the 10 set before.
  EXPECT_EQ(Settings.SearchPageCount(), 20);
}

TEST_F(TAppSettingsTest, SaveWritesTheThreeKeysInOrderCreatesTheFolderAndReadsBack) {
  TAppSettings Settings(FExePath);
  Settings.SetDownloadPath(FExePath + "deep/new");  // without a separator
  Settings.SetSearchPageCount(15);
  Settings.SetAddTaskShowDownPanel(false);

  Settings.Save();

  // Settings left untouched are written too, with their defaults. There is no Proxy line: the
  // system's proxy is the default, and the file had no such key.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + FExePath + "deep/new/", "SearchPageCount=15",
                         "AddTaskShowDownPanel=0", "MaxRunningTasks=5", "SaveEncoding=GBK", "SkipDownloaded=0"}));
  // Save() creates the download folder together with its missing parent "deep".
  EXPECT_TRUE(QFileInfo(FExePath + "deep/new").isDir());

  // A second object starts from the defaults, so what it reports after Load() can only come from
  // the file.
  TAppSettings Next(FExePath);
  Next.Load();
  EXPECT_EQ(Next.DownloadPath(), FExePath + "deep/new/");
  EXPECT_EQ(Next.SearchPageCount(), 15);
  EXPECT_FALSE(Next.AddTaskShowDownPanel());

  // A second save changes the values in place.
  Next.SetAddTaskShowDownPanel(true);
  Next.Save();
  // Comparing the full list shows that no key was written twice and that none changed its place.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + FExePath + "deep/new/", "SearchPageCount=15",
                         "AddTaskShowDownPanel=1", "MaxRunningTasks=5", "SaveEncoding=GBK", "SkipDownloaded=0"}));
}

TEST_F(TAppSettingsTest, SaveKeepsEverythingElseInTheFile) {
  WriteFile(FExePath + "Config.ini", "; mine\r\n[Config]\r\nSearchPageCount=20\r\nExtra=x\r\n[Mine]\r\nKey=1\r\n");
  TAppSettings Settings(FExePath);
  // Without this the save would write the default 5 over the 20 in the file.
  Settings.Load();

  Settings.Save();

  // SearchPageCount stays where it was. The missing keys go to the end of their own section, after
  // Extra but before [Mine]; at the end of the file they would belong to [Mine] and not be found
  // by the next load.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")),
            QStringList({"; mine", "[Config]", "SearchPageCount=20", "Extra=x",
                         "DownloadPath=" + FExePath + "Download/", "AddTaskShowDownPanel=1", "MaxRunningTasks=5",
                         "SaveEncoding=GBK", "SkipDownloaded=0", "[Mine]", "Key=1"}));
}

TEST_F(TAppSettingsTest, AFileThatCannotBeWrittenThrowsNamingItAndMakesNoFolder) {
  ASSERT_TRUE(QDir().mkpath(FExePath + "Config.ini"));  // a folder where the file would go
  TAppSettings Settings(FExePath);
  Settings.SetDownloadPath(FExePath + "never");

  // Caught by hand and not with EXPECT_THROW, because the message has to name the file. An
  // exception of another type would escape this handler and fail the test.
  try {
    Settings.Save();
    ADD_FAILURE() << "no error";
  } catch (const EProfileWriteError &E) {
    EXPECT_TRUE(QString::fromUtf8(E.what()).contains(FExePath + "Config.ini")) << E.what();
  }
  // The file is written before the download folder is made, so a failed save leaves no new folder
  // behind.
  EXPECT_FALSE(QFileInfo::exists(FExePath + "never"));
}

TEST(WithTrailingSeparatorTest, AppendsTheSeparatorOnlyWhereItIsMissing) {
  // An empty path stays empty. With a separator added it would turn into "/", the root folder.
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  EXPECT_EQ(WithTrailingSeparator("/a/b"), "/a/b/");
  EXPECT_EQ(WithTrailingSeparator("/a/b/"), "/a/b/");
  EXPECT_EQ(WithTrailingSeparator("a b"), "a b/");
}

TEST_F(TAppSettingsTest, SaveEncodingIsReadByNameAndIsGbkWhenMissingOrUnknown) {
  struct TCase {
    const char *Ini;  // nullptr: no file
    TSaveEncoding Encoding;
  };
  // The name is matched in any case, with blanks and quotes round it dropped. UTF-16 is not among
  // the names accepted, so it ends up as GBK just like an empty value or a key in another section.
  const TCase Cases[] = {
      {nullptr, TSaveEncoding::Gbk},
      {"[Config]\r\nSearchPageCount=10\r\n", TSaveEncoding::Gbk},
      {"[Config]\r\nSaveEncoding=UTF-8\r\n", TSaveEncoding::Utf8},
      {"[config]\r\nsaveencoding = \"utf-8\" \r\n", TSaveEncoding::Utf8},
      {"[Config]\r\nSaveEncoding=GBK\r\n", TSaveEncoding::Gbk},
      {"[Config]\r\nSaveEncoding=\r\n", TSaveEncoding::Gbk},
      {"[Config]\r\nSaveEncoding=UTF-16\r\n", TSaveEncoding::Gbk},
      {"[Other]\r\nSaveEncoding=UTF-8\r\n", TSaveEncoding::Gbk},
  };
  for (const TCase &C : Cases) {
    // Clears the file of the row before, without which a nullptr row would read old contents.
    QFile::remove(FExePath + "Config.ini");
    if (C.Ini) WriteFile(FExePath + "Config.ini", C.Ini);
    // A new object per row, so that no encoding held from an earlier row can pass for a value just
    // read.
    TAppSettings Settings(FExePath);
    Settings.Load();
    EXPECT_EQ(Settings.SaveEncoding(), C.Encoding) << (C.Ini ? C.Ini : "no file");
  }
}

TEST_F(TAppSettingsTest, SaveEncodingIsWrittenAfterTheRunningDownloadsAndReadsBack) {
  TAppSettings Settings(FExePath);
  // Differs from the default GBK, so finding it again in the second object proves that it went
  // through the file.
  Settings.SetSaveEncoding(TSaveEncoding::Utf8);
  Settings.Save();
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")),
            QStringList({"[Config]", "DownloadPath=" + FExePath + "Download/", "SearchPageCount=5",
                         "AddTaskShowDownPanel=1", "MaxRunningTasks=5", "SaveEncoding=UTF-8", "SkipDownloaded=0"}));

  TAppSettings Next(FExePath);
  Next.Load();
  EXPECT_EQ(Next.SaveEncoding(), TSaveEncoding::Utf8);
  Next.SetSaveEncoding(TSaveEncoding::Gbk);
  Next.Save();
  // Index 0 is the section line and 1 to 4 are the keys up to MaxRunningTasks, so mid(5) leaves
  // SaveEncoding and what follows. The new value replaced the old one in its place.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")).mid(5), QStringList({"SaveEncoding=GBK", "SkipDownloaded=0"}));
}

TEST_F(TAppSettingsTest, SkipDownloadedIsOffAtFirstReadAsANumberAndReadsBack) {
  // Any number but 0 switches it on, as 2 does. "yes" is not a number, so the default, off,
  // remains.
  const struct {
    const char *Ini;  // nullptr: no file
    bool Skip;
  } Cases[] = {
      {nullptr, false},
      {"[Config]\r\nSearchPageCount=10\r\n", false},
      {"[Config]\r\nSkipDownloaded=1\r\n", true},
      {"[config]\r\nskipdownloaded = 2\r\n", true},
      {"[Config]\r\nSkipDownloaded=0\r\n", false},
      {"[Config]\r\nSkipDownloaded=yes\r\n", false},
  };
  for (const auto &C : Cases) {
    QFile::remove(FExePath + "Config.ini");
    if (C.Ini) WriteFile(FExePath + "Config.ini", C.Ini);
    TAppSettings Settings(FExePath);
    Settings.Load();
    EXPECT_EQ(Settings.SkipDownloaded(), C.Skip) << (C.Ini ? C.Ini : "no file");
  }

  // The last row left a file with "SkipDownloaded=yes"; the save below is to start without one.
  QFile::remove(FExePath + "Config.ini");
  TAppSettings Settings(FExePath);
  Settings.SetSkipDownloaded(true);
  Settings.Save();
  // The last line because no Proxy key is written for the default proxy.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")).last(), "SkipDownloaded=1");
  TAppSettings Next(FExePath);
  Next.Load();
  EXPECT_TRUE(Next.SkipDownloaded());
  // A value that is not a number keeps what is held.
  WriteFile(FExePath + "Config.ini", "[Config]\r\nSkipDownloaded=on\r\n");
  // Next holds true from the load before, while the default is false. Getting true again therefore
  // means that the held value was kept and not reset.
  Next.Load();
  EXPECT_TRUE(Next.SkipDownloaded());
}

namespace {

// A relative download folder, in Config.ini or set by the settings page, read while the
// current folder is another one. "@" stands for the folder of Config.ini, "~" at the start of
// an expected path for the home folder.
struct TRelativeFolderCase {
  const char *Name;
  const char *Given;
  const char *Expected;
};

void PrintTo(const TRelativeFolderCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

// Runs each test with a current folder other than that of Config.ini, so that a path resolved
// against the wrong one shows.
class TRelativeFolderTest : public TAppSettingsTest, public ::testing::WithParamInterface<TRelativeFolderCase> {
protected:
  void SetUp() override {
    TAppSettingsTest::SetUp();
    ASSERT_TRUE(FElsewhere.isValid());
    // The current folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    FFormerCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FElsewhere.path()));
  }
  // Runs before the members are destroyed, so FElsewhere is no longer the current folder when it
  // is removed.
  void TearDown() override { QDir::setCurrent(FFormerCurrent); }

  QString Given() const { return AtExe(GetParam().Given, FExePath); }
  QString Expected() const {
    QString Path = AtExe(GetParam().Expected, FExePath);
    // Just a "~" at the very start is replaced. "@~other/x/" begins with "/" once the "@" is
    // filled in, so its tilde stays. mid(1) keeps the slash after the tilde: "~/" becomes the home
    // folder plus "/".
    if (Path.startsWith(QLatin1Char('~'))) Path = QDir::homePath() + Path.mid(1);
    return Path;
  }

  QTemporaryDir FElsewhere;
  QString FFormerCurrent;
};

}  // namespace

TEST_P(TRelativeFolderTest, ConfigFileValueIsReadAgainstTheSettingsFolder) {
  // Written through TProfileFile and not WriteFile(), because one row has letters outside ASCII
  // and the class decides how the file stores them.
  TProfileFile(FExePath + "Config.ini").WriteString("Config", "DownloadPath", Given());  // in its code page
  TAppSettings Settings(FExePath);

  Settings.Load();

  EXPECT_EQ(Settings.DownloadPath(), Expected());
}

TEST_P(TRelativeFolderTest, SetFolderIsSavedAbsolute) {
  TAppSettings Settings(FExePath);
  // The folder is made absolute as soon as it is set, before any save, so the getter already gives
  // the final path.
  Settings.SetDownloadPath(Given());
  EXPECT_EQ(Settings.DownloadPath(), Expected());

  if (Given().startsWith(QLatin1Char('~'))) return;  // the home folder is not the test's to fill with folders
  Settings.Save();
  // With the absolute path in the file, a later start from another current folder gets the same
  // download folder.
  EXPECT_TRUE(Lines(ReadFile(FExePath + "Config.ini")).contains("DownloadPath=" + Expected()));
  EXPECT_TRUE(QFileInfo(Expected()).isDir());
  EXPECT_TRUE(QDir(FElsewhere.path()).isEmpty());  // nothing made in the current folder
}

// Relative names are joined to the folder of Config.ini and then tidied: "./a/../b" becomes "@b/".
// "~" means the home folder when it stands alone or before a "/" at the start. In "~other/x" and
// "a/~/b" it is an ordinary part of a folder's name.
INSTANTIATE_TEST_SUITE_P(Folders, TRelativeFolderTest,
                         ::testing::Values(TRelativeFolderCase{"PlainName", "Download", "@Download/"},
                                           TRelativeFolderCase{"NestedWithSeparator", "sub/dir/", "@sub/dir/"},
                                           TRelativeFolderCase{"DotsAreResolved", "./a/../b", "@b/"},
                                           TRelativeFolderCase{"TildeAlone", "~", "~/"},
                                           TRelativeFolderCase{"TildeFolder", "~/文档", "~/文档/"},
                                           TRelativeFolderCase{"TildeOfAUserIsAName", "~other/x", "@~other/x/"},
                                           TRelativeFolderCase{"TildeInsideIsAName", "a/~/b", "@a/~/b/"},
                                           TRelativeFolderCase{"AbsoluteStays", "@abs/x", "@abs/x/"}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

namespace {

// One value of the Proxy key seen from three sides: the address as it is held, the password taken
// out of it, and the address handed to the clients with the password back in.
struct TProxyTextCase {
  const char *Name;
  const char *Ini;  // nullptr: no file
  TProxySetting::TMode Mode;
  const char *Address;   // held, without any password
  const char *Password;  // taken out of the address
  // Equal to Address unless there is a password, which is then put back in escaped form.
  const char *ClientAddress;
};

void PrintTo(const TProxyTextCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TProxySettingTest : public TAppSettingsTest, public ::testing::WithParamInterface<TProxyTextCase> {};

}  // namespace

TEST_P(TProxySettingTest, ReadsTheKeyAndKeepsThePasswordApart) {
  const TProxyTextCase &C = GetParam();
  if (C.Ini) WriteFile(FExePath + "Config.ini", C.Ini);
  TAppSettings Settings(FExePath);
  Settings.Load();
  EXPECT_EQ(Settings.Proxy().Mode, C.Mode);
  EXPECT_EQ(Settings.Proxy().Address, QString::fromUtf8(C.Address));
  EXPECT_EQ(Settings.ProxyPassword(), QString::fromUtf8(C.Password));
  EXPECT_EQ(Settings.ClientProxy().Address, QString::fromUtf8(C.ClientAddress));
}

// "a%40b" is held as the password "a@b" and escaped again for the clients, since a bare "@" would
// end the user part too early. The words "system" and "none" are taken in any case and with blanks
// round them; an empty value counts as "system". A user without a password leaves both addresses
// the same.
INSTANTIATE_TEST_SUITE_P(
    Values, TProxySettingTest,
    ::testing::Values(
        TProxyTextCase{"NoFileIsTheSystems", nullptr, TProxySetting::TMode::System, "", "", ""},
        TProxyTextCase{"NoKeyIsTheSystems", "[Config]\nSearchPageCount=3\n", TProxySetting::TMode::System, "", "", ""},
        TProxyTextCase{"EmptyIsTheSystems", "[Config]\nProxy=\n", TProxySetting::TMode::System, "", "", ""},
        TProxyTextCase{"System", "[Config]\nProxy=SYSTEM\n", TProxySetting::TMode::System, "", "", ""},
        TProxyTextCase{"None", "[Config]\nproxy= none \n", TProxySetting::TMode::None, "", "", ""},
        TProxyTextCase{"Address", "[Config]\nProxy=socks5://127.0.0.1:1080\n", TProxySetting::TMode::Fixed,
                       "socks5://127.0.0.1:1080", "", "socks5://127.0.0.1:1080"},
        TProxyTextCase{"AddressWithUser", "[Config]\nProxy=http://ann@p:3128\n", TProxySetting::TMode::Fixed,
                       "http://ann@p:3128", "", "http://ann@p:3128"},
        // Written into the file by hand: taken, and the file will not hold it after a save.
        TProxyTextCase{"AddressWithPassword", "[Config]\nProxy=http://ann:a%40b@p:3128\n", TProxySetting::TMode::Fixed,
                       "http://ann@p:3128", "a@b", "http://ann:a%40b@p:3128"},
        // An address that does not read stays, so that fetches fail with its reason instead
        // of going direct.
        TProxyTextCase{"BadAddressStays", "[Config]\nProxy=ftp://p:21\n", TProxySetting::TMode::Fixed, "ftp://p:21", "",
                       "ftp://p:21"}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TAppSettingsTest, TheProxyIsSavedWithoutItsPasswordAndTheDefaultOnlyOverAValue) {
  TAppSettings Settings(FExePath);
  // The first ":" after the user's name starts the password, so the second one belongs to it: the
  // user is "ann", the password "top:secret".
  Settings.SetProxy(TProxySetting::Fixed(QStringLiteral("http://ann:top:secret@127.0.0.1:3128")));
  EXPECT_EQ(Settings.ProxyPassword(), QStringLiteral("top:secret"));
  Settings.Save();
  const QByteArray Saved = ReadFile(FExePath + "Config.ini");
  // Searches the whole file, so the password may not turn up under some other key either.
  EXPECT_FALSE(Saved.contains("secret")) << Saved.data();
  EXPECT_EQ(Lines(Saved).last(), "Proxy=http://ann@127.0.0.1:3128");
  // The password goes back into the clients' address escaped, so that its ":" stays in it.
  TProxy Read;
  // Fatal on failure, because the fields of Read mean something only once the address has been
  // read.
  ASSERT_TRUE(Proxy::ParseAddress(Settings.ClientProxy().Address, Read));
  EXPECT_EQ(Read.User, QStringLiteral("ann"));
  EXPECT_EQ(Read.Password, QStringLiteral("top:secret"));

  Settings.SetProxy(TProxySetting::System());
  Settings.Save();
  // The default is written here because the file already has the key: left alone, the old address
  // would come back with the next load.
  EXPECT_EQ(Lines(ReadFile(FExePath + "Config.ini")).last(), "Proxy=system");

  // A file that never had the key does not get it for the default.
  QTemporaryDir Other;
  // A folder of its own, since the first Config.ini has held a Proxy key from the first save on.
  const QString OtherExe = Other.path() + QLatin1Char('/');
  TAppSettings Fresh(OtherExe);
  Fresh.Save();
  EXPECT_FALSE(ReadFile(OtherExe + "Config.ini").contains("Proxy"));
  Fresh.SetProxy(TProxySetting::Direct());
  Fresh.Save();
  // "none" is not the default, so it is written even where the key was missing. Without the line
  // the next load would go back to the system's proxy.
  EXPECT_EQ(Lines(ReadFile(OtherExe + "Config.ini")).last(), "Proxy=none");
}
