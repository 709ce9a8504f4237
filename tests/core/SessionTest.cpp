// The session with no window and no command line: the program's core as one object, under a
// plain QCoreApplication, against the sample catalogue on 127.0.0.1.

#include "download/DocumentText.h"
#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/TaskList.h"
#include "download/TaskListFile.h"
#include "platform/WorkerThread.h"
#include "search/SearchListModel.h"
#include "session/Session.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"
#include "tools/sample-service/SampleSite.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class TSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FExe.IsValid());
    TWorkerThread::SetPauseScaleForTests(0.005);
    FSite = std::make_unique<TSampleSite>(QStringLiteral("127.0.0.1:") + QString::number(FService.Port()));
    FService.SetHandler([this](const TFakeRequest &ARequest) {
      TSampleSite::TAnswer Answer = FSite->Answer(ARequest);
      Answer.Response.StallBeforeMs = Answer.TextPage ? FTextPageDelayMs.load() : FOtherPageDelayMs.load();
      return Answer.Response;
    });
    FExe.WriteFile(QStringLiteral("Rolay.ini"), FSite->RulesFile());
  }
  void TearDown() override {
    FService.Stop();
    EXPECT_TRUE(SearchFixtures::WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  // A portable program in FExe, opened as every front end opens it.
  std::unique_ptr<TSession> Open(bool AKeepTaskList) {
    TSessionOptions Options;
    Options.AppExePath = FExe.Path();
    Options.ExeFolderProbe = [](const QString &) { return true; };
    Options.RulesUrl = FService.Url(QStringLiteral("/WenkuPerlConfig.txt"));
    Options.KeepTaskList = AKeepTaskList;
    auto Session = std::make_unique<TSession>(Options);
    Session->Open();
    Session->PrepareDownloadFolder();
    Session->RestoreTaskList();
    return Session;
  }

  TTempFolder FExe;
  TFakeService FService;
  std::unique_ptr<TSampleSite> FSite;
  std::atomic<int> FTextPageDelayMs{0};
  std::atomic<int> FOtherPageDelayMs{0};
};

}  // namespace

// A search finds the catalogue's hits; the first hit is downloaded through the queue; the task
// list file written at the session's end reads back into the next session as it was.
TEST_F(TSessionTest, SearchesDownloadsAndKeepsItsTaskListBetweenRuns) {
  const QString KeyWord = QStringLiteral("笔记");
  const QList<const TSampleDocument *> Expected = TSampleSite::Search(KeyWord, 0, 0);
  ASSERT_FALSE(Expected.isEmpty());
  QString SavedName;
  {
    std::unique_ptr<TSession> Session = Open(true);
    // The rule set is the one in the program's folder, read at the start.
    EXPECT_TRUE(Session->Rules().wcSearchUrl.contains(QString::number(FService.Port())))
        << Session->Rules().wcSearchUrl.toStdString();

    TSearchListModel Hits;
    Session->StartSearch(KeyWord, 0, 0, 1, &Hits);
    ASSERT_TRUE(SearchFixtures::WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    ASSERT_EQ(Hits.HitCount(), std::min<int>(10, Expected.size()));
    for (int Row = 0; Row < Hits.HitCount(); ++Row) EXPECT_EQ(Hits.Hit(Row).wfFileId, Expected[Row]->Id);

    TWenkuFile Record = Hits.Hit(0);
    const TAddDownTaskResult Added = Session->Queue().AddTask(Record, Session->Settings().DownloadPath());
    ASSERT_TRUE(Added.StartWorker);
    TTaskList &List = Session->Tasks();
    ASSERT_TRUE(SearchFixtures::WaitUntil(
        [&] { return List.State(List.RowOfToken(Added.Token)) == TTaskState::Complete; }, 30000));
    const int Row = List.RowOfToken(Added.Token);
    SavedName = List.Record(Row).wfFileName;
    EXPECT_EQ(QFileInfo(SavedName).absolutePath() + QLatin1Char('/'), FExe.FilePath(QStringLiteral("Download/")));
    EXPECT_GT(QFileInfo(SavedName).size(), 0);
    EXPECT_EQ(Session->TaskListFileName(), FExe.FilePath(QStringLiteral("Tasks.json")));
  }
  ASSERT_TRUE(QFileInfo::exists(FExe.FilePath(QStringLiteral("Tasks.json"))));

  std::unique_ptr<TSession> Next = Open(true);
  const TTaskList &List = Next->Tasks();
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List.Record(0).wfFileId, Expected[0]->Id);
  EXPECT_EQ(List.Record(0).wfFileName, SavedName);
  EXPECT_EQ(List.State(0), TTaskState::Complete);
}

