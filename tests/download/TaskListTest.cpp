// The task list on its own and the window's model of it: every change of the list's rows is
// the same change of each model that shows it, in the same step, and a task's end is told in
// order (the queue's hook, the signal, the completion notice).

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/TaskList.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TWenkuFile Doc(const QString &AId) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = QStringLiteral("标题 ") + AId;
  return Record;
}

// The model's rows as text, to compare with the list's.
QStringList ModelRows(const TDownListModel &AModel) {
  QStringList Rows;
  for (int Row = 0; Row < AModel.rowCount(); ++Row) {
    const QModelIndex Index = AModel.index(Row, TDownListModel::StateColumn);
    Rows << Index.data(TDownListModel::KeyRole).toString() + QLatin1Char(' ') +
                QString::number(Index.data(TDownListModel::StateIndexRole).toInt()) + QLatin1Char(' ') +
                AModel.index(Row, TDownListModel::ProgressColumn).data().toString() + QLatin1Char(' ') +
                AModel.index(Row, TDownListModel::TitleColumn).data().toString();
  }
  return Rows;
}

QStringList ListRows(const TTaskList &AList) {
  QStringList Rows;
  for (int Row = 0; Row < AList.Count(); ++Row)
    Rows << AList.Key(Row) + QLatin1Char(' ') + QString::number(static_cast<int>(AList.State(Row))) + QLatin1Char(' ') +
                QString::number(AList.Position(Row)) + QLatin1Char('/') + QString::number(AList.Total(Row)) +
                QLatin1Char(' ') + AList.Record(Row).wfFileTitle;
  return Rows;
}

// Qt's model checker, its complaints gathered instead of aborting the run.
QStringList *CheckerComplaints = nullptr;
void GatherComplaints(QtMsgType AType, const QMessageLogContext &, const QString &AText) {
  if (CheckerComplaints && AType != QtDebugMsg && AType != QtInfoMsg) CheckerComplaints->append(AText);
}

}  // namespace

// Two models over one list, one made before the list holds anything and one after: through
// inserts, appends, restarts, waits, reports and deletions at the top, in the middle and at the
// bottom, Qt's model checker finds each model's signals consistent with its rows, and both
// show the list's rows as they are after every step.
TEST(TaskList, ModelsFollowEveryChangeOfTheRows) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Dir.path() + QLatin1Char('/');
  QStringList Complaints;
  CheckerComplaints = &Complaints;
  const QtMessageHandler Before = qInstallMessageHandler(GatherComplaints);

  TTaskList List;
  TDownListModel Early(List);
  QAbstractItemModelTester EarlyChecker(&Early, QAbstractItemModelTester::FailureReportingMode::Warning);
  AddDownTask(List, Doc(QStringLiteral("a")), Folder);
  AddDownTask(List, Doc(QStringLiteral("b")), Folder);
  auto Late = std::make_unique<TDownListModel>(List);
  QAbstractItemModelTester LateChecker(Late.get(), QAbstractItemModelTester::FailureReportingMode::Warning);

  const std::function<void()> Steps[] = {
      [&] { AddDownTask(List, Doc(QStringLiteral("c")), Folder); },
      [&] {
        TTaskList::TEntry Kept;
        Kept.Key = QStringLiteral("k1");
        Kept.State = TTaskState::Complete;
        Kept.Position = Kept.Total = 4;
        Kept.Record = Doc(Kept.Key);
        TTaskList::TEntry Other = Kept;
        Other.Key = QStringLiteral("k2");
        Other.State = TTaskState::Waiting;
        List.AppendTasks({Kept, Other});
      },
      [&] { List.SetWaiting(List.FindTaskRow(QStringLiteral("b")), true); },
      [&] { List.ReportProgress(List.Token(List.FindTaskRow(QStringLiteral("a"))), 2, 9, false); },
      [&] { List.ReportProgress(List.Token(List.FindTaskRow(QStringLiteral("c"))), -1, -1, false); },
      [&] { List.RestartTask(List.FindTaskRow(QStringLiteral("k1"))); },
      [&] { List.PauseTask(List.FindTaskRow(QStringLiteral("a"))); },
      [&] { List.ContinueTask(List.FindTaskRow(QStringLiteral("c"))); },  // failed: from 0 of 0
      [&] { List.ContinueTask(List.FindTaskRow(QStringLiteral("a"))); },  // paused: at 2 of 9
      [&] { List.DeleteTask(List.FindTaskRow(QStringLiteral("b"))); },    // in the middle
      [&] { List.DeleteTask(0); },                                        // the top
      [&] { List.DeleteTask(List.Count() - 1); },                         // the bottom
      [&] { List.AppendTasks({}); },
      [&] { AddDownTask(List, Doc(QStringLiteral("d")), Folder); },
  };
  for (size_t I = 0; I < std::size(Steps); ++I) {
    SCOPED_TRACE(I);
    Steps[I]();
    EXPECT_EQ(ModelRows(Early), ListRows(List));
    EXPECT_EQ(ModelRows(*Late), ListRows(List));
  }
  // A model that goes leaves the list and the other model as they were.
  Late.reset();
  List.DeleteTask(0);
  EXPECT_EQ(ModelRows(Early), ListRows(List));

  qInstallMessageHandler(Before);
  CheckerComplaints = nullptr;
  EXPECT_TRUE(Complaints.isEmpty()) << Complaints.join(QLatin1Char('\n')).toStdString();
}

