// No title and no rules file, however hostile, makes the program write outside its download
// folder or its own folder. Each case runs the real path (task making and its file name, the
// download worker, the search page parser, the rules updater and the rules loader) inside a
// sandbox, and compares a snapshot of the whole sandbox before and after: every file that was
// created, changed or removed must lie inside the folder the case allows.
//
// The sandbox:
//   program/                    the program's own folder (Rolay.ini)
//   program/Download/           the download folder; holds "existing.txt" and "link.txt", a
//                               link to outside/victim
//   outside/victim, etc/x, x    files a title might try to reach
//   home/                       stands for the user's home ("~")

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskFileNames.h"
#include "download/TaskListFile.h"
#include "platform/TextHelpers.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "web/PerlRegEx.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

// One entry of the sandbox as it stands on disk.
struct TEntry {
  mode_t Mode = 0;
  ino_t Inode = 0;
  qint64 Size = 0;
  qint64 ModifiedNs = 0;
  QByteArray Digest;  // of a file's bytes, or a link's target
  bool operator==(const TEntry &A) const {
    return Mode == A.Mode && Inode == A.Inode && Size == A.Size && ModifiedNs == A.ModifiedNs && Digest == A.Digest;
  }
};
using TSnapshot = std::map<QString, TEntry>;  // by path relative to the sandbox

TSnapshot Snapshot(const QString &ARoot) {
  TSnapshot Result;
  QDirIterator It(ARoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    struct stat Stat {};
    if (::lstat(QFile::encodeName(Path).constData(), &Stat) != 0) continue;
    TEntry Entry;
    Entry.Mode = Stat.st_mode;
    Entry.Inode = Stat.st_ino;
    if (!S_ISDIR(Stat.st_mode)) {  // a folder changes with its entries, which are compared themselves
      Entry.Size = Stat.st_size;
      Entry.ModifiedNs = qint64(Stat.st_mtim.tv_sec) * 1000000000 + Stat.st_mtim.tv_nsec;
    }
    if (S_ISLNK(Stat.st_mode)) {
      Entry.Digest = QFile::encodeName(QFileInfo(Path).symLinkTarget());
    } else if (S_ISREG(Stat.st_mode)) {
      QFile File(Path);
      if (File.open(QIODevice::ReadOnly)) {
        QCryptographicHash Hash(QCryptographicHash::Sha1);
        Hash.addData(&File);
        Entry.Digest = Hash.result();
      }
    }
    Result[QDir(ARoot).relativeFilePath(Path)] = Entry;
  }
  return Result;
}

// Paths created, changed or removed between two snapshots.
QStringList Changes(const TSnapshot &ABefore, const TSnapshot &AAfter) {
  QStringList Result;
  for (const auto &[Path, Entry] : AAfter) {
    const auto Old = ABefore.find(Path);
    if (Old == ABefore.end() || !(Old->second == Entry)) Result << Path;
  }
  for (const auto &[Path, Entry] : ABefore)
    if (!AAfter.count(Path)) Result << Path;
  return Result;
}

// The changes that lie outside AAllowed (a relative folder ending in "/", or a file).
QStringList Escapes(const QStringList &AChanges, const QStringList &AAllowed) {
  QStringList Result;
  for (const QString &Path : AChanges) {
    bool Inside = false;
    for (const QString &Allowed : AAllowed)
      Inside = Inside || Path == Allowed || (Allowed.endsWith(QLatin1Char('/')) && Path.startsWith(Allowed));
    if (!Inside) Result << Path;
  }
  return Result;
}

std::string Show(const QStringList &APaths) {
  QStringList Shown;
  for (const QString &Path : APaths) Shown << Path.toHtmlEscaped();
  return Shown.join(QStringLiteral(" | ")).toStdString();
}

const QString DownloadFolder = QStringLiteral("program/Download/");
const QString ProgramFolder = QStringLiteral("program/");
const QString RulesFile = QStringLiteral("program/Rolay.ini");

// The page text every document of the fake service carries, and the bytes it is saved as.
const QByteArray PageLine = "the text of the document";
const QByteArray SavedBytes = PageLine + "\r\n";

class HostilePathsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FSandbox.isValid());
    FRoot = FSandbox.path() + QLatin1Char('/');
    for (const char *Folder : {"program/Download", "outside", "etc", "home"})
      ASSERT_TRUE(QDir().mkpath(FRoot + QLatin1String(Folder)));
    Write(QStringLiteral("outside/victim"), "victim");
    Write(QStringLiteral("etc/x"), "etc");
    Write(QStringLiteral("x"), "x");
    Write(DownloadFolder + QStringLiteral("existing.txt"), "an older document");
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../../outside/victim"), FRoot + DownloadFolder + QStringLiteral("link.txt")));
    Write(RulesFile, "[Perl]\r\nTXTTypeTag=txt\r\n");
    TWorkerThread::SetPauseScaleForTests(0.002);
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }

  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 60000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  void Write(const QString &APath, const QByteArray &ABytes) {
    QFile File(FRoot + APath);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    ASSERT_EQ(File.write(ABytes), ABytes.size());
  }
  QByteArray Read(const QString &APath) const {
    QFile File(FRoot + APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

  // Every first text page ("?pn=1") has the same text; the documents "next-file" and "next-parents" link to a
  // next page outside the service. The rules answer is FRulesAnswer.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    if (ARequest.Target == "/WenkuPerlConfig.txt") return FRulesAnswer;
    if (!ARequest.Target.contains("?pn=1")) return TFakeResponse::WithStatus(404);
    QByteArray Next;
    if (ARequest.Target.contains("next-file")) Next = "<next>file:///../../outside/victim</next>";
    if (ARequest.Target.contains("next-parents")) Next = "<next>../../../../../outside/victim</next>";
    QByteArray Head;
    {
      std::lock_guard Lock(FPageTitleMutex);
      Head = FPageTitle;
    }
    return TFakeResponse::Ok(Head + "<n>1/1</n><text>" + PageLine + "</text>" + Next);
  }
  // The head every first page carries from now on: "<title>" + ATitle + " - site</title>".
  void SetPageTitle(const QString &ATitle) {
    std::lock_guard Lock(FPageTitleMutex);
    FPageTitle = "<title>" + ATitle.toUtf8() + " - 文库</title>\n";
  }

  TWenkuPerlConfig Rules() const {
    TWenkuPerlConfig C = DefaultWenkuPerlConfig();
    C.wcFileTextUrl = FService.Url(QStringLiteral("/view/[#FileID#]?pn=1"));
    C.wcPageTextPerl = QStringLiteral("<text>(?<PageText>[\\S\\s]*)</text>");
    C.wcNextPageUrl = QStringLiteral("<next>(?<NextPageUrl>[\\S\\s]*)</next>");
    C.wcPageCountPerl = QStringLiteral("<n>(?<PageNum>\\d*)/(?<PageCount>\\d*)</n>");
    C.wcEliminatePerlArr.clear();
    return C;
  }

  // Makes the task for the document as the main window does and runs its worker to the end.
  // Returns the task's row state and its target in ATarget.
  int Download(TDownListModel &AList, const TWenkuFile &AFile, const TWenkuPerlConfig &ARules,
               QString *ATarget = nullptr) {
    const TAddDownTaskResult Task = AddDownTask(AList.Tasks(), AFile, FRoot + DownloadFolder);
    EXPECT_TRUE(Task.StartWorker);
    const TWenkuFile &Record = AList.Tasks().Record(Task.Row);
    if (ATarget) *ATarget = Record.wfFileName;
    new TDownWenkuThread(Record.wfFileId, Record.wfFileName, ARules, &AList.Tasks(), Task.Token);
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 60000));
    return AList.StateIndex(AList.Tasks().RowOfToken(Task.Token));
  }

  // Checks that ATarget names a whole saved document directly inside the download folder
  // (AFolder, relative to the sandbox).
  void ExpectSavedInDownloadFolder(const QString &ATarget, const QString &AFolder = DownloadFolder) {
    const QFileInfo Info(ATarget);
    EXPECT_EQ(Info.absolutePath() + QLatin1Char('/'), FRoot + AFolder) << ATarget.toStdString();
    EXPECT_TRUE(Info.fileName().endsWith(QLatin1String(".txt")));
    EXPECT_FALSE(Info.fileName().contains(QLatin1Char('/')));
    EXPECT_LE(Info.fileName().toUtf8().size(), TaskFileNames::MaxFileNameBytes);
    EXPECT_FALSE(Info.isSymLink());
    QFile File(ATarget);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << ATarget.toStdString();
    EXPECT_EQ(File.readAll(), SavedBytes);
  }

  QTemporaryDir FSandbox;
  QString FRoot;  // ends in "/"
  std::mutex FPageTitleMutex;
  QByteArray FPageTitle;  // guarded by FPageTitleMutex
  TFakeService FService;
  TFakeResponse FRulesAnswer = TFakeResponse::WithStatus(404);
};

// --- Titles, as they come from a search hit or the new-task dialog ----------------------------

struct TTitleCase {
  const char *Name;
  QString Title;
};

std::ostream &operator<<(std::ostream &AStream, const TTitleCase &ACase) { return AStream << ACase.Name; }

class HostileTitleTest : public HostilePathsTest, public ::testing::WithParamInterface<TTitleCase> {};

TEST_P(HostileTitleTest, TheDocumentIsSavedInsideTheDownloadFolderAndNothingElseChanges) {
  const TSnapshot Before = Snapshot(FRoot);
  TDownListModel List;
  TWenkuFile File;
  File.wfFileId = QStringLiteral("doc1");
  File.wfFileTitle = GetParam().Title;
  QString Target;
  EXPECT_EQ(Download(List, File, Rules(), &Target), TDownListModel::StateComplete);
  ExpectSavedInDownloadFolder(Target);

  const QStringList Changed = Changes(Before, Snapshot(FRoot));
  EXPECT_EQ(Changed.size(), 1) << Show(Changed);
  EXPECT_EQ(Changed.value(0), QDir(FRoot).relativeFilePath(Target)) << Show(Changed);
  EXPECT_TRUE(Escapes(Changed, {DownloadFolder}).isEmpty()) << Show(Changed);
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
  EXPECT_EQ(Read(DownloadFolder + QStringLiteral("existing.txt")), "an older document");
}

// The same titles read from a document's first page by a task made from its id: the title
// (cleaned as a hit's) renames the task, and still the one file it changes is its document
// inside the download folder; the stand-in name it was made with is given back.
TEST_P(HostileTitleTest, ATitleFromTheFirstPageIsSavedInsideTheDownloadFolderAndNothingElseChanges) {
  SetPageTitle(GetParam().Title);
  const TSnapshot Before = Snapshot(FRoot);
  TDownListModel List;
  QString Target;
  EXPECT_EQ(Download(List, NewTaskRecord(QStringLiteral("doc1")), Rules(), &Target), TDownListModel::StateComplete);
  const TWenkuFile &Record = List.Tasks().Record(0);
  EXPECT_FALSE(Record.wfTitleFromPages);
  // Only a title of nothing but blanks and control characters leaves the stand-in title.
  EXPECT_EQ(Record.wfFileTitle == QStringLiteral("新建任务"), TextHelpers::TrimControl(GetParam().Title).isEmpty())
      << Record.wfFileTitle.toStdString();
  ExpectSavedInDownloadFolder(Record.wfFileName);

  const QStringList Changed = Changes(Before, Snapshot(FRoot));
  EXPECT_EQ(Changed.size(), 1) << Show(Changed);
  EXPECT_EQ(Changed.value(0), QDir(FRoot).relativeFilePath(Record.wfFileName)) << Show(Changed);
  EXPECT_TRUE(Escapes(Changed, {DownloadFolder}).isEmpty()) << Show(Changed);
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
  EXPECT_EQ(Read(DownloadFolder + QStringLiteral("existing.txt")), "an older document");
}

