// The task list file: what it keeps of each task and reads back, what a kept task is in a new
// run, a damaged file moved aside whole, the durable write, and the writer's thread.

#include "download/DownListModel.h"
#include "download/TaskListFile.h"
#include "download/TaskListWriter.h"
#include "platform/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TEntry = TDownListModel::TEntry;

// Builds an entry whose values follow from the key, state and file name, so a test can state a
// whole task in one call. The key doubles as the file ID. Quotes, a backslash, a tag, Chinese text
// and a CRLF are put in so that a plain round trip already meets text that JSON must escape.
TEntry Task(const QString &AKey, int AState, qint32 APosition, qint32 ATotal, const QString &AFileName) {
  TEntry Entry;
  Entry.Key = AKey;
  // The state arrives as an int so that callers can pass the model's constants and cast TTaskState
  // values alike.
  Entry.State = static_cast<TTaskState>(AState);
  Entry.Position = APosition;
  Entry.Total = ATotal;
  Entry.Record.wfFileId = AKey;
  Entry.Record.wfFileTitle = QStringLiteral("标题 ") + AKey + QStringLiteral(" \"引号\" \\ <b>");
  Entry.Record.wfFileName = AFileName;
  // The folder keeps its closing slash: "/d/c.txt" gives "/d/".
  Entry.Record.wfDownloadFolder = QFileInfo(AFileName).path() + QLatin1Char('/');
  Entry.Record.wfFileType = 2;
  Entry.Record.wfDownCount = QStringLiteral("下载12次");
  Entry.Record.wfPageCount = QStringLiteral("共3页");
  Entry.Record.wfSynopsis = QStringLiteral("概要\r\n第二行");
  Entry.Record.wfUpDateTime = QStringLiteral("2026-12-31");
  Entry.Record.wfDownComplete = AState == TDownListModel::StateComplete;
  // A task that has not completed keeps the place of its walk beside its document.
  if (AState != TDownListModel::StateComplete && AState != TDownListModel::StateFailed)
    Entry.Record.wfPartFileName =
        QFileInfo(AFileName).path() + QStringLiteral("/.pagelift-") + AKey + QStringLiteral(".resume");
  // The first number, 2^63 + 5, is also past the largest signed 64-bit value, so a reader that
  // parses it as signed fails the comparison. Entries in other states keep the identity that a new
  // record starts with, which lets one list cover tasks with and without one.
  if (AState == TDownListModel::StateComplete || AState == TDownListModel::StateWaiting) {
    // Past 2^53, where a JSON number would lose digits. A waiting task's is its reservation.
    Entry.Record.wfFileIdentity = {true,
                                   (quint64(1) << 63) + 5,
                                   (quint64(1) << 60) + 3,
                                   1234567,
                                   qint64(1767225600) * 1000000000 + 123456789,
                                   AState == TDownListModel::StateWaiting};
  }
  return Entry;
}

// Compares field by field with EXPECT, so one run reports each field that differs. A field added
// to the record needs a line here and a telling value in Task, or its loss on the way through the
// file goes unnoticed.
void ExpectSame(const TEntry &AExpected, const TEntry &AActual) {
  EXPECT_EQ(AActual.Key, AExpected.Key);
  EXPECT_EQ(AActual.State, AExpected.State);
  EXPECT_EQ(AActual.Position, AExpected.Position);
  EXPECT_EQ(AActual.Total, AExpected.Total);
  const TWenkuFile &E = AExpected.Record, &A = AActual.Record;
  EXPECT_EQ(A.wfFileId, E.wfFileId);
  EXPECT_EQ(A.wfFileTitle, E.wfFileTitle);
  EXPECT_EQ(A.wfFileName, E.wfFileName);
  EXPECT_EQ(A.wfDownloadFolder, E.wfDownloadFolder);
  EXPECT_EQ(A.wfFileType, E.wfFileType);
  EXPECT_EQ(A.wfDownCount, E.wfDownCount);
  EXPECT_EQ(A.wfPageCount, E.wfPageCount);
  EXPECT_EQ(A.wfSynopsis, E.wfSynopsis);
  EXPECT_EQ(A.wfUpDateTime, E.wfUpDateTime);
  EXPECT_EQ(A.wfDownComplete, E.wfDownComplete);
  EXPECT_TRUE(A.wfFileIdentity == E.wfFileIdentity);
  EXPECT_EQ(A.wfPartFileName, E.wfPartFileName);
  // The stop flag is not compared with the expected entry: a task read back must have it clear.
  EXPECT_FALSE(A.wfStopTask);
}

