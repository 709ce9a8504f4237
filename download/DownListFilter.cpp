/*
 * Passes the task list model on to a view, either whole or cut down to one group of states. With
 * AllTasks the rows map one to one and FRows stays empty; with a group, FRows holds the model's
 * row numbers shown, and its positions are the view's rows. The model's signals drive the Source
 * functions, which keep FRows in step and announce the matching change to the view. FRows must
 * stay in rising order, since each lookup is a binary search, and it may change only between the
 * begin and end calls when the view's rows change.
 */
#include "download/DownListFilter.h"

#include "download/DownListModel.h"

#include <algorithm>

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
    // GroupCount is the number of groups, not a group, so no state belongs to it.
    case GroupCount:
      break;
  }
  return false;
}

int TDownListFilter::GroupCountOf(const TTaskList &ATasks, TGroup AGroup) {
  if (AGroup == AllTasks) return ATasks.Count();
  int Count = 0;
  // With 2 running and 3 waiting tasks, ActiveTasks gives 5. A new state must be added to this
  // list as well as to InGroup, or its tasks are missing from the group's count.
  for (const TTaskState State : {TTaskState::Running, TTaskState::Complete, TTaskState::Failed, TTaskState::Waiting,
                                 TTaskState::Incomplete, TTaskState::Paused})
    if (InGroup(AGroup, State)) Count += ATasks.StateCount(State);
  return Count;
}

TDownListFilter::TDownListFilter(TDownListModel &AModel, QObject *AParent)
    : QAbstractProxyModel(AParent), FModel(AModel) {
  // The base class keeps the source but does not pass on its row and data changes; the connections
  // below do that.
  QAbstractProxyModel::setSourceModel(&AModel);
  // The model changes one block of rows at a time (rows added at the top or below, one row
  // removed, one row changed) and never moves or resets its rows.
  connect(&AModel, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex &, int AFirst, int ALast) { SourceRowsAboutToBeInserted(AFirst, ALast); });
  connect(&AModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &, int AFirst, int ALast) { SourceRowsInserted(AFirst, ALast); });
  connect(&AModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &, int AFirst, int ALast) { SourceRowsAboutToBeRemoved(AFirst, ALast); });
  connect(&AModel, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex &, int AFirst, int ALast) { SourceRowsRemoved(AFirst, ALast); });
  connect(&AModel, &QAbstractItemModel::dataChanged, this, &TDownListFilter::SourceDataChanged);
  connect(&AModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  // The rows are collected once the model has its new content and before endResetModel, when the
  // view reads them again.
  connect(&AModel, &QAbstractItemModel::modelReset, this, [this] {
    Rebuild();
    endResetModel();
  });
}

void TDownListFilter::SetGroup(TGroup AGroup) {
  // Choosing the same group again causes no reset, which would cost the view its selection.
  if (AGroup == FGroup) return;
  beginResetModel();
  // Both FGroup and FRows decide what rowCount and the mappings answer, so they change together
  // inside the reset.
  FGroup = AGroup;
  Rebuild();
  endResetModel();
}

void TDownListFilter::Rebuild() {
  FRows.clear();
  if (FGroup == AllTasks) return;
  const int Count = FModel.Tasks().Count();
  // Walking upwards leaves FRows sorted, as LowerBound needs.
  for (int Row = 0; Row < Count; ++Row)
    if (Shows(Row)) FRows.push_back(Row);
}

bool TDownListFilter::Shows(int ASourceRow) const {
  return FGroup == AllTasks || InGroup(FGroup, FModel.Tasks().State(ASourceRow));
}

// With FRows {1, 4, 6}, row 4 gives 1, row 5 gives 2 and row 7 gives 3, the end. The result is
// also the view row at which a missing row would go in, so callers must compare the entry to know
// whether it is listed.
qsizetype TDownListFilter::LowerBound(int ASourceRow) const {
  return std::lower_bound(FRows.begin(), FRows.end(), ASourceRow) - FRows.begin();
}

int TDownListFilter::SourceRow(int AViewRow) const {
  if (AViewRow < 0 || AViewRow >= rowCount()) return -1;
  return FGroup == AllTasks ? AViewRow : FRows[static_cast<size_t>(AViewRow)];
}

// With FRows {1, 4, 6}, list row 4 is view row 1 and list row 5 gives -1.
int TDownListFilter::ViewRow(int ASourceRow) const {
  if (ASourceRow < 0 || ASourceRow >= FModel.rowCount()) return -1;
  if (FGroup == AllTasks) return ASourceRow;
  const qsizetype At = LowerBound(ASourceRow);
  return At < static_cast<qsizetype>(FRows.size()) && FRows[static_cast<size_t>(At)] == ASourceRow
             ? static_cast<int>(At)
             : -1;
}

QModelIndex TDownListFilter::index(int ARow, int AColumn, const QModelIndex &AParent) const {
  if (AParent.isValid() || ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= columnCount()) return {};
  // The index carries no pointer: in a flat table row and column are enough, and mapToSource finds
  // the task through the row.
  return createIndex(ARow, AColumn);
}

QModelIndex TDownListFilter::parent(const QModelIndex &) const { return {}; }

int TDownListFilter::rowCount(const QModelIndex &AParent) const {
  if (AParent.isValid()) return 0;
  return FGroup == AllTasks ? FModel.rowCount() : static_cast<int>(FRows.size());
}

int TDownListFilter::columnCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : FModel.columnCount();
}

