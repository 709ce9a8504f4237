// A task made from a document id alone takes its title from its first page: the title rule's
// group, cleaned as hit titles are, becomes the task's title, and the target is chosen again by
// the unique-name rule before anything is saved. Without a title (no rule, no match, nothing
// left after cleaning) the task keeps "新建任务" and its name. Tasks of search hits, and walks
// that go on from a kept place, are never renamed.

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskFileNames.h"
#include "download/TaskListFile.h"
#include "platform/WorkerThread.h"
#include "rules/WenkuPerlConfigFile.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

namespace {

const QString StandIn = QStringLiteral("新建任务");

class TitleFromPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    TWorkerThread::SetPauseScaleForTests(0.002);
    FModel.Tasks().SetCompleteNotice(
        [this](const QString &ATitle, const QString &AFileName) { FNotices << ATitle + u'|' + AFileName; });
    FService.SetHandler([this](const TFakeRequest &ARequest) { return Serve(ARequest); });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForWorkers());
    TWorkerThread::SetPauseScaleForTests(1.0);
  }
  static bool WaitForWorkers() {
    return WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000);
  }

  // Two pages; page 1 carries AHead in its head. Page APagesFailing fails (503) while set.
  TFakeResponse Serve(const TFakeRequest &ARequest) {
    const QUrlQuery Query(QUrl(QString::fromLatin1(ARequest.Target)).query());
    const int Number = Query.queryItemValue(QStringLiteral("pn")).toInt();
    std::lock_guard Lock(FMutex);
    if (Number == FFailingPage) return TFakeResponse::WithStatus(503);
    if (Number == 1)
      return TFakeResponse::Ok("<html><head>" + FHead + "</head><body><n>1/2</n><text>one </text>" +
                               "<next>?pn=2</next></body></html>");
    if (Number == 2) return TFakeResponse::Ok("<html><head><title>2 - x</title></head><n>2/2</n><text>two</text>");
    return TFakeResponse::WithStatus(404);
  }
  void SetHead(const QByteArray &AHead) {
    std::lock_guard Lock(FMutex);
    FHead = AHead;
  }
  void SetFailingPage(int APage) {
    std::lock_guard Lock(FMutex);
    FFailingPage = APage;
  }

  // The built-in rules (and so the built-in title rule) for the fake pages.
  TWenkuPerlConfig Rules() const {
    TWenkuPerlConfig C = DefaultWenkuPerlConfig();
    C.wcFileTextUrl = FService.Url(QStringLiteral("/view/[#FileID#]?pn=1"));
    C.wcPageTextPerl = QStringLiteral("<text>(?<PageText>[\\S\\s]*)</text>");
    C.wcNextPageUrl = QStringLiteral("<next>(?<NextPageUrl>[\\S\\s]*)</next>");
    C.wcPageCountPerl = QStringLiteral("<n>(?<PageNum>\\d*)/(?<PageCount>\\d*)</n>");
    C.wcEliminatePerlArr.clear();
    return C;
  }

  // Makes the task as the new-task dialog (or a hit, for ARecord) does and runs its worker.
  quint64 Download(const TWenkuFile &ARecord, const TWenkuPerlConfig &ARules) {
    const TAddDownTaskResult Task = AddDownTask(FModel.Tasks(), ARecord, FFolder);
    EXPECT_TRUE(Task.StartWorker);
    Start(Task.Token, ARules);
    return Task.Token;
  }
  void Start(quint64 AToken, const TWenkuPerlConfig &ARules) {
    const TWenkuFile &Record = FModel.Tasks().Record(FModel.Tasks().RowOfToken(AToken));
    new TDownWenkuThread(Record.wfFileId, Record.wfFileName, ARules, &FModel.Tasks(), AToken);
    EXPECT_TRUE(WaitForWorkers());
  }
  const TWenkuFile &RecordOf(quint64 AToken) const { return FModel.Tasks().Record(FModel.Tasks().RowOfToken(AToken)); }
  QStringList Entries() const {
    QStringList List = QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    List.sort();
    return List;
  }
  QByteArray Read(const QString &AName) const {
    QFile File(FFolder + AName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
  }
  void Write(const QString &AName, const QByteArray &ABytes) {
    QFile File(FFolder + AName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(ABytes);
  }
  QStringList FolderRequests() const {
    QStringList Result;
    for (const TFakeRequest &Request : FService.Requests()) Result << QString::fromLatin1(Request.Target);
    return Result;
  }

  QTemporaryDir FDir;
  QString FFolder;
  std::mutex FMutex;
  QByteArray FHead;      // guarded by FMutex
  int FFailingPage = 0;  // guarded by FMutex
  TFakeService FService;
  TDownListModel FModel;
  QStringList FNotices;
};

struct TTitleCase {
  const char *Name;
  QByteArray Head;       // the head of the first page
  const char *Rule;      // the title rule; nullptr: the built-in one
  const char *Existing;  // a file in the download folder before the task is made; nullptr: none
  QString Title;         // the task's title afterwards
  QString FileName;      // its document's name
};
void PrintTo(const TTitleCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TitleCaseTest : public TitleFromPagesTest, public ::testing::WithParamInterface<TTitleCase> {};

TEST_P(TitleCaseTest, TheFirstPageNamesTheTaskBeforeItIsSaved) {
  const TTitleCase &Case = GetParam();
  SetHead(Case.Head);
  TWenkuPerlConfig C = Rules();
  if (Case.Rule) C.wcFileTitlePerl = QString::fromUtf8(Case.Rule);
  QStringList Expected{Case.FileName};
  if (Case.Existing) {
    Write(QString::fromUtf8(Case.Existing), "older");
    Expected << QString::fromUtf8(Case.Existing);
  }
  Expected.sort();

  const quint64 Token = Download(NewTaskRecord(QStringLiteral("doc")), C);
  const TWenkuFile &Record = RecordOf(Token);
  EXPECT_EQ(FModel.StateIndex(FModel.Tasks().RowOfToken(Token)), TDownListModel::StateComplete);
  EXPECT_EQ(Record.wfFileTitle, Case.Title);
  EXPECT_EQ(Record.wfFileName, FFolder + Case.FileName);
  EXPECT_FALSE(Record.wfTitleFromPages);
  // The document is saved under the new name, and the stand-in name's reservation is gone.
  EXPECT_EQ(Read(Case.FileName), "onetwo\r\n");
  EXPECT_EQ(Entries(), Expected);
  if (Case.Existing) { EXPECT_EQ(Read(QString::fromUtf8(Case.Existing)), "older"); }
  // The notice and the tooltip name the task by its title.
  EXPECT_EQ(FNotices, QStringList{Case.Title + u'|' + FFolder + Case.FileName});
  EXPECT_TRUE(FModel.index(0, TDownListModel::TitleColumn).data(Qt::ToolTipRole).toString().startsWith(Case.Title));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TitleCaseTest,
    ::testing::Values(
        TTitleCase{"Match", "<title>城南旧巷 - 样例文库手机版</title>", nullptr, nullptr, "城南旧巷", "城南旧巷.txt"},
        TTitleCase{"CleanedAsHitTitles", "<title>\r\n A &amp; B&nbsp;<em>C</em> - 站</title>", nullptr, nullptr,
                   "A & B C", "A & B C.txt"},
        TTitleCase{"NamesAnExistingFile", "<title>城南旧巷 - 站</title>", nullptr, "城南旧巷.txt", "城南旧巷",
                   "城南旧巷(1).txt"},
        TTitleCase{"TheStandInTitle", "<title>新建任务 - 站</title>", nullptr, nullptr, StandIn, "新建任务.txt"},
        TTitleCase{"NoMatch", "<meta charset=\"utf-8\">", nullptr, nullptr, StandIn, "新建任务.txt"},
        TTitleCase{"EmptyTitle", "<title> - 样例文库手机版</title>", nullptr, nullptr, StandIn, "新建任务.txt"},
        TTitleCase{"NothingLeftAfterCleaning", "<title>&nbsp; <b> </b> - 站</title>", nullptr, nullptr, StandIn,
                   "新建任务.txt"},
        TTitleCase{"EmptyRule", "<title>城南旧巷 - 站</title>", "", nullptr, StandIn, "新建任务.txt"},
        TTitleCase{"RuleThatDoesNotCompile", "<title>城南旧巷 - 站</title>", "<title>(?<FileTitle>", nullptr, StandIn,
                   "新建任务.txt"},
        TTitleCase{"RuleWithoutItsGroup", "<title>城南旧巷 - 站</title>", "<title>([^<]*)</title>", nullptr, StandIn,
                   "新建任务.txt"},
        TTitleCase{"StandInNameTakenBeforehand", "<title>城南旧巷 - 站</title>", nullptr, "新建任务.txt", "城南旧巷",
                   "城南旧巷.txt"}),
    [](const ::testing::TestParamInfo<TTitleCase> &AInfo) { return std::string(AInfo.param.Name); });

// A search hit's task carries its title already: its first page names nothing.
TEST_F(TitleFromPagesTest, ASearchHitKeepsItsTitleAndName) {
  SetHead("<title>另一个标题 - 站</title>");
  TWenkuFile Hit;
  Hit.wfFileId = QStringLiteral("doc");
  Hit.wfFileTitle = QStringLiteral("命中的标题");
  const quint64 Token = Download(Hit, Rules());
  EXPECT_EQ(RecordOf(Token).wfFileTitle, QStringLiteral("命中的标题"));
  EXPECT_EQ(Entries(), QStringList{"命中的标题.txt"});
}

// A walk that goes on from a kept place never reads the first page again: the task keeps its
// title and name, and the mark stays for no later page to act on.
TEST_F(TitleFromPagesTest, AWalkThatGoesOnFromAKeptPlaceDoesNotRetitle) {
  SetHead("<title>城南旧巷 - 站</title>");
  SetFailingPage(2);
  TWenkuFile Hit;
  Hit.wfFileId = QStringLiteral("doc");
  Hit.wfFileTitle = QStringLiteral("旧");
  const quint64 First = Download(Hit, Rules());
  ASSERT_EQ(FModel.Tasks().State(FModel.Tasks().RowOfToken(First)), TTaskState::Incomplete);
  FModel.Tasks().DeleteTask(FModel.Tasks().RowOfToken(First));  // its kept place stays
  ASSERT_TRUE(Entries().contains(QStringLiteral(".pagelift-doc.resume")));

  SetFailingPage(0);
  const qsizetype Before = FService.Requests().size();
  const quint64 Token = Download(NewTaskRecord(QStringLiteral("doc")), Rules());
  EXPECT_EQ(FModel.Tasks().WalkStart(FModel.Tasks().RowOfToken(Token)).Page, 2);
  const QStringList Sent = FolderRequests().mid(Before);
  ASSERT_EQ(Sent.size(), 1);
  EXPECT_TRUE(Sent[0].endsWith(QLatin1String("pn=2"))) << Sent[0].toStdString();
  EXPECT_EQ(RecordOf(Token).wfFileTitle, StandIn);
  EXPECT_EQ(Read(QStringLiteral("新建任务.txt")), "onetwo\r\n");
}

// A task kept in Tasks.json before its first page was read still takes its title in the next
// run: the mark is kept, and the stand-in name it reserved then is given back.
TEST_F(TitleFromPagesTest, ARestoredTaskStillTakesItsTitle) {
  SetHead("<title>城南旧巷 - 站</title>");
  QList<TTaskList::TEntry> Kept;
  {
    TTaskList Earlier;
    AddDownTask(Earlier, NewTaskRecord(QStringLiteral("doc")), FFolder);
    Kept = Earlier.Entries();
  }
  const QByteArray Json = TaskListFile::ToJson(Kept);
  EXPECT_TRUE(Json.contains("\"titleFromPages\": true"));
  ASSERT_EQ(Entries(), QStringList{"新建任务.txt"});

  QList<TTaskList::TEntry> Read;
  ASSERT_TRUE(TaskListFile::FromJson(Json, Read));
  ASSERT_EQ(Read.size(), 1);
  const TTaskList::TEntry Restored = TaskListFile::Restored(Read.first());
  EXPECT_TRUE(Restored.Record.wfTitleFromPages);
  const quint64 Token = FModel.Tasks().AppendTasks({Restored}).first();
  FModel.Tasks().SetWaiting(0, false);
  Start(Token, Rules());
  EXPECT_EQ(RecordOf(Token).wfFileTitle, QStringLiteral("城南旧巷"));
  EXPECT_EQ(Entries(), QStringList{"城南旧巷.txt"});
  // Once settled, the mark is no longer written.
  EXPECT_FALSE(TaskListFile::ToJson(FModel.Tasks().Entries()).contains("titleFromPages"));
}

TEST(TitleFromPagesFile, AFileWithoutTheMarkReadsUnmarkedAndAWrongMarkIsDamage) {
  TTaskList::TEntry Entry;
  Entry.Key = QStringLiteral("doc");
  Entry.Record = NewTaskRecord(QStringLiteral("doc"));
  Entry.Record.wfFileName = QStringLiteral("/d/新建任务.txt");
  const QByteArray Json = TaskListFile::ToJson({Entry});
  ASSERT_TRUE(Json.contains(", \"titleFromPages\": true"));
  QList<TTaskList::TEntry> Read;
  ASSERT_TRUE(TaskListFile::FromJson(QByteArray(Json).replace(", \"titleFromPages\": true", ""), Read));
  EXPECT_FALSE(Read.first().Record.wfTitleFromPages);
  EXPECT_FALSE(TaskListFile::FromJson(QByteArray(Json).replace("true", "\"yes\""), Read));
}

// The list's side alone: only the task of the token, still marked, takes a title; the old name
// goes only while it is still the task's own empty reservation.
TEST(TitleReport, OnlyAMarkedTaskOfTheTokenTakesATitleAndOnlyItsOwnReservationGoes) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Dir.path() + QLatin1Char('/');
  TTaskList List;
  int Changes = 0;
  QObject::connect(&List, &TTaskList::TaskChanged, [&Changes] { ++Changes; });

  TWenkuFile Hit;
  Hit.wfFileId = QStringLiteral("hit");
  Hit.wfFileTitle = QStringLiteral("命中");
  const quint64 HitToken = AddDownTask(List, Hit, Folder).Token;
  const quint64 Token = AddDownTask(List, NewTaskRecord(QStringLiteral("id")), Folder).Token;

  List.ReportTitle(HitToken, QStringLiteral("别的"));     // not marked
  List.ReportTitle(Token + 100, QStringLiteral("别的"));  // no such row
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(List.Record(List.RowOfToken(HitToken)).wfFileTitle, QStringLiteral("命中"));

  // The stand-in name's file was written to meanwhile: it is no longer the empty reservation and
  // stays where it is.
  {
    QFile File(Folder + StandIn + QStringLiteral(".txt"));
    ASSERT_TRUE(File.open(QIODevice::Append));
    File.write("someone else's");
  }
  List.ReportTitle(Token, QStringLiteral("标题"));
  EXPECT_EQ(Changes, 1);
  const TWenkuFile &Record = List.Record(List.RowOfToken(Token));
  EXPECT_EQ(Record.wfFileTitle, QStringLiteral("标题"));
  EXPECT_EQ(Record.wfFileName, Folder + QStringLiteral("标题.txt"));
  EXPECT_TRUE(TaskFileNames::IsSameFile(Record.wfFileName, Record.wfFileIdentity));
  EXPECT_TRUE(QFile::exists(Folder + StandIn + QStringLiteral(".txt")));
  EXPECT_TRUE(List.TakenFileNames().Contains(Folder + QStringLiteral("标题.txt")));
  EXPECT_FALSE(List.TakenFileNames().Contains(Folder + StandIn + QStringLiteral(".txt")));

  // Settled: a second report changes nothing.
  List.ReportTitle(Token, QStringLiteral("再一个"));
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(List.Record(List.RowOfToken(Token)).wfFileTitle, QStringLiteral("标题"));
}

// Where no new name can be reserved (the folder is gone), the title is taken and the name stays.
TEST(TitleReport, WithoutRoomForANewNameTheOldNameStays) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Dir.path() + QStringLiteral("/gone/");
  ASSERT_TRUE(QDir().mkpath(Folder));
  TTaskList List;
  const quint64 Token = AddDownTask(List, NewTaskRecord(QStringLiteral("id")), Folder).Token;
  ASSERT_TRUE(QDir(Folder).removeRecursively());
  List.ReportTitle(Token, QStringLiteral("标题"));
  EXPECT_EQ(List.Record(0).wfFileTitle, QStringLiteral("标题"));
  EXPECT_EQ(List.Record(0).wfFileName, Folder + StandIn + QStringLiteral(".txt"));
  EXPECT_FALSE(List.Record(0).wfTitleFromPages);
}

}  // namespace