// A front end that keeps no task list (the command line) leaves no Tasks.json behind, and the
// session's close stops the workers it started, so nothing of it runs on once it is gone.
TEST_F(TSessionTest, ItsCloseStopsItsWorkersAndNoListIsWrittenUnlessAsked) {
  FTextPageDelayMs = 60000;
  {
    std::unique_ptr<TSession> Session = Open(false);
    const QString Id = SampleCatalogue().constFirst().Id;
    Session->Queue().AddTask(NewTaskRecord(Id), Session->Settings().DownloadPath());
    ASSERT_TRUE(SearchFixtures::WaitUntil([&] { return FService.RequestCount() > 0; }, 30000));
    ASSERT_GT(TWorkerThread::LiveCount(), 0);
    Session->Close();
    EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  }
  EXPECT_FALSE(QFileInfo::exists(FExe.FilePath(QStringLiteral("Tasks.json"))));
  // The name that the unfinished task reserved was given back.
  EXPECT_TRUE(QDir(FExe.FilePath(QStringLiteral("Download"))).entryList(QDir::Files).isEmpty());
}

// A session that goes while the program runs on (a window of a test or of the tour) stops the
// download and search workers it started: none waits out its stalled page, and their
// connections close, long before the service would have answered.
TEST_F(TSessionTest, ASessionThatGoesStopsItsOwnWorkers) {
  FTextPageDelayMs = 120000;
  FOtherPageDelayMs = 120000;
  {
    std::unique_ptr<TSession> Session = Open(false);
    const QString Id = SampleCatalogue().constFirst().Id;
    Session->Queue().AddTask(NewTaskRecord(Id), Session->Settings().DownloadPath());
    TSearchListModel Hits;
    Session->StartSearch(QStringLiteral("笔记"), 0, 0, 1, &Hits);
    ASSERT_TRUE(SearchFixtures::WaitUntil([&] { return FService.RequestCount() >= 2; }, 30000));
    ASSERT_EQ(TWorkerThread::LiveCount(), 2);
  }
  EXPECT_TRUE(SearchFixtures::WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 20000))
      << TWorkerThread::LiveCount() << " workers still run";
}

