// Reading and writing INI files by the rules of the Windows profile functions.
#include "platform/ProfileFile.h"

#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>

namespace {

// Runs TProfileFile against files in temporary folders and compares values read and bytes written
// with fixed expectations. Reads are checked against a JSON table of measured results, corrected
// by a short list of overrides, and then for integers, booleans and files that change between
// reads. Writes are checked byte for byte from a table of contents before and after, then read
// back through the same object. The last tests cover writes that must throw and leave what is on
// disk as it was.
QJsonObject LoadJson(const char *AName) {
  QFile File(QStringLiteral(PAGELIFT_TEST_DATA_DIR "/") + QLatin1String(AName));
  // An empty object makes the caller's check for cases fail, so a missing table cannot pass as a
  // loop with nothing to do.
  if (!File.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(File.readAll()).object();
}

// Reads whose measured result this program does not share, and why.
struct TOverride {
  // These three are compared exactly, letter case and blanks included, with the names in the
  // table, although the reads themselves ignore case.
  const char *CaseId, *Section, *Key;
  QString Expected;
};

// The null result of Q2047 is only a placeholder: the test works out that value from the file's
// own bytes. The row still has to be here so that its use is counted.
const TOverride Overrides[] = {
    // Lines that begin with ";" are comments here (the measuring system read them as keys).
    {"comments", "s", ";k", "(default)"},
    {"comments", "s", "; indented comment", "(default)"},
    // A UTF-8 byte-order mark is not recognised: the file is read in code page 936, so a
    // header on the first line is hidden behind the mark's characters.
    {"utf8_bom_section_first", "Perl", "k", "(default)"},
    {"utf8_bom_section_first", "Perl", "zh", "(default)"},
    {"utf8_bom_key_first", "", "k0", "(default)"},
    {"utf8_bom_blank_first_line", "Perl", "zh", QStringLiteral("涓\uE15F枃")},
    // A quoted value of 2047 characters keeps all of them (the measuring system lost one).
    {"long_ascii", "Perl", "Q2047", nullptr},
};

TEST(ProfileFileRead, FollowsTheMeasuredReads) {
  const QJsonArray Cases = LoadJson("profile_read.json")["cases"].toArray();
  ASSERT_FALSE(Cases.isEmpty());
  // Collects the overrides that matched a read; the count at the end then exposes one whose case,
  // section or key no longer occurs in the table.
  std::set<const TOverride *> Used;
  for (const QJsonValue &CaseValue : Cases) {
    const QJsonObject Case = CaseValue.toObject();
    const QString Id = Case["id"].toString();
    const QJsonObject File = Case["file"].toObject();
    TTempFolder Folder;
    ASSERT_TRUE(Folder.IsValid());
    QString Path = Folder.FilePath(File["name"].toString());
    // A case without "exists" counts as having a file. With false nothing is written, and the
    // reads run against a path that does not exist.
    if (File["exists"].toBool(true))
      Path = Folder.WriteFile(File["name"].toString(), QByteArray::fromBase64(File["base64"].toString().toLatin1()));
    const TProfileFile Profile(Path);

    for (const QJsonValue &ReadValue : Case["reads"].toArray()) {
      const QJsonObject Read = ReadValue.toObject();
      const QString Section = Read["section"].toString(), Key = Read["key"].toString();
      const QString Default = Read["default"].isNull() ? QString() : Read["default"].toString();
      QString Expected = Read["result"].toString();
      // When present, this replaces "result": four hexadecimal digits for each UTF-16 unit, so
      // "4E2D6587" becomes two characters.
      if (Read.contains("result_utf16")) {
        const QString Hex = Read["result_utf16"].toString();
        Expected.clear();
        for (qsizetype I = 0; I + 4 <= Hex.size(); I += 4)
          Expected.append(QChar(char16_t(Hex.mid(I, 4).toUShort(nullptr, 16))));
      }
      // Runs after both forms of the measured result, so an override wins over either.
      for (const TOverride &Override : Overrides)
        if (Id == Override.CaseId && Section == Override.Section && Key == Override.Key) {
          Used.insert(&Override);
          Expected = Override.Expected;
        }
      if (Id == "long_ascii" && Key == "Q2047") {
        // The value between its quotes, cut to 2047 characters.
        const QString Line = QString::fromLatin1(QByteArray::fromBase64(File["base64"].toString().toLatin1()))
                                 .split(QStringLiteral("\r\n"))
                                 .filter(QStringLiteral("Q2047="))
                                 .value(0);
        Expected = Line.mid(7, 2047);
        // "Q2047=" takes 6 characters and the opening quote one more, hence the start at index 7
        // above. The other 2049 are the 2047 of the value and its two quotes. If no line matched,
        // Line is empty and the test stops here.
        ASSERT_EQ(Line.size(), 6 + 2049);
      }
      EXPECT_EQ(Profile.ReadString(Section, Key, Default), Expected)
          << Id.toStdString() << ": [" << Section.toStdString() << "] " << Key.toStdString();
    }
  }
  EXPECT_EQ(Used.size(), std::size(Overrides)) << "an override names a read that the table lacks";
}

// Delphi's ReadInteger: decimal, or hexadecimal after "$", "0x" or "0X", optional sign.
TEST(ProfileFileRead, IntegersByTheToolkitRule) {
  // Blanks and one pair of quotes around a value do not count, and a leading zero does not mean
  // octal: "010" is 10. Hexadecimal may fill all 32 bits, so "0xFFFFFFFF" is -1, while decimal
  // "2147483648", one above INT_MAX, gives the default.
  const struct {
    const char *Value;
    int Expected;
  } Rows[] = {
      {"7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1F", 31},
      {"-3", -3},
      {"+5", 5},
      {"010", 10},
      {" 12 ", 12},
      {"\"7\"", 7},
      {"'7'", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-0x10", -16},
      {"0xFFFFFFFF", -1},
      // Not numbers: the default.
      {"abc", 99},
      {"", 99},
      {"12abc", 99},
      {"1F", 99},
      {"1.5", 99},
      {"1 2", 99},
      {"- 3", 99},
      {"0x", 99},
      {"$", 99},
      {"-", 99},
      {"2147483648", 99},
      {"-2147483649", 99},
      {"4294967296", 99},
      {"99999999999", 99},
      {"0x100000000", 99},
      {"\xef\xbc\x97", 99},
  };
  TTempFolder Folder;
  QByteArray File = "[Config]\r\n";
  int N = 0;
  // A row's position names its key: k0, k1 and so on. The reading loop starts again from 0 and
  // must go through the rows in the same order.
  for (const auto &Row : Rows) File += "k" + QByteArray::number(N++) + "=" + Row.Value + "\r\n";
  // The full-width digit goes through code page 936 like every other value.
  File.replace("\xef\xbc\x97", "\xa3\xb7");
  const TProfileFile Profile(Folder.WriteFile("Config.ini", File));
  N = 0;
  // Asks for "config" and "K0" where the file has "Config" and "k0", so letter case in names is
  // covered as well.
  for (const auto &Row : Rows)
    EXPECT_EQ(Profile.ReadInteger("config", "K" + QString::number(N++), 99), Row.Expected) << "value " << Row.Value;
  EXPECT_EQ(Profile.ReadInteger("Config", "missing", 5), 5);
  // A file that does not exist gives the default, just as a missing key does.
  EXPECT_EQ(TProfileFile(Folder.FilePath("none.ini")).ReadInteger("Config", "k0", -1), -1);
}

TEST(ProfileFileRead, BooleansAreNonZeroIntegers) {
  TTempFolder Folder;
  const TProfileFile Profile(
      Folder.WriteFile("Config.ini", "[Config]\r\none=1\r\nzero=0\r\ntwo=2\r\nword=yes\r\nempty=\r\n"));
  // Asking with both defaults tells a stored value from a fallback: "two" must be true even when
  // the default is false, while "word" has to follow the default each time.
  for (bool Default : {false, true}) {
    EXPECT_TRUE(Profile.ReadBool("Config", "one", Default));
    EXPECT_FALSE(Profile.ReadBool("Config", "zero", Default));
    EXPECT_TRUE(Profile.ReadBool("Config", "two", Default));
    EXPECT_EQ(Profile.ReadBool("Config", "word", Default), Default);
    EXPECT_EQ(Profile.ReadBool("Config", "empty", Default), Default);
    EXPECT_EQ(Profile.ReadBool("Config", "missing", Default), Default);
  }
}

// Each read sees the file as it is now.
TEST(ProfileFileRead, SeesChangesOnDisk) {
  TTempFolder Folder;
  // Made before the file exists and kept through both rewrites, so a result remembered from an
  // earlier read would show up.
  const TProfileFile Profile(Folder.FilePath("Rolay.ini"));
  EXPECT_EQ(Profile.ReadString("Perl", "k", "d"), "d");
  Folder.WriteFile("Rolay.ini", "[Perl]\r\nk=one\r\n");
  EXPECT_EQ(Profile.ReadString("Perl", "k", "d"), "one");
  Folder.WriteFile("Rolay.ini", "[Perl]\r\nk=two\r\n");
  EXPECT_EQ(Profile.ReadString("Perl", "k", "d"), "two");
}

// One write of Value to Key in Section, with the whole file's bytes before and after it.
struct TWriteCase {
  const char *Name;
  QByteArray Before;  // "<none>": no file yet
  const char *Section, *Key;
  QString Value;
  QByteArray After;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of TWriteCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const TWriteCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class ProfileFileWrite : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(ProfileFileWrite, ChangesOnlyWhatItMust) {
  const TWriteCase &Case = GetParam();
  TTempFolder Folder;
  const QString Path = Case.Before == "<none>" ? Folder.FilePath("t.ini") : Folder.WriteFile("t.ini", Case.Before);
  TProfileFile Profile(Path);
  Profile.WriteString(Case.Section, Case.Key, Case.Value);
  EXPECT_EQ(Folder.ReadFile("t.ini"), Case.After);
  // "(default)" is no case's value, so a key that was written but cannot be found again fails
  // here.
  EXPECT_EQ(Profile.ReadString(Case.Section, Case.Key, "(default)"), Case.Value);
}

// A write goes to the first matching key of the first matching section and replaces all that
// follows "=", so "  K = a" becomes "  K =x". The UTF-16 rows give their length because they
// contain zero bytes: 2 for the mark and 2 for each of 10 characters make 22, and the added line
// of 5 characters brings that to 32. Their literals are split before "1" because "\01" would be
// read as a single octal escape.
const TWriteCase WriteCases[] = {
    {"ReplacesInPlace", "[Config]\r\nDownloadPath=old\r\n; note\r\nSearchPageCount=5\r\n", "Config", "SearchPageCount",
     "10", "[Config]\r\nDownloadPath=old\r\n; note\r\nSearchPageCount=10\r\n"},
    {"ReplacesFirstKeyOfFirstSectionKeepingItsName", "[s]\r\n  K = a\r\nk=b\r\n[S]\r\nk=c\r\n", "S", "k", "x",
     "[s]\r\n  K =x\r\nk=b\r\n[S]\r\nk=c\r\n"},
    {"AddsKeyAfterLastKeyOfItsSection", "[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n", "A", "z", "3",
     "[a]\r\nx=1\r\nz=3\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
    {"AddsKeyBelowHeaderOfEmptySection", "[a]\r\n[b]\r\ny=2\r\n", "a", "z", "3", "[a]\r\nz=3\r\n[b]\r\ny=2\r\n"},
    {"AddsSectionAtEnd", "[a]\r\nx=1\r\n", "Config", "k", "v", "[a]\r\nx=1\r\n[Config]\r\nk=v\r\n"},
    {"EndsAnUnfinishedLastLineFirst", "[a]\r\nx=1", "b", "y", "2", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"UsesTheFilesLineEnds", "[a]\nx=1\n", "a", "y", "2", "[a]\nx=1\ny=2\n"},
    {"GivesAKeyWithoutEqualsItsValue", "[a]\r\nflag\r\n", "a", "flag", "1", "[a]\r\nflag=1\r\n"},
    {"KeepsOtherBytesAsTheyAre", "[a]\r\njunk=\xff\x81\r\n\xd6\xd0=\x80\r\nx=1\r\n", "a", "x", "2",
     "[a]\r\njunk=\xff\x81\r\n\xd6\xd0=\x80\r\nx=2\r\n"},
    {"CreatesNewFileInCodePage936WithCrLf", "<none>", "Config", "DownloadPath", QStringLiteral("D:\\下载\\"),
     "[Config]\r\nDownloadPath=D:\\\xcf\xc2\xd4\xd8\\\r\n"},
    {"ReplacesChineseValue", "[\xc9\xe8\xd6\xc3]\r\n\xb1\xea\xcc\xe2=old\r\n", "设置", "标题",
     QStringLiteral("百度文库"), "[\xc9\xe8\xd6\xc3]\r\n\xb1\xea\xcc\xe2=\xb0\xd9\xb6\xc8\xce\xc4\xbf\xe2\r\n"},
    {"KeepsUtf16LittleEndian",
     QByteArray("\xff\xfe[\0a\0]\0\r\0\n\0x\0=\0"
                "1\0\r\0\n\0",
                22),
     "a", "y", QStringLiteral("中"),
     QByteArray("\xff\xfe[\0a\0]\0\r\0\n\0x\0=\0"
                "1\0\r\0\n\0y\0=\0\x2d\x4e\r\0\n\0",
                32)},
    {"KeepsUtf16BigEndian",
     QByteArray("\xfe\xff\0[\0a\0]\0\r\0\n\0x\0=\0"
                "1\0\r\0\n",
                22),
     "a", "x", QStringLiteral("中"), QByteArray("\xfe\xff\0[\0a\0]\0\r\0\n\0x\0=\x4e\x2d\0\r\0\n", 22)},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ProfileFileWrite, ::testing::ValuesIn(WriteCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(ProfileFileWriteTypes, IntegersInDecimalBooleansAsOneAndZero) {
  TTempFolder Folder;
  TProfileFile Profile(Folder.FilePath("Config.ini"));
  Profile.WriteString("Config", "DownloadPath", "C:\\x\\");
  Profile.WriteInteger("Config", "SearchPageCount", -15);
  Profile.WriteBool("Config", "AddTaskShowDownPanel", false);
  Profile.WriteBool("Config", "Other", true);
  // New keys go below the section's last key, so the file lists them in the order of the writes.
  EXPECT_EQ(Folder.ReadFile("Config.ini"),
            "[Config]\r\nDownloadPath=C:\\x\\\r\nSearchPageCount=-15\r\nAddTaskShowDownPanel=0\r\nOther=1\r\n");
  // Each default here differs from the stored value, so falling back to it would fail.
  EXPECT_EQ(Profile.ReadInteger("Config", "SearchPageCount", 5), -15);
  EXPECT_FALSE(Profile.ReadBool("Config", "AddTaskShowDownPanel", true));
  EXPECT_TRUE(Profile.ReadBool("Config", "Other", false));
}

TEST(ProfileFileWriteErrors, FailureThrowsNamingTheFile) {
  TTempFolder Folder;
  Folder.WriteFile("plain", "not a folder");
  // A path below a plain file cannot be created, whatever the user's rights.
  const QString Below = Folder.FilePath("plain/Config.ini");
  TProfileFile Profile(Below);
  // Caught by hand because the message is checked too; ADD_FAILURE is reached only when the write
  // returns without throwing.
  try {
    Profile.WriteString("Config", "k", "v");
    ADD_FAILURE() << "no error";
  } catch (const EProfileWriteError &E) { EXPECT_TRUE(QString::fromUtf8(E.what()).contains(Below)) << E.what(); }
  EXPECT_EQ(Folder.ReadFile("plain"), "not a folder");
}

// A file that exists but cannot be read is not replaced by a file made from nothing.
TEST(ProfileFileWriteErrors, UnreadableFileIsNotReplaced) {
  TTempFolder Folder;
  // A folder under the file's name exists but cannot be opened as a file, whatever the user's
  // rights.
  ASSERT_TRUE(QDir(Folder.Path()).mkdir("Config.ini"));
  TProfileFile Profile(Folder.FilePath("Config.ini"));
  EXPECT_THROW(Profile.WriteString("Config", "k", "v"), EProfileWriteError);
  EXPECT_TRUE(QFileInfo(Folder.FilePath("Config.ini")).isDir());
  // A read does not throw for the same path: it gives the default.
  EXPECT_EQ(Profile.ReadString("Config", "k", "d"), "d");
}

}  // namespace
