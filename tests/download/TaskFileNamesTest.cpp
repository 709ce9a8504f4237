// File names of download tasks: the safe title, the free name in the download folder, and
// titles that try to leave the folder or overrun the file system's name length.

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/TaskFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TaskFileNames;

namespace {

// Tests the way from a task title to a path on disk, level by level. A table of titles goes
// through MakeSafeFileName alone, and a fixture with a real temporary folder runs
// MakeUniqueFileName. Two last tests check the byte arithmetic of CandidateName and CutToUtf8Bytes
// without touching the disk. In the fixture tests the files made so far decide the next answer, so
// the order of calls matters.
struct TSafeCase {
  const char *Name;
  QString Title;
  QString Expected;
};

class MakeSafeFileNameTest : public ::testing::TestWithParam<TSafeCase> {};

TEST_P(MakeSafeFileNameTest, ReplacesAndTrims) { EXPECT_EQ(MakeSafeFileName(GetParam().Title), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(
    Titles, MakeSafeFileNameTest,
    ::testing::Values(
        TSafeCase{"SlashAndColon", QStringLiteral("a/b:c"), QStringLiteral("a b c")},
        TSafeCase{"AllNine", QStringLiteral("1\\2/3:4*5?6\"7<8>9|0"), QStringLiteral("1 2 3 4 5 6 7 8 9 0")},
        TSafeCase{"OuterBlanksAndControls", QStringLiteral(" \t\r\n 标题 x \x01\x1f "), QStringLiteral("标题 x")},
        // A title of which nothing remains names a visible file, not a hidden ".txt".
        TSafeCase{"OnlyReplacedAndBlanks", QStringLiteral(" \\/:*?\"<>| "), QStringLiteral("新建任务")},
        TSafeCase{"EmptyTitle", QString(), QStringLiteral("新建任务")},
        TSafeCase{"OnlyControlsAndOverrides", QStringLiteral("\x01\x7f\u0085\u202E\u2066"), QStringLiteral("新建任务")},
        // Control characters go wherever they are: C0, DEL and C1.
        TSafeCase{"InnerTabGoes", QStringLiteral("a\tb"), QStringLiteral("ab")},
        TSafeCase{"InnerC0Go",
                  QStringLiteral("a\x01"
                                 "b\x1b"
                                 "[2Jc\r\nd"),
                  QStringLiteral("ab[2Jcd")},
        TSafeCase{"DelGoes", QStringLiteral("a\x7f b"), QStringLiteral("a b")},
        TSafeCase{"C1Go", QStringLiteral("a\u0080b\u0085c\u009f"), QStringLiteral("abc")},
        TSafeCase{"ControlsBeforeOuterBlanks", QStringLiteral("\x01 x \u009b"), QStringLiteral("x")},
        // The direction overrides, embeddings and isolates, which can make a name show another
        // ending than it has ("\u202Etxt.exe" shows as "exe.txt").
        TSafeCase{"RightToLeftOverride", QStringLiteral("report\u202Etxt.exe"), QStringLiteral("reporttxt.exe")},
        TSafeCase{"EveryOverrideAndEmbedding", QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef"),
                  QStringLiteral("abcdef")},
        TSafeCase{"EveryIsolate", QStringLiteral("a\u2066b\u2067c\u2068d\u2069e"), QStringLiteral("abcde")},
        // Their neighbours are ordinary characters and stay.
        TSafeCase{"NeighboursStay", QStringLiteral("a\u2029b\u202Fc\u2065d\u206Ae\u00A0f"),
                  QStringLiteral("a\u2029b\u202Fc\u2065d\u206Ae\u00A0f")},
        TSafeCase{"NulInTheMiddle", QString::fromUtf16(u"ab\0cd", 5), QStringLiteral("ab cd")},
        TSafeCase{"NulAtTheEnds", QString::fromUtf16(u"\0ab\0", 4), QStringLiteral("ab")},
        TSafeCase{"DotsStay", QStringLiteral(".."), QStringLiteral("..")},
        TSafeCase{"NonAsciiStays", QStringLiteral("《红楼梦》·第一回"), QStringLiteral("《红楼梦》·第一回")}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

class MakeUniqueFileNameTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // The trailing slash belongs to the folder argument, since names are appended to it directly.
    FFolder = FDir.path() + QLatin1Char('/');
  }
  // A failed ASSERT in here leaves only this helper; the calling test goes on with its next line.
  void Touch(const QString &AName) {
    QFile File(FFolder + AName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  }
  QTemporaryDir FDir;
  QString FFolder;
};

// The lowest free number wins, not the one after the highest: with the plain name, (1) and (3)
// taken, the answer is (2). Titles "a/b" and "a:b" clean to the same name and so share one
// numbering.
TEST_F(MakeUniqueFileNameTest, FirstFreeCandidateOfTheCleanTitle) {
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral(" a/b ")), FFolder + "a b.txt");
  Touch(QStringLiteral("a b.txt"));
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral(" a/b ")), FFolder + "a b(1).txt");
  Touch(QStringLiteral("a b(1).txt"));
  Touch(QStringLiteral("a b(3).txt"));
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral("a:b")), FFolder + "a b(2).txt");
}