// gtest makes a new fixture object for each test, so each one starts in an empty temporary folder
// of its own, and the tests can compare the folder's whole listing exactly.
class TaskListFileTest : public ::testing::Test {
protected:
  // A fatal failure here keeps gtest from running the test's body, so no test works with a file
  // name in a folder that could not be made.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFileName = FDir.filePath(QStringLiteral("Tasks.json"));
  }
  // Makes a document of the four bytes "text" and returns its path, or an empty string when it
  // can't be opened for writing. The QFile closes as it goes out of scope, so the file is complete
  // on disk for the caller.
  QString Saved(const QString &AName) const {
    const QString Path = FDir.filePath(AName);
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly)) return QString();
    File.write("text");
    return Path;
  }
  // Replaces whatever the task list file held, since opening with WriteOnly truncates. The
  // function returns nothing because ASSERT_TRUE can only be used in a void function.
  void Write(const QByteArray &ABytes) const {
    QFile File(FFileName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(ABytes);
  }
  // A file that can't be opened reads as "(none)", which keeps it apart from an empty file. The
  // damage case of no bytes at all depends on that difference.
  QByteArray Read(const QString &AName) const {
    QFile File(FDir.filePath(AName));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(none)");
  }
  // Hidden files are listed too, so a leftover whose name starts with a dot shows up. Sorting by
  // name gives the comparisons a fixed order.
  QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  QTemporaryDir FDir;
  QString FFileName;
};

// Every field of every task comes back as it went, in the list's order.
TEST_F(TaskListFileTest, TasksComeBackFromTheirBytesWithEveryField) {
  // Between them the six tasks cover the optional parts: the complete one has an identity but no
  // part file, the waiting one has both, the running, incomplete and paused ones have only a part
  // file, and the failed one has neither. FromJson must return the running task as running;
  // turning it into a waiting one is seen only through Load.
  const QList<TEntry> Tasks = {Task("c", TDownListModel::StateComplete, 3, 3, "/d/c.txt"),
                               Task("f", TDownListModel::StateFailed, -1, -1, "/d/f.txt"),
                               Task("r", TDownListModel::StateRunning, 2, 7, "/d/r.txt"),
                               Task("w", TDownListModel::StateWaiting, 0, 0, "/d/w.txt"),
                               Task("i", int(TTaskState::Incomplete), 4, 50, "/d/i.txt"),
                               Task("p", int(TTaskState::Paused), 6, 9, "/d/p.txt")};
  QList<TEntry> Back;
  ASSERT_TRUE(TaskListFile::FromJson(TaskListFile::ToJson(Tasks), Back));
  // This has to stop the test on a mismatch, because the loop indexes both lists by the same
  // number.
  ASSERT_EQ(Back.size(), Tasks.size());
  for (int I = 0; I < Tasks.size(); ++I) {
    SCOPED_TRACE(I);
    ExpectSame(Tasks[I], Back[I]);
  }
  // Back still holds the six tasks here, so an empty result also shows that FromJson replaces the
  // list and does not append to it.
  ASSERT_TRUE(TaskListFile::FromJson(TaskListFile::ToJson({}), Back));
  EXPECT_TRUE(Back.isEmpty());
}