bool TDownListFilter::hasChildren(const QModelIndex &AParent) const { return !AParent.isValid() && rowCount() > 0; }

QModelIndex TDownListFilter::mapToSource(const QModelIndex &AProxyIndex) const {
  // An index of another model would have its row misread as a view row, so it maps to nothing.
  if (!AProxyIndex.isValid() || AProxyIndex.model() != this) return {};
  const int Row = SourceRow(AProxyIndex.row());
  return Row < 0 ? QModelIndex() : FModel.index(Row, AProxyIndex.column());
}

QModelIndex TDownListFilter::mapFromSource(const QModelIndex &ASourceIndex) const {
  if (!ASourceIndex.isValid() || ASourceIndex.model() != &FModel) return {};
  const int Row = ViewRow(ASourceIndex.row());
  return Row < 0 ? QModelIndex() : createIndex(Row, ASourceIndex.column());
}

QVariant TDownListFilter::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  // The columns are the model's, whatever rows are shown (none, too).
  return AOrientation == Qt::Horizontal ? FModel.headerData(ASection, AOrientation, ARole) : QVariant();
}

void TDownListFilter::SourceRowsAboutToBeInserted(int AFirst, int ALast) {
  // With all tasks shown rowCount reads the model directly, so the change is announced before the
  // model grows. With a group the work waits for SourceRowsInserted, when the new tasks' states
  // can be read.
  if (FGroup == AllTasks) beginInsertRows(QModelIndex(), AFirst, ALast);
}

void TDownListFilter::SourceRowsInserted(int AFirst, int ALast) {
  if (FGroup == AllTasks) {
    endInsertRows();
    return;
  }
  // The rows below the new ones moved down; of the new ones, those of the group come in.
  const int Added = ALast - AFirst + 1;
  const qsizetype At = LowerBound(AFirst);
  // For FRows {1, 4, 6} and new rows 2 to 3 this gives {1, 6, 8}. The view's row numbers are
  // unchanged, so no signal is due yet. If row 3 belongs to the group, it then goes in at view row
  // 1: {1, 3, 6, 8}.
  for (auto It = FRows.begin() + At; It != FRows.end(); ++It) *It += Added;
  std::vector<int> Shown;
  for (int Row = AFirst; Row <= ALast; ++Row)
    if (Shows(Row)) Shown.push_back(Row);
  if (Shown.empty()) return;
  // The new rows are neighbours in the model, so no older row falls between them and one block
  // covers them all.
  beginInsertRows(QModelIndex(), static_cast<int>(At), static_cast<int>(At + Shown.size()) - 1);
  FRows.insert(FRows.begin() + At, Shown.begin(), Shown.end());
  endInsertRows();
}

void TDownListFilter::SourceRowsAboutToBeRemoved(int AFirst, int ALast) {
  if (FGroup == AllTasks) {
    beginRemoveRows(QModelIndex(), AFirst, ALast);
    return;
  }
  // The group's rows among those going leave now, while the model still holds them.
  const qsizetype From = LowerBound(AFirst), To = LowerBound(ALast + 1);
  if (From == To) return;
  beginRemoveRows(QModelIndex(), static_cast<int>(From), static_cast<int>(To) - 1);
  FRows.erase(FRows.begin() + From, FRows.begin() + To);
  endRemoveRows();
}

void TDownListFilter::SourceRowsRemoved(int AFirst, int ALast) {
  if (FGroup == AllTasks) {
    endRemoveRows();
    return;
  }
  const int Removed = ALast - AFirst + 1;
  // The removed rows have already left FRows, so what is found from AFirst on lay below them: {1,
  // 6} becomes {1, 5}, still rising.
  for (auto It = FRows.begin() + LowerBound(AFirst); It != FRows.end(); ++It) *It -= Removed;
}

void TDownListFilter::SourceDataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight,
                                        const QList<int> &ARoles) {
  if (!ATopLeft.isValid() || !ABottomRight.isValid()) return;
  const int Left = ATopLeft.column(), Right = ABottomRight.column();
  if (FGroup == AllTasks) {
    Q_EMIT dataChanged(index(ATopLeft.row(), Left), index(ABottomRight.row(), Right), ARoles);
    return;
  }
  // A task whose state changed may enter or leave the group shown.
  for (int Row = ATopLeft.row(); Row <= ABottomRight.row(); ++Row) {
    // Looked up afresh for each row, since an earlier row of the range may have entered or left
    // FRows and shifted the positions.
    const qsizetype At = LowerBound(Row);
    const bool Listed = At < static_cast<qsizetype>(FRows.size()) && FRows[static_cast<size_t>(At)] == Row;
    const bool Shown = Shows(Row);
    const int ViewAt = static_cast<int>(At);
    if (Listed && Shown) {
      Q_EMIT dataChanged(index(ViewAt, Left), index(ViewAt, Right), ARoles);
    } else if (Shown) {
      // With PausedTasks and FRows {1, 4}, a task in row 2 that becomes paused goes in at view row
      // 1, giving {1, 2, 4}. The view reads an inserted row anew, so no dataChanged is needed.
      beginInsertRows(QModelIndex(), ViewAt, ViewAt);
      FRows.insert(FRows.begin() + At, Row);
      endInsertRows();
    } else if (Listed) {
      beginRemoveRows(QModelIndex(), ViewAt, ViewAt);
      FRows.erase(FRows.begin() + At);
      endRemoveRows();
    }
  }
}
