#pragma once
// Which tasks the window's task list shows: all of them, or those of one group of states
// (downloading: running or waiting; paused; complete; failed or incomplete), between the
// list's model (TDownListModel) and its view. The rows keep the list's order, so the view's
// rows are a subset of the model's in the same order; SourceRow and ViewRow map between the
// two. Whatever acts on a task maps the view's row to the list's first. QtCore only.
//
// A proxy of its own rather than a QSortFilterProxyModel: showing all tasks it passes the
// model's changes on as they are, and showing a group it keeps the list's rows of that group
// in order, so that a task added to a long list costs next to nothing (a paste of thousands of
// addresses adds them one by one).

#include "download/TaskList.h"

#include <QAbstractProxyModel>

#include <vector>

class TDownListModel;

class TDownListFilter : public QAbstractProxyModel {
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

  // Shows the rows of AModel (which must outlive the filter: make the filter a child of the
  // model, or delete it first), all of them at first.
  explicit TDownListFilter(TDownListModel &AModel, QObject *AParent = nullptr);

  TGroup Group() const { return FGroup; }
  // Shows only the tasks of AGroup from now on, following their changes of state (a reset of
  // the rows shown).
  void SetGroup(TGroup AGroup);

  // The list's row of the view's row AViewRow; -1 for none.
  int SourceRow(int AViewRow) const;
  // The view's row of the list's row ASourceRow; -1 when the filter hides it.
  int ViewRow(int ASourceRow) const;

  QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &AChild) const override;
  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex &AParent = QModelIndex()) const override;
  QModelIndex mapToSource(const QModelIndex &AProxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex &ASourceIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
  bool Shows(int ASourceRow) const;
  // The first place in FRows whose list row is ASourceRow or below it.
  qsizetype LowerBound(int ASourceRow) const;
  void Rebuild();
  void SourceRowsAboutToBeInserted(int AFirst, int ALast);
  void SourceRowsInserted(int AFirst, int ALast);
  void SourceRowsAboutToBeRemoved(int AFirst, int ALast);
  void SourceRowsRemoved(int AFirst, int ALast);
  void SourceDataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight, const QList<int> &ARoles);

  TDownListModel &FModel;
  TGroup FGroup = AllTasks;
  std::vector<int> FRows;  // with a group: the list's rows shown, rising
};