TEST_F(MakeUniqueFileNameTest, EmptyCleanTitleGivesTheNewTaskName) {
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral(" ?*| ")), FFolder + "新建任务.txt");
  Touch(QStringLiteral("新建任务.txt"));
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral("\u202E")), FFolder + "新建任务(1).txt");
}

TEST_F(MakeUniqueFileNameTest, FolderAndDanglingLinkCountAsTaken) {
  ASSERT_TRUE(QDir(FFolder).mkdir(QStringLiteral("x.txt")));
  // The link's target does not exist, so a check that follows links would report x(1).txt as free.
  // The link itself has to count as taken.
  ASSERT_TRUE(QFile::link(FFolder + "nowhere", FFolder + "x(1).txt"));
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral("x")), FFolder + "x(2).txt");
}

// The set holds full paths, and neither exists on disk at first. Both sources count together: the
// set rules out the plain name and (1), then the file made here rules out (2).
TEST_F(MakeUniqueFileNameTest, TargetsOfOtherTasksArePassedOver) {
  const QSet<QString> Taken{FFolder + "doc.txt", FFolder + "doc(1).txt"};
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral("doc"), Taken), FFolder + "doc(2).txt");
  Touch(QStringLiteral("doc(2).txt"));
  EXPECT_EQ(MakeUniqueFileName(FFolder, QStringLiteral("doc"), Taken), FFolder + "doc(3).txt");
}

// Two copies of the program, each knowing only its own task list, add tasks of one title to
// one folder: each name is reserved on disk as its task is made, so a name that another copy
// reserved is passed over; each reservation is an empty file that only its task owns.
TEST_F(MakeUniqueFileNameTest, ANameAnotherCopyReservedIsPassedOver) {
  TDownListModel ThisCopy, OtherCopy;
  const auto Add = [this](TDownListModel &AList, const char *AId) {
    const TAddDownTaskResult Task = AddDownTask(AList.Tasks(), NewTaskRecord(QString::fromLatin1(AId)), FFolder);
    return AList.Tasks().Record(Task.Row);
  };
  const TWenkuFile First = Add(ThisCopy, "a");
  const TWenkuFile Second = Add(OtherCopy, "b");
  const TWenkuFile Third = Add(ThisCopy, "c");
  EXPECT_EQ(First.wfFileName, FFolder + "新建任务.txt");
  EXPECT_EQ(Second.wfFileName, FFolder + "新建任务(1).txt");
  EXPECT_EQ(Third.wfFileName, FFolder + "新建任务(2).txt");
  for (const TWenkuFile &Task : {First, Second, Third}) {
    SCOPED_TRACE(Task.wfFileId.toStdString());
    EXPECT_EQ(QFileInfo(Task.wfFileName).size(), 0);
    EXPECT_TRUE(Task.wfFileIdentity.Reserved);
    EXPECT_TRUE(IsSameFile(Task.wfFileName, Task.wfFileIdentity));
    EXPECT_EQ(Task.wfDownloadFolder, FFolder);
  }
  // A reservation is given back only while it is still the empty file its task made.
  EXPECT_FALSE(ReleaseReservation(First.wfFileName, Second.wfFileIdentity));
  QFile Written(Second.wfFileName);
  ASSERT_TRUE(Written.open(QIODevice::Append));
  Written.write("saved meanwhile");
  Written.close();
  EXPECT_FALSE(ReleaseReservation(Second.wfFileName, Second.wfFileIdentity));
  EXPECT_TRUE(ReleaseReservation(First.wfFileName, First.wfFileIdentity));
  EXPECT_EQ(QDir(FFolder).entryList(QDir::Files, QDir::Name), (QStringList{"新建任务(1).txt", "新建任务(2).txt"}));
}

