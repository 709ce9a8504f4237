// Closing the main window while a hundred downloads and five searches are in flight: the
// program (the shutdown probe, run as a child process with its own home and program folder)
// exits at once and cleanly, and its download folder holds only whole documents.

#include "ChildProgram.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"
#include "download/TaskListFile.h"
#include "tests/shell/shutdown_probe/ShutdownProbeDocs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace ShutdownProbe;

namespace {

// Every path below ARoot (relative, folders ending in "/").
QStringList Tree(const QString &ARoot) {
  QStringList Paths;
  QDirIterator It(ARoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    It.next();
    const QFileInfo Info = It.fileInfo();
    Paths << QDir(ARoot).relativeFilePath(Info.filePath()) + (Info.isDir() && !Info.isSymLink() ? "/" : "");
  }
  Paths.sort();
  return Paths;
}

// The "key=value" words of a line.
std::map<QString, int> Values(const QString &ALine) {
  std::map<QString, int> Result;
  for (const QString &Word : ALine.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const qsizetype Equals = Word.indexOf(QLatin1Char('='));
    if (Equals > 0) Result[Word.left(Equals)] = Word.mid(Equals + 1).toInt();
  }
  return Result;
}

TEST(ShutdownTest, ClosingTheWindowUnderLoadExitsAtOnceAndLeavesOnlyWholeDocuments) {
  QTemporaryDir Sandbox;
  ASSERT_TRUE(Sandbox.isValid());
  const QString Root = Sandbox.path();
  for (const char *Folder : {"app", "home/.config", "home/.local/share", "home/.cache", "run", "tmp"})
    ASSERT_TRUE(QDir().mkpath(Root + QLatin1Char('/') + QLatin1String(Folder)));
  ASSERT_TRUE(QFile::setPermissions(Root + QStringLiteral("/run"),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

  QProcess Probe;
  Probe.setProcessEnvironment(ChildProgram::Environment(Root));
  Probe.start(QStringLiteral(PAGELIFT_SHUTDOWN_PROBE), {Root + QStringLiteral("/app")});
  ASSERT_TRUE(Probe.waitForStarted(10000)) << Probe.errorString().toStdString();

  // Up to the close: setting everything in flight takes a while under the sanitizers.
  QString Output;
  QString Errors;  // sanitizer reports, if any
  const auto ReadErrors = [&] {
    for (const QString &Line : QString::fromUtf8(Probe.readAllStandardError()).split(QLatin1Char('\n')))
      if (!Line.isEmpty() && !Line.startsWith(QLatin1String("This plugin does not support"))) Errors += Line + '\n';
  };
  qint64 ClosedAt = 0;
  const qint64 Deadline = SteadyNs() + qint64(240) * 1000000000;
  while (ClosedAt == 0 && Probe.state() != QProcess::NotRunning && SteadyNs() < Deadline) {
    Probe.waitForReadyRead(100);
    Output += QString::fromUtf8(Probe.readAllStandardOutput());
    ReadErrors();
    for (const QString &Line : Output.split(QLatin1Char('\n')))
      if (Line.startsWith(QLatin1String("closing ")) && Output.contains(Line + QLatin1Char('\n')))
        ClosedAt = Line.mid(8).toLongLong();
  }
  ASSERT_NE(ClosedAt, 0) << "the probe never closed its window; it said:\n"
                         << Output.toStdString() << Errors.toStdString();

  // From the close to the end of the process.
  const bool Finished = Probe.state() == QProcess::NotRunning || Probe.waitForFinished(30000);
  const qint64 EndedAt = SteadyNs();
  if (!Finished) {
    Probe.kill();
    Probe.waitForFinished(5000);
  }
  Output += QString::fromUtf8(Probe.readAllStandardOutput());
  ReadErrors();
  SCOPED_TRACE("probe output:\n" + Output.toStdString() + "probe errors:\n" + Errors.toStdString());
  ASSERT_TRUE(Finished) << "the program did not end within 30 s of the close";
  EXPECT_EQ(Probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Probe.exitCode(), 0);
  EXPECT_FALSE(Errors.contains(QLatin1String("Sanitizer")) || Errors.contains(QLatin1String("runtime error")));
  EXPECT_LT(EndedAt - ClosedAt, qint64(2000) * 1000000) << "ms from close to exit: " << (EndedAt - ClosedAt) / 1000000;
  EXPECT_TRUE(Output.contains(QLatin1String("\nstopped 1 "))) << "a worker outlived the program's wait";
  EXPECT_FALSE(Output.contains(QLatin1String("timeout "))) << "the work never got into flight";

  // What was in flight at the close: every worker where it was meant to be.
  QString InFlightLine;
  for (const QString &Line : Output.split(QLatin1Char('\n')))
    if (Line.startsWith(QLatin1String("inflight "))) InFlightLine = Line;
  std::map<QString, int> InFlight = Values(InFlightLine);
  EXPECT_EQ(InFlight["live"], TaskCount + SearchCount + 1) << "downloads, searches and the rules updater";
  EXPECT_EQ(InFlight["running"], TaskCount);
  EXPECT_EQ(InFlight["stalling"], StallingCount);
  EXPECT_EQ(InFlight["pausing"], PausingCount);
  EXPECT_GE(InFlight["pausing-requests"], PausingCount);
  EXPECT_EQ(InFlight["walking"], WalkingCount);
  EXPECT_GE(InFlight["walking-handovers"], 1);
  EXPECT_EQ(InFlight["saving"], SavingCount);
  EXPECT_EQ(InFlight["temporary"], SavingCount) << "saves waiting to rename their text into place";
  EXPECT_EQ(InFlight["searches"], SearchCount);
  EXPECT_GE(InFlight["rules"], 1);

  // The download folder: the documents of the saving group and nothing else, each one whole
  // (the first edition, or the second one if its rename came before the stop), under the
  // name its title gives.
  const QString DownloadFolder = Root + QStringLiteral("/app/Download/");
  const QStringList Titles = HostileTitles();
  QStringList Expected;
  for (int I = 0; I < SavingCount; ++I) {
    const QString Name = TaskFileNames::CandidateName(TaskFileNames::MakeSafeFileName(Titles.at(I)), 0);
    Expected << Name;
    QFile File(DownloadFolder + Name);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Name.toStdString();
    const QByteArray Bytes = File.readAll();
    EXPECT_TRUE(Bytes == SavedDocument(I, 1) || Bytes == SavedDocument(I, 2))
        << Name.toStdString() << " is not a whole document (" << Bytes.size() << " bytes)";
  }
  Expected.sort();
  // Besides them the places of the walks that were stopped, kept to go on from: every one of
  // the tasks that had not saved.
  QStringList Left;
  QStringList Kept;
  for (const QString &Name : Tree(DownloadFolder)) (PartialDocument::IsKeptFileName(Name) ? Kept : Left) << Name;
  EXPECT_EQ(Left.join(QLatin1Char('|')).toStdString(), Expected.join(QLatin1Char('|')).toStdString())
      << "temporary or stray files left behind";
  for (const char Group : {'a', 'b', 'c'})
    for (int I = 0; I < 30; ++I)
      EXPECT_TRUE(Kept.contains(QStringLiteral(".pagelift-%1%2.resume").arg(QLatin1Char(Group)).arg(I))) << Group << I;

  // Nothing in the program folder but the probe's settings file, the rules file (untouched:
  // the rules server never answered), the download folder and the task list written at the
  // close, whole, with every task; nothing beside the folders the probe was given.
  const QStringList Program = QDir(Root + QStringLiteral("/app"))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  EXPECT_EQ(Program.join(QLatin1Char('|')).toStdString(), "Config.ini|Download|Rolay.ini|Tasks.json");
  QFile TaskList(Root + QStringLiteral("/app/Tasks.json"));
  ASSERT_TRUE(TaskList.open(QIODevice::ReadOnly));
  QList<TTaskList::TEntry> Tasks;
  EXPECT_TRUE(TaskListFile::FromJson(TaskList.readAll(), Tasks));
  EXPECT_EQ(Tasks.size(), 100);
  QFile Rules(Root + QStringLiteral("/app/Rolay.ini"));
  ASSERT_TRUE(Rules.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Rules.readAll().startsWith("[Perl]\r\nSearchUrl=http://127.0.0.1:"));
  EXPECT_EQ(QDir(Root)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .join(QLatin1Char('|'))
                .toStdString(),
            "app|home|run|tmp");
}

}  // namespace
