// The task list's model and the making of tasks: rows at the top, the key looked up without
// regard to ASCII case, the progress report found by token, restart and the untouched task.

#include "download/DownListModel.h"
#include "download/DownTasks.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Leaves wfFileName, wfStopTask and wfDownComplete alone, since AddDownTask is expected to give a
// new row its own values for them.
TWenkuFile Doc(const QString &AId, const QString &ATitle) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = ATitle;
  Record.wfFileType = 2;
  Record.wfSynopsis = QStringLiteral("synopsis");
  return Record;
}

// One call of the completion notice. The strings are held by value because the callback receives
// only references.
struct TNotice {
  QString Title, FileName;
};

class DownListModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFolder = FDir.path() + QLatin1Char('/');
    FModel.Tasks().SetCompleteNotice([this](const QString &ATitle, const QString &AFileName) {
      FNotices.push_back({ATitle, AFileName});
    });
  }
  QTemporaryDir FDir;
  QString FFolder;
  TDownListModel FModel;
  std::vector<TNotice> FNotices;
};

TEST_F(DownListModelTest, NewTasksGoOnTopWithTheirRowContent) {
  const TAddDownTaskResult A = AddDownTask(FModel.Tasks(), Doc("idA", "Alpha"), FFolder);
  const TAddDownTaskResult B = AddDownTask(FModel.Tasks(), Doc("idB", "Beta/2"), FFolder);
  ASSERT_EQ(FModel.rowCount(), 2);
  EXPECT_TRUE(A.StartWorker);
  EXPECT_TRUE(B.StartWorker);
  EXPECT_NE(A.Token, B.Token);
  EXPECT_EQ(B.Row, 0);
  EXPECT_EQ(FModel.index(0, TDownListModel::TitleColumn).data().toString(), "Beta/2");
  EXPECT_EQ(FModel.index(1, TDownListModel::TitleColumn).data().toString(), "Alpha");
  EXPECT_EQ(FModel.index(0, 0).data(TDownListModel::KeyRole).toString(), "idB");
  EXPECT_EQ(FModel.index(0, TDownListModel::ProgressColumn).data().toString(), "0/0");
  EXPECT_EQ(FModel.index(0, 0).data(TDownListModel::PositionRole), QVariant(0));
  EXPECT_EQ(FModel.index(0, 0).data(TDownListModel::TotalRole), QVariant(0));
  EXPECT_EQ(FModel.StateIndex(0), TDownListModel::StateRunning);
  EXPECT_EQ(FModel.index(0, TDownListModel::ActionColumn).data().toString(), QString());
  EXPECT_EQ(FModel.Tasks().Record(0).wfFileName, FFolder + "Beta 2.txt");
  EXPECT_EQ(FModel.Tasks().Record(0).wfSynopsis, "synopsis");  // the caller's other fields are kept
  EXPECT_EQ(FModel.Tasks().Token(0), B.Token);
}

TEST_F(DownListModelTest, CallersFlagsAreClearedInTheNewRecord) {
  TWenkuFile Record = Doc("id", "T");
  Record.wfStopTask = true;
  Record.wfDownComplete = true;
  Record.wfFileName = QStringLiteral("/elsewhere.txt");
  AddDownTask(FModel.Tasks(), Record, FFolder);
  EXPECT_FALSE(FModel.Tasks().Record(0).wfStopTask);
  EXPECT_FALSE(FModel.Tasks().Record(0).wfDownComplete);
  EXPECT_EQ(FModel.Tasks().Record(0).wfFileName, FFolder + "T.txt");
}

TEST_F(DownListModelTest, KeyIsFoundWithoutRegardToAsciiCaseOnly) {
  AddDownTask(FModel.Tasks(), Doc("abcXYZ", "one"), FFolder);
  AddDownTask(FModel.Tasks(), Doc("Straße", "two"), FFolder);
  EXPECT_EQ(FModel.Tasks().FindTaskRow(QStringLiteral("ABCxyz")), 1);
  EXPECT_EQ(FModel.Tasks().FindTaskRow(QStringLiteral("straße")), 0);
  EXPECT_EQ(FModel.Tasks().FindTaskRow(QStringLiteral("STRASSE")), -1);
  EXPECT_EQ(FModel.Tasks().FindTaskRow(QStringLiteral("STRAßE")), 0);
  EXPECT_EQ(FModel.Tasks().FindTaskRow(QStringLiteral("abc")), -1);

  // A second add of the same document in another case makes no second row.
  const TAddDownTaskResult Again = AddDownTask(FModel.Tasks(), Doc("ABCxyz", "other"), FFolder);
  EXPECT_EQ(FModel.rowCount(), 2);
  EXPECT_FALSE(Again.StartWorker);
  EXPECT_EQ(FModel.Tasks().Record(1).wfFileTitle, "one");
}