// Text that JSON must escape, and text beyond ASCII, in every text field: the bytes are JSON
// that a standard reader takes, with every text as it was, and they read back the same.
TEST_F(TaskListFileTest, TextThatJsonEscapesComesBackAsItWent) {
  // The NUL sits inside its text because a detour through a C string would cut the text there. The
  // backslash before u0041 is a character of the text, so it must not come back as the letter A.
  // The emoji takes two UTF-16 units, and the last entry is the empty text.
  const QString Texts[] = {
      QStringLiteral("quote \" and backslash \\ and slash /"),
      QStringLiteral("lines\nand\r\nreturns\tand a tab"),
      QStringLiteral("controls ") + QChar(1) + QChar(0x1f) + QChar(0x7f) + QStringLiteral(" and NUL ") + QChar(0) +
          QStringLiteral(" inside"),
      QStringLiteral("《红楼梦》第一回 😀 \u2028\u2029"),
      QStringLiteral("</script>\\u0041 {\"key\": 1}"),
      QString(),
  };
  QList<TEntry> Tasks;
  for (const QString &Text : Texts) {
    // An empty key counts as damage when read, so the empty text gets the key "k". The file names
    // need not be valid paths, as this test opens no document.
    TEntry T =
        Task(Text.isEmpty() ? QStringLiteral("k") : Text, TDownListModel::StateComplete, 1, 2, "/d/" + Text + ".txt");
    TWenkuFile &R = T.Record;
    // Overwrites the texts that Task derived. For the empty text this leaves an empty file ID
    // under the key "k", which must be readable.
    R.wfFileTitle = R.wfDownCount = R.wfPageCount = R.wfSynopsis = R.wfUpDateTime = R.wfFileId = Text;
    Tasks.append(T);
  }
  const QByteArray Bytes = TaskListFile::ToJson(Tasks);

  QJsonParseError Error;
  // A mistake that ToJson and FromJson share would cancel itself out in a round trip. Parsing with
  // Qt's reader first brings it to light.
  const QJsonDocument Document = QJsonDocument::fromJson(Bytes, &Error);
  ASSERT_EQ(Error.error, QJsonParseError::NoError) << Error.errorString().toStdString();
  const QJsonArray Array = Document.object().value(QStringLiteral("tasks")).toArray();
  ASSERT_EQ(Array.size(), Tasks.size());
  for (int I = 0; I < Tasks.size(); ++I) {
    SCOPED_TRACE(I);
    // The title and file name are members of the task itself, while the synopsis lies in its
    // nested "record" object.
    const QJsonObject Object = Array.at(I).toObject();
    EXPECT_EQ(Object.value(QStringLiteral("title")).toString(), Texts[I]);
    EXPECT_EQ(Object.value(QStringLiteral("fileName")).toString(), Tasks[I].Record.wfFileName);
    EXPECT_EQ(Object.value(QStringLiteral("record")).toObject().value(QStringLiteral("synopsis")).toString(), Texts[I]);
  }

  QList<TEntry> Back;
  ASSERT_TRUE(TaskListFile::FromJson(Bytes, Back));
  ASSERT_EQ(Back.size(), Tasks.size());
  for (int I = 0; I < Tasks.size(); ++I) {
    SCOPED_TRACE(I);
    ExpectSame(Tasks[I], Back[I]);
  }
}

TEST_F(TaskListFileTest, FileLivesBesideTheSettingsFile) {
  // Only the last part of the path changes and the folder is kept as given. These folders need not
  // exist, since the expected result is just a name.
  EXPECT_EQ(TaskListFile::FileNameBeside(QStringLiteral("/home/u/.config/pagelift/Config.ini")),
            "/home/u/.config/pagelift/Tasks.json");
  EXPECT_EQ(TaskListFile::FileNameBeside(QStringLiteral("/opt/p/Config.ini")), "/opt/p/Tasks.json");
}

// The file as a whole with one task, the task's members written out, so that each damage
// below changes one thing of a file that is otherwise right.
const char *const GoodTask =
    R"({"key":"k","title":"t","fileName":"/d/k.txt","state":"complete","position":3,"total":3,)"
    R"("record":{"fileId":"k","fileType":0,"downCount":"","pageCount":"","synopsis":"","upDateTime":""}})";

// The task text goes in unchecked, so callers can pass something that is no task, or several tasks
// joined by commas.
QByteArray FileWith(const QByteArray &ATask) { return R"({"version":1,"tasks":[)" + ATask + "]}"; }
// QByteArray::replace changes every occurrence and does nothing when it finds none, so AFrom must
// match GoodTask to the letter. If GoodTask is reworded without its cases, their bytes stay good
// and the tests fail because FromJson accepts them.
QByteArray Changed(const char *AFrom, const char *ATo) { return FileWith(QByteArray(GoodTask).replace(AFrom, ATo)); }

// Name becomes the end of the gtest test name, so it has to be unique in the table and made of
// letters and digits. Bytes is the whole file, not just the task.
struct TDamageCase {
  const char *Name;
  QByteArray Bytes;
};

