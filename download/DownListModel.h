#pragma once
// The window's task list: the rows of a task list (download/TaskList.h) as a table for the
// list view, one row per task in the list's order, the newest at the top. It holds no task of
// its own: it follows the list's signals, and gives each row its display roles (the state
// icon index, the title, the progress as "%d/%d", the reason of a failed task) and the
// tooltip text. The list is its own (made with it) or one it is given.
//
// It shows; it changes nothing. Whatever reads or changes a task goes to the list (Tasks()).

#include "download/TaskList.h"

#include <QAbstractTableModel>
#include <QSet>

class TDownListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn { StateColumn = 0, TitleColumn, ProgressColumn, ActionColumn, ColumnCount };
  // The state icon's index: a TTaskState's value.
  enum TState {
    StateRunning = static_cast<int>(TTaskState::Running),
    StateComplete = static_cast<int>(TTaskState::Complete),
    StateFailed = static_cast<int>(TTaskState::Failed),
    StateWaiting = static_cast<int>(TTaskState::Waiting),
    StateIncomplete = static_cast<int>(TTaskState::Incomplete),
    StatePaused = static_cast<int>(TTaskState::Paused),
    StateCount  // the state pictures (:/TaskState0.svg and on)
  };
  enum TRole {
    KeyRole = Qt::UserRole + 1,  // QString: the document id
    StateIndexRole,              // int: a TState
    PositionRole,                // int: the page reached (0 at first, -1 failed)
    TotalRole,                   // int: the pages in all (0 at first, -1 failed)
    FailureReasonRole,           // QString: why a failed task failed, or an incomplete one stopped; else empty
  };

  using TEntry = TTaskList::TEntry;
  using TCompleteNotice = TTaskList::TCompleteNotice;
  using TTaskEndNotice = TTaskList::TTaskEndNotice;

  // With a task list of its own.
  explicit TDownListModel(QObject *AParent = nullptr);
  // Shows ATasks, which must outlive the model.
  explicit TDownListModel(TTaskList &ATasks, QObject *AParent = nullptr);
  ~TDownListModel() override;

  TTaskList &Tasks() { return *FTasks; }
  const TTaskList &Tasks() const { return *FTasks; }

  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

  // The state icon index of ARow's task.
  int StateIndex(int ARow) const { return static_cast<int>(FTasks->State(ARow)); }
  // The progress as shown: "position/total" (the progress column's display text).
  QString Progress(int ARow) const;
  // The task of AToken was added again and passed over as downloaded already: its tooltip
  // says so while it keeps that token (until it is downloaded again, paused or deleted).
  void MarkSkipped(quint64 AToken);

private:
  void Follow();
  // The one place that decides a row's tooltip: the title over the title column, and below
  // it, over every column, why a failed task failed or what an unfinished one waits for; over
  // the title column, last, the folder the task saves in ("保存在：").
  QString ToolTip(int ARow, int AColumn) const;
  // The tooltip's line for a task passed over as downloaded already (MarkSkipped); else empty.
  QString SkippedLine(int ARow) const;

  TTaskList *FTasks;
  bool FOwnsTasks;
  QSet<quint64> FSkippedTokens;
};
