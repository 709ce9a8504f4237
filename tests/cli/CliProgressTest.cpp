// The progress of the get command, read from the task list: plain lines off a terminal, lines
// redrawn in place on one, and the saved paths on standard output.
#include "cli/CliProgress.h"
#include "download/DownListModel.h"
#include "download/DownTasks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TRecorded {
  QByteArray Out, Err;
  TCliOutput Output(bool ATerminal) {
    TCliOutput Result;
    Result.Out = [this](const QByteArray &A) { Out += A; };
    Result.Err = [this](const QByteArray &A) { Err += A; };
    Result.ErrTerminal = ATerminal;
    Result.Width = 40;
    return Result;
  }
};

TWenkuFile Task(const QString &AId) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = QStringLiteral("新建任务");
  Record.wfFileName = QStringLiteral("/d/") + AId + QStringLiteral(".txt");
  return Record;
}

}  // namespace

TEST(CliProgress, OffATerminalEachChangeIsOneLine) {
  TDownListModel List;
  TRecorded Streams;
  TCliProgress Progress(List.Tasks(), Streams.Output(false));
  int Ended = 0;
  QObject::connect(&Progress, &TCliProgress::TaskEnded, [&Ended] { ++Ended; });
  const quint64 A = List.Tasks().InsertTask(Task("a"));
  Progress.Track(A, "a");
  const quint64 B = List.Tasks().InsertTask(Task("b"));
  List.Tasks().SetWaiting(0, true);
  Progress.Track(B, "b");
  List.Tasks().ReportProgress(A, 1, 2, false);
  List.Tasks().ReportProgress(A, 2, 2, false);
  List.Tasks().ReportProgress(A, 2, 2, true);
  List.Tasks().SetWaiting(0, false);
  List.Tasks().ReportProgress(B, -1, -1, false);

  EXPECT_EQ(Streams.Err,
            "a: starting, to be saved as a.txt\n"
            "b: waiting\n"
            "a: page 1/2 of a.txt\n"
            "a: page 2/2 of a.txt\n"
            "a: saved /d/a.txt\n"
            "b: starting, to be saved as b.txt\n"
            "b: failed\n");
  EXPECT_EQ(Streams.Out, "/d/a.txt\n");
  EXPECT_EQ(Ended, 2);
  EXPECT_EQ(Progress.SavedCount(), 1);
  EXPECT_EQ(Progress.FailedIds(), QStringList{"b"});
  EXPECT_TRUE(Progress.AllEnded());
}

TEST(CliProgress, OnATerminalRunningLinesAreRedrawnAndEndedOnesStay) {
  TDownListModel List;
  TRecorded Streams;
  TCliProgress Progress(List.Tasks(), Streams.Output(true));
  const quint64 A = List.Tasks().InsertTask(Task("a"));
  Progress.Track(A, "a");
  EXPECT_EQ(Streams.Err, "a: starting, to be saved as a.txt\n");
  Streams.Err.clear();

  List.Tasks().ReportProgress(A, 1, 3, false);
  // Up one line, erase, the running line anew.
  EXPECT_EQ(Streams.Err, "\x1b[1A\r\x1b[Ja: page 1/3 of a.txt\n");
  Streams.Err.clear();

  const quint64 B = List.Tasks().InsertTask(Task("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
  Progress.Track(B, "b");
  List.Tasks().ReportProgress(A, 3, 3, true);
  // The saved line stays above; the other running line, cut to the width, below it.
  EXPECT_TRUE(Streams.Err.endsWith("\x1b[2A\r\x1b[Ja: saved /d/a.txt\nb: starting, to be saved as bbbbbbbbbbb\n"))
      << Streams.Err.toStdString();
  EXPECT_EQ(Streams.Out, "/d/a.txt\n");
  EXPECT_EQ(Progress.UnfinishedIds(), QStringList{"b"});

  Streams.Err.clear();
  Progress.Finish();
  EXPECT_EQ(Streams.Err, "\x1b[1A\r\x1b[J");
}

// A task that takes its title from its first page says so once, under the name it will be saved
// as; a title's control characters and direction overrides never reach the terminal.
TEST(CliProgress, ATitleFromTheFirstPageIsShownOnceAndPrintable) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Dir.path() + QLatin1Char('/');
  TDownListModel List;
  TRecorded Streams;
  TCliProgress Progress(List.Tasks(), Streams.Output(false));
  const quint64 A = AddDownTask(List.Tasks(), NewTaskRecord(QStringLiteral("a")), Folder).Token;
  Progress.Track(A, "a");
  List.Tasks().ReportTitle(A, QStringLiteral("标题\x1b[2J\u202Egnp.exe\nB"));
  List.Tasks().ReportProgress(A, 1, 2, false);
  List.Tasks().ReportProgress(A, 2, 2, true);

  const QString Name = QStringLiteral("标题[2Jgnp.exeB.txt");
  EXPECT_EQ(QString::fromUtf8(Streams.Err),
            "a: starting, to be saved as 新建任务.txt\n"
            "a: title 标题 [2Jgnp.exe B, to be saved as " +
                Name +
                "\n"
                "a: page 1/2 of " +
                Name + "\na: saved " + Folder + Name + "\n");
  EXPECT_EQ(QString::fromUtf8(Streams.Out), Folder + Name + "\n");
}
