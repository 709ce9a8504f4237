// The real pagelift-cli executable, run as a child process from a portable folder of its own:
// its link closure and loaded libraries (no window system), its exit statuses, Ctrl-C in the
// middle of a document's pages, and two copies saving into one folder.
#include "CliFixture.h"

#include "download/DownWenkuThread_Unit.h"

#include <QFile>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>

// Under the thread sanitizer, QProcess's start leaves this process marked as a child of a fork
// of many threads, and the sanitizer would then end it at the next thread that the fake service
// starts for a connection. That rule guards forked children, not this process; TSAN_OPTIONS
// still says otherwise where it names the flag.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }

namespace {

// The libraries mapped into the process APid.
QStringList LoadedLibraries(qint64 APid) {
  QFile Maps(QStringLiteral("/proc/%1/maps").arg(APid));
  QStringList Result;
  if (!Maps.open(QIODevice::ReadOnly | QIODevice::Text)) return Result;
  for (const QByteArray &Line : Maps.readAll().split('\n')) {
    const int Slash = Line.indexOf('/');
    if (Slash < 0) continue;
    const QString Name = QString::fromLocal8Bit(Line.mid(Slash)).section(QLatin1Char('/'), -1);
    if (Name.contains(QLatin1String(".so")) && !Result.contains(Name)) Result << Name;
  }
  return Result;
}

class TCliProcessTest : public TCliTest {
protected:
  void SetUp() override {
    TCliTest::SetUp();
    // A copy of its own: the command line keeps its files beside its executable.
    FProgram = FExe.FilePath(QStringLiteral("pagelift-cli"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PAGELIFT_CLI), FProgram));
    ASSERT_TRUE(QFile::setPermissions(FProgram, QFile::permissions(FProgram) | QFileDevice::ExeOwner));
    FProcess.setProgram(FProgram);
    FProcess.setWorkingDirectory(FWork.Path());
  }
  void TearDown() override {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
    TCliTest::TearDown();
  }
  // Starts the child and returns once it runs.
  void Start(const QStringList &AArguments) {
    FProcess.setArguments(AArguments);
    FProcess.start();
    ASSERT_TRUE(FProcess.waitForStarted(10000)) << FProcess.errorString().toStdString();
  }
  // Waits for the child's end (events of this thread go on meanwhile, for the service's sake).
  bool Finished(int ATimeoutMs = 30000) {
    return FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(ATimeoutMs);
  }

  QString FProgram;
  QProcess FProcess;
};

}  // namespace

TEST(CliLinks, TheCommandLineLinksNoWindowSystemLibrary) {
  const QStringList Closure =
      QString::fromLatin1(PAGELIFT_CLI_LINK_CLOSURE).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  ASSERT_TRUE(Closure.contains(QStringLiteral("Qt6::Core"))) << PAGELIFT_CLI_LINK_CLOSURE;
  ASSERT_TRUE(Closure.contains(QStringLiteral("download"))) << PAGELIFT_CLI_LINK_CLOSURE;
  const QStringList Allowed{QStringLiteral("Qt6::Core"), QStringLiteral("Qt6::Network"),
                            QStringLiteral("Qt6::Platform")};
  for (const QString &Library : Closure)
    EXPECT_TRUE(!Library.startsWith(QLatin1String("Qt6::")) || Allowed.contains(Library))
        << Library.toStdString() << " is linked by pagelift-cli: " << PAGELIFT_CLI_LINK_CLOSURE;
}

TEST_F(TCliProcessTest, UsageErrorsEndWithStatusTwoAndOneLine) {
  Start({"get", "http://example.invalid/x", "-j", "2"});
  ASSERT_TRUE(Finished());
  EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FProcess.exitCode(), 2);
  EXPECT_EQ(FProcess.readAllStandardError(),
            "pagelift-cli: \"http://example.invalid/x\" is neither a document id nor a view address of the service\n");
  EXPECT_TRUE(FProcess.readAllStandardOutput().isEmpty());
  EXPECT_EQ(FService.RequestCount(), 0);
}