class DamagedTaskList : public TaskListFileTest, public ::testing::WithParamInterface<TDamageCase> {};

// A damaged file is not read at all: no task of it comes back, it is moved aside whole and the
// list starts empty; a second damaged file goes beside the first.
TEST_P(DamagedTaskList, IsMovedAsideWholeAndGivesNoTasks) {
  const TDamageCase &C = GetParam();
  // The list starts with a task in it, so that finding it empty proves the failed read cleared it.
  QList<TEntry> Tasks{Task("old", TDownListModel::StateFailed, -1, -1, "/x")};
  EXPECT_FALSE(TaskListFile::FromJson(C.Bytes, Tasks));
  EXPECT_TRUE(Tasks.isEmpty());

  Write(C.Bytes);
  // Filled again because FromJson has just emptied it; Load has to clear the list on its own
  // account.
  Tasks = {Task("old", TDownListModel::StateFailed, -1, -1, "/x")};
  EXPECT_EQ(TaskListFile::Load(FFileName, Tasks), TaskListFile::TLoadResult::SetAside);
  EXPECT_TRUE(Tasks.isEmpty());
  // The original name is gone from the listing, so the file was moved and not copied.
  EXPECT_EQ(Files(), QStringList{"Tasks.json.bad"});
  EXPECT_EQ(Read("Tasks.json.bad"), C.Bytes);

  // The added blank leaves the file just as damaged but makes its bytes differ from the first, so
  // the checks below can tell which file got which name and that the first was not overwritten.
  Write(C.Bytes + " ");
  EXPECT_EQ(TaskListFile::Load(FFileName, Tasks), TaskListFile::TLoadResult::SetAside);
  EXPECT_EQ(Files(), (QStringList{"Tasks.json.bad", "Tasks.json.bad.1"}));
  EXPECT_EQ(Read("Tasks.json.bad"), C.Bytes);
  EXPECT_EQ(Read("Tasks.json.bad.1"), C.Bytes + " ");
}

