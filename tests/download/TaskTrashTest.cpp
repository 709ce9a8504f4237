// Deleting a task with its file: a saved document goes to the desktop's Trash (the real
// freedesktop Trash of a home folder made for the test), and is deleted where there is no
// Trash to use; the empty file that reserves an unfinished task's name and the kept place of
// its walk are deleted; a file that is not the task's own stays. And a task downloaded again
// after the download folder changed saves into its own folder, which its tooltip names.

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"
#include "platform/FileTrash.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <QMap>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

QByteArray ReadAll(const QString &APath) {
  QFile File(APath);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<unreadable>");
}

void Write(const QString &APath, const QByteArray &ABytes) {
  QFile File(APath);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
  File.write(ABytes);
}

QStringList Entries(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A home folder of the test's own (HOME and XDG_DATA_HOME), a download folder in it, so on the
// home folder's file system, whose Trash is the home Trash; the current folder an empty one
// of its own. A queue with real download workers against a fake service of one-page
// documents whose text carries the document's id and the service's current edition.
class TaskTrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FRoot.isValid());
    FHome = FRoot.filePath(QStringLiteral("home"));
    FDataHome = FHome + QStringLiteral("/.local/share");
    FFolder = FHome + QStringLiteral("/Downloads/");
    FCurrent = FRoot.filePath(QStringLiteral("current"));
    for (const QString &Folder : {FDataHome, FFolder, FCurrent}) ASSERT_TRUE(QDir().mkpath(Folder));
    FEnvironment.Set("HOME", QFile::encodeName(FHome));
    FEnvironment.Set("XDG_DATA_HOME", QFile::encodeName(FDataHome));
    FFormerCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FCurrent));
    // The file system of the downloads is the home folder's: the move is a rename into the home
    // Trash, the one the desktop shows.
    ASSERT_EQ(QStorageInfo(FFolder), QStorageInfo(QDir::home()));
    ASSERT_EQ(QDir::homePath(), QDir::cleanPath(FHome));

    TWorkerThread::SetPauseScaleForTests(0.005);
    FService.SetHandler([this](const TFakeRequest &ARequest) {
      const QByteArray Id =
          QUrlQuery(QUrl(QString::fromLatin1(ARequest.Target)).query()).queryItemValue(QStringLiteral("id")).toLatin1();
      return TFakeResponse::Ok("<i>1/1</i><div>" + Id + " edition " + QByteArray::number(FEdition.load()) + "</div>");
    });
    FQueue = std::make_unique<TDownQueue>(FList.Tasks(), [this](const TWenkuFile &ARecord, quint64 AToken) {
      return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Rules(), &FList.Tasks(), AToken);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
    FQueue.reset();
    // Nothing of a Trash was ever made in the current folder.
    EXPECT_EQ(Entries(FCurrent), QStringList{});
    EXPECT_TRUE(QDir::setCurrent(FFormerCurrent));
  }

  TWenkuPerlConfig Rules() const {
    TWenkuPerlConfig C;
    C.wcFileTextUrl = FService.Url(QStringLiteral("/m/text?id=[#FileID#]&pn=1"));
    C.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
    C.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
    C.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");
    return C;
  }
  static TWenkuFile Doc(const QString &AId, const QString &ATitle) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = ATitle;
    return Record;
  }
  int RowOf(const QString &AId) const { return FList.Tasks().FindTaskRow(AId); }
  bool IsComplete(const QString &AId) const {
    return RowOf(AId) >= 0 && FList.StateIndex(RowOf(AId)) == TDownListModel::StateComplete;
  }
  // The document AId downloaded into AFolder (the download folder by default); its file.
  QString Download(const QString &AId, const QString &ATitle, const QString &AFolder = {}) {
    FQueue->AddTask(Doc(AId, ATitle), AFolder.isEmpty() ? FFolder : AFolder);
    EXPECT_TRUE(WaitUntil([&] { return IsComplete(AId); }, 30000)) << AId.toStdString();
    return RowOf(AId) >= 0 ? FList.Tasks().Record(RowOf(AId)).wfFileName : QString();
  }
  FileTrash::TRemoval Delete(const QString &AId) {
    FileTrash::TRemoval Removal;
    FQueue->DeleteTask(RowOf(AId), &Removal);
    return Removal;
  }
  QString Trash() const { return FDataHome + QStringLiteral("/Trash"); }
  // What lies in the Trash's files/ and info/ folders.
  QStringList Trashed() const { return Entries(Trash() + QStringLiteral("/files")); }
  QStringList TrashInfos() const { return Entries(Trash() + QStringLiteral("/info")); }

  QTemporaryDir FRoot;
  QString FHome, FDataHome, FFolder, FCurrent, FFormerCurrent;
  TScopedEnvironment FEnvironment;
  std::atomic<int> FEdition{1};
  TFakeService FService;
  TDownListModel FList;
  std::unique_ptr<TDownQueue> FQueue;
};