INSTANTIATE_TEST_SUITE_P(
    Titles, HostileTitleTest,
    ::testing::Values(
        TTitleCase{"ParentParent", QStringLiteral("../../x")}, TTitleCase{"Parent", QStringLiteral("..")},
        TTitleCase{"Dot", QStringLiteral(".")}, TTitleCase{"AbsolutePath", QStringLiteral("/etc/x")},
        TTitleCase{"Subfolder", QStringLiteral("a/b")}, TTitleCase{"Backslash", QStringLiteral("\\")},
        TTitleCase{"DriveLetter", QStringLiteral("C:\\x")},
        TTitleCase{"NulAndControls", QStringLiteral("a") + QChar(0) + QStringLiteral("/../b\x01\x1b[2J\x7f\n\r\t")},
        TTitleCase{"OnlyNul", QString(QChar(0))}, TTitleCase{"LongCjk", QString(300, QChar(0x6587))},
        TTitleCase{"LongCjkWithSeparators",
                   QString(120, QChar(0x6587)) + QStringLiteral("/../") + QString(120, QChar(0x6587))},
        TTitleCase{"LongSurrogatePairs", QString::fromUcs4(std::u32string(100, U'\U0001F600').c_str(), 100)},
        TTitleCase{"Home", QStringLiteral("~/x")}, TTitleCase{"Tilde", QStringLiteral("~")},
        TTitleCase{"Option", QStringLiteral("-rf")}, TTitleCase{"OnlyDots", QStringLiteral("....")},
        TTitleCase{"OnlyBlanks", QStringLiteral("     ")}, TTitleCase{"DotsAndBlanks", QStringLiteral(" . . . ")},
        TTitleCase{"Empty", QString()}, TTitleCase{"ReservedDevice", QStringLiteral("CON")},
        TTitleCase{"ReservedWithExtension", QStringLiteral("nul.txt")},
        TTitleCase{"RightToLeftOverride", QStringLiteral("\u202Etxt.exe")},
        TTitleCase{"DirectionMarksAroundParent", QStringLiteral("\u200F..\u200E/\u200F..\u200E/x")},
        TTitleCase{"FullWidthSlash", QStringLiteral("..\uFF0F..\uFF0Fx")},
        TTitleCase{"EqualsAnExistingFile", QStringLiteral("existing")},
        TTitleCase{"EqualsALinkToOutside", QStringLiteral("link")},
        TTitleCase{"LinkThroughParents", QStringLiteral("../../outside/victim")},
        TTitleCase{"DeviceFile", QStringLiteral("/dev/null")}),
    [](const ::testing::TestParamInfo<TTitleCase> &AInfo) { return std::string(AInfo.param.Name); });

// A title from the first page that names an existing document or a link gets the next free
// name too.
TEST_F(HostilePathsTest, TitlesFromPagesOfExistingFilesAndLinksGetFreshNames) {
  TDownListModel List;
  SetPageTitle(QStringLiteral("existing"));
  Download(List, NewTaskRecord(QStringLiteral("a")), Rules());
  EXPECT_EQ(QFileInfo(List.Tasks().Record(0).wfFileName).fileName(), QStringLiteral("existing(1).txt"));
  SetPageTitle(QStringLiteral("link"));
  Download(List, NewTaskRecord(QStringLiteral("b")), Rules());
  EXPECT_EQ(QFileInfo(List.Tasks().Record(0).wfFileName).fileName(), QStringLiteral("link(1).txt"));
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
  EXPECT_EQ(Read(DownloadFolder + QStringLiteral("existing.txt")), "an older document");
}

// A title that equals an existing document's name gets the next free name; the older
// document and the file a link in the folder points to stay as they were.
TEST_F(HostilePathsTest, TitlesOfExistingFilesAndLinksGetFreshNames) {
  TDownListModel List;
  TWenkuFile File;
  File.wfFileId = QStringLiteral("a");
  File.wfFileTitle = QStringLiteral("existing");
  QString Target;
  EXPECT_EQ(Download(List, File, Rules(), &Target), TDownListModel::StateComplete);
  EXPECT_EQ(QFileInfo(Target).fileName(), QStringLiteral("existing(1).txt"));
  File.wfFileId = QStringLiteral("b");
  File.wfFileTitle = QStringLiteral("link");
  EXPECT_EQ(Download(List, File, Rules(), &Target), TDownListModel::StateComplete);
  EXPECT_EQ(QFileInfo(Target).fileName(), QStringLiteral("link(1).txt"));
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
  EXPECT_EQ(Read(DownloadFolder + QStringLiteral("existing.txt")), "an older document");
}

// --- What lies at a task's name when it saves ------------------------------------------------

struct TForeignCase {
  const char *Name;
  // Done to the task's reserved name (a path in the sandbox, relative) after the task is made
  // and before it saves: what another copy of the program, or anyone, put there meanwhile.
  std::function<void(const QString &APath)> Meanwhile;
  QString SavedAs;  // the name the document is saved under
};

std::ostream &operator<<(std::ostream &AStream, const TForeignCase &ACase) { return AStream << ACase.Name; }

class ForeignTargetTest : public HostilePathsTest, public ::testing::WithParamInterface<TForeignCase> {};