// Some cases turn on exact values. CutShort keeps 60 bytes: 22 of the opening and 38 of the task,
// which ends inside the file name after "/d/. TotalTooLarge is 2^32, which would become 0 if cut
// to 32 bits, and FileDeviceTooLarge is 2^64, one more than an unsigned 64-bit number holds.
// RecordAnArray also changes the closing brackets, so that the text stays valid JSON and only the
// type is wrong. SecondTaskDamaged puts a good task first, to show that it is not kept either.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedTaskList,
    ::testing::Values(
        TDamageCase{"Empty", ""}, TDamageCase{"NotJson", "tasks: none"},
        TDamageCase{"CutShort", FileWith(GoodTask).left(60)},
        TDamageCase{"PartFileNotText", Changed(R"("state":)", R"("partFile":7,"state":)")},
        TDamageCase{"NotUtf8", FileWith(QByteArray(GoodTask).replace("\"t\"", "\"\xff\xfe\""))},
        TDamageCase{"ArrayAtTheTop", QByteArray("[") + GoodTask + "]"},
        TDamageCase{"NoVersion", QByteArray(R"({"tasks":[)") + GoodTask + "]}"},
        TDamageCase{"LaterVersion", QByteArray(R"({"version":2,"tasks":[)") + GoodTask + "]}"},
        TDamageCase{"VersionAsText", QByteArray(R"({"version":"1","tasks":[]})")},
        TDamageCase{"NoTasks", R"({"version":1})"}, TDamageCase{"TasksAnObject", R"({"version":1,"tasks":{}})"},
        TDamageCase{"TaskNotAnObject", FileWith("\"k\"")},
        TDamageCase{"KeyANumber", Changed(R"("key":"k")", R"("key":7)")},
        TDamageCase{"KeyEmpty", Changed(R"("key":"k")", R"("key":"")")},
        TDamageCase{"TitleMissing", Changed(R"("title":"t",)", "")},
        TDamageCase{"TitleNull", Changed(R"("title":"t")", R"("title":null)")},
        TDamageCase{"FileNameEmpty", Changed(R"("fileName":"/d/k.txt")", R"("fileName":"")")},
        TDamageCase{"UnknownState", Changed(R"("state":"complete")", R"("state":"sleeping")")},
        TDamageCase{"StateANumber", Changed(R"("state":"complete")", R"("state":1)")},
        TDamageCase{"PositionAsText", Changed(R"("position":3)", R"("position":"3")")},
        TDamageCase{"PositionNotWhole", Changed(R"("position":3)", R"("position":2.5)")},
        TDamageCase{"TotalTooLarge", Changed(R"("total":3)", R"("total":4294967296)")},
        TDamageCase{"RecordMissing",
                    FileWith(QByteArray(GoodTask).left(QByteArray(GoodTask).indexOf(",\"record\"")) + "}")},
        TDamageCase{"RecordAnArray", Changed(R"("record":{)", R"("record":[{)").replace("}}", "}]}")},
        TDamageCase{"FileTypeAsText", Changed(R"("fileType":0)", R"("fileType":"0")")},
        TDamageCase{"SynopsisABoolean", Changed(R"("synopsis":"")", R"("synopsis":false)")},
        // The identity of the task's file, when there is one, is whole and exact.
        TDamageCase{"FileNotAnObject", Changed(R"("key":"k")", R"("key":"k","file":"/d/k.txt")")},
        TDamageCase{
            "FileInodeANumber",
            Changed(R"("key":"k")",
                    R"("key":"k","file":{"device":"1","inode":2,"size":"0","modifiedNs":"5","reserved":false})")},
        TDamageCase{
            "FileSizeNegative",
            Changed(R"("key":"k")",
                    R"("key":"k","file":{"device":"1","inode":"2","size":"-1","modifiedNs":"5","reserved":false})")},
        TDamageCase{
            "FileDeviceTooLarge",
            Changed(
                R"("key":"k")",
                R"("key":"k","file":{"device":"18446744073709551616","inode":"2","size":"0","modifiedNs":"5","reserved":false})")},
        TDamageCase{
            "FileInodeWithBlanks",
            Changed(R"("key":"k")",
                    R"("key":"k","file":{"device":"1","inode":" 2","size":"0","modifiedNs":"5","reserved":false})")},
        TDamageCase{
            "FileReservedMissing",
            Changed(R"("key":"k")", R"("key":"k","file":{"device":"1","inode":"2","size":"0","modifiedNs":"5"})")},
        TDamageCase{"DownloadFolderANumber", Changed(R"("key":"k")", R"("key":"k","downloadFolder":1)")},
        TDamageCase{"DownloadFolderNull", Changed(R"("key":"k")", R"("key":"k","downloadFolder":null)")},
        TDamageCase{"SecondTaskDamaged", FileWith(QByteArray(GoodTask) + "," +
                                                  QByteArray(GoodTask).replace("\"total\":3", "\"total\":[]"))}),
    [](const ::testing::TestParamInfo<TDamageCase> &AInfo) { return std::string(AInfo.param.Name); });

// The counterpart to the damage table: since the unchanged text is accepted, a refusal there comes
// from the one change its case makes.
TEST_F(TaskListFileTest, TheUndamagedFileOfTheTableIsRead) {
  QList<TEntry> Tasks;
  ASSERT_TRUE(TaskListFile::FromJson(FileWith(GoodTask), Tasks));
  ASSERT_EQ(Tasks.size(), 1);
  EXPECT_EQ(Tasks[0].Key, "k");
  EXPECT_EQ(Tasks[0].State, TTaskState::Complete);
  // A file of an older version has no identities: its tasks own no file; nor folders: they
  // are in the settings' folder.
  EXPECT_FALSE(Tasks[0].Record.wfFileIdentity.Known);
  EXPECT_TRUE(Tasks[0].Record.wfDownloadFolder.isEmpty());
  // The same task twice is accepted, so FromJson does not refuse or drop repeated keys. The size
  // is 2 and not 3 because the earlier result is replaced.
  ASSERT_TRUE(TaskListFile::FromJson(FileWith(QByteArray(GoodTask) + "," + GoodTask), Tasks));
  EXPECT_EQ(Tasks.size(), 2);
  // A negative modification time is valid, unlike the negative size in the damage table. The
  // expected value below lists device, inode, size, time and the reserved flag in that order,
  // after Known.
  ASSERT_TRUE(TaskListFile::FromJson(
      Changed(R"("key":"k")",
              R"("key":"k","file":{"device":"1","inode":"2","size":"0","modifiedNs":"-5","reserved":true})"),
      Tasks));
  ASSERT_EQ(Tasks.size(), 1);
  EXPECT_TRUE(Tasks[0].Record.wfFileIdentity == (TFileIdentity{true, 1, 2, 0, -5, true}));
}