// Two documents with the same clean title, added before either saved: distinct targets.
TEST_F(DownListModelTest, EqualCleanTitlesGetDistinctTargets) {
  AddDownTask(FModel.Tasks(), Doc("id1", "Report: 2024"), FFolder);
  AddDownTask(FModel.Tasks(), Doc("id2", "Report/ 2024"), FFolder);
  AddDownTask(FModel.Tasks(), Doc("id3", "Report* 2024"), FFolder);
  EXPECT_EQ(FModel.Tasks().Record(2).wfFileName, FFolder + "Report  2024.txt");
  EXPECT_EQ(FModel.Tasks().Record(1).wfFileName, FFolder + "Report  2024(1).txt");
  EXPECT_EQ(FModel.Tasks().Record(0).wfFileName, FFolder + "Report  2024(2).txt");
}

TEST_F(DownListModelTest, ProgressReportsChangeTheRowOfTheirToken) {
  const quint64 Token = AddDownTask(FModel.Tasks(), Doc("id", "Title"), FFolder).Token;
  AddDownTask(FModel.Tasks(), Doc("other", "Other"), FFolder);  // the task is now row 1
  QSignalSpy Changed(&FModel, &TDownListModel::dataChanged);

  EXPECT_FALSE(FModel.Tasks().ReportProgress(Token, 3, 12, false));
  EXPECT_EQ(FModel.Progress(1), "3/12");
  EXPECT_EQ(FModel.StateIndex(1), TDownListModel::StateRunning);
  EXPECT_EQ(FModel.Progress(0), "0/0");
  EXPECT_EQ(Changed.count(), 1);
  EXPECT_TRUE(FNotices.empty());

  EXPECT_FALSE(FModel.Tasks().ReportProgress(Token, 12, 12, true));
  EXPECT_EQ(FModel.Progress(1), "12/12");
  EXPECT_EQ(FModel.StateIndex(1), TDownListModel::StateComplete);
  EXPECT_TRUE(FModel.Tasks().Record(1).wfDownComplete);
  ASSERT_EQ(FNotices.size(), 1u);
  EXPECT_EQ(FNotices[0].Title, "Title");
  EXPECT_EQ(FNotices[0].FileName, FModel.Tasks().Record(1).wfFileName);
}

TEST_F(DownListModelTest, FinalReportsSetStateAndNotice) {
  struct TCase {
    qint32 Position, Max;
    bool Complete;
    QString Progress;
    int State;
    bool Notice;
  } Cases[] = {
      {-1, -1, false, "-1/-1", TDownListModel::StateFailed, false},
      {1, 1, true, "1/1", TDownListModel::StateComplete, true},
      {7, 0, true, "7/0", TDownListModel::StateComplete, false},  // no total: no notice
      {0, 5, true, "0/5", TDownListModel::StateComplete, false},
      {4, 9, false, "4/9", TDownListModel::StateRunning, false},
      {-1, 30, true, "-1/30", TDownListModel::StateFailed, true},  // -1 wins over complete; both not 0
      {2147483647, -2147483647 - 1, false, "2147483647/-2147483648", TDownListModel::StateRunning, false},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Progress.toStdString());
    TDownListModel Model;
    int Notices = 0;
    Model.Tasks().SetCompleteNotice([&](const QString &, const QString &) { ++Notices; });
    const quint64 Token = AddDownTask(Model.Tasks(), Doc("id", "T"), FFolder).Token;
    EXPECT_FALSE(Model.Tasks().ReportProgress(Token, C.Position, C.Max, C.Complete));
    EXPECT_EQ(Model.Progress(0), C.Progress);
    // The numbers as numbers, and the progress column's text as the model shows it.
    const QModelIndex Row = Model.index(0, TDownListModel::StateColumn);
    EXPECT_EQ(Row.data(TDownListModel::PositionRole), QVariant(C.Position));
    EXPECT_EQ(Row.data(TDownListModel::TotalRole), QVariant(C.Max));
    EXPECT_EQ(Model.index(0, TDownListModel::ProgressColumn).data(Qt::DisplayRole), QVariant(C.Progress));
    EXPECT_EQ(Model.StateIndex(0), C.State);
    EXPECT_EQ(Row.data(TDownListModel::StateIndexRole).toInt(), C.State);
    EXPECT_EQ(Model.Tasks().Record(0).wfDownComplete, C.Complete);
    EXPECT_EQ(Notices, C.Notice ? 1 : 0);
  }
}