// After a restart a paused task stays paused, with its progress, and nothing is fetched for
// it; a task that was running comes back and starts again under the limit, its progress as
// it was until its worker reports; an incomplete one stays incomplete. Paused, the running
// one is written to the list as paused where it was.
TEST_F(TSessionTest, ARestartKeepsPausedTasksPausedAndResumesRunningOnes) {
  FTextPageDelayMs = 60000;  // the running task's walk holds at its first page
  const QList<TSampleDocument> &Catalogue = SampleCatalogue();
  ASSERT_GE(Catalogue.size(), 3);
  const QString Paused = Catalogue.at(0).Id, Running = Catalogue.at(1).Id, Incomplete = Catalogue.at(2).Id;
  const QString Folder = FExe.FilePath(QStringLiteral("Download/"));
  const auto Task = [&](const QString &AId, const char *AState, int APosition, int ATotal) {
    return QStringLiteral(R"({"key": "%1", "title": "t%1", "fileName": "%2t%1.txt", "state": "%3", "position": %4, )"
                          R"("total": %5, "record": {"fileId": "%1", "fileType": 0, "downCount": "", )"
                          R"("pageCount": "", "synopsis": "", "upDateTime": ""}})")
        .arg(AId, Folder, QLatin1String(AState))
        .arg(APosition)
        .arg(ATotal);
  };
  FExe.WriteFile(
      QStringLiteral("Tasks.json"),
      (QStringLiteral(R"({"version": 1, "tasks": [)") + Task(Paused, "paused", 1, 3) + QLatin1Char(',') +
       Task(Running, "running", 2, 7) + QLatin1Char(',') + Task(Incomplete, "incomplete", 4, 9) + QStringLiteral("]}"))
          .toUtf8());
  {
    std::unique_ptr<TSession> Session = Open(true);
    const TTaskList &List = Session->Tasks();
    ASSERT_EQ(List.Count(), 3);
    const auto Show = [&](const QString &AId) {
      const int Row = List.FindTaskRow(AId);
      return QStringLiteral("%1 %2/%3")
          .arg(static_cast<int>(List.State(Row)))
          .arg(List.Position(Row))
          .arg(List.Total(Row));
    };
    EXPECT_EQ(Show(Paused), QStringLiteral("%1 1/3").arg(static_cast<int>(TTaskState::Paused)));
    EXPECT_EQ(Show(Running), QStringLiteral("%1 2/7").arg(static_cast<int>(TTaskState::Running)));
    EXPECT_EQ(Show(Incomplete), QStringLiteral("%1 4/9").arg(static_cast<int>(TTaskState::Incomplete)));
    EXPECT_EQ(List.UnfinishedCount(), 1);
    // The running task's walk asks for its first page; the others ask for nothing.
    ASSERT_TRUE(SearchFixtures::WaitUntil(
        [&] {
          for (const TFakeRequest &Request : FService.Requests())
            if (Request.Target.contains(Running.toLatin1())) return true;
          return false;
        },
        30000));
    for (const TFakeRequest &Request : FService.Requests()) {
      EXPECT_FALSE(Request.Target.contains(Paused.toLatin1())) << Request.Target.constData();
      EXPECT_FALSE(Request.Target.contains(Incomplete.toLatin1())) << Request.Target.constData();
    }
    ASSERT_TRUE(Session->Queue().Pause(List.FindTaskRow(Running)));
    Session->SaveTaskListChange();
    Session->Close();
  }
  QList<TTaskList::TEntry> Kept;
  ASSERT_TRUE(TaskListFile::FromJson(FExe.ReadFile(QStringLiteral("Tasks.json")), Kept));
  QStringList States;
  for (const TTaskList::TEntry &Entry : Kept)
    States << QStringLiteral("%1 %2 %3/%4")
                  .arg(Entry.Key)
                  .arg(static_cast<int>(Entry.State))
                  .arg(Entry.Position)
                  .arg(Entry.Total);
  EXPECT_EQ(States,
            (QStringList{QStringLiteral("%1 %2 1/3").arg(Paused).arg(static_cast<int>(TTaskState::Paused)),
                         QStringLiteral("%1 %2 2/7").arg(Running).arg(static_cast<int>(TTaskState::Paused)),
                         QStringLiteral("%1 %2 4/9").arg(Incomplete).arg(static_cast<int>(TTaskState::Incomplete))}));
}

