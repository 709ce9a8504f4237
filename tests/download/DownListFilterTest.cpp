// The task list's filter: which tasks each group shows, the groups' counts as the list keeps
// them, and the mapping between the view's rows and the list's, through every kind of change.

#include "download/DownListFilter.h"
#include "download/DownListModel.h"
#include "download/TaskList.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

TWenkuFile Doc(const QString &AId) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = QStringLiteral("标题 ") + AId;
  return Record;
}

TTaskList::TEntry Kept(const QString &AId, TTaskState AState) {
  TTaskList::TEntry Entry;
  Entry.Key = AId;
  Entry.State = AState;
  Entry.Record = Doc(AId);
  return Entry;
}

// The states each group should take, written out apart from the filter's own rule.
bool Expected(TDownListFilter::TGroup AGroup, TTaskState AState) {
  switch (AGroup) {
    case TDownListFilter::AllTasks:
      return true;
    case TDownListFilter::ActiveTasks:
      return AState == TTaskState::Running || AState == TTaskState::Waiting;
    case TDownListFilter::PausedTasks:
      return AState == TTaskState::Paused;
    case TDownListFilter::CompleteTasks:
      return AState == TTaskState::Complete;
    case TDownListFilter::FailedTasks:
      return AState == TTaskState::Failed || AState == TTaskState::Incomplete;
    default:
      return false;
  }
}

// Qt's model checker, its complaints gathered instead of only printed.
QStringList *CheckerComplaints = nullptr;
void GatherComplaints(QtMsgType AType, const QMessageLogContext &, const QString &AText) {
  if (CheckerComplaints && AType != QtDebugMsg && AType != QtInfoMsg) CheckerComplaints->append(AText);
}

}  // namespace