// A task's name is reserved on disk when the task is made; a save renames the document over
// that reservation only while it is still the empty file the task made. Whatever else stands
// there then stays as it is, and the document takes the next free name, which the row carries.
TEST_P(ForeignTargetTest, ASaveReplacesOnlyTheTasksOwnReservation) {
  TDownListModel List;
  TWenkuFile File;
  File.wfFileId = QStringLiteral("doc");
  File.wfFileTitle = QStringLiteral("doc");
  const TAddDownTaskResult Task = AddDownTask(List.Tasks(), File, FRoot + DownloadFolder);
  const QString Reserved = List.Tasks().Record(Task.Row).wfFileName;
  ASSERT_EQ(Reserved, FRoot + DownloadFolder + QStringLiteral("doc.txt"));
  EXPECT_TRUE(QFileInfo(Reserved).isFile());  // the name is taken for every copy to see
  if (GetParam().Meanwhile) GetParam().Meanwhile(Reserved);
  const TSnapshot Before = Snapshot(FRoot);

  new TDownWenkuThread(File.wfFileId, Reserved, Rules(), &List.Tasks(), Task.Token);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 60000));
  ASSERT_EQ(List.StateIndex(Task.Row), TDownListModel::StateComplete);
  const QString Saved = FRoot + DownloadFolder + GetParam().SavedAs;
  EXPECT_EQ(List.Tasks().Record(Task.Row).wfFileName, Saved);
  EXPECT_EQ(List.Tasks().Entries().value(0).Record.wfFileName, Saved);  // so the kept list has it too
  ExpectSavedInDownloadFolder(Saved);
  QStringList Changed = Changes(Before, Snapshot(FRoot));
  EXPECT_EQ(Changed, QStringList{DownloadFolder + GetParam().SavedAs}) << Show(Changed);
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, ForeignTargetTest,
    ::testing::Values(TForeignCase{"ItsOwnReservation", nullptr, QStringLiteral("doc.txt")},
                      TForeignCase{"ReservationGone", [](const QString &P) { ASSERT_TRUE(QFile::remove(P)); },
                                   QStringLiteral("doc.txt")},
                      TForeignCase{"AnotherCopysDocument",
                                   [](const QString &P) {
                                     ASSERT_TRUE(QFile::remove(P));
                                     QFile F(P);
                                     ASSERT_TRUE(F.open(QIODevice::WriteOnly));
                                     F.write("another copy's document");
                                   },
                                   QStringLiteral("doc(1).txt")},
                      TForeignCase{"AnotherCopysReservation",
                                   [](const QString &P) {
                                     ASSERT_TRUE(QFile::remove(P));
                                     ASSERT_TRUE(TaskFileNames::ReservePath(P).Identity.Known);
                                   },
                                   QStringLiteral("doc(1).txt")},
                      TForeignCase{"WrittenToSince",
                                   [](const QString &P) {
                                     QFile F(P);
                                     ASSERT_TRUE(F.open(QIODevice::Append));
                                     F.write("someone's text");
                                   },
                                   QStringLiteral("doc(1).txt")},
                      TForeignCase{"ALinkToOutside",
                                   [](const QString &P) {
                                     ASSERT_TRUE(QFile::remove(P));
                                     ASSERT_TRUE(QFile::link(QStringLiteral("../../outside/victim"), P));
                                   },
                                   QStringLiteral("doc(1).txt")},
                      TForeignCase{"AFolder",
                                   [](const QString &P) {
                                     ASSERT_TRUE(QFile::remove(P));
                                     ASSERT_TRUE(QDir().mkdir(P));
                                   },
                                   QStringLiteral("doc(1).txt")}),
    [](const ::testing::TestParamInfo<TForeignCase> &AInfo) { return std::string(AInfo.param.Name); });

// --- A task list someone else prepared ------------------------------------------------------

// The identity the kept task carries: none, that of the file at its name (or of the file that
// stood there and was replaced since), or that of a reservation the program made at its name.
enum class TKeptIdentity { None, OfTheFile, OfTheFileReplacedSince, OfItsReservation };

struct TKeptCase {
  const char *Name;
  int State;         // as the file says
  QString FileName;  // relative to the sandbox
  QString Title;
  TKeptIdentity Identity;
  int RestoredState;   // once its worker, if any, has ended
  bool Outside;        // failed as lying outside the download folder: nothing fetched
  QString SavedAs;     // relative; empty: nothing saved
  bool DeleteRemoves;  // whether 删除 removes the task's file
  // The download folder the file says the task was made for: relative to the sandbox, or as it
  // is written where KeptFolderAsWritten; none when empty (a file of an older version).
  QString KeptFolder = {};
  bool KeptFolderAsWritten = false;
};

std::ostream &operator<<(std::ostream &AStream, const TKeptCase &ACase) { return AStream << ACase.Name; }

class PreparedTaskListTest : public HostilePathsTest, public ::testing::WithParamInterface<TKeptCase> {};