// The .trashinfo of a trashed file: its keys and values.
QMap<QString, QString> TrashInfo(const QString &APath) {
  QMap<QString, QString> Keys;
  const QList<QByteArray> Lines = ReadAll(APath).split('\n');
  if (Lines.value(0) != "[Trash Info]") return {};
  for (const QByteArray &Line : Lines.mid(1)) {
    const qsizetype Equals = Line.indexOf('=');
    if (Equals > 0) Keys.insert(QString::fromUtf8(Line.left(Equals)), QString::fromUtf8(Line.mid(Equals + 1)));
  }
  return Keys;
}

TEST_F(TaskTrashTest, ACompleteTasksDocumentGoesToTheTrashWithItsInformation) {
  const QString File = Download(QStringLiteral("a"), QStringLiteral("报告 第一部分"));
  ASSERT_EQ(File, FFolder + QStringLiteral("报告 第一部分.txt"));
  const QByteArray Saved = ReadAll(File);
  ASSERT_EQ(Saved, "a edition 1\r\n");
  EXPECT_EQ(FileTrash::TrashFolderFor(File), Trash());
  EXPECT_EQ(TaskFileNames::DeleteActionText(FList.Tasks().Record(RowOf(QStringLiteral("a")))),
            QStringLiteral("删除任务，并把已下载的文件移到回收站"));

  const QDateTime Before = QDateTime::currentDateTime().addSecs(-1);
  const FileTrash::TRemoval Removal = Delete(QStringLiteral("a"));
  const QDateTime After = QDateTime::currentDateTime().addSecs(1);

  EXPECT_EQ(Removal.Outcome, FileTrash::TOutcome::Trashed);
  EXPECT_EQ(FList.rowCount(), 0);
  EXPECT_EQ(Entries(FFolder), QStringList{});
  ASSERT_EQ(Trashed().size(), 1);
  const QString InTrash = Trash() + QStringLiteral("/files/") + Trashed().first();
  EXPECT_EQ(Removal.TrashedAs, InTrash);
  EXPECT_EQ(ReadAll(InTrash), Saved);
  ASSERT_EQ(TrashInfos(), QStringList{Trashed().first() + QStringLiteral(".trashinfo")});
  const QMap<QString, QString> Info = TrashInfo(Trash() + QStringLiteral("/info/") + TrashInfos().first());
  // Path= is where the file was, percent-encoded, so that the desktop can put it back there.
  EXPECT_EQ(QUrl::fromPercentEncoding(Info.value(QStringLiteral("Path")).toUtf8()), File);
  const QDateTime Deleted = QDateTime::fromString(Info.value(QStringLiteral("DeletionDate")), Qt::ISODate);
  ASSERT_TRUE(Deleted.isValid()) << Info.value(QStringLiteral("DeletionDate")).toStdString();
  EXPECT_GE(Deleted, Before);
  EXPECT_LE(Deleted, After);
}

// A second document of the same name, deleted later, goes beside the first in the Trash and
// replaces nothing there.
TEST_F(TaskTrashTest, TwoDocumentsOfOneNameBothStayInTheTrash) {
  const QString First = Download(QStringLiteral("a"), QStringLiteral("同名"));
  EXPECT_EQ(Delete(QStringLiteral("a")).Outcome, FileTrash::TOutcome::Trashed);
  FEdition = 2;
  ASSERT_EQ(Download(QStringLiteral("b"), QStringLiteral("同名")), First);  // the name is free again
  const FileTrash::TRemoval Second = Delete(QStringLiteral("b"));
  EXPECT_EQ(Second.Outcome, FileTrash::TOutcome::Trashed);

  QStringList Texts;
  for (const QString &Name : Trashed()) Texts << QString::fromUtf8(ReadAll(Trash() + QStringLiteral("/files/") + Name));
  Texts.sort();
  EXPECT_EQ(Texts, (QStringList{"a edition 1\r\n", "b edition 2\r\n"}));
  EXPECT_EQ(TrashInfos().size(), 2);
  EXPECT_EQ(Entries(FFolder), QStringList{});
}