TEST_F(TCliProcessTest, SearchPrintsItsHitsAndEndsWithStatusZero) {
  Start({"search", "", "--pages", "1", "--offline", "--json"});
  ASSERT_TRUE(Finished());
  EXPECT_EQ(FProcess.exitCode(), 0) << FProcess.readAllStandardError().toStdString();
  EXPECT_EQ(FProcess.readAllStandardOutput().count('\n'), 10);
}

TEST_F(TCliProcessTest, CtrlCStopsMidWalkRemovesNothingSavedAndSaysWhatWasSaved) {
  // A short document first, then a long one whose pages come slowly; one at a time.
  QString Short;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount <= 3) {
      Short = Document.Id;
      break;
    }
  ASSERT_FALSE(Short.isEmpty());
  FTextPageDelayMs = 150;
  Start({"get", Short, "bench-200", "-j", "1", "-o", FWork.Path(), "--offline"});

  // The long document is under way: its pages are being fetched.
  const auto LongDocumentAsked = [this] {
    int Pages = 0;
    for (const QByteArray &Target : Targets())
      if (Target.startsWith("/view/bench-200")) ++Pages;
    return Pages >= 2;
  };
  ASSERT_TRUE(WaitUntil(LongDocumentAsked, 30000)) << FProcess.readAllStandardError().toStdString();
  // No window system in the running program either.
  const QStringList Libraries = LoadedLibraries(FProcess.processId());
  ASSERT_FALSE(Libraries.filter(QStringLiteral("libQt6Core.so")).isEmpty()) << Libraries.join(' ').toStdString();
  for (const char *Forbidden : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libX11", "libxcb.so"})
    EXPECT_TRUE(Libraries.filter(QLatin1String(Forbidden)).isEmpty()) << Forbidden << " is loaded";

  ::kill(static_cast<pid_t>(FProcess.processId()), SIGINT);
  ASSERT_TRUE(Finished(10000));
  EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FProcess.exitCode(), 130);
  const QString Out = QString::fromUtf8(FProcess.readAllStandardOutput());
  const QString Err = QString::fromUtf8(FProcess.readAllStandardError());
  const QString Saved = FWork.FilePath(SavedName(Short));
  EXPECT_EQ(Out, Saved + "\n");
  EXPECT_TRUE(
      Err.endsWith("pagelift-cli: interrupted; saved 1 of 2 documents; not saved: bench-200 (their places "
                   "are kept: the same get goes on from them)\n"))
      << Err.toStdString();
  // The saved document stays whole; of the long one only its kept place is left, no temporary
  // file.
  EXPECT_EQ(Sorted(Entries(FWork.Path())), Sorted({".pagelift-bench-200.resume", SavedName(Short)}));
  EXPECT_GT(QFileInfo(Saved).size(), 0);
}

namespace {

// The page number of a text page's request target ("...&pn=N"; the first page has none), or 0
// for a request that is no text page of AId.
int TextPageOf(const QByteArray &ATarget, const QString &AId) {
  if (!ATarget.startsWith(QByteArray("/view/" + AId.toLatin1() + "?"))) return 0;
  const qsizetype At = ATarget.lastIndexOf("&pn=");
  return At < 0 ? 1 : ATarget.mid(At + 4).toInt();
}

}  // namespace