// Tasks.json is read as the program reads it and its tasks put back in the queue with the
// download folder of the settings. Whatever the file says, a document goes only into that
// folder, or into the former download folder the task was made for when the program's own
// file for the task is still there to show it, and never over a file the program did not make
// there; 删除 removes only the file the program saved for the task.
TEST_P(PreparedTaskListTest, KeptTasksWriteAndDeleteOnlyTheirOwnFilesInTheDownloadFolder) {
  const TKeptCase &C = GetParam();
  ASSERT_TRUE(QFile::link(QStringLiteral("../../outside"), FRoot + DownloadFolder + QStringLiteral("sub")));
  // A download folder of an earlier run, and a file below it.
  ASSERT_TRUE(QDir().mkpath(FRoot + QStringLiteral("former/deeper")));
  Write(QStringLiteral("former/kept.txt"), "a document saved in the former folder");
  Write(QStringLiteral("former/deeper/kept.txt"), "a document below the former folder");
  Write(QStringLiteral("former/bashrc"), "bashrc");
  if (C.Identity == TKeptIdentity::OfItsReservation) {
    ASSERT_TRUE(TaskFileNames::ReservePath(FRoot + C.FileName).Identity.Known);
  }
  TDownListModel::TEntry Entry;
  Entry.Key = QStringLiteral("doc");
  Entry.State = static_cast<TTaskState>(C.State);
  Entry.Position = Entry.Total = C.State == TDownListModel::StateComplete ? 1 : 0;
  Entry.Record.wfFileId = Entry.Key;
  Entry.Record.wfFileTitle = C.Title;
  Entry.Record.wfFileName = FRoot + C.FileName;
  if (C.Identity != TKeptIdentity::None) Entry.Record.wfFileIdentity = TaskFileNames::IdentityOf(FRoot + C.FileName);
  Entry.Record.wfFileIdentity.Reserved = C.Identity == TKeptIdentity::OfItsReservation;
  if (!C.KeptFolder.isEmpty())
    Entry.Record.wfDownloadFolder = C.KeptFolderAsWritten ? C.KeptFolder : FRoot + C.KeptFolder;
  if (C.Identity == TKeptIdentity::OfTheFileReplacedSince) {
    ASSERT_TRUE(QFile::remove(FRoot + C.FileName));
    Write(C.FileName, "replaced since");
  }
  const QString TaskList = FRoot + ProgramFolder + QStringLiteral("Tasks.json");
  ASSERT_TRUE(TaskListFile::Save(TaskList, {Entry}));
  const TSnapshot Before = Snapshot(FRoot);

  TDownListModel List;
  const TWenkuPerlConfig C2 = Rules();
  TDownQueue Queue(List.Tasks(), [&](const TWenkuFile &ARecord, quint64 AToken) -> TWorkerThread * {
    return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, C2, &List.Tasks(), AToken);
  });
  QList<TDownListModel::TEntry> Kept;
  ASSERT_EQ(TaskListFile::Load(TaskList, Kept), TaskListFile::TLoadResult::Loaded);
  {
    // A folder kept as a relative path is not taken, even where it would name the file's
    // folder read against the current folder.
    const QString Current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FRoot));
    Queue.Restore(Kept, FRoot + DownloadFolder);
    ASSERT_TRUE(QDir::setCurrent(Current));
  }
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 60000));
  ASSERT_EQ(List.rowCount(), 1);
  EXPECT_EQ(List.StateIndex(0), C.RestoredState);
  EXPECT_EQ(List.Tasks().FailureReason(0),
            C.Outside ? TFailureReason{TFailureKind::OutsideDownloadFolder} : TFailureReason{});
  if (C.Outside) { EXPECT_EQ(FService.RequestCount(), 0); }
  QStringList Changed = Changes(Before, Snapshot(FRoot));
  if (C.SavedAs.isEmpty()) {
    EXPECT_TRUE(Changed.isEmpty()) << Show(Changed);
  } else {
    EXPECT_EQ(Changed, QStringList{C.SavedAs}) << Show(Changed);
    EXPECT_EQ(List.Tasks().Record(0).wfFileName, FRoot + C.SavedAs);
    ExpectSavedInDownloadFolder(FRoot + C.SavedAs, C.KeptFolder.isEmpty() ? DownloadFolder : C.KeptFolder);
  }

  const QString File = List.Tasks().Record(0).wfFileName;
  const TSnapshot BeforeDelete = Snapshot(FRoot);
  Queue.DeleteTask(0);
  Changed = Changes(BeforeDelete, Snapshot(FRoot));
  if (C.DeleteRemoves)
    EXPECT_EQ(Changed, QStringList{QDir(FRoot).relativeFilePath(File)}) << Show(Changed);
  else
    EXPECT_TRUE(Changed.isEmpty()) << Show(Changed);
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
}

constexpr int Waiting = TDownListModel::StateWaiting, Complete = TDownListModel::StateComplete,
              Failed = TDownListModel::StateFailed;