TEST_F(TaskListFileTest, NoFileGivesNoTasksAndMovesNothing) {
  QList<TEntry> Tasks{Task("old", TDownListModel::StateFailed, -1, -1, "/x")};
  // A file that does not exist has a result of its own, apart from SetAside, and Load must not
  // create one.
  EXPECT_EQ(TaskListFile::Load(FFileName, Tasks), TaskListFile::TLoadResult::Missing);
  EXPECT_TRUE(Tasks.isEmpty());
  EXPECT_TRUE(Files().isEmpty());
}

// The first group of values is what gets saved, with FileThere saying whether the task's document
// exists; the Restored values are what Load must make of it. States are ints so that both kinds of
// constant fit.
struct TRestoreCase {
  const char *Name;
  int State;
  qint32 Position, Total;
  bool FileThere;
  int RestoredState;
  qint32 RestoredPosition, RestoredTotal;
};

class RestoredTask : public TaskListFileTest, public ::testing::WithParamInterface<TRestoreCase> {};

// Loaded from the file, complete and failed tasks are as they were (a complete one without its
// file is failed); running and waiting ones wait, to go on from where they were; paused and
// incomplete ones stay as they were, also without their file.
TEST_P(RestoredTask, ComesBackInTheStateOfANewRun) {
  const TRestoreCase &C = GetParam();
  // The path is a real one in the test's folder, because Load's answer for a complete task depends
  // on whether the document is there. gone.txt is not created.
  const QString File = C.FileThere ? Saved("doc.txt") : FDir.filePath("gone.txt");
  TEntry Kept = Task("doc", C.State, C.Position, C.Total, File);
  // Save has to write the state as it stands, running included, as the change to a new run's state
  // is expected from Load.
  ASSERT_TRUE(TaskListFile::Save(FFileName, {Kept}));
  QList<TEntry> Tasks;
  ASSERT_EQ(TaskListFile::Load(FFileName, Tasks), TaskListFile::TLoadResult::Loaded);
  ASSERT_EQ(Tasks.size(), 1);
  // Starting from the saved entry means that everything not set below must survive unchanged. That
  // includes the identity of a complete task that turns failed, and a part file name whose file
  // this test does not create.
  TEntry Expected = Kept;
  Expected.State = static_cast<TTaskState>(C.RestoredState);
  Expected.Position = C.RestoredPosition;
  Expected.Total = C.RestoredTotal;
  Expected.Record.wfDownComplete = C.RestoredState == TDownListModel::StateComplete;
  ExpectSame(Expected, Tasks[0]);
}

