// The archive of downloaded documents: what a file holds when it is read (damaged lines passed
// over), what an append writes (once per id, on a line of its own even after a cut line), and
// the files it refuses at the start.

#include "download/DownloadArchive.h"

#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// One row of the read table. Name becomes the suffix of the gtest test name, so it must be unique
// and made of letters, digits or underscores. Held must list each distinct id once, because its
// size is compared with the archive's count.
struct TReadCase {
  const char *Name;
  QByteArray Text;
  QStringList Held;     // ids Contains answers true for
  QStringList NotHeld;  // and false for
};

class DownloadArchiveRead : public ::testing::TestWithParam<TReadCase> {};

// The two sides of the length limit: an id of 64 characters is held, while one of 65 is passed
// over on reading and refused by an append.
const QString Long64 = QString(64, u'a');
const QString Long65 = QString(65, u'b');

TEST_P(DownloadArchiveRead, KeepsTheIdsAndPassesOverDamagedLines) {
  const TReadCase &Case = GetParam();
  TTempFolder Folder;
  const QString File = Folder.WriteFile(QStringLiteral("archive.txt"), Case.Text);
  TDownloadArchive Archive;
  QString Error;
  ASSERT_TRUE(Archive.Open(File, Error)) << Error.toStdString();
  for (const QString &Id : Case.Held) EXPECT_TRUE(Archive.Contains(Id)) << Id.toStdString();
  for (const QString &Id : Case.NotHeld) EXPECT_FALSE(Archive.Contains(Id)) << Id.toStdString();
  // The count catches what the two lists can't: a damaged line kept under some unlisted spelling,
  // or a repeated id counted twice. "abc\nABC\n" must give 1.
  EXPECT_EQ(Archive.Count(), Case.Held.size());
}

