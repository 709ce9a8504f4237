// The core on its own: the workers, the records and the models linked without Qt Gui or Qt
// Widgets and run under a plain QCoreApplication, as a command-line front end would run them.
// The workers' hand-overs to the main thread must work with no window system at all.

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/TaskList.h"
#include "download/TaskListFile.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/AnsiCodePage.h"
#include "platform/WorkerThread.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The shared libraries mapped into this process.
QStringList LoadedLibraries() {
  // On Linux this file has one line per mapped region, so it also shows the libraries that came in
  // only as dependencies of others.
  QFile Maps(QStringLiteral("/proc/self/maps"));
  QStringList Result;
  // A list that cannot be read comes back empty; the caller asserts that QtCore is in it, so its
  // checks for absent libraries cannot pass on nothing.
  if (!Maps.open(QIODevice::ReadOnly | QIODevice::Text)) return Result;
  // Read in one go, because files under /proc report a size of zero and a loop on atEnd() could
  // stop before the first line.
  const QList<QByteArray> Lines = Maps.readAll().split('\n');
  for (const QByteArray &Line : Lines) {
    const int Slash = Line.indexOf('/');
    // Anonymous memory and entries such as [heap] have no path.
    if (Slash < 0) continue;
    const QString Path = QString::fromLocal8Bit(Line.mid(Slash));
    // A line ending in "/usr/lib/libQt6Core.so.6" gives "libQt6Core.so.6".
    const QString Name = Path.section(QLatin1Char('/'), -1);
    // A library is usually mapped in several regions; without the duplicate check the test that
    // expects exactly one QtCore entry would fail.
    if (Name.contains(QLatin1String(".so")) && !Result.contains(Name)) Result << Name;
  }
  return Result;
}

// The count belongs to the whole process, not to one worker, so a worker left over from one test
// would hold up the next. The tests look at their models only after this has returned true.
bool WaitForWorkers() {
  return SearchFixtures::WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000);
}

}  // namespace

TEST(Core, RunsWithoutAnyWindowSystemLibrary) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));

  const QStringList Libraries = LoadedLibraries();
  // The list is read for real: QtCore and the network library are there.
  ASSERT_EQ(Libraries.filter(QStringLiteral("libQt6Core.so")).size(), 1) << Libraries.join(' ').toStdString();
  EXPECT_EQ(Libraries.filter(QStringLiteral("libQt6Network.so")).size(), 1);
  for (const char *Forbidden : {"libQt6Gui", "libQt6Widgets", "libQt6Svg", "libQt6Multimedia", "libQt6DBus",
                                "libQt6OpenGL", "libX11", "libxcb.so"})
    EXPECT_TRUE(Libraries.filter(QLatin1String(Forbidden)).isEmpty())
        << Forbidden << " is loaded: " << Libraries.join(' ').toStdString();
}

TEST(Core, LinksQtCoreAndQtNetworkOnly) {
  // What the core targets bring onto a link line, as the build resolved it.
  const QStringList Closure =
      QString::fromLatin1(PAGELIFT_CORE_LINK_CLOSURE).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Stops at an empty or wrong list, which the loop below would accept without complaint.
  ASSERT_TRUE(Closure.contains(QStringLiteral("Qt6::Core"))) << PAGELIFT_CORE_LINK_CLOSURE;
  EXPECT_TRUE(Closure.contains(QStringLiteral("Qt6::Network"))) << PAGELIFT_CORE_LINK_CLOSURE;
  // Qt6::Platform carries Qt's compiler settings, no library.
  const QStringList Allowed{QStringLiteral("Qt6::Core"), QStringLiteral("Qt6::Network"),
                            QStringLiteral("Qt6::Platform")};
  // Entries without the "Qt6::" prefix pass; only further Qt modules, such as Qt6::Gui, fail.
  for (const QString &Library : Closure)
    EXPECT_TRUE(!Library.startsWith(QLatin1String("Qt6::")) || Allowed.contains(Library))
        << Library.toStdString() << " is linked by the core: " << PAGELIFT_CORE_LINK_CLOSURE;
}