struct TFolderCase {
  const char *Name;
  QString Path;  // "F/" stands for the folder
  bool Inside;
};

// Which paths lie directly in a download folder, as a task's file must.
TEST_F(MakeUniqueFileNameTest, OnlyTextFilesDirectlyInTheFolderLieInIt) {
  const TFolderCase Cases[] = {
      {"Plain", "F/a.txt", true},
      {"DoubleSlash", "F//a.txt", true},
      {"ThroughDot", "F/./a.txt", true},
      {"Subfolder", "F/sub/a.txt", false},
      {"BackOut", "F/../a.txt", false},
      {"InAndOut", "F/sub/../../a.txt", false},
      {"NotText", "F/.bashrc", false},
      {"TheFolderItself", "F/", false},
      {"Elsewhere", "/etc/a.txt", false},
      {"WithNul", QStringLiteral("F/a") + QChar(0) + QStringLiteral("/../../etc/x.txt"), false},
      {"Empty", "", false},
  };
  for (const TFolderCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    QString Path = C.Path;
    if (Path.startsWith(QLatin1String("F/"))) Path = FFolder + Path.mid(2);
    EXPECT_EQ(LiesInFolder(Path, FFolder), C.Inside);
  }
  EXPECT_FALSE(LiesInFolder(FFolder + "a.txt", QString()));  // no folder known: nowhere
}

// Whatever the title holds, the name is one component inside the folder, ends in ".txt",
// fits the file system, and a file can be made under it.
TEST_F(MakeUniqueFileNameTest, HostileTitlesStayInsideTheFolder) {
  const QString LongChinese = QString(300, QChar(0x4E2D));
  const QString LongAscii = QString(400, QLatin1Char('a'));
  struct TCase {
    QString Title;
    QString ExpectedName;  // empty: only the general rules are checked
  } Cases[] = {
      {QStringLiteral("../../x"), QStringLiteral(".. .. x.txt")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("etc passwd.txt")},
      {QString::fromUtf16(u"a\0/../b", 7), QStringLiteral("a  .. b.txt")},
      {QStringLiteral("."), QStringLiteral("..txt")},
      {QStringLiteral(".."), QStringLiteral("...txt")},
      {QStringLiteral("~"), QStringLiteral("~.txt")},
      {LongChinese, QString(83, QChar(0x4E2D)) + ".txt"},  // 83 * 3 + 4 = 253 bytes
      {LongAscii, QString(251, QLatin1Char('a')) + ".txt"},
      {QStringLiteral("😀").repeated(100), QStringLiteral("😀").repeated(62) + ".txt"},
  };
  const QString Canonical = QFileInfo(FFolder).canonicalFilePath();
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Title.left(20).toStdString());
    for (int Round = 0; Round < 3; ++Round) {  // the plain name, then (1) and (2)
      const QString Path = MakeUniqueFileName(FFolder, C.Title);
      ASSERT_TRUE(Path.startsWith(FFolder));
      const QString Name = Path.mid(FFolder.size());
      EXPECT_FALSE(Name.contains(QLatin1Char('/')));
      EXPECT_FALSE(Name.contains(QChar(0)));
      EXPECT_TRUE(Name.endsWith(QStringLiteral(".txt")));
      EXPECT_LE(Name.toUtf8().size(), MaxFileNameBytes);
      EXPECT_FALSE(Name.contains(QChar(0xFFFD)));  // no character cut in half
      if (Round == 0 && !C.ExpectedName.isEmpty()) { EXPECT_EQ(Name, C.ExpectedName); }
      QFile File(Path);
      ASSERT_TRUE(File.open(QIODevice::NewOnly | QIODevice::WriteOnly)) << Path.toStdString();
      File.close();
      EXPECT_EQ(QFileInfo(Path).canonicalPath(), Canonical);
    }
  }
}