// One filter per group over one model: after every step (inserts at the top, appends below,
// waits, completions, failures, incomplete ends, pauses, continues, restarts, deletions) each
// group's count is the number of its tasks in the list, each filter shows exactly those tasks
// in the list's order, and its rows map to theirs and back; Qt's model checker finds each
// filter's signals consistent.
TEST(DownListFilter, GroupsCountAndShowTheirTasksThroughEveryChange) {
  QStringList Complaints;
  CheckerComplaints = &Complaints;
  const QtMessageHandler Previous = qInstallMessageHandler(GatherComplaints);
  TDownListModel Model;
  TTaskList &List = Model.Tasks();
  std::vector<std::unique_ptr<TDownListFilter>> Filters;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> Testers;
  for (int G = 0; G < TDownListFilter::GroupCount; ++G) {
    Filters.push_back(std::make_unique<TDownListFilter>(Model));
    Filters.back()->SetGroup(static_cast<TDownListFilter::TGroup>(G));
    Testers.push_back(std::make_unique<QAbstractItemModelTester>(
        Filters.back().get(), QAbstractItemModelTester::FailureReportingMode::Warning));
  }
  const auto TokenOf = [&](const char *AId) { return List.Token(List.FindTaskRow(QString::fromLatin1(AId))); };
  const auto RowOf = [&](const char *AId) { return List.FindTaskRow(QString::fromLatin1(AId)); };

  const std::vector<std::pair<const char *, std::function<void()>>> Steps = {
      {"insert",
       [&] {
         for (const char *Id : {"a", "b", "c", "d", "e", "f"}) List.InsertTask(Doc(QString::fromLatin1(Id)));
       }},
      {"append kept",
       [&] {
         List.AppendTasks({Kept("k1", TTaskState::Complete), Kept("k2", TTaskState::Paused),
                           Kept("k3", TTaskState::Incomplete), Kept("k4", TTaskState::Waiting)});
       }},
      {"wait", [&] { List.SetWaiting(RowOf("b"), true); }},
      {"progress", [&] { List.ReportProgress(TokenOf("a"), 1, 3, false); }},
      {"complete", [&] { List.ReportProgress(TokenOf("a"), 3, 3, true); }},
      {"fail", [&] { List.ReportProgress(TokenOf("c"), -1, -1, false); }},
      {"incomplete", [&] { List.ReportIncomplete(TokenOf("d"), 2, 5, 3, {}); }},
      {"pause", [&] { List.PauseTask(RowOf("e")); }},
      {"pause waiting", [&] { List.PauseTask(RowOf("b")); }},
      {"continue", [&] { List.ContinueTask(RowOf("e")); }},
      {"continue failed", [&] { List.ContinueTask(RowOf("c")); }},
      {"restart", [&] { List.RestartTask(RowOf("a")); }},
      {"delete top", [&] { List.DeleteTask(0); }},
      {"delete kept", [&] { List.DeleteTask(RowOf("k1")); }},
      {"delete paused", [&] { List.DeleteTask(RowOf("k2")); }},
      {"insert again", [&] { List.InsertTask(Doc(QStringLiteral("g"))); }},
  };
  for (const auto &[Name, Step] : Steps) {
    Step();
    for (int G = 0; G < TDownListFilter::GroupCount; ++G) {
      const auto Group = static_cast<TDownListFilter::TGroup>(G);
      const TDownListFilter &Filter = *Filters[static_cast<size_t>(G)];
      std::vector<int> Rows;
      for (int Row = 0; Row < List.Count(); ++Row)
        if (Expected(Group, List.State(Row))) Rows.push_back(Row);
      EXPECT_EQ(TDownListFilter::GroupCountOf(List, Group), static_cast<int>(Rows.size())) << Name << " group " << G;
      ASSERT_EQ(Filter.rowCount(), static_cast<int>(Rows.size())) << Name << " group " << G;
      for (int View = 0; View < Filter.rowCount(); ++View) {
        const int Row = Rows[static_cast<size_t>(View)];
        EXPECT_EQ(Filter.SourceRow(View), Row) << Name << " group " << G;
        EXPECT_EQ(Filter.ViewRow(Row), View) << Name << " group " << G;
        EXPECT_EQ(Filter.index(View, TDownListModel::StateColumn).data(TDownListModel::KeyRole).toString(),
                  List.Key(Row));
      }
      for (int Row = 0; Row < List.Count(); ++Row) {
        if (!Expected(Group, List.State(Row))) { EXPECT_EQ(Filter.ViewRow(Row), -1) << Name << " group " << G; }
      }
    }
  }
  // The groups besides all take every task once.
  int Sum = 0;
  for (int G = TDownListFilter::ActiveTasks; G < TDownListFilter::GroupCount; ++G)
    Sum += TDownListFilter::GroupCountOf(List, static_cast<TDownListFilter::TGroup>(G));
  EXPECT_EQ(Sum, List.Count());
  Testers.clear();
  qInstallMessageHandler(Previous);
  CheckerComplaints = nullptr;
  EXPECT_TRUE(Complaints.isEmpty()) << Complaints.join(QLatin1Char('\n')).toStdString();
}

// A filter switched to another group shows that group's tasks at once, and back.
TEST(DownListFilter, SwitchingTheGroupShowsItsTasks) {
  TDownListModel Model;
  TTaskList &List = Model.Tasks();
  List.AppendTasks({Kept("c1", TTaskState::Complete), Kept("r", TTaskState::Running), Kept("c2", TTaskState::Complete),
                    Kept("f", TTaskState::Failed)});
  TDownListFilter Filter(Model);
  EXPECT_EQ(Filter.rowCount(), 4);
  Filter.SetGroup(TDownListFilter::CompleteTasks);
  ASSERT_EQ(Filter.rowCount(), 2);
  EXPECT_EQ(Filter.SourceRow(0), 0);
  EXPECT_EQ(Filter.SourceRow(1), 2);
  EXPECT_EQ(Filter.SourceRow(2), -1);
  Filter.SetGroup(TDownListFilter::FailedTasks);
  ASSERT_EQ(Filter.rowCount(), 1);
  EXPECT_EQ(Filter.SourceRow(0), 3);
  Filter.SetGroup(TDownListFilter::AllTasks);
  EXPECT_EQ(Filter.rowCount(), 4);
}