// A document whose third page failed is kept incomplete with its place; the next session's
// start-up leaves that place alone while the task list names it, removes the places no task
// names (and never a file the list's file names elsewhere), and the task downloaded again goes
// on from page 3: the document is the whole one.
TEST_F(TSessionTest, TheStartUpKeepsANamedPlaceRemovesOrphansAndTheTaskGoesOnFromIt) {
  const TSampleDocument *Document = nullptr;
  for (const TSampleDocument &D : SampleCatalogue())
    if (D.PageCount >= 4 && !Document) Document = &D;
  ASSERT_NE(Document, nullptr);
  const QByteArray TextPrefix = "/view/" + Document->Id.toLatin1() + "?";
  std::atomic<bool> Failing{true};
  FService.SetHandler([&](const TFakeRequest &ARequest) {
    if (Failing && ARequest.Target.startsWith(TextPrefix) && ARequest.Target.endsWith("&pn=3"))
      return TFakeResponse::WithStatus(503);
    return FSite->Answer(ARequest).Response;
  });
  const QString Folder = FExe.FilePath(QStringLiteral("Download"));
  const QString Kept = Folder + QStringLiteral("/.pagelift-") + Document->Id + QStringLiteral(".resume");
  {
    std::unique_ptr<TSession> Session = Open(true);
    TWenkuFile Record = NewTaskRecord(Document->Id);
    const TAddDownTaskResult Added = Session->Queue().AddTask(Record, Session->Settings().DownloadPath());
    TTaskList &List = Session->Tasks();
    ASSERT_TRUE(SearchFixtures::WaitUntil(
        [&] { return List.State(List.RowOfToken(Added.Token)) == TTaskState::Incomplete; }, 30000));
    EXPECT_EQ(List.Record(0).wfPartFileName, Kept);
  }
  ASSERT_TRUE(QFileInfo::exists(Kept));
  // Left by runs that were killed: a place no task names; and a file outside the folder that a
  // tampered list names as a task's place.
  FExe.WriteFile(QStringLiteral("Download/.pagelift-orphan.resume"), "PAGELIFT-RESUME 1\n");
  FExe.WriteFile(QStringLiteral("Download/notes.resume"), "mine");
  const QString Precious = FExe.WriteFile(QStringLiteral("precious.txt"), "keep me");
  {
    QList<TTaskList::TEntry> Entries;
    ASSERT_EQ(TaskListFile::Load(FExe.FilePath(QStringLiteral("Tasks.json")), Entries),
              TaskListFile::TLoadResult::Loaded);
    ASSERT_EQ(Entries.size(), 1);
    TTaskList::TEntry Tampered = Entries.at(0);
    Tampered.Key = Tampered.Record.wfFileId = QStringLiteral("other");
    Tampered.Record.wfFileName = Folder + QStringLiteral("/other.txt");
    Tampered.Record.wfPartFileName = Precious;
    Entries.append(Tampered);
    ASSERT_TRUE(TaskListFile::Save(FExe.FilePath(QStringLiteral("Tasks.json")), Entries));
  }

  Failing = false;
  std::unique_ptr<TSession> Next = Open(true);
  TTaskList &List = Next->Tasks();
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List.State(0), TTaskState::Incomplete);
  EXPECT_EQ(List.Record(0).wfPartFileName, Kept);
  EXPECT_TRUE(List.Record(1).wfPartFileName.isEmpty()) << "a place that is not the program's own is dropped";
  EXPECT_TRUE(QFileInfo::exists(Kept));
  EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("/.pagelift-orphan.resume")));
  EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("/notes.resume")));
  EXPECT_EQ(FExe.ReadFile(QStringLiteral("precious.txt")), "keep me");

  const qsizetype Mark = FService.Requests().size();
  ASSERT_TRUE(Next->Queue().Redownload(0));
  ASSERT_TRUE(SearchFixtures::WaitUntil([&] { return List.State(0) == TTaskState::Complete; }, 30000));
  QList<int> Pages;
  const QList<TFakeRequest> Sent = FService.Requests();
  for (qsizetype I = Mark; I < Sent.size(); ++I)
    if (Sent.at(I).Target.startsWith(TextPrefix)) {
      const qsizetype At = Sent.at(I).Target.lastIndexOf("&pn=");
      Pages << (At < 0 ? 1 : Sent.at(I).Target.mid(At + 4).toInt());
    }
  QList<int> ExpectedPages;
  for (int Page = 3; Page <= Document->PageCount; ++Page) ExpectedPages << Page;
  EXPECT_EQ(Pages, ExpectedPages);
  QFile Saved(List.Record(0).wfFileName);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(Saved.readAll(), DownWenku::EncodeDocumentText(Document->PlainText));
  EXPECT_FALSE(QFileInfo::exists(Kept));
}