TEST(Core, SearchHitsReachTheResultsModelThroughTheHandOver) {
  using namespace SearchFixtures;
  TFakeService Service;
  Service.SetHandler([](const TFakeRequest &ARequest) {
    const QString Page = QString::fromLatin1(ARequest.Target.mid(ARequest.Target.lastIndexOf('=') + 1));
    return TFakeResponse::Ok(AnsiCodePage::FromUnicode(
        ResultPage({THitHtml{QStringLiteral("a") + Page, QStringLiteral("标题一 ") + Page},
                    THitHtml{QStringLiteral("b") + Page, QStringLiteral("标题二 ") + Page, QStringLiteral("txt")}})));
  });
  TWenkuPerlConfig Config = SearchRules(Service.Url(QStringLiteral("/s?w=[#KeyWord#]&pn=[#PageIndex#]")));
  Config.wcSearchPageCount = 2;
  TSearchListModel Model;
  new TSearchWenku(FillSearchUrl(Config.wcSearchUrl, QStringLiteral("kw"), 0, 0), Config, &Model);
  ASSERT_TRUE(WaitForWorkers());

  ASSERT_EQ(Model.HitCount(), 4);
  QStringList Ids, Titles;
  for (int Row = 0; Row < Model.HitCount(); ++Row) {
    Ids << Model.Hit(Row).wfFileId;
    Titles << Model.data(Model.index(Row, TSearchListModel::ColTitle)).toString();
  }
  EXPECT_EQ(Ids, (QStringList{"a0", "b0", "a10", "b10"}));
  EXPECT_EQ(Titles, (QStringList{"标题一 0", "标题二 0", "标题一 10", "标题二 10"}));
  EXPECT_EQ(Model.Hit(1).wfFileType, 0);
  EXPECT_EQ(Model.Hit(0).wfFileType, 2);
}

TEST(Core, DownloadSavesTheDocumentAndReportsItsCompletionToTheTaskModel) {
  TFakeService Service;
  Service.SetHandler([](const TFakeRequest &ARequest) {
    if (!ARequest.Target.startsWith("/text?fn=doc7")) return TFakeResponse::WithStatus(404);
    TFakeResponse Response = TFakeResponse::Ok(
        "<html><body><div id=\"pg\"><b>1</b>/<b>1</b></div>"
        "<div class=\"txt\">第一行<br>second &amp; last</div></body></html>");
    Response.AddHeader("Content-Type", "text/html; charset=utf-8");
    return Response;
  });
  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = Service.Url(QStringLiteral("/text?fn=[#FileID#]&pn=1"));
  Config.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
  Config.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
  Config.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");

  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc7");
  Record.wfFileTitle = QStringLiteral("文档七");
  Record.wfFileName = Folder.filePath(QStringLiteral("文档七.txt"));
  TDownListModel Model;
  QStringList Notices;
  Model.Tasks().SetCompleteNotice([&Notices](const QString &ATitle, const QString &AFileName) {
    Notices << ATitle + QLatin1Char('|') + AFileName;
  });
  const quint64 Token = Model.Tasks().InsertTask(Record);
  new TDownWenkuThread(Record.wfFileId, Record.wfFileName, Config, &Model.Tasks(), Token);
  ASSERT_TRUE(WaitForWorkers());

  EXPECT_EQ(Notices, QStringList{Record.wfFileTitle + QLatin1Char('|') + Record.wfFileName});
  ASSERT_EQ(Model.rowCount(), 1);
  EXPECT_TRUE(Model.Tasks().Record(0).wfDownComplete);
  EXPECT_EQ(Model.data(Model.index(0, TDownListModel::ProgressColumn)).toString(), QStringLiteral("1/1"));
  EXPECT_EQ(Model.data(Model.index(0, TDownListModel::TitleColumn)).toString(), Record.wfFileTitle);
  QFile Saved(Record.wfFileName);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(Saved.readAll(), AnsiCodePage::FromUnicode(QStringLiteral("第一行\r\nsecond & last\r\n")));
}