// A bad line is dropped whole, not trimmed or shortened: " abc" doesn't yield "abc", and Long65
// doesn't yield its first 64 characters. Carriage returns and a leading byte order mark are
// tolerated. A last line with no newline isn't held, since "de" may be the start of a longer id.
// The byte order mark is a separate literal because a, b and c are hex digits and would be read as
// part of the \xBF escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, DownloadArchiveRead,
    ::testing::Values(
        TReadCase{"Plain", "abc123\ndef-4_5\n", {"abc123", "def-4_5"}, {"abc", "def"}},
        TReadCase{"LetterCaseIgnored", "AbC\n", {"abc"}, {}},
        TReadCase{"EmptyAndBlankLines", "\n   \n\t\nabc\n\n", {"abc"}, {"", " "}},
        TReadCase{"BlanksAroundAnId", " abc\ndef \ngood\n", {"good"}, {"abc", "def", " abc"}},
        TReadCase{"CharactersNoIdHas", "a/b\na.b\n../x\nok\n", {"ok"}, {"a/b", "a.b", "../x", "x"}},
        TReadCase{"Overlong", (Long64 + u'\n' + Long65 + u'\n').toLatin1(), {Long64}, {Long65, Long65.left(64)}},
        TReadCase{"CutLastLine", "abc\nde", {"abc"}, {"de"}},
        TReadCase{"InvalidUtf8", "ab\xff\xfe\n\xc3\n\xe6\x96\x87\nok\n", {"ok"}, {"ab", "\u6587"}},
        TReadCase{"CarriageReturnsOfAnotherSystem", "abc\r\ndef\r\n", {"abc", "def"}, {}},
        TReadCase{"ByteOrderMark",
                  "\xEF\xBB\xBF"
                  "abc\n",
                  {"abc"},
                  {}},
        TReadCase{"OneIdTwice", "abc\nABC\n", {"abc"}, {}}, TReadCase{"Empty", "", {}, {"abc"}}),
    [](const ::testing::TestParamInfo<TReadCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(DownloadArchive, AMissingFileIsMadeByTheFirstAppendAndAnIdGoesInOnce) {
  TTempFolder Folder;
  const QString File = Folder.FilePath(QStringLiteral("archive.txt"));
  TDownloadArchive Archive;
  QString Error;
  ASSERT_TRUE(Archive.Open(File, Error)) << Error.toStdString();
  EXPECT_FALSE(QFile::exists(File)) << "opening makes no file";

  EXPECT_TRUE(Archive.Append(QStringLiteral("abc"), Error)) << Error.toStdString();
  EXPECT_TRUE(Archive.Append(QStringLiteral("def"), Error)) << Error.toStdString();
  // Matches "abc" with letter case ignored, so the append succeeds without writing and the file
  // keeps the first spelling.
  EXPECT_TRUE(Archive.Append(QStringLiteral("ABC"), Error)) << "an id held already is no error";
  EXPECT_EQ(Folder.ReadFile(QStringLiteral("archive.txt")), "abc\ndef\n");

  // A second archive on the same file shows that the ids come back from disk, and that ids learned
  // by reading also stop a repeated write.
  TDownloadArchive Again;
  ASSERT_TRUE(Again.Open(File, Error));
  EXPECT_TRUE(Again.Contains(QStringLiteral("Abc")));
  EXPECT_TRUE(Again.Contains(QStringLiteral("def")));
  EXPECT_TRUE(Again.Append(QStringLiteral("def"), Error));
  EXPECT_EQ(Folder.ReadFile(QStringLiteral("archive.txt")), "abc\ndef\n");
}

TEST(DownloadArchive, AnAppendAfterACutLineStartsALineOfItsOwn) {
  TTempFolder Folder;
  // With no newline after "de", the append has to end that line first; otherwise the file would
  // hold the single id "dexyz".
  const QString File = Folder.WriteFile(QStringLiteral("archive.txt"), "abc\nde");
  TDownloadArchive Archive;
  QString Error;
  ASSERT_TRUE(Archive.Open(File, Error));
  ASSERT_TRUE(Archive.Append(QStringLiteral("xyz"), Error)) << Error.toStdString();
  EXPECT_EQ(Folder.ReadFile(QStringLiteral("archive.txt")), "abc\nde\nxyz\n");

  TDownloadArchive Again;
  ASSERT_TRUE(Again.Open(File, Error));
  EXPECT_TRUE(Again.Contains(QStringLiteral("xyz")));
  EXPECT_TRUE(Again.Contains(QStringLiteral("de"))) << "the cut line is whole now";
  EXPECT_FALSE(Again.Contains(QStringLiteral("dexyz")));
}

TEST(DownloadArchive, AnIdThatCouldBreakTheFileIsNotWritten) {
  TTempFolder Folder;
  const QString File = Folder.FilePath(QStringLiteral("archive.txt"));
  TDownloadArchive Archive;
  QString Error;
  ASSERT_TRUE(Archive.Open(File, Error));
  // One id for each ground of refusal: a newline that would split it into two lines, no
  // characters, characters no id has, and one character too many.
  for (const QString &Id : {QStringLiteral("a\nb"), QStringLiteral(""), QStringLiteral("文档"), Long65}) {
    // Cleared so that a message left by the previous id can't satisfy the check below.
    Error.clear();
    EXPECT_FALSE(Archive.Append(Id, Error)) << Id.toStdString();
    EXPECT_FALSE(Error.isEmpty());
    EXPECT_FALSE(Archive.Contains(Id));
  }
  // The refusal comes before the file is created, so not even an empty one is left.
  EXPECT_FALSE(QFile::exists(File));
}

TEST(DownloadArchive, AFileThatCannotBeReadOrMadeIsAnErrorNamingIt) {
  TTempFolder Folder;
  ASSERT_TRUE(QDir(Folder.Path()).mkdir(QStringLiteral("folder")));
  const QString AFolder = Folder.FilePath(QStringLiteral("folder"));
  const QString NoFolder = Folder.FilePath(QStringLiteral("missing/archive.txt"));
  // The first path exists but is a folder; the second lies in a folder that doesn't exist. A
  // missing file in an existing folder, by contrast, opens without error.
  for (const QString &Path : {AFolder, NoFolder}) {
    TDownloadArchive Archive;
    QString Error;
    EXPECT_FALSE(Archive.Open(Path, Error)) << Path.toStdString();
    EXPECT_TRUE(Error.contains(Path)) << Error.toStdString();
  }
  EXPECT_FALSE(QFile::exists(NoFolder));
}

}  // namespace