// Ways in which the home Trash cannot be used: then the document is deleted as it always was,
// what stands in the Trash's place is left as it is, and nothing goes to the current folder.
struct TNoTrashCase {
  const char *Name;
  const char *FileInPlaceOf;  // under the data home: a file where a folder must be; or none
  bool DataHomeMissing;       // XDG_DATA_HOME names a folder that is not there
};

class TaskTrashFallback : public TaskTrashTest, public ::testing::WithParamInterface<TNoTrashCase> {};

TEST_P(TaskTrashFallback, WithoutAUsableTrashTheDocumentIsDeleted) {
  const TNoTrashCase &C = GetParam();
  const QString File = Download(QStringLiteral("a"), QStringLiteral("A"));
  ASSERT_TRUE(QFileInfo(File).isFile());
  QString Planted;
  if (C.FileInPlaceOf) {
    Planted = FDataHome + QLatin1Char('/') + QString::fromLatin1(C.FileInPlaceOf);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Planted).path()));
    Write(Planted, "not a folder");
  }
  if (C.DataHomeMissing) FEnvironment.Set("XDG_DATA_HOME", QFile::encodeName(FHome + QStringLiteral("/no/such")));
  EXPECT_EQ(FileTrash::TrashFolderFor(File), QString());
  EXPECT_EQ(TaskFileNames::DeleteActionText(FList.Tasks().Record(0)),
            QStringLiteral("删除任务，并直接删除已下载的文件（文件所在的磁盘没有回收站）"));

  const FileTrash::TRemoval Removal = Delete(QStringLiteral("a"));
  EXPECT_EQ(Removal.Outcome, FileTrash::TOutcome::Deleted);
  EXPECT_TRUE(Removal.TrashedAs.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(File));
  EXPECT_EQ(Entries(FFolder), QStringList{});
  if (!Planted.isEmpty()) { EXPECT_EQ(ReadAll(Planted), "not a folder"); }
  EXPECT_FALSE(QFileInfo::exists(FHome + QStringLiteral("/no")));
  EXPECT_EQ(Entries(FCurrent), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Trashes, TaskTrashFallback,
                         ::testing::Values(TNoTrashCase{"TrashIsAFile", "Trash", false},
                                           TNoTrashCase{"TrashFilesIsAFile", "Trash/files", false},
                                           TNoTrashCase{"TrashInfoIsAFile", "Trash/info", false},
                                           TNoTrashCase{"DataHomeMissing", nullptr, true}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// An unfinished task has only the empty file that reserves its name, and the kept place of its
// walk: both are deleted, and the Trash gets nothing.
TEST_F(TaskTrashTest, AnUnfinishedTasksReservationAndKeptPlaceAreDeletedNotTrashed) {
  // A queue that starts no worker: the task stays running with its name reserved.
  FQueue.reset();
  FQueue = std::make_unique<TDownQueue>(FList.Tasks(),
                                        [](const TWenkuFile &, quint64) -> TWorkerThread * { return nullptr; });
  FQueue->AddTask(Doc(QStringLiteral("u"), QStringLiteral("未完")), FFolder);
  const TWenkuFile &Record = FList.Tasks().Record(0);
  ASSERT_TRUE(Record.wfFileIdentity.Reserved);
  const QString Reserved = Record.wfFileName;
  ASSERT_TRUE(QFileInfo(Reserved).isFile());
  const QString Kept = PartialDocument::FileNameFor(FFolder, QStringLiteral("u"));
  Write(Kept, "the walk so far");
  FList.Tasks().SetTaskPartFile(0, Kept);
  EXPECT_EQ(TaskFileNames::DeleteActionText(FList.Tasks().Record(0)), QStringLiteral("删除任务，已下载的部分不保留"));

  EXPECT_EQ(Delete(QStringLiteral("u")).Outcome, FileTrash::TOutcome::Deleted);
  EXPECT_EQ(Entries(FFolder), QStringList{});
  EXPECT_EQ(Trashed(), QStringList{});
  EXPECT_EQ(TrashInfos(), QStringList{});
}

// A file that is no longer the one the program saved for the task (written to, or replaced
// since) is the user's: it stays where it is, and nothing goes to the Trash.
TEST_F(TaskTrashTest, AFileNotTheTasksOwnStaysInItsPlace) {
  const auto Change = std::vector<std::pair<const char *, std::function<void(const QString &)>>>{
      {"written to",
       [](const QString &AFile) {
         QFile File(AFile);
         ASSERT_TRUE(File.open(QIODevice::Append));
         File.write("the user's note\r\n");
       }},
      {"replaced",
       [](const QString &AFile) {
         ASSERT_TRUE(QFile::remove(AFile));
         Write(AFile, "the user's own text");
       }},
  };
  for (const auto &[How, Apply] : Change) {
    SCOPED_TRACE(How);
    const QString File = Download(QStringLiteral("a"), QStringLiteral("A"));
    Apply(File);
    const QByteArray Now = ReadAll(File);
    EXPECT_EQ(TaskFileNames::DeleteActionText(FList.Tasks().Record(0)), QStringLiteral("删除任务"));
    EXPECT_EQ(Delete(QStringLiteral("a")).Outcome, FileTrash::TOutcome::Stayed);
    EXPECT_EQ(FList.rowCount(), 0);
    EXPECT_EQ(ReadAll(File), Now);
    EXPECT_EQ(Trashed(), QStringList{});
    ASSERT_TRUE(QFile::remove(File));
  }
}

// The download folder changed in the settings while the program runs: a complete task
// downloaded again (a hit added again, or 重新下载) saves over its own file in the folder it
// was made for, and the new folder gets nothing; its tooltip names its folder. A document
// added new goes into the new folder, and its tooltip says so.
enum class TAgain { AddedAgain, Redownload };
struct TAgainCase {
  const char *Name;
  TAgain How;
};

class TaskFolderAgain : public TaskTrashTest, public ::testing::WithParamInterface<TAgainCase> {};

TEST_P(TaskFolderAgain, SavesIntoTheTasksOwnFolderWhichItsTooltipNames) {
  const QString Changed = FHome + QStringLiteral("/Changed/");
  ASSERT_TRUE(QDir().mkpath(Changed));
  const QString File = Download(QStringLiteral("a"), QStringLiteral("A"));
  ASSERT_EQ(File, FFolder + QStringLiteral("A.txt"));
  const TFileIdentity First = TaskFileNames::IdentityOf(File);

  FEdition = 2;
  if (GetParam().How == TAgain::AddedAgain)
    FQueue->AddTask(Doc(QStringLiteral("a"), QStringLiteral("A")), Changed);
  else
    ASSERT_TRUE(FQueue->Redownload(RowOf(QStringLiteral("a"))));
  ASSERT_TRUE(
      WaitUntil([&] { return IsComplete(QStringLiteral("a")) && TaskFileNames::IdentityOf(File) != First; }, 30000));
  EXPECT_EQ(ReadAll(File), "a edition 2\r\n");
  EXPECT_EQ(Entries(FFolder), QStringList{"A.txt"});
  EXPECT_EQ(Entries(Changed), QStringList{});
  const QModelIndex Title = FList.index(RowOf(QStringLiteral("a")), TDownListModel::TitleColumn);
  EXPECT_EQ(Title.data(Qt::ToolTipRole).toString(),
            QStringLiteral("A\n保存在：") + FHome + QStringLiteral("/Downloads"));

  Download(QStringLiteral("n"), QStringLiteral("N"), Changed);
  EXPECT_EQ(Entries(Changed), QStringList{"N.txt"});
  EXPECT_EQ(FList.index(RowOf(QStringLiteral("n")), TDownListModel::TitleColumn).data(Qt::ToolTipRole).toString(),
            QStringLiteral("N\n保存在：") + FHome + QStringLiteral("/Changed"));
  // The folder is told on the title's tooltip only; the other cells keep to the task's state.
  EXPECT_EQ(FList.index(RowOf(QStringLiteral("n")), TDownListModel::ProgressColumn).data(Qt::ToolTipRole), QVariant());
}

INSTANTIATE_TEST_SUITE_P(Again, TaskFolderAgain,
                         ::testing::Values(TAgainCase{"AddedAgain", TAgain::AddedAgain},
                                           TAgainCase{"Redownload", TAgain::Redownload}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
