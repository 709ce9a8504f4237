// The program's run as a child process (the window probe): one window at a time on a folder
// of files, a second one says so and ends without touching them, and a stop signal ends the
// window as a close does, its task list written.

#include "ChildProgram.h"
#include "download/TaskListFile.h"
#include "platform/FolderLock.h"
#include "shell/MainWindowRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// A window program in a sandbox of its own: its folder is Folder().
class TWindowProbeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FSandbox.isValid());
    for (const char *Folder : {"app", "home/.config", "home/.local/share", "home/.cache", "run", "tmp"})
      ASSERT_TRUE(QDir().mkpath(FSandbox.filePath(QLatin1String(Folder))));
    ASSERT_TRUE(QFile::setPermissions(FSandbox.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }

  QString Folder() const { return FSandbox.filePath(QStringLiteral("app")); }
  QString TaskListFileName() const { return Folder() + QStringLiteral("/Tasks.json"); }

  // A probe on the folder with AArguments; returns once it runs.
  struct TProbe {
    QProcess Process;
    QString Output;
    ~TProbe() {
      if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
      }
    }
    // Waits until a whole line ALine came on standard output, or the probe ended.
    bool WaitForLine(const QString &ALine, int ATimeoutMs = 60000) {
      QDeadlineTimer Deadline(ATimeoutMs);
      while (!Output.contains(ALine + QLatin1Char('\n'))) {
        if (Process.state() == QProcess::NotRunning || Deadline.hasExpired()) {
          Output += QString::fromUtf8(Process.readAllStandardOutput());
          return Output.contains(ALine + QLatin1Char('\n'));
        }
        Process.waitForReadyRead(100);
        Output += QString::fromUtf8(Process.readAllStandardOutput());
      }
      return true;
    }
    bool Finished(int ATimeoutMs = 30000) {
      const bool Done = Process.state() == QProcess::NotRunning || Process.waitForFinished(ATimeoutMs);
      Output += QString::fromUtf8(Process.readAllStandardOutput());
      return Done;
    }
    std::string Said() {
      const QString All = Output + QString::fromUtf8(Process.readAllStandardError());
      return All.toStdString();
    }
  };
  void Start(TProbe &AProbe, const QStringList &AArguments) {
    AProbe.Process.setProcessEnvironment(ChildProgram::Environment(FSandbox.path()));
    AProbe.Process.start(QStringLiteral(PAGELIFT_WINDOW_PROBE), QStringList{Folder()} + AArguments);
    ASSERT_TRUE(AProbe.Process.waitForStarted(10000)) << AProbe.Process.errorString().toStdString();
  }

  QTemporaryDir FSandbox;
};

// What tells whether a file was touched: its bytes, its inode and its modification time.
struct TFileState {
  QByteArray Bytes;
  ino_t Inode = 0;
  timespec Modified{};
  bool operator==(const TFileState &A) const {
    return Bytes == A.Bytes && Inode == A.Inode && Modified.tv_sec == A.Modified.tv_sec &&
           Modified.tv_nsec == A.Modified.tv_nsec;
  }
};
TFileState StateOf(const QString &AFileName) {
  TFileState State;
  QFile File(AFileName);
  if (File.open(QIODevice::ReadOnly)) State.Bytes = File.readAll();
  struct stat Facts {};
  if (::stat(QFile::encodeName(AFileName).constData(), &Facts) == 0) {
    State.Inode = Facts.st_ino;
    State.Modified = Facts.st_mtim;
  }
  return State;
}

}  // namespace

// The lock of a program that dies (here killed) is free at once: the kernel holds it, no file
// is left to clean up.
TEST_F(TWindowProbeTest, TheLockOfAKilledWindowIsFreeAgain) {
  TProbe Window;
  Start(Window, {});
  ASSERT_TRUE(Window.WaitForLine(QStringLiteral("shown"))) << Window.Said();
  const QString Name = MainWindowRun::LockFileName(Folder() + QStringLiteral("/Config.ini"));
  TFolderLock Lock;
  EXPECT_EQ(Lock.Take(Name), TFolderLock::TResult::HeldElsewhere);

  Window.Process.kill();
  ASSERT_TRUE(Window.Finished());
  EXPECT_EQ(Lock.Take(Name), TFolderLock::TResult::Taken) << Lock.Error().toStdString();
}