// In the Complete case the document holds 4 bytes while the kept identity says 1234567, yet the
// task stays complete: Load must not fail a task over that mismatch. Both Failed cases stay
// failed, so a document that is there does not revive a task. Running at 2 of 7 becomes waiting at
// 2 of 7, whether or not a document is there, while running at -1 of -1 becomes waiting at 0 of 0.
INSTANTIATE_TEST_SUITE_P(
    States, RestoredTask,
    ::testing::Values(
        TRestoreCase{"Complete", TDownListModel::StateComplete, 3, 3, true, TDownListModel::StateComplete, 3, 3},
        TRestoreCase{"CompleteFileGone", TDownListModel::StateComplete, 3, 3, false, TDownListModel::StateFailed, -1,
                     -1},
        TRestoreCase{"Failed", TDownListModel::StateFailed, -1, -1, false, TDownListModel::StateFailed, -1, -1},
        TRestoreCase{"FailedOldFileKept", TDownListModel::StateFailed, -1, -1, true, TDownListModel::StateFailed, -1,
                     -1},
        TRestoreCase{"Running", TDownListModel::StateRunning, 2, 7, false, TDownListModel::StateWaiting, 2, 7},
        TRestoreCase{"RunningOverAnOldFile", TDownListModel::StateRunning, 2, 7, true, TDownListModel::StateWaiting, 2,
                     7},
        TRestoreCase{"Waiting", TDownListModel::StateWaiting, 0, 0, false, TDownListModel::StateWaiting, 0, 0},
        TRestoreCase{"WaitingMidway", TDownListModel::StateWaiting, 5, 9, false, TDownListModel::StateWaiting, 5, 9},
        // A failure's -1 of -1 in a running task (a list written by hand) is no place to go on from.
        TRestoreCase{"RunningWithAFailuresMark", TDownListModel::StateRunning, -1, -1, false,
                     TDownListModel::StateWaiting, 0, 0},
        TRestoreCase{"Paused", int(TTaskState::Paused), 3, 8, false, int(TTaskState::Paused), 3, 8},
        TRestoreCase{"PausedBeforeItsFirstPage", int(TTaskState::Paused), 0, 0, false, int(TTaskState::Paused), 0, 0},
        TRestoreCase{"Incomplete", int(TTaskState::Incomplete), 4, 50, true, int(TTaskState::Incomplete), 4, 50},
        TRestoreCase{"IncompleteFileGone", int(TTaskState::Incomplete), 4, 50, false, int(TTaskState::Incomplete), 4,
                     50}),
    [](const ::testing::TestParamInfo<TRestoreCase> &AInfo) { return std::string(AInfo.param.Name); });

// A Tasks.json that the program's previous release wrote (its four states, no members of
// later ones) loads: each task as that release kept it, a running one waiting from where it
// was, a complete one whose file is gone failed.
TEST_F(TaskListFileTest, AFileOfThePreviousReleaseLoads) {
  // The folder macro must be a string literal, since it is joined with the file name at compile
  // time.
  QFile Fixture(QStringLiteral(PAGELIFT_TEST_DATA_DIR "/tasks_previous_release.json"));
  ASSERT_TRUE(Fixture.open(QIODevice::ReadOnly));
  const QString Dir = FDir.path();
  // The fixture holds @DIR@ where a folder belongs. Putting this run's folder there lets Load look
  // for the documents in a place the test controls.
  Write(Fixture.readAll().replace("@DIR@", Dir.toUtf8()));
  // This document must exist before Load runs, or the task done1 would come back failed like
  // gone1.
  ASSERT_FALSE(Saved(QStringLiteral("完成的文档.txt")).isEmpty());

  QList<TEntry> Tasks;
  ASSERT_EQ(TaskListFile::Load(FFileName, Tasks), TaskListFile::TLoadResult::Loaded);
  QStringList Got;
  // Each task becomes one line of text, so a single comparison checks number, order and contents,
  // and a failure prints both lists in full.
  for (const TEntry &T : Tasks)
    Got << QStringLiteral("%1 %2 %3/%4 %5")
               .arg(T.Key)
               .arg(static_cast<int>(T.State))
               .arg(T.Position)
               .arg(T.Total)
               .arg(T.Record.wfDownComplete ? "done" : "-");
  // Builds the expected line in the same layout. The state's number is taken from the enum, so the
  // expectations don't depend on its numeric values.
  const auto Line = [](const char *AKey, TTaskState AState, const char *AProgress, const char *ADone) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(AKey))
        .arg(static_cast<int>(AState))
        .arg(QLatin1String(AProgress), QLatin1String(ADone));
  };
  EXPECT_EQ(Got,
            (QStringList{Line("run1", TTaskState::Waiting, "3/10", "-"), Line("wait1", TTaskState::Waiting, "0/0", "-"),
                         Line("fail1", TTaskState::Failed, "-1/-1", "-"),
                         Line("done1", TTaskState::Complete, "12/12", "done"),
                         Line("gone1", TTaskState::Failed, "-1/-1", "-")}));
  // The comparison above lets the test go on when it fails, so the size is checked again before
  // tasks are picked by index.
  ASSERT_EQ(Tasks.size(), 5);
  EXPECT_EQ(Tasks[0].Record.wfFileName, Dir + QStringLiteral("/正在下的文档.txt"));
  EXPECT_EQ(Tasks[0].Record.wfDownloadFolder, Dir + QLatin1Char('/'));
  EXPECT_EQ(Tasks[0].Record.wfPageCount, QStringLiteral("共10页"));
  // The running task keeps its reservation, with the last value true and a size of 0, although it
  // now waits.
  EXPECT_TRUE(Tasks[0].Record.wfFileIdentity == (TFileIdentity{true, 2049, 1311, 0, 1793000000123456789, true}));
  EXPECT_EQ(Tasks[3].Record.wfSynopsis, QStringLiteral("第一行\r\n第二行"));
  // The task gone1 comes back with no known identity and an empty folder; neither makes the file
  // count as damaged.
  EXPECT_FALSE(Tasks[4].Record.wfFileIdentity.Known);
  EXPECT_TRUE(Tasks[4].Record.wfDownloadFolder.isEmpty());
  // A loaded file stays under its own name, with no .bad file beside it.
  EXPECT_EQ(Files(), (QStringList{"Tasks.json", "完成的文档.txt"}));
}