// While a row is about to go, the list and its models still show it; once it has gone, nothing
// holds its token. New rows are not there before they are announced, and are after.
TEST(TaskList, SignalsComeBeforeAndAfterTheChangeTheyName) {
  TTaskList List;
  const quint64 First = List.InsertTask(Doc(QStringLiteral("x")));
  const quint64 Second = List.InsertTask(Doc(QStringLiteral("y")));
  QStringList Seen;
  QObject::connect(&List, &TTaskList::TasksAboutToBeAdded, [&](int AFirst, int ALast) {
    Seen << QStringLiteral("adding %1-%2 of %3").arg(AFirst).arg(ALast).arg(List.Count());
  });
  QObject::connect(&List, &TTaskList::TasksAdded, [&](int AFirst, int ALast) {
    Seen << QStringLiteral("added %1-%2 of %3 %4").arg(AFirst).arg(ALast).arg(List.Count()).arg(List.Key(AFirst));
  });
  QObject::connect(&List, &TTaskList::TaskAboutToBeRemoved,
                   [&](int ARow) { Seen << QStringLiteral("removing %1 %2").arg(ARow).arg(List.Key(ARow)); });
  QObject::connect(&List, &TTaskList::TaskRemoved, [&](int ARow, quint64 AToken) {
    Seen << QStringLiteral("removed %1 of %2 %3").arg(ARow).arg(List.Count()).arg(List.RowOfToken(AToken));
  });
  List.DeleteTask(List.RowOfToken(First));
  List.InsertTask(Doc(QStringLiteral("z")));
  TTaskList::TEntry Kept;
  Kept.Key = QStringLiteral("k");
  List.AppendTasks({Kept});
  List.DeleteTask(List.RowOfToken(Second));
  EXPECT_EQ(Seen, (QStringList{"removing 1 x", "removed 1 of 1 -1", "adding 0-0 of 1", "added 0-0 of 2 z",
                               "adding 2-2 of 2", "added 2-2 of 3 k", "removing 1 y", "removed 1 of 2 -1"}));
}

// A report that ends a task calls the queue's hook, then emits TaskEnded, then the completion
// notice, each once; a report that does not end it, a stale token and the worker's own end
// emit no TaskEnded. The worker's end calls the worker hook before the end hook.
TEST(TaskList, TaskEndedComesBetweenTheQueuesHookAndTheNotice) {
  struct TCase {
    qint32 Position, Total;
    bool Complete;
    QStringList Told;
  } Cases[] = {
      {3, 3, true, {"hook", "ended", "notice"}},
      {-1, -1, false, {"hook", "ended"}},
      {2, 3, false, {}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Position);
    TTaskList List;
    const quint64 Token = List.InsertTask(Doc(QStringLiteral("t")));
    QStringList Told;
    List.SetTaskEndNotice([&](quint64 AToken) { Told << (AToken == Token ? "hook" : "hook?"); });
    List.SetWorkerEndNotice([&](quint64 AToken) { Told << (AToken == Token ? "worker" : "worker?"); });
    List.SetCompleteNotice([&](const QString &, const QString &) { Told << "notice"; });
    QObject::connect(&List, &TTaskList::TaskEnded,
                     [&](quint64 AToken) { Told << (AToken == Token ? "ended" : "ended?"); });
    List.ReportProgress(Token + 100, C.Position, C.Total, C.Complete);  // no such task
    EXPECT_TRUE(Told.isEmpty());
    List.ReportProgress(Token, C.Position, C.Total, C.Complete);
    EXPECT_EQ(Told, C.Told);
    Told.clear();
    List.ReportWorkerEnd(Token);
    EXPECT_EQ(Told, (QStringList{"worker", "hook"}));
  }
}