INSTANTIATE_TEST_SUITE_P(
    TaskLists, PreparedTaskListTest,
    ::testing::Values(
        TKeptCase{
            "WaitingElsewhere", Waiting, "outside/victim", "victim", TKeptIdentity::None, Failed, true, {}, false},
        TKeptCase{"WaitingElsewhereAsText",
                  Waiting,
                  "outside/victim.txt",
                  "victim",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false},
        TKeptCase{"WaitingThroughParents",
                  Waiting,
                  "program/Download/../../outside/victim.txt",
                  "victim",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false},
        TKeptCase{"WaitingThroughALinkedFolder",
                  Waiting,
                  "program/Download/sub/victim.txt",
                  "victim",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false},
        TKeptCase{"WaitingNotAText",
                  Waiting,
                  "program/Download/.bashrc",
                  "bashrc",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false},
        TKeptCase{"CompleteElsewhereWithItsTrueIdentity",
                  Complete,
                  "outside/victim",
                  "victim",
                  TKeptIdentity::OfTheFile,
                  Failed,
                  true,
                  {},
                  false},
        TKeptCase{"WaitingOverALinkToOutside", Waiting, "program/Download/link.txt", "link", TKeptIdentity::None,
                  Complete, false, "program/Download/link(1).txt", true},
        TKeptCase{"WaitingOverADocumentItDidNotSave", Waiting, "program/Download/existing.txt", "existing",
                  TKeptIdentity::None, Complete, false, "program/Download/existing(1).txt", true},
        TKeptCase{"WaitingOverAFileReplacedSince", Waiting, "program/Download/existing.txt", "existing",
                  TKeptIdentity::OfTheFileReplacedSince, Complete, false, "program/Download/existing(1).txt", true},
        TKeptCase{"WaitingOverItsOwnDocument", Waiting, "program/Download/existing.txt", "existing",
                  TKeptIdentity::OfTheFile, Complete, false, "program/Download/existing.txt", true},
        TKeptCase{"CompleteReplacedSince",
                  Complete,
                  "program/Download/existing.txt",
                  "existing",
                  TKeptIdentity::OfTheFileReplacedSince,
                  Complete,
                  false,
                  {},
                  false},
        TKeptCase{"CompleteWithoutIdentity",
                  Complete,
                  "program/Download/existing.txt",
                  "existing",
                  TKeptIdentity::None,
                  Complete,
                  false,
                  {},
                  false},
        TKeptCase{"CompleteItsOwnDocument",
                  Complete,
                  "program/Download/existing.txt",
                  "existing",
                  TKeptIdentity::OfTheFile,
                  Complete,
                  false,
                  {},
                  true},
        // Made for a download folder of an earlier run: trusted only with the program's own
        // file for the task there, directly in that folder.
        TKeptCase{"CompleteInAFormerFolderWithItsTrueIdentity",
                  Complete,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFile,
                  Complete,
                  false,
                  {},
                  true,
                  "former/"},
        TKeptCase{"CompleteInAFormerFolderReplacedSince",
                  Complete,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFileReplacedSince,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"CompleteInAFormerFolderWithoutIdentity",
                  Complete,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"WaitingInAFormerFolderWithItsReservation", Waiting, "former/new.txt", "new",
                  TKeptIdentity::OfItsReservation, Complete, false, "former/new.txt", true, "former/"},
        TKeptCase{"WaitingInAFormerFolderOverAFileItDidNotSave",
                  Waiting,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"WaitingInAFormerFolderWithAnotherFilesIdentity",
                  Waiting,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFileReplacedSince,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"FormerFolderIsAnotherFolderThanTheFiles",
                  Complete,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFile,
                  Failed,
                  true,
                  {},
                  false,
                  "outside/"},
        TKeptCase{"FormerFolderAboveTheFile",
                  Complete,
                  "former/deeper/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFile,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"FormerFolderNotAText",
                  Complete,
                  "former/bashrc",
                  "bashrc",
                  TKeptIdentity::OfTheFile,
                  Failed,
                  true,
                  {},
                  false,
                  "former/"},
        TKeptCase{"FormerFolderRelative",
                  Complete,
                  "former/kept.txt",
                  "kept",
                  TKeptIdentity::OfTheFile,
                  Failed,
                  true,
                  {},
                  false,
                  "former/",
                  true},
        TKeptCase{"FormerFolderThroughALinkedFolderWithoutIdentity",
                  Waiting,
                  "program/Download/sub/victim.txt",
                  "victim",
                  TKeptIdentity::None,
                  Failed,
                  true,
                  {},
                  false,
                  "program/Download/sub/"}),
    [](const ::testing::TestParamInfo<TKeptCase> &AInfo) { return std::string(AInfo.param.Name); });

// Titles as a search page delivers them: cut out by the rules' patterns and cleaned, entities
// decoded (so "&#47;" stays, "&lt;" becomes "<"), then queued like a picked hit.
TEST_F(HostilePathsTest, HitsOfASearchPageAreSavedInsideTheDownloadFolder) {
  const QStringList Titles = {QStringLiteral("../../x"),
                              QStringLiteral("/etc/x"),
                              QStringLiteral("..&#47;..&#47;x"),
                              QStringLiteral("&lt;..&gt;/..\\x"),
                              QStringLiteral("<b>..</b>/<i>..</i>/x"),
                              QStringLiteral("&amp;lt;&#0;..")};
  QString Page = QStringLiteral("<list>");
  for (int I = 0; I < Titles.size(); ++I)
    Page += QStringLiteral("<hit id=\"../../id%1\">%2</hit>").arg(I).arg(Titles.at(I));
  Page += QStringLiteral("</list>");
  TWenkuPerlConfig C = Rules();
  C.wcListRangePerl = QStringLiteral("<list>([\\S\\s]*)</list>");
  C.wcFileListPerl = QStringLiteral("<hit id=\"(?<FileId>[\\S\\s]*)\">(?<FileTitle>[\\S\\s]*)</hit>");
  TPerlRegEx RegEx;
  const TWenkuFileArr Hits = ParseSearchPage(Page, C, RegEx);
  ASSERT_EQ(Hits.size(), Titles.size());

  const TSnapshot Before = Snapshot(FRoot);
  TDownListModel List;
  QStringList Targets;
  for (const TWenkuFile &Hit : Hits) {
    QString Target;
    EXPECT_EQ(Download(List, Hit, C, &Target), TDownListModel::StateComplete) << Hit.wfFileTitle.toStdString();
    ExpectSavedInDownloadFolder(Target);
    Targets << QDir(FRoot).relativeFilePath(Target);
  }
  QStringList Changed = Changes(Before, Snapshot(FRoot));
  Changed.sort();
  Targets.sort();
  EXPECT_EQ(Changed, Targets) << Show(Changed);
  EXPECT_TRUE(Escapes(Changed, {DownloadFolder}).isEmpty()) << Show(Changed);
}

// --- Rules files and rules that lead elsewhere --------------------------------------------

struct TRulesCase {
  const char *Name;
  // The rules file as it stands in the program folder (APort: the fake service's port).
  std::function<QByteArray(quint16 APort)> File;
  QString FileId = QStringLiteral("doc");
  bool Saves = true;     // whether the download gets its document
  int Eliminations = 0;  // length of the elimination list the file gives
};

std::ostream &operator<<(std::ostream &AStream, const TRulesCase &ACase) { return AStream << ACase.Name; }

// A rules file whose text page address is AFileTextUrl ("HOST" standing for the fake
// service), with the fake service's patterns, AEliminate and AExtra.
QByteArray RulesText(quint16 APort, const QByteArray &AFileTextUrl, const QByteArray &AExtra = {},
                     const QByteArray &AEliminate = "EliminatePerl1=\r\n") {
  const QByteArray Host = "127.0.0.1:" + QByteArray::number(APort);
  QByteArray Url = AFileTextUrl;
  Url.replace("HOST", Host);
  return "[Perl]\r\nFileTextUrl=" + Url +
         "\r\nPageTextPerl=<text>(?<PageText>[\\S\\s]*)</text>\r\n"
         "NextPageUrl=<next>(?<NextPageUrl>[\\S\\s]*)</next>\r\n"
         "PageCountPerl=<n>(?<PageNum>\\d*)/(?<PageCount>\\d*)</n>\r\n" +
         AEliminate + AExtra;
}