// The answer to a report is whether the task was marked stopped before it; a notice that
// deletes its own task does not turn the answer of that report into a stop.
TEST_F(DownListModelTest, ReportAnswersGoOnUnlessTheTaskWasStoppedBefore) {
  TDownListModel Model;
  Model.Tasks().SetCompleteNotice([&](const QString &, const QString &) { Model.Tasks().DeleteTask(0); });
  const quint64 Token = AddDownTask(Model.Tasks(), Doc("id", "T"), FFolder).Token;
  EXPECT_FALSE(Model.Tasks().ReportProgress(Token, 1, 2, false));
  EXPECT_FALSE(Model.Tasks().ReportProgress(Token, 2, 2, true));  // the notice deletes the row
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_TRUE(Model.Tasks().ReportProgress(Token, 2, 2, true));  // the next report learns of it
}

// A deleted task's worker must not touch a newer task of the same document.
TEST_F(DownListModelTest, StaleTokenAnswersStopAndChangesNothing) {
  const quint64 Old = AddDownTask(FModel.Tasks(), Doc("doc", "Title"), FFolder).Token;
  const TWenkuFile Removed = FModel.Tasks().DeleteTask(0);
  EXPECT_TRUE(Removed.wfStopTask);
  EXPECT_EQ(FModel.rowCount(), 0);
  const TAddDownTaskResult New = AddDownTask(FModel.Tasks(), Doc("doc", "Title"), FFolder);
  ASSERT_NE(New.Token, Old);
  FModel.Tasks().ReportProgress(New.Token, 2, 10, false);

  QSignalSpy Changed(&FModel, &TDownListModel::dataChanged);
  EXPECT_TRUE(FModel.Tasks().ReportProgress(Old, 9, 10, false));
  EXPECT_TRUE(FModel.Tasks().ReportProgress(Old, 10, 10, true));
  EXPECT_TRUE(FModel.Tasks().ReportProgress(Old, -1, -1, false));
  EXPECT_EQ(Changed.count(), 0);
  EXPECT_EQ(FModel.Progress(0), "2/10");
  EXPECT_EQ(FModel.StateIndex(0), TDownListModel::StateRunning);
  EXPECT_FALSE(FModel.Tasks().Record(0).wfDownComplete);
  EXPECT_TRUE(FNotices.empty());
}

TEST_F(DownListModelTest, RestartOfACompleteTaskKeepsRowAndPath) {
  const quint64 First = AddDownTask(FModel.Tasks(), Doc("doc", "Title"), FFolder).Token;
  AddDownTask(FModel.Tasks(), Doc("other", "Other"), FFolder);
  FModel.Tasks().ReportProgress(First, 5, 5, true);
  const QString Path = FModel.Tasks().Record(1).wfFileName;
  // The file exists now; a restart must not pick another name.
  QFile Saved(Path);
  ASSERT_TRUE(Saved.open(QIODevice::WriteOnly));
  Saved.close();

  const TAddDownTaskResult Restart = AddDownTask(FModel.Tasks(), Doc("DOC", "New title"), FFolder);
  EXPECT_TRUE(Restart.StartWorker);
  EXPECT_EQ(Restart.Row, 1);
  EXPECT_NE(Restart.Token, First);
  EXPECT_EQ(FModel.rowCount(), 2);
  EXPECT_EQ(FModel.Tasks().Record(1).wfFileName, Path);
  EXPECT_EQ(FModel.Tasks().Record(1).wfFileTitle, "Title");
  EXPECT_EQ(FModel.index(1, 0).data(TDownListModel::KeyRole).toString(), "doc");
  EXPECT_EQ(FModel.Progress(1), "0/0");
  EXPECT_EQ(FModel.index(1, 0).data(TDownListModel::PositionRole), QVariant(0));
  EXPECT_EQ(FModel.index(1, 0).data(TDownListModel::TotalRole), QVariant(0));
  EXPECT_EQ(FModel.StateIndex(1), TDownListModel::StateRunning);
  EXPECT_FALSE(FModel.Tasks().Record(1).wfDownComplete);
  // The old worker's token no longer reaches the row.
  EXPECT_TRUE(FModel.Tasks().ReportProgress(First, 1, 1, true));
  EXPECT_EQ(FModel.Progress(1), "0/0");
}