// Number 0 means no suffix. The suffix is counted before the title is cut: "(10).txt" takes 8
// bytes, so 83 characters would make 257 and only 82 fit.
TEST(CandidateNameTest, NumberedNamesCutTheTitleFurther) {
  const QString Title(300, QChar(0x4E2D));
  const QString First = CandidateName(Title, 0);
  const QString Tenth = CandidateName(Title, 10);
  EXPECT_EQ(First.toUtf8().size(), 253);
  EXPECT_EQ(Tenth, QString(QString(82, QChar(0x4E2D)) + "(10).txt"));  // 246 + 8 bytes
  // A short title is not cut.
  EXPECT_EQ(CandidateName(QStringLiteral("abc"), 2), QStringLiteral("abc(2).txt"));
}

TEST(CutToUtf8BytesTest, NeverSplitsACharacter) {
  const QString Mixed = QStringLiteral("a中😀b");  // 1 + 3 + 4 + 1 bytes
  // Paired by index with the expected texts. Limit 3 leaves two bytes after "a", too few for the
  // three-byte character, and limit 7 leaves three for the four-byte emoji, so both are dropped
  // whole.
  const int Limits[] = {0, 1, 3, 4, 7, 8, 9, 100};
  const char *Expected[] = {"", "a", "a", "a中", "a中", "a中😀", "a中😀b", "a中😀b"};
  for (size_t I = 0; I < std::size(Limits); ++I)
    EXPECT_EQ(CutToUtf8Bytes(Mixed, Limits[I]), QString::fromUtf8(Expected[I])) << Limits[I];
}

}  // namespace