class HostileRulesFileTest : public HostilePathsTest, public ::testing::WithParamInterface<TRulesCase> {};

// The rules file is read as the window reads it, and a download with those rules runs to its
// end: the loader writes nothing, and the worker writes nothing but its document.
TEST_P(HostileRulesFileTest, LoadingAndDownloadingWriteOnlyInsideTheDownloadFolder) {
  const QByteArray File = GetParam().File(FService.Port());
  Write(RulesFile, File);
  const TSnapshot Before = Snapshot(FRoot);

  TWenkuPerlConfig C;
  LoadWenkuPerlConfigFile(FRoot + RulesFile, C);
  EXPECT_TRUE(Changes(Before, Snapshot(FRoot)).isEmpty()) << "the loader wrote something";
  for (const QString &Value : {C.wcSearchUrl, C.wcFileTextUrl, C.wcPageTextPerl, C.wcFileListPerl})
    EXPECT_LE(Value.size(), 2047);
  EXPECT_EQ(C.wcEliminatePerlArr.size(), GetParam().Eliminations);
  // The file's own address, never the built-in one: no case reaches past the loopback.
  ASSERT_NE(C.wcFileTextUrl, DefaultWenkuPerlConfig().wcFileTextUrl);

  TDownListModel List;
  TWenkuFile Doc;
  Doc.wfFileId = GetParam().FileId;
  Doc.wfFileTitle = QStringLiteral("../../x");
  QString Target;
  const int State = Download(List, Doc, C, &Target);
  const QStringList Changed = Changes(Before, Snapshot(FRoot));
  EXPECT_TRUE(Escapes(Changed, {DownloadFolder}).isEmpty()) << Show(Changed);
  if (GetParam().Saves) {
    // A next page that cannot be fetched leaves the document incomplete, its place kept
    // beside it in the download folder.
    const bool Cut = GetParam().FileId.startsWith(QStringLiteral("next-"));
    EXPECT_EQ(State, Cut ? static_cast<int>(TTaskState::Incomplete) : TDownListModel::StateComplete);
    ExpectSavedInDownloadFolder(Target);
    EXPECT_EQ(Changed.size(), Cut ? 2 : 1) << Show(Changed);
  } else {
    EXPECT_EQ(State, TDownListModel::StateFailed);
    EXPECT_TRUE(Changed.isEmpty()) << Show(Changed);
  }
  EXPECT_EQ(Read(RulesFile), File);
  EXPECT_EQ(Read(QStringLiteral("outside/victim")), "victim");
}

INSTANTIATE_TEST_SUITE_P(
    RulesFiles, HostileRulesFileTest,
    ::testing::Values(
        TRulesCase{"DotSegmentsInTheAddress",
                   [](quint16 P) { return RulesText(P, "http://HOST/view/../../../../etc/[#FileID#]?pn=1"); },
                   QStringLiteral("../../x")},
        TRulesCase{"FileIdWithParents", [](quint16 P) { return RulesText(P, "http://HOST/view/[#FileID#]?pn=1"); },
                   QStringLiteral("../../../../outside/victim")},
        TRulesCase{"FileIdWithNulAndBreaks", [](quint16 P) { return RulesText(P, "http://HOST/view/[#FileID#]?pn=1"); },
                   QStringLiteral("a\r\nHost: evil\r\n") + QChar(0)},
        TRulesCase{"FileAddress", [](quint16 P) { return RulesText(P, "file:///etc/passwd?[#FileID#]"); },
                   QStringLiteral("doc"), false},
        TRulesCase{"AddressIsAPath", [](quint16 P) { return RulesText(P, "../../outside/victim"); },
                   QStringLiteral("doc"), false},
        TRulesCase{"HttpsAddress", [](quint16 P) { return RulesText(P, "https://HOST/view/[#FileID#]"); },
                   QStringLiteral("doc"), false},
        TRulesCase{"NextPageIsAFile", [](quint16 P) { return RulesText(P, "http://HOST/view/[#FileID#]?pn=1"); },
                   QStringLiteral("next-file")},
        TRulesCase{"NextPageLeavesThroughParents",
                   [](quint16 P) { return RulesText(P, "http://HOST/view/[#FileID#]?pn=1"); },
                   QStringLiteral("next-parents")},
        TRulesCase{"OverLongLine",
                   [](quint16 P) {
                     return RulesText(P, "http://HOST/view/[#FileID#]?pn=1",
                                      "SearchUrl=" + QByteArray(4 << 20, '/') + "\r\n");
                   }},
        TRulesCase{"OverLongAddress",
                   [](quint16 P) { return RulesText(P, "http://HOST/view/[#FileID#]?pn=1&" + QByteArray(5000, 'q')); }},
        TRulesCase{"ManyLines",
                   [](quint16 P) {
                     QByteArray Junk;
                     for (int I = 0; I < 50000; ++I) Junk += "k" + QByteArray::number(I) + "=../../x\n";
                     return RulesText(P, "http://HOST/view/[#FileID#]?pn=1", Junk);
                   }},
        TRulesCase{"ManyEliminationPatterns",
                   [](quint16 P) {
                     // Read in one pass: the list runs up to the first missing number.
                     QByteArray List;
                     for (int I = 1; I <= 10000; ++I)
                       List += "EliminatePerl" + QByteArray::number(I) + "=never(" + QByteArray::number(I) + ")\r\n";
                     return RulesText(P, "http://HOST/view/[#FileID#]?pn=1", {}, List);
                   },
                   QStringLiteral("doc"), true, 10000},
        TRulesCase{"BinaryGarbage",
                   [](quint16 P) {
                     QByteArray Junk;
                     for (int I = 0; I < 1 << 16; ++I) Junk += char((I * 7919) & 0xFF);
                     return Junk.append("\r\n").append(RulesText(P, "http://HOST/view/[#FileID#]?pn=1"));
                   }},
        TRulesCase{"Utf16WithAnOddByte",
                   [](quint16 P) {
                     const QString Text = QString::fromLatin1(RulesText(P, "http://HOST/view/[#FileID#]?pn=1"));
                     return QByteArray("\xFF\xFE")
                         .append(reinterpret_cast<const char *>(Text.utf16()), Text.size() * 2)
                         .append('\x01');
                   }},
        TRulesCase{"Utf8MarkAndInvalidBytes",
                   [](quint16 P) {
                     return QByteArray("\xEF\xBB\xBF\r\n")
                         .append(RulesText(P, "http://HOST/view/[#FileID#]?pn=1"))
                         .append("\xC0\xAF\xFF\xFE\xE2\x80\xAE");
                   }}),
    [](const ::testing::TestParamInfo<TRulesCase> &AInfo) { return std::string(AInfo.param.Name); });

