#pragma once
// Which tasks the window's task list shows: all of them, or those of one group of states
// (downloading: running or waiting; paused; complete; failed or incomplete), between the
// list's model (TDownListModel) and its view. The rows keep the list's order, so the view's
// rows are a subset of the model's in the same order; SourceRow and ViewRow map between the
// two. Whatever acts on a task maps the view's row to the list's first. QtCore only.

#include "download/TaskList.h"

#include <QSortFilterProxyModel>

class TDownListModel;

class TDownListFilter : public QSortFilterProxyModel {
  Q_OBJECT
public:
  // The groups, in the order the window offers them. Every state is in exactly one group
  // besides AllTasks, so the groups' counts add up to all.
  enum TGroup { AllTasks = 0, ActiveTasks, PausedTasks, CompleteTasks, FailedTasks, GroupCount };

  // Whether a task in AState belongs to AGroup.
  static bool InGroup(TGroup AGroup, TTaskState AState);
  // How many tasks of ATasks belong to AGroup, from the list's counts per state (no walk over
  // the rows).
  static int GroupCountOf(const TTaskList &ATasks, TGroup AGroup);

  // Shows the rows of AModel (which must outlive the filter), all of them at first.
  explicit TDownListFilter(TDownListModel &AModel, QObject *AParent = nullptr);

  TGroup Group() const { return FGroup; }
  // Shows only the tasks of AGroup from now on, following their changes of state.
  void SetGroup(TGroup AGroup);

  // The list's row of the view's row AViewRow; -1 for none.
  int SourceRow(int AViewRow) const;
  // The view's row of the list's row ASourceRow; -1 when the filter hides it.
  int ViewRow(int ASourceRow) const;

protected:
  bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;

private:
  TDownListModel &FModel;
  TGroup FGroup = AllTasks;
};