TEST_F(TWindowProbeTest, ASecondWindowOnTheSameFilesSaysSoAndEndsWithoutTouchingThem) {
  QFile Tasks(TaskListFileName());
  ASSERT_TRUE(Tasks.open(QIODevice::WriteOnly));
  ASSERT_GT(Tasks.write("{\"version\": 1, \"tasks\": []}\n"), 0);
  Tasks.close();
  TProbe First;
  Start(First, {});
  ASSERT_TRUE(First.WaitForLine(QStringLiteral("shown"))) << First.Said();
  const TFileState Before = StateOf(TaskListFileName());
  const QStringList EntriesBefore = QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

  // Left to itself, the second window would add a task and close, writing its list.
  TProbe Second;
  Start(Second, {QStringLiteral("add"), QStringLiteral("close")});
  ASSERT_TRUE(Second.Finished()) << Second.Said();
  SCOPED_TRACE(Second.Said());
  EXPECT_EQ(Second.Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.Process.exitCode(), MainWindowRun::HeldElsewhereStatus);
  EXPECT_EQ(Second.Output, QStringLiteral("info 提示 Pagelift 已在运行，使用同一设置文件夹。\n"));
  EXPECT_TRUE(StateOf(TaskListFileName()) == Before);
  EXPECT_EQ(QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), EntriesBefore);

  // The first one is still there, and goes the usual way.
  ASSERT_EQ(First.Process.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(First.Process.processId()), SIGTERM);
  ASSERT_TRUE(First.Finished()) << First.Said();
  EXPECT_EQ(First.Process.exitCode(), 0) << First.Said();

  // Once it has ended, the next window opens.
  TProbe Third;
  Start(Third, {QStringLiteral("close")});
  ASSERT_TRUE(Third.Finished()) << Third.Said();
  EXPECT_EQ(Third.Output, QStringLiteral("shown\n"));
  EXPECT_EQ(Third.Process.exitCode(), 0);
}

// A second window whose box is still open ends on a stop signal too.
TEST_F(TWindowProbeTest, ASecondWindowsBoxEndsOnAStopSignal) {
  TProbe First;
  Start(First, {});
  ASSERT_TRUE(First.WaitForLine(QStringLiteral("shown"))) << First.Said();
  TProbe Second;
  Start(Second, {QStringLiteral("box")});
  ASSERT_TRUE(Second.WaitForLine(QStringLiteral("info 提示 Pagelift 已在运行，使用同一设置文件夹。"))) << Second.Said();
  ::kill(static_cast<pid_t>(Second.Process.processId()), SIGTERM);
  ASSERT_TRUE(Second.Finished(10000)) << Second.Said();
  EXPECT_EQ(Second.Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second.Process.exitCode(), MainWindowRun::HeldElsewhereStatus);
}

class TStopSignalTest : public TWindowProbeTest, public ::testing::WithParamInterface<int> {};

// A task added a moment before the signal: the list's own write would come a second later.
TEST_P(TStopSignalTest, EndsTheWindowAsACloseDoesAndKeepsTheTaskJustAdded) {
  TProbe Window;
  Start(Window, {QStringLiteral("add")});
  ASSERT_TRUE(Window.WaitForLine(QStringLiteral("added probe-document"))) << Window.Said();
  ::kill(static_cast<pid_t>(Window.Process.processId()), GetParam());
  ASSERT_TRUE(Window.Finished()) << Window.Said();
  SCOPED_TRACE(Window.Said());
  EXPECT_EQ(Window.Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Window.Process.exitCode(), 0);
  QList<TTaskList::TEntry> Kept;
  ASSERT_EQ(TaskListFile::Load(TaskListFileName(), Kept), TaskListFile::TLoadResult::Loaded);
  ASSERT_EQ(Kept.size(), 1);
  EXPECT_EQ(Kept[0].Record.wfFileId, QStringLiteral("probe-document"));
}

std::string SignalName(const ::testing::TestParamInfo<int> &AInfo) {
  switch (AInfo.param) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGHUP";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TStopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);