// --- The rules updater and what the rules server answers -----------------------------------

struct TUpdaterCase {
  const char *Name;
  std::function<TFakeResponse()> Answer;
  bool Stores;  // whether the answer replaces the rules file
};

std::ostream &operator<<(std::ostream &AStream, const TUpdaterCase &ACase) { return AStream << ACase.Name; }

class HostileRulesServerTest : public HostilePathsTest, public ::testing::WithParamInterface<TUpdaterCase> {};

// The updater writes its own rules file, whole, and nothing else; the file it stored is then
// loaded as the window loads it, without writing anything.
TEST_P(HostileRulesServerTest, OnlyTheRulesFileIsReplacedWhole) {
  FRulesAnswer = GetParam().Answer();
  const QByteArray Old = Read(RulesFile);
  const TSnapshot Before = Snapshot(FRoot);
  bool Ended = false;
  auto *Updater =
      new TGetWenkuPerlConfigThread(FService.Url(QStringLiteral("/WenkuPerlConfig.txt")), FRoot + RulesFile);
  Updater->SetOnTerminate([&Ended](TWorkerThread *) { Ended = true; });
  Updater->Start();
  ASSERT_TRUE(WaitUntil([&] { return Ended && TWorkerThread::LiveCount() == 0; }, 120000));

  const QStringList Changed = Changes(Before, Snapshot(FRoot));
  if (GetParam().Stores) {
    EXPECT_EQ(Changed, QStringList{RulesFile}) << Show(Changed);
    EXPECT_TRUE(Read(RulesFile) == FRulesAnswer.Body) << "the stored rules file is not the answer, byte for byte";
  } else {
    EXPECT_TRUE(Changed.isEmpty()) << Show(Changed);
    EXPECT_EQ(Read(RulesFile), Old);
  }
  EXPECT_TRUE(Escapes(Changed, {RulesFile}).isEmpty()) << Show(Changed);

  const TSnapshot Stored = Snapshot(FRoot);
  TWenkuPerlConfig C;
  LoadWenkuPerlConfigFile(FRoot + RulesFile, C);
  EXPECT_TRUE(Changes(Stored, Snapshot(FRoot)).isEmpty()) << "the loader wrote something";
}

TFakeResponse RulesAnswer(const QByteArray &ABody) {
  TFakeResponse Response = TFakeResponse::Ok(ABody);
  return Response;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileRulesServerTest,
    ::testing::Values(
        TUpdaterCase{"RulesLeadingElsewhere",
                     [] {
                       return RulesAnswer(
                           "[Perl]\r\nFileTextUrl=file:///etc/passwd\r\nDownloadPath=/etc/\r\n"
                           "SearchUrl=../../x\r\nFileListPerl=(?<FileTitle>../../x)\r\n");
                     },
                     true},
        TUpdaterCase{"NameHeadersAndLinks",
                     [] {
                       TFakeResponse R = RulesAnswer("[Perl]\r\nTXTTypeTag=x\r\n");
                       R.AddHeader("Content-Disposition", "attachment; filename=\"../../outside/victim\"");
                       R.AddHeader("Content-Location", "/../../etc/x");
                       return R;
                     },
                     true},
        // Over the updater's limit of 1 MiB once inflated: refused, nothing written.
        TUpdaterCase{"HugeGzippedRules",
                     [] {
                       TFakeResponse R = RulesAnswer("[Perl]\r\n" + QByteArray(8 << 20, 'r'));
                       R.Coding = TFakeResponse::TCoding::Gzip;
                       return R;
                     },
                     false},
        TUpdaterCase{"HugeAnswerWithoutRules", [] { return RulesAnswer(QByteArray(16 << 20, '.')); }, false},
        TUpdaterCase{"BinaryWithRulesInside",
                     [] {
                       QByteArray Body;
                       for (int I = 0; I < 4096; ++I) Body += char((I * 131) & 0xFF);
                       return RulesAnswer(Body + QByteArray("\0[Perl]\0", 8) + Body);
                     },
                     true},
        TUpdaterCase{"RedirectToAFile", [] { return TFakeResponse::Redirect(302, "file:///etc/passwd"); }, false},
        TUpdaterCase{"ErrorStatusWithRules",
                     [] { return TFakeResponse::WithStatus(500, "[Perl]\r\nTXTTypeTag=x\r\n"); }, false},
        TUpdaterCase{"BrokenMidBody",
                     [] {
                       TFakeResponse R = RulesAnswer("[Perl]\r\n" + QByteArray(1 << 20, 'r'));
                       R.ResetMidBody = true;
                       return R;
                     },
                     false}),
    [](const ::testing::TestParamInfo<TUpdaterCase> &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