// Adding a listed document again restarts it only when its row shows it complete: the state
// decides, whatever reports led there (a failure report that also claims completion leaves a
// failed task, and a failed task is left as it is).
TEST(TaskList, AddingAListedDocumentAgainFollowsItsState) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Dir.path() + QLatin1Char('/');
  struct TCase {
    const char *Name;
    std::function<void(TTaskList &, quint64)> Reach;
    TTaskState State;
  } Cases[] = {
      {"running", [](TTaskList &, quint64) {}, TTaskState::Running},
      {"waiting", [](TTaskList &AList, quint64) { AList.SetWaiting(0, true); }, TTaskState::Waiting},
      {"complete", [](TTaskList &AList, quint64 AToken) { AList.ReportProgress(AToken, 2, 2, true); },
       TTaskState::Complete},
      {"failed", [](TTaskList &AList, quint64 AToken) { AList.ReportProgress(AToken, -1, -1, false); },
       TTaskState::Failed},
      {"failed, claiming completion",
       [](TTaskList &AList, quint64 AToken) { AList.ReportProgress(AToken, -1, 5, true); }, TTaskState::Failed},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TTaskList List;
    const quint64 Token = AddDownTask(List, Doc(QStringLiteral("d")), Folder).Token;
    C.Reach(List, Token);
    ASSERT_EQ(List.State(0), C.State);
    const TAddDownTaskResult Again = AddDownTask(List, Doc(QStringLiteral("D")), Folder);
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(Again.Row, 0);
    EXPECT_EQ(Again.StartWorker, C.State == TTaskState::Complete);
    EXPECT_EQ(List.State(0), C.State == TTaskState::Complete ? TTaskState::Running : C.State);
    EXPECT_EQ(Again.Token == Token, C.State != TTaskState::Complete);
  }
}

// Pausing and continuing give the row a new token, so that the reports of the worker of
// before find no row; the task's progress and record stay. A pause ends nothing.
TEST(TaskList, PauseAndContinueGiveANewTokenAndKeepThePlace) {
  TTaskList List;
  TWenkuFile Record = Doc(QStringLiteral("p"));
  Record.wfFileName = QStringLiteral("/d/p.txt");
  const quint64 First = List.InsertTask(Record);
  List.ReportProgress(First, 3, 8, false);
  List.ReportWait(First, 60000);
  QStringList Seen;
  QObject::connect(&List, &TTaskList::TaskEnded, [&](quint64) { Seen << "ended"; });
  QObject::connect(&List, &TTaskList::TaskChanged, [&](int ARow) { Seen << QStringLiteral("changed %1").arg(ARow); });

  const quint64 Paused = List.PauseTask(0);
  EXPECT_NE(Paused, First);
  EXPECT_EQ(List.RowOfToken(First), -1);
  EXPECT_EQ(List.RowOfToken(Paused), 0);
  EXPECT_EQ(ListRows(List), QStringList{"p 5 3/8 标题 p"});
  EXPECT_TRUE(List.WaitEnd(0).hasExpired());
  EXPECT_EQ(List.UnfinishedCount(), 0);
  EXPECT_EQ(Seen, QStringList{"changed 0"});
  EXPECT_TRUE(List.ReportProgress(First, 8, 8, true));
  EXPECT_EQ(ListRows(List), QStringList{"p 5 3/8 标题 p"});

  const quint64 Continued = List.ContinueTask(0);
  EXPECT_NE(Continued, Paused);
  EXPECT_EQ(List.RowOfToken(Paused), -1);
  EXPECT_EQ(List.RowOfToken(Continued), 0);
  EXPECT_EQ(ListRows(List), QStringList{"p 0 3/8 标题 p"});
  EXPECT_EQ(List.Record(0).wfFileName, "/d/p.txt");
  EXPECT_EQ(List.UnfinishedCount(), 1);
  EXPECT_FALSE(List.ReportProgress(Continued, 4, 8, false));
  EXPECT_EQ(ListRows(List), QStringList{"p 0 4/8 标题 p"});
  EXPECT_FALSE(Seen.contains("ended"));
}