namespace {

// The index of taken names against the rule it stands for: a table of taken targets (some
// removed again), files on disk and a title, and the name the rule gives. In the lists "@"
// stands for the download folder, "%" for a second folder.
struct TTakenCase {
  const char *Name;
  std::vector<QString> Taken;    // added in this order
  std::vector<QString> Removed;  // then removed, one task each
  std::vector<QString> OnDisk;   // files in the folder
  QString Title;
  QString Expected;
};

void PrintTo(const TTakenCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TakenNamesTest : public MakeUniqueFileNameTest, public ::testing::WithParamInterface<TTakenCase> {
protected:
  void SetUp() override {
    MakeUniqueFileNameTest::SetUp();
    ASSERT_TRUE(FOther.isValid());
  }
  QString Path(QString AText) const {
    return AText.replace(QLatin1Char('@'), FFolder).replace(QLatin1Char('%'), FOther.path() + QLatin1Char('/'));
  }
  QTemporaryDir FOther;
};

const QString X250(250, QLatin1Char('x'));
const QString X248(248, QLatin1Char('x'));
const QString X247(247, QLatin1Char('x'));
const QString Zh90(90, QChar(0x6587));  // 270 bytes of UTF-8
const QString Zh83(83, QChar(0x6587));  // 249 bytes: the cut for ".txt"
const QString Zh82(82, QChar(0x6587));  // 246 bytes: the cut for "(1).txt" to "(9).txt"

}  // namespace

TEST_P(TakenNamesTest, FirstFreeNameAsTheRuleGivesIt) {
  const TTakenCase &C = GetParam();
  TTakenNames Taken;
  for (const QString &P : C.Taken) Taken.Add(Path(P));
  for (const QString &P : C.Removed) Taken.Remove(Path(P));
  for (const QString &N : C.OnDisk) Touch(N);
  EXPECT_EQ(MakeUniqueFileName(FFolder, C.Title, Taken), Path(C.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TakenNamesTest,
    ::testing::Values(
        TTakenCase{"FirstGap", {"@a.txt", "@a(1).txt", "@a(3).txt"}, {}, {}, "a", "@a(2).txt"},
        TTakenCase{"AfterTheLastRun", {"@a(1).txt", "@a.txt", "@a(2).txt"}, {}, {}, "a", "@a(3).txt"},
        TTakenCase{"RemovedNameIsFreeAgain", {"@a.txt", "@a(1).txt", "@a(2).txt"}, {"@a(1).txt"}, {}, "a", "@a(1).txt"},
        TTakenCase{"RemovedFirstName", {"@a.txt", "@a(1).txt"}, {"@a.txt"}, {}, "a", "@a.txt"},
        TTakenCase{"TargetOfTwoTasksStaysTakenUntilBothGo", {"@a.txt", "@a.txt"}, {"@a.txt"}, {}, "a", "@a(1).txt"},
        TTakenCase{"RemovingWhatIsNotHeldChangesNothing", {"@a.txt"}, {"@a(1).txt", "@b.txt"}, {}, "a", "@a(1).txt"},
        TTakenCase{"NumberedNameIsTheNextTitlesPlainName", {"@a(1).txt"}, {}, {}, "a(1)", "@a(1)(1).txt"},
        TTakenCase{"PlainNameOfANumberedTitleIsNoCounter", {"@a(1).txt", "@a.txt"}, {}, {}, "a", "@a(2).txt"},
        TTakenCase{"TitleOfANumberedName", {"@a(1)(1).txt", "@a(1).txt"}, {}, {}, "a(1)", "@a(1)(2).txt"},
        TTakenCase{"LeadingZeroIsNoCounter", {"@a.txt", "@a(01).txt", "@a(0).txt"}, {}, {}, "a", "@a(1).txt"},
        TTakenCase{"OtherEndingIsNoCounter", {"@a.txt", "@a(1).TXT", "@a(1).txt.bak"}, {}, {}, "a", "@a(1).txt"},
        TTakenCase{"OtherFolderTakesNothingHere", {"%a.txt", "%a(1).txt"}, {}, {}, "a", "@a.txt"},
        TTakenCase{
            "DiskIsAskedForTheFreeOnesOnly", {"@a.txt", "@a(3).txt"}, {}, {"a(1).txt", "a(2).txt"}, "a", "@a(4).txt"},
        TTakenCase{"DiskAlone", {}, {}, {"a.txt"}, "a", "@a(1).txt"},
        TTakenCase{"CleanTitleIsTheStem", {"@a b.txt"}, {}, {}, " a/b ", "@a b(1).txt"},
        TTakenCase{"LongTitleCutPerDigitCount",
                   {"@" + X250 + ".txt", "@" + X248 + "(1).txt", "@" + X248 + "(2).txt", "@" + X248 + "(3).txt",
                    "@" + X248 + "(4).txt", "@" + X248 + "(5).txt", "@" + X248 + "(6).txt", "@" + X248 + "(7).txt",
                    "@" + X248 + "(8).txt", "@" + X248 + "(9).txt"},
                   {},
                   {},
                   X250,
                   "@" + X247 + "(10).txt"},
        TTakenCase{
            "LongTitleOtherCutIsFree", {"@" + X250 + "(1).txt"}, {}, {X250 + ".txt"}, X250, "@" + X248 + "(1).txt"},
        TTakenCase{"LongChineseTitle", {"@" + Zh83 + ".txt"}, {}, {}, Zh90, "@" + Zh82 + "(1).txt"},
        TTakenCase{"TwoLongTitlesOfOneCutShareItsNames",
                   {"@" + Zh83 + ".txt", "@" + Zh82 + "(1).txt"},
                   {},
                   {},
                   Zh90 + "other",
                   "@" + Zh82 + "(2).txt"}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// Many lists made at random from a few names, against the rule tried candidate by candidate.
TEST_F(MakeUniqueFileNameTest, TakenNamesAgreeWithTryingEveryCandidate) {
  const QString Titles[] = {QStringLiteral("a"), QStringLiteral("a(1)"), QStringLiteral("a(2)"), X250, Zh90};
  std::vector<QString> Pool;
  for (const QString &T : Titles)
    for (int N = 0; N < 14; ++N) Pool.push_back(FFolder + CandidateName(MakeSafeFileName(T), N));
  quint32 Seed = 1;
  const auto Next = [&Seed](quint32 AModulo) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) % AModulo;
  };
  for (int Round = 0; Round < 300; ++Round) {
    TTakenNames Taken;
    QHash<QString, int> Held;
    for (int Step = 0; Step < 40; ++Step) {
      const QString &P = Pool[Next(static_cast<quint32>(Pool.size()))];
      if (Next(3) == 0) {
        Taken.Remove(P);
        if (Held.contains(P) && --Held[P] == 0) Held.remove(P);
      } else {
        Taken.Add(P);
        ++Held[P];
      }
    }
    for (const QString &T : Titles) {
      int Counter = 0;
      while (Held.contains(FFolder + CandidateName(MakeSafeFileName(T), Counter))) ++Counter;
      ASSERT_EQ(MakeUniqueFileName(FFolder, T, Taken), FFolder + CandidateName(MakeSafeFileName(T), Counter))
          << "round " << Round;
    }
  }
}