TEST_F(DownListModelTest, RunningOrFailedTaskIsLeftAlone) {
  for (const bool Failed : {false, true}) {
    SCOPED_TRACE(Failed ? "failed" : "running");
    TDownListModel Model;
    const quint64 Token = AddDownTask(Model.Tasks(), Doc("doc", "Title"), FFolder).Token;
    if (Failed)
      Model.Tasks().ReportProgress(Token, -1, -1, false);
    else
      Model.Tasks().ReportProgress(Token, 3, 8, false);
    const QString Progress = Model.Progress(0);
    const int State = Model.StateIndex(0);

    const TAddDownTaskResult Again = AddDownTask(Model.Tasks(), Doc("doc", "Title"), FFolder);
    EXPECT_FALSE(Again.StartWorker);
    EXPECT_EQ(Again.Token, Token);
    EXPECT_EQ(Model.rowCount(), 1);
    EXPECT_EQ(Model.Progress(0), Progress);
    EXPECT_EQ(Model.StateIndex(0), State);
    EXPECT_FALSE(Model.Tasks().ReportProgress(Token, 4, 8, false));  // the running worker still reports
  }
}

TEST_F(DownListModelTest, HeaderCaptions) {
  // Literal column numbers are used below, so a change in the order of the columns shows up as a
  // wrong caption.
  EXPECT_EQ(FModel.columnCount(), 4);
  EXPECT_EQ(FModel.headerData(0, Qt::Horizontal).toString(), QString());
  // Qt reads a narrow literal as UTF-8 when comparing it with a QString, so this file has to be
  // saved and compiled as UTF-8.
  EXPECT_EQ(FModel.headerData(1, Qt::Horizontal).toString(), "文件标题");
  EXPECT_EQ(FModel.headerData(2, Qt::Horizontal).toString(), "下载进度");
  EXPECT_EQ(FModel.headerData(3, Qt::Horizontal).toString(), "操作");
}

}  // namespace

namespace {

// The tooltip of a row in each column, by the row's state and the wait it was told of.
struct TToolTipCase {
  const char *Name;
  int State;          // the row's state when asked
  qint64 WaitMs;      // the wait reported (0: none)
  const char *Title;  // over the title column
  const char *Other;  // over the other columns
};

class RowToolTip : public DownListModelTest, public ::testing::WithParamInterface<TToolTipCase> {};

TEST_P(RowToolTip, ShowsTheTitleAndWhatTheTaskWaitsFor) {
  const TToolTipCase &C = GetParam();
  const quint64 Token = AddDownTask(FModel.Tasks(), Doc("id", "标题"), FFolder).Token;
  if (C.State == TDownListModel::StateWaiting) FModel.Tasks().SetWaiting(0, true);
  if (C.State == TDownListModel::StateComplete) FModel.Tasks().ReportProgress(Token, 3, 3, true);
  if (C.State == TDownListModel::StateFailed) FModel.Tasks().ReportProgress(Token, -1, -1, false);
  if (C.WaitMs) FModel.Tasks().ReportWait(Token, C.WaitMs);
  // The title's tooltip ends with the folder the task saves in.
  EXPECT_EQ(FModel.index(0, TDownListModel::TitleColumn).data(Qt::ToolTipRole).toString(),
            QString::fromUtf8(C.Title) + QStringLiteral("\n保存在：") + QDir::cleanPath(FFolder));
  for (int Column : {int(TDownListModel::StateColumn), int(TDownListModel::ProgressColumn)})
    EXPECT_EQ(FModel.index(0, Column).data(Qt::ToolTipRole).toString(), QString::fromUtf8(C.Other)) << Column;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowToolTip,
    ::testing::Values(
        TToolTipCase{"Running", TDownListModel::StateRunning, 0, "标题", ""},
        TToolTipCase{"HeldByTheService", TDownListModel::StateRunning, 90000, "标题\n服务器要求暂停：约 90 秒后继续",
                     "服务器要求暂停：约 90 秒后继续"},
        TToolTipCase{"PartOfASecondReadsAsOne", TDownListModel::StateRunning, 300,
                     "标题\n服务器要求暂停：约 1 秒后继续", "服务器要求暂停：约 1 秒后继续"},
        TToolTipCase{"WaitingItsTurn", TDownListModel::StateWaiting, 0,
                     "标题\n排队等待：同时下载数已满，轮到时开始下载", "排队等待：同时下载数已满，轮到时开始下载"},
        TToolTipCase{"CompleteShowsNoOldWait", TDownListModel::StateComplete, 0, "标题", ""},
        // A failed task tells that it failed (why, when its worker said so), never a wait.
        TToolTipCase{"FailedShowsNoOldWait", TDownListModel::StateFailed, 0, "标题\n下载失败", "下载失败"}),
    [](const ::testing::TestParamInfo<TToolTipCase> &AInfo) { return std::string(AInfo.param.Name); });

// A wait ends with its time, with the next page read, and with a restart; a stale token's
// report changes nothing.
TEST_F(DownListModelTest, ARowsWaitEndsWithItsTimeTheNextPageOrARestart) {
  const quint64 Token = AddDownTask(FModel.Tasks(), Doc("id", "T"), FFolder).Token;
  const auto Tip = [this] { return FModel.index(0, TDownListModel::ProgressColumn).data(Qt::ToolTipRole).toString(); };
  QSignalSpy Changed(&FModel, &QAbstractItemModel::dataChanged);
  FModel.Tasks().ReportWait(Token, 60);
  EXPECT_EQ(Changed.size(), 1);  // a view asks the tip anew
  EXPECT_FALSE(Tip().isEmpty());
  QTest::qWait(120);
  EXPECT_TRUE(Tip().isEmpty());

  FModel.Tasks().ReportWait(Token, 60000);
  FModel.Tasks().ReportProgress(Token, 1, 3, false);
  EXPECT_TRUE(Tip().isEmpty());

  FModel.Tasks().ReportWait(Token, 60000);
  FModel.Tasks().ReportWait(Token + 100, 0);  // no such row
  EXPECT_FALSE(Tip().isEmpty());
  FModel.Tasks().ReportProgress(Token, 3, 3, true);
  const quint64 Restarted = FModel.Tasks().RestartTask(0);
  EXPECT_TRUE(Tip().isEmpty());
  FModel.Tasks().ReportWait(Token, 60000);  // the old token's worker
  EXPECT_TRUE(Tip().isEmpty());
  FModel.Tasks().ReportWait(Restarted, 60000);
  EXPECT_FALSE(Tip().isEmpty());
}

}  // namespace