// The task list with no model over it: the queue starts one real worker at a time against the
// service, the workers' reports complete the tasks in the order added, the list tells each end,
// and the list kept in the task list file reads back as it was.
TEST(Core, TheQueueAndItsWorkersDriveTheTaskListWithNoModel) {
  TFakeService Service;
  Service.SetHandler([](const TFakeRequest &ARequest) {
    const QByteArray Id = ARequest.Target.mid(ARequest.Target.indexOf("fn=") + 3).split('&').value(0);
    if (Id != "d1" && Id != "d2") return TFakeResponse::WithStatus(404);
    TFakeResponse Response = TFakeResponse::Ok(
        "<html><body><div id=\"pg\"><b>1</b>/<b>1</b></div>"
        "<div class=\"txt\">text of " +
        Id + "</div></body></html>");
    Response.AddHeader("Content-Type", "text/html; charset=utf-8");
    return Response;
  });
  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = Service.Url(QStringLiteral("/text?fn=[#FileID#]&pn=1"));
  Config.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
  Config.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
  Config.wcPageCountPerl = QStringLiteral("<div id=\"pg\"><b>(?<PageNum>[^<]*)</b>/<b>(?<PageCount>[^<]*)</b></div>");
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString Path = Folder.path() + QLatin1Char('/');

  TTaskList List;
  TDownQueue Queue(
      List,
      [&](const TWenkuFile &ARecord, quint64 AToken) -> TWorkerThread * {
        return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, Config, &List, AToken);
      },
      1);
  QStringList Ended;
  QObject::connect(&List, &TTaskList::TaskEnded, [&](quint64 AToken) { Ended << List.Key(List.RowOfToken(AToken)); });
  Queue.AddTask(NewTaskRecord(QStringLiteral("d1")), Path);
  Queue.AddTask(NewTaskRecord(QStringLiteral("d2")), Path);
  EXPECT_EQ(List.State(List.FindTaskRow(QStringLiteral("d2"))), TTaskState::Waiting);
  ASSERT_TRUE(SearchFixtures::WaitUntil([&] { return Ended.size() == 2 && TWorkerThread::LiveCount() == 0; }, 30000))
      << Ended.join(' ').toStdString();

  EXPECT_EQ(Ended, (QStringList{"d1", "d2"}));
  for (const char *Id : {"d1", "d2"}) {
    SCOPED_TRACE(Id);
    const int Row = List.FindTaskRow(QLatin1String(Id));
    ASSERT_GE(Row, 0);
    EXPECT_EQ(List.State(Row), TTaskState::Complete);
    EXPECT_TRUE(List.Record(Row).wfDownComplete);
    QFile Saved(List.Record(Row).wfFileName);
    ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(Saved.readAll(), QByteArray("text of ") + Id + "\r\n");
  }

  const QString Kept = Folder.filePath(QStringLiteral("Tasks.json"));
  ASSERT_TRUE(TaskListFile::Save(Kept, List.Entries()));
  QList<TTaskList::TEntry> Back;
  ASSERT_EQ(TaskListFile::Load(Kept, Back), TaskListFile::TLoadResult::Loaded);
  ASSERT_EQ(Back.size(), 2);
  for (qsizetype Row = 0; Row < Back.size(); ++Row) {
    EXPECT_EQ(Back[Row].Key, List.Key(Row));
    EXPECT_EQ(Back[Row].State, TTaskState::Complete);
    EXPECT_EQ(Back[Row].Record.wfFileName, List.Record(Row).wfFileName);
  }
}

TEST(Core, RulesFileFillsTheSharedRecord) {
  // Keys that are there replace the defaults; the rest keep them; the page count stays.
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString FileName = Folder.filePath(QStringLiteral("Rolay.ini"));
  QFile File(FileName);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("[Perl]\r\nPageTextPerl=<p>(?<PageText>.*)</p>\r\n");
  // Closing writes out the buffered bytes before the loader opens the file by name.
  File.close();
  TWenkuPerlConfig Config;
  Config.wcSearchPageCount = 3;
  LoadWenkuPerlConfigFile(FileName, Config);
  EXPECT_EQ(Config.wcPageTextPerl, QStringLiteral("<p>(?<PageText>.*)</p>"));
  EXPECT_EQ(Config.wcSearchPageCount, 3);
  EXPECT_EQ(Config.wcFileListPerl, DefaultWenkuPerlConfig().wcFileListPerl);
  // Without this, the comparison above would also hold if both patterns were empty.
  EXPECT_FALSE(Config.wcFileListPerl.isEmpty());
}

// No QApplication here: the core must run under a plain QCoreApplication.
int main(int argc, char **argv) {
  // Created before the tests run and alive until they end, since the workers hand their results
  // over to this thread.
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