// The write replaces the file whole, syncs the folder, and leaves no temporary file; where the
// folder is gone nothing is written and the answer is false.
TEST_F(TaskListFileTest, SaveReplacesTheFileAndSyncsItsFolder) {
  // The earlier contents are not JSON, so Save must work whatever the old file holds.
  Write("older list");
  QStringList Synced;
  // The hook holds a reference to the local Synced, so it has to be taken out before this test
  // ends.
  DurableFiles::SetFolderSyncHookForTests([&](const QString &AFolder) { Synced << AFolder; });
  // The result is kept and asserted only after the hook is gone. A failed assertion returns at
  // once and would otherwise leave the hook pointing at a dead variable.
  const bool Ok = TaskListFile::Save(FFileName, {Task("a", TDownListModel::StateWaiting, 0, 0, "/d/a.txt")});
  DurableFiles::SetFolderSyncHookForTests(nullptr);
  ASSERT_TRUE(Ok);
  // Exactly one entry is expected, so the folder is synced once per save, and by its absolute
  // path.
  EXPECT_EQ(Synced, QStringList{QFileInfo(FDir.path()).absoluteFilePath()});
  EXPECT_EQ(Files(), QStringList{"Tasks.json"});
  QList<TEntry> Tasks;
  ASSERT_TRUE(TaskListFile::FromJson(Read("Tasks.json"), Tasks));
  ASSERT_EQ(Tasks.size(), 1);
  EXPECT_EQ(Tasks[0].Key, "a");

  // Save does not create missing folders.
  EXPECT_FALSE(TaskListFile::Save(FDir.filePath("no/such/folder/Tasks.json"), {}));
}

// The writer's thread writes the newest list it was given; Flush waits for it, and the
// writer's end writes what is still pending.
TEST_F(TaskListFileTest, TheWriterWritesTheNewestListHandedOver) {
  // Reads through FromJson and not Load, so that looking at the file neither moves it nor alters
  // its states. Without a file the text "(none)" fails to parse and the result is an empty list.
  const auto Keys = [this] {
    QList<TEntry> Tasks;
    TaskListFile::FromJson(Read("Tasks.json"), Tasks);
    QStringList Result;
    for (const TEntry &Task : Tasks) Result << Task.Key;
    return Result;
  };
  {
    TTaskListWriter Writer(FFileName);
    // Whether this list reaches the disk before the next one replaces it depends on the thread's
    // timing, so the test does not check it.
    Writer.Post({Task("a", TDownListModel::StateWaiting, 0, 0, "/d/a.txt")});
    Writer.Post({Task("b", TDownListModel::StateWaiting, 0, 0, "/d/b.txt"),
                 Task("c", TDownListModel::StateFailed, -1, -1, "/d/c.txt")});
    // Without this wait the read below would race with the writer's thread.
    Writer.Flush();
    EXPECT_EQ(Keys(), (QStringList{"b", "c"}));
    // No Flush follows, so the list may still be pending when the block ends and the writer is
    // destroyed.
    Writer.Post({Task("d", TDownListModel::StateWaiting, 0, 0, "/d/d.txt")});
  }
  // Only "d" is left: each list handed over is the whole list, not an addition to the one before.
  EXPECT_EQ(Keys(), QStringList{"d"});
  EXPECT_EQ(Files(), QStringList{"Tasks.json"});
}

}  // namespace