// The rows of ids and tokens, the names taken and the count of unfinished tasks stay right
// through any mix of tasks added at the top, kept tasks appended below, deletions anywhere,
// restarts, waits and ends, past the points where the list renumbers its rows: against a
// plain list of the rows searched from the top.
TEST_F(DownListModelTest, IndexesFollowEveryChangeOfTheRows) {
  struct TShadow {
    QString Key;
    quint64 Token;
    QString FileName;
    int State = TDownListModel::StateRunning;
  };
  QList<TShadow> Shadow;
  quint32 Seed = 7;
  const auto Next = [&Seed](quint32 AModulo) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 8) % AModulo;
  };
  const auto Id = [](quint32 N) { return QStringLiteral("Id%1").arg(N); };
  std::vector<quint64> AllTokens;
  for (int Step = 0; Step < 3000; ++Step) {
    const quint32 Op = Next(12);
    if (Op < 5) {  // added at the top, its id in any letter case
      const QString Key = Next(2) ? Id(Next(400)) : Id(Next(400)).toLower();
      const TAddDownTaskResult Added =
          AddDownTask(FModel.Tasks(), Doc(Key, QStringLiteral("t%1").arg(Next(5))), FFolder);
      if (Added.StartWorker && FModel.rowCount() == Shadow.size() + 1) {
        Shadow.prepend({Key, Added.Token, FModel.Tasks().Record(0).wfFileName});
        AllTokens.push_back(Added.Token);
      } else if (Added.StartWorker) {  // a complete task, restarted in its row
        Shadow[Added.Row].Token = Added.Token;
        Shadow[Added.Row].State = TDownListModel::StateRunning;
        AllTokens.push_back(Added.Token);
      }
    } else if (Op < 6) {  // kept tasks below (an id may come twice)
      QList<TDownListModel::TEntry> Kept;
      for (quint32 I = Next(40); I > 0; --I) {
        TDownListModel::TEntry Entry;
        Entry.Key = Id(Next(400));
        Entry.State = static_cast<TTaskState>(Next(4));
        Entry.Record = Doc(Entry.Key, QStringLiteral("kept"));
        Entry.Record.wfFileName = FFolder + QStringLiteral("kept(%1).txt").arg(Next(60));
        Kept.append(Entry);
      }
      const QList<quint64> Tokens = FModel.Tasks().AppendTasks(Kept);
      for (qsizetype I = 0; I < Kept.size(); ++I) {
        Shadow.append({Kept[I].Key, Tokens[I], Kept[I].Record.wfFileName, static_cast<int>(Kept[I].State)});
        AllTokens.push_back(Tokens[I]);
      }
    } else if (Op < 9 && !Shadow.isEmpty()) {  // a deletion anywhere
      const int Row = static_cast<int>(Next(static_cast<quint32>(Shadow.size())));
      FModel.Tasks().DeleteTask(Row);
      Shadow.removeAt(Row);
    } else if (Op < 10 && !Shadow.isEmpty()) {  // a restart: a new token
      const int Row = static_cast<int>(Next(static_cast<quint32>(Shadow.size())));
      Shadow[Row].Token = FModel.Tasks().RestartTask(Row);
      Shadow[Row].State = TDownListModel::StateRunning;
      AllTokens.push_back(Shadow[Row].Token);
    } else if (Op < 11 && !Shadow.isEmpty()) {  // a wait, or its end
      const int Row = static_cast<int>(Next(static_cast<quint32>(Shadow.size())));
      const int State = Shadow[Row].State;
      if (State == TDownListModel::StateRunning || State == TDownListModel::StateWaiting) {
        const bool Waiting = Next(2);
        FModel.Tasks().SetWaiting(Row, Waiting);
        Shadow[Row].State = Waiting ? TDownListModel::StateWaiting : TDownListModel::StateRunning;
      }
    } else if (!Shadow.isEmpty()) {  // the worker's end: complete or failed
      const int Row = static_cast<int>(Next(static_cast<quint32>(Shadow.size())));
      if (Shadow[Row].State == TDownListModel::StateRunning) {
        const bool Failed = Next(2);
        if (!Failed && Next(2)) {  // its name was taken meanwhile: saved under the next free one
          const QString Name = FFolder + QStringLiteral("kept(%1).txt").arg(Next(60));
          const QString Former = Shadow[Row].FileName;
          FModel.Tasks().SetTaskFile(Row, Name, {});
          Shadow[Row].FileName = Name;
          for (const QString &Changed : {Former, Name}) {
            bool Held = false;
            for (const TShadow &Other : Shadow) Held = Held || Other.FileName == Changed;
            ASSERT_EQ(FModel.Tasks().TakenFileNames().Contains(Changed), Held) << "step " << Step;
          }
        }
        FModel.Tasks().ReportProgress(Shadow[Row].Token, Failed ? -1 : 3, Failed ? -1 : 3, !Failed);
        Shadow[Row].State = Failed ? TDownListModel::StateFailed : TDownListModel::StateComplete;
      }
    }

    ASSERT_EQ(FModel.rowCount(), Shadow.size());
    int Unfinished = 0;
    for (const TShadow &Row : Shadow)
      Unfinished += Row.State == TDownListModel::StateRunning || Row.State == TDownListModel::StateWaiting;
    ASSERT_EQ(FModel.Tasks().UnfinishedCount(), Unfinished) << "step " << Step;
    for (quint32 Probe = 0; Probe < 4; ++Probe) {
      const QString Key = Id(Next(400));
      int Expected = -1;
      for (int Row = 0; Row < Shadow.size() && Expected < 0; ++Row)
        if (Shadow[Row].Key.compare(Key, Qt::CaseInsensitive) == 0) Expected = Row;
      ASSERT_EQ(FModel.Tasks().FindTaskRow(Key.toUpper()), Expected) << "step " << Step;
      const quint64 Token = AllTokens.empty() ? 0 : AllTokens[Next(static_cast<quint32>(AllTokens.size()))];
      Expected = -1;
      for (int Row = 0; Row < Shadow.size(); ++Row)
        if (Shadow[Row].Token == Token) Expected = Row;
      ASSERT_EQ(FModel.Tasks().RowOfToken(Token), Expected) << "step " << Step;
      const QString Name = FFolder + QStringLiteral("kept(%1).txt").arg(Next(60));
      bool Held = false;
      for (const TShadow &Row : Shadow) Held = Held || Row.FileName == Name;
      ASSERT_EQ(FModel.Tasks().TakenFileNames().Contains(Name), Held) << "step " << Step;
    }
  }
}