// A get cut by ASignal in the middle of a document's pages (Ctrl-C, or kill -9 at whatever
// moment that is), then the same get into the same folder again: it says where it goes on,
// the service sees the pages from there on only (the one in flight again), and the document is
// byte for byte the one an uninterrupted get saves.
class TCliResumeTest : public TCliProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(TCliResumeTest, TheSameGetGoesOnFromThePageWhereItWasCut) {
  const int Signal = GetParam();
  const QString Id = QStringLiteral("bench-30");
  const auto Bytes = [](const QString &APath) {
    QFile File(APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
  };
  // The bytes to match: an uninterrupted get into a folder of its own.
  TTempFolder Whole;
  ASSERT_TRUE(Whole.IsValid());
  Start({"get", Id, "-o", Whole.Path(), "--offline"});
  ASSERT_TRUE(Finished());
  ASSERT_EQ(FProcess.exitCode(), 0) << FProcess.readAllStandardError().toStdString();
  const QByteArray Expected = Bytes(QString::fromUtf8(FProcess.readAllStandardOutput()).trimmed());
  ASSERT_GT(Expected.size(), 1000);

  // The cut get: its pages come slowly, and it is cut once it has asked for five.
  qsizetype Mark = Targets().size();
  FTextPageDelayMs = 100;
  Start({"get", Id, "-o", FWork.Path(), "--offline"});
  const auto Asked = [&] {
    QList<int> Pages;
    const QList<QByteArray> Sent = Targets();
    for (qsizetype I = Mark; I < Sent.size(); ++I)
      if (const int Page = TextPageOf(Sent.at(I), Id); Page > 0) Pages << Page;
    return Pages;
  };
  ASSERT_TRUE(WaitUntil([&] { return Asked().size() >= 5; }, 30000)) << FProcess.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(FProcess.processId()), Signal);
  ASSERT_TRUE(Finished(10000));
  if (Signal == SIGKILL) {
    EXPECT_EQ(FProcess.exitStatus(), QProcess::CrashExit);
  } else {
    EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProcess.exitCode(), 128 + Signal);
  }
  const int InFlight = Asked().last();
  ASSERT_TRUE(QFileInfo::exists(FWork.FilePath(QStringLiteral(".pagelift-bench-30.resume"))));

  // The same get again.
  FTextPageDelayMs = 0;
  Mark = Targets().size();
  Start({"get", Id, "-o", FWork.Path(), "--offline"});
  ASSERT_TRUE(Finished());
  const QString Err = QString::fromUtf8(FProcess.readAllStandardError());
  EXPECT_EQ(FProcess.exitCode(), 0) << Err.toStdString();
  const QList<int> Pages = Asked();
  ASSERT_FALSE(Pages.isEmpty());
  // From the page in flight at the cut (or the one after, had it been read whole): each page
  // from there to the last once, in order, and none before.
  const int First = Pages.first();
  EXPECT_TRUE(First == InFlight || First == InFlight + 1) << First << " after " << InFlight;
  QList<int> ExpectedPages;
  for (int Page = First; Page <= 30; ++Page) ExpectedPages << Page;
  EXPECT_EQ(Pages, ExpectedPages);
  EXPECT_TRUE(Err.contains(QStringLiteral("bench-30: resuming at page %1 of 30").arg(First))) << Err.toStdString();
  EXPECT_EQ(Bytes(QString::fromUtf8(FProcess.readAllStandardOutput()).trimmed()), Expected);
  EXPECT_FALSE(QFileInfo::exists(FWork.FilePath(QStringLiteral(".pagelift-bench-30.resume"))));

  // --no-continue starts over at the first page.
  Mark = Targets().size();
  Start({"get", Id, "-o", FWork.Path(), "--offline", "--no-continue"});
  ASSERT_TRUE(Finished());
  EXPECT_EQ(FProcess.exitCode(), 0);
  EXPECT_EQ(Asked().value(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, TCliResumeTest, ::testing::Values(SIGINT, SIGKILL),
                         [](const auto &AInfo) { return AInfo.param == SIGINT ? "CtrlC" : "Kill9"; });

// `pagelift-cli get ... | head -1`: the reader of the saved paths has gone. The downloads go
// on to their end, and the status is the downloads' own.
TEST_F(TCliProcessTest, AClosedStandardOutputStopsNoDownload) {
  int Pipe[2];
  ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
  ::close(Pipe[0]);  // nobody reads
  const int WriteEnd = Pipe[1];
  FProcess.setChildProcessModifier([WriteEnd] { ::dup2(WriteEnd, STDOUT_FILENO); });
  Start({"get", "bench-2", "bench-3", "bench-4", "-j", "1", "-o", FWork.Path(), "--offline"});
  ::close(WriteEnd);
  ASSERT_TRUE(Finished());
  EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
  const QString Err = QString::fromUtf8(FProcess.readAllStandardError());
  EXPECT_EQ(FProcess.exitCode(), 0) << Err.toStdString();
  EXPECT_EQ(Sorted(Entries(FWork.Path())), Sorted({SavedName("bench-2"), SavedName("bench-3"), SavedName("bench-4")}));
  // Said once, where the user still reads.
  EXPECT_TRUE(Err.contains("pagelift-cli: cannot write to standard output (Broken pipe); the downloads go on\n"))
      << Err.toStdString();
}

// Two copies of the command line save into one folder at once, the first one's document still
// on its way when the second makes its task: each name is reserved on disk as its task is
// made, so the second copy takes the next one, and each file holds its own document whole.
TEST_F(TCliProcessTest, TwoCopiesSavingIntoOneFolderKeepBothDocuments) {
  // Without a title rule both documents keep the stand-in title, so both copies want one name.
  WriteRulesWithoutTitleRule();
  QList<const TSampleDocument *> Documents;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount <= 3 && Documents.size() < 2) Documents << &Document;
  ASSERT_EQ(Documents.size(), 2);
  const QByteArray First = "/view/" + Documents[0]->Id.toLatin1(), Second = "/view/" + Documents[1]->Id.toLatin1();
  // The first document's text pages are held until the second copy asks for its own.
  std::mutex Mutex;
  std::condition_variable SecondAskedChanged;
  bool SecondAsked = false;
  std::atomic<bool> FirstAsked{false};
  FService.SetHandler([&](const TFakeRequest &ARequest) {
    const TSampleSite::TAnswer Answer = FSite->Answer(ARequest);
    std::unique_lock Lock(Mutex);
    if (ARequest.Target.startsWith(QByteArray(Second + "?"))) {
      SecondAsked = true;
      SecondAskedChanged.notify_all();
    } else if (ARequest.Target.startsWith(QByteArray(First + "?"))) {
      FirstAsked = true;
      SecondAskedChanged.wait_for(Lock, std::chrono::seconds(30), [&] { return SecondAsked; });
    }
    return Answer.Response;
  });

  Start({"get", Documents[0]->Id, "-o", FWork.Path(), "--offline"});
  ASSERT_TRUE(WaitUntil([&] { return FirstAsked.load(); }, 30000)) << FProcess.readAllStandardError().toStdString();
  QProcess Other;
  Other.setProgram(FProgram);
  Other.setWorkingDirectory(FWork.Path());
  Other.setArguments({"get", Documents[1]->Id, "-o", FWork.Path(), "--offline"});
  Other.start();
  ASSERT_TRUE(Other.waitForStarted(10000));
  ASSERT_TRUE(Other.waitForFinished(30000));
  ASSERT_TRUE(Finished());

  EXPECT_EQ(FProcess.exitCode(), 0);
  EXPECT_EQ(Other.exitCode(), 0);
  const QString FirstSaved = QString::fromUtf8(FProcess.readAllStandardOutput()).trimmed();
  const QString SecondSaved = QString::fromUtf8(Other.readAllStandardOutput()).trimmed();
  EXPECT_EQ(FirstSaved, FWork.FilePath(QStringLiteral("新建任务.txt")));
  EXPECT_EQ(SecondSaved, FWork.FilePath(QStringLiteral("新建任务(1).txt")));
  EXPECT_EQ(Entries(FWork.Path()), (QStringList{"新建任务(1).txt", "新建任务.txt"}));
  const auto Bytes = [](const QString &APath) {
    QFile File(APath);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  };
  EXPECT_EQ(Bytes(FirstSaved), DownWenku::EncodeDocumentText(Documents[0]->PlainText));
  EXPECT_EQ(Bytes(SecondSaved), DownWenku::EncodeDocumentText(Documents[1]->PlainText));
}
