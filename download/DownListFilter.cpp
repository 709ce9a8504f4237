#include "download/DownListFilter.h"

#include "download/DownListModel.h"

bool TDownListFilter::InGroup(TGroup AGroup, TTaskState AState) {
  switch (AGroup) {
    case AllTasks:
      return true;
    case ActiveTasks:
      return AState == TTaskState::Running || AState == TTaskState::Waiting;
    case PausedTasks:
      return AState == TTaskState::Paused;
    case CompleteTasks:
      return AState == TTaskState::Complete;
    case FailedTasks:
      return AState == TTaskState::Failed || AState == TTaskState::Incomplete;
    case GroupCount:
      break;
  }
  return false;
}

int TDownListFilter::GroupCountOf(const TTaskList &ATasks, TGroup AGroup) {
  if (AGroup == AllTasks) return ATasks.Count();
  int Count = 0;
  for (const TTaskState State : {TTaskState::Running, TTaskState::Complete, TTaskState::Failed, TTaskState::Waiting,
                                 TTaskState::Incomplete, TTaskState::Paused})
    if (InGroup(AGroup, State)) Count += ATasks.StateCount(State);
  return Count;
}

TDownListFilter::TDownListFilter(TDownListModel &AModel, QObject *AParent)
    : QSortFilterProxyModel(AParent), FModel(AModel) {
  // A task that changes state enters or leaves the rows shown at once.
  setDynamicSortFilter(true);
  setSourceModel(&AModel);
}

void TDownListFilter::SetGroup(TGroup AGroup) {
  if (AGroup == FGroup) return;
  FGroup = AGroup;
  invalidateRowsFilter();
}

int TDownListFilter::SourceRow(int AViewRow) const {
  const QModelIndex Source = mapToSource(index(AViewRow, 0));
  return Source.isValid() ? Source.row() : -1;
}

int TDownListFilter::ViewRow(int ASourceRow) const {
  const QModelIndex View = mapFromSource(FModel.index(ASourceRow, 0));
  return View.isValid() ? View.row() : -1;
}

bool TDownListFilter::filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const {
  if (ASourceParent.isValid() || ASourceRow < 0 || ASourceRow >= FModel.Tasks().Count()) return false;
  return FGroup == AllTasks || InGroup(FGroup, FModel.Tasks().State(ASourceRow));
}
