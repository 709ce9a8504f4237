#include "download/DownListModel.h"

#include "platform/TextHelpers.h"

#include <QStringList>
#include <algorithm>

namespace {

using TextHelpers::AsciiUpper;

QString ProgressText(qint32 APosition, qint32 AMax) {
  return QString::number(APosition) + QLatin1Char('/') + QString::number(AMax);
}

}  // namespace

TDownListModel::TDownListModel(QObject *AParent) : QAbstractTableModel(AParent) {}

TDownListModel::~TDownListModel() = default;

int TDownListModel::rowCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TDownListModel::columnCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : ColumnCount;
}

QVariant TDownListModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FRows.size()) return {};
  const TTaskRow &Row = FRows.at(AIndex.row());
  switch (ARole) {
    case Qt::DisplayRole:
      if (AIndex.column() == TitleColumn) return Row.Record.wfFileTitle;
      if (AIndex.column() == ProgressColumn) return ProgressText(Row.Position, Row.Total);
      return {};
    case Qt::ToolTipRole: {
      const QString Tip = ToolTip(Row, AIndex.column());
      if (Tip.isEmpty()) return {};
      return Tip;
    }
    case FailureReasonRole: return FailureReasonText(Row.Failure);
    case KeyRole: return Row.Key;
    case StateIndexRole: return Row.StateIndex;
    case PositionRole: return Row.Position;
    case TotalRole: return Row.Total;
    default: return {};
  }
}

QVariant TDownListModel::headerData(int ASection, Qt::Orientation AOrientation,
                                    int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
  switch (ASection) {
    case TitleColumn: return QStringLiteral("文件标题");
    case ProgressColumn: return QStringLiteral("下载进度");
    case ActionColumn: return QStringLiteral("操作");
    default: return QString();
  }
}

QString TDownListModel::ToolTip(const TTaskRow &ARow, int AColumn) {
  // The whole title over the title column; under it, on every cell, why a failed task failed,
  // or what an unfinished one waits for.
  QStringList Lines;
  if (AColumn == TitleColumn && !ARow.Record.wfFileTitle.isEmpty()) Lines << ARow.Record.wfFileTitle;
  if (ARow.StateIndex == StateFailed) {
    const QString Reason = FailureReasonText(ARow.Failure);
    Lines << (Reason.isEmpty() ? QStringLiteral("下载失败") : QStringLiteral("下载失败：") + Reason);
  } else if (ARow.StateIndex == StateWaiting) {
    Lines << QStringLiteral("排队等待：同时下载数已满，轮到时开始下载");
  } else if (ARow.StateIndex == StateRunning && !ARow.WaitEnd.hasExpired()) {
    // Whole seconds, rounded up: a wait that has not passed never reads as 0.
    const qint64 Seconds = (ARow.WaitEnd.remainingTime() + 999) / 1000;
    Lines << QStringLiteral("服务器要求暂停：约 %1 秒后继续").arg(Seconds);
  }
  return Lines.join(QLatin1Char('\n'));
}

int TDownListModel::FindTaskRow(const QString &AFileId) const {
  const auto It = FTopSlotOfKey.constFind(AsciiUpper(AFileId));
  return It == FTopSlotOfKey.cend() ? -1 : RowOfSlot(It.value());
}

int TDownListModel::RowOfToken(quint64 AToken) const {
  const auto It = FSlotOfToken.constFind(AToken);
  return It == FSlotOfToken.cend() ? -1 : RowOfSlot(It.value());
}

void TDownListModel::AddToTree(qint64 ASlot, int ADelta) {
  for (qint64 I = ASlot + 1; I < static_cast<qint64>(FRowTree.size()); I += I & -I) FRowTree[I] += ADelta;
}

int TDownListModel::RowOfSlot(qint64 ASlot) const {
  int Before = 0;
  for (qint64 I = ASlot; I > 0; I -= I & -I) Before += FRowTree[I];
  return Before;
}

bool TDownListModel::Unfinished(int AState) { return AState == StateRunning || AState == StateWaiting; }

void TDownListModel::SetState(TTaskRow &ARow, int AState) {
  FUnfinished += (Unfinished(AState) ? 1 : 0) - (Unfinished(ARow.StateIndex) ? 1 : 0);
  ARow.StateIndex = AState;
}

void TDownListModel::IndexRow(const TTaskRow &ARow) {
  if (Unfinished(ARow.StateIndex)) ++FUnfinished;
  AddToTree(ARow.Slot, 1);
  IndexKey(AsciiUpper(ARow.Key), ARow.Slot);
  FSlotOfToken.insert(ARow.Token, ARow.Slot);
  FTaken.Add(ARow.Record.wfFileName);
}

void TDownListModel::IndexKey(const QString &AKey, qint64 ASlot) {
  const auto Top = FTopSlotOfKey.find(AKey);
  if (Top == FTopSlotOfKey.end()) {
    FTopSlotOfKey.insert(AKey, ASlot);
  } else if (ASlot < Top.value()) {
    FMoreSlotsOfKey[AKey].insert(Top.value());
    Top.value() = ASlot;
  } else {
    FMoreSlotsOfKey[AKey].insert(ASlot);
  }
}

void TDownListModel::UnindexRow(const TTaskRow &ARow) {
  if (Unfinished(ARow.StateIndex)) --FUnfinished;
  AddToTree(ARow.Slot, -1);
  const QString Key = AsciiUpper(ARow.Key);
  const auto Top = FTopSlotOfKey.find(Key);
  const auto More = FMoreSlotsOfKey.find(Key);
  if (Top != FTopSlotOfKey.end() && Top.value() == ARow.Slot) {
    // The next row of the same id, if any, is its top row now.
    if (More == FMoreSlotsOfKey.end()) {
      FTopSlotOfKey.erase(Top);
    } else {
      Top.value() = *More.value().begin();
      More.value().erase(More.value().begin());
      if (More.value().empty()) FMoreSlotsOfKey.erase(More);
    }
  } else if (More != FMoreSlotsOfKey.end()) {
    More.value().erase(ARow.Slot);
    if (More.value().empty()) FMoreSlotsOfKey.erase(More);
  }
  FSlotOfToken.remove(ARow.Token);
  FTaken.Remove(ARow.Record.wfFileName);
}

void TDownListModel::Reindex(qsizetype ARoomAbove, qsizetype ARoomBelow) {
  const qsizetype Count = FRows.size();
  const qsizetype Above = std::max<qsizetype>({ARoomAbove, Count, 64});
  const qsizetype Below = std::max<qsizetype>({ARoomBelow, Count, 64});
  FRowTree.assign(static_cast<size_t>(Above + Count + Below + 1), 0);
  FTopSlotOfKey.clear();
  FMoreSlotsOfKey.clear();
  FSlotOfToken.clear();
  FTopSlotOfKey.reserve(Count + Below);
  FSlotOfToken.reserve(Count + Below);
  for (qsizetype I = 0; I < Count; ++I) {
    TTaskRow &Row = FRows[I];
    Row.Slot = Above + I;
    FRowTree[static_cast<size_t>(Row.Slot + 1)] = 1;
    IndexKey(AsciiUpper(Row.Key), Row.Slot);
    FSlotOfToken.insert(Row.Token, Row.Slot);
  }
  // The tree built from the counts in one pass: each node passes its sum to its parent.
  for (size_t I = 1; I < FRowTree.size(); ++I) {
    const size_t Parent = I + (I & (~I + 1));
    if (Parent < FRowTree.size()) FRowTree[Parent] += FRowTree[I];
  }
  FNextTopSlot = Above - 1;
  FNextBottomSlot = Above + Count;
}

quint64 TDownListModel::InsertTask(const TWenkuFile &ARecord) {
  if (FNextTopSlot < 0) Reindex(1, 0);
  TTaskRow Row;
  Row.Key = ARecord.wfFileId;
  Row.StateIndex = StateRunning;
  Row.Record = ARecord;
  Row.Token = FNextToken++;
  Row.Slot = FNextTopSlot--;
  IndexRow(Row);
  beginInsertRows(QModelIndex(), 0, 0);
  FRows.prepend(Row);
  endInsertRows();
  return Row.Token;
}

quint64 TDownListModel::RestartTask(int ARow) {
  TTaskRow &Row = FRows[ARow];
  FSlotOfToken.remove(Row.Token);
  Row.Record.wfStopTask = false;
  Row.Record.wfDownComplete = false;
  Row.Position = 0;
  Row.Total = 0;
  Row.Failure = {};
  SetState(Row, StateRunning);
  Row.WaitEnd = QDeadlineTimer();
  Row.Token = FNextToken++;
  FSlotOfToken.insert(Row.Token, Row.Slot);
  EmitRowChanged(ARow);
  return Row.Token;
}

void TDownListModel::SetWaiting(int ARow, bool AWaiting) {
  const int State = AWaiting ? StateWaiting : StateRunning;
  if (FRows.at(ARow).StateIndex == State) return;
  SetState(FRows[ARow], State);
  EmitRowChanged(ARow);
}

TWenkuFile TDownListModel::DeleteTask(int ARow) {
  FRows[ARow].Record.wfStopTask = true;
  TWenkuFile Record = FRows.at(ARow).Record;
  UnindexRow(FRows.at(ARow));
  beginRemoveRows(QModelIndex(), ARow, ARow);
  FRows.removeAt(ARow);
  endRemoveRows();
  return Record;
}

void TDownListModel::SetTaskFile(int ARow, const QString &AFileName, const TFileIdentity &AIdentity) {
  TWenkuFile &Record = FRows[ARow].Record;
  if (Record.wfFileName != AFileName) {
    // The index of taken names follows the row's name.
    FTaken.Remove(Record.wfFileName);
    FTaken.Add(AFileName);
    Record.wfFileName = AFileName;
  }
  Record.wfFileIdentity = AIdentity;
}

QList<TDownListModel::TEntry> TDownListModel::Entries() const {
  QList<TEntry> Result;
  Result.reserve(FRows.size());
  for (const TTaskRow &Row : FRows)
    Result.append({Row.Key, Row.StateIndex, Row.Position, Row.Total, Row.Record, Row.Failure});
  return Result;
}

QList<quint64> TDownListModel::AppendTasks(const QList<TEntry> &AEntries) {
  QList<quint64> Tokens;
  if (AEntries.isEmpty()) return Tokens;
  Tokens.reserve(AEntries.size());
  const int First = static_cast<int>(FRows.size());
  if (FNextBottomSlot + AEntries.size() >= static_cast<qint64>(FRowTree.size()))
    Reindex(0, AEntries.size());
  FTaken.Reserve(FRows.size() + AEntries.size());
  beginInsertRows(QModelIndex(), First, First + static_cast<int>(AEntries.size()) - 1);
  FRows.reserve(FRows.size() + AEntries.size());
  for (const TEntry &Entry : AEntries) {
    TTaskRow Row;
    Row.Key = Entry.Key;
    Row.StateIndex = Entry.State;
    Row.Position = Entry.Position;
    Row.Total = Entry.Total;
    Row.Record = Entry.Record;
    Row.Failure = Entry.Failure;
    Row.Token = FNextToken++;
    Row.Slot = FNextBottomSlot++;
    IndexRow(Row);
    Tokens.append(Row.Token);
    FRows.append(std::move(Row));
  }
  endInsertRows();
  return Tokens;
}

const TWenkuFile &TDownListModel::Record(int ARow) const { return FRows.at(ARow).Record; }

quint64 TDownListModel::Token(int ARow) const { return FRows.at(ARow).Token; }

int TDownListModel::StateIndex(int ARow) const { return FRows.at(ARow).StateIndex; }

QString TDownListModel::Progress(int ARow) const {
  return ProgressText(FRows.at(ARow).Position, FRows.at(ARow).Total);
}

int TDownListModel::UnfinishedCount() const { return FUnfinished; }

bool TDownListModel::ReportProgress(quint64 AToken, qint32 uvPosition, qint32 uvMax,
                                    bool uvDownComplete, const TFailureReason &AFailure) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return true;
  TTaskRow &Row = FRows[RowIndex];
  if (Row.Record.wfStopTask) return true;

  Row.Position = uvPosition;
  Row.Total = uvMax;
  Row.WaitEnd = QDeadlineTimer();  // a page was read or the task ended: no longer waiting
  bool ShowNotice = false;
  if (uvDownComplete) {
    Row.Record.wfDownComplete = true;
    ShowNotice = uvPosition != 0 && uvMax != 0;
  }
  Row.Failure = uvPosition == -1 ? AFailure : TFailureReason{};
  if (uvPosition == -1)
    SetState(Row, StateFailed);
  else if (uvDownComplete)
    SetState(Row, StateComplete);
  // Copies: views and the notice may change the list while they run.
  const QString Title = Row.Record.wfFileTitle;
  const QString FileName = Row.Record.wfFileName;
  const bool Ended = uvDownComplete || uvPosition == -1;
  EmitRowChanged(RowIndex);
  if (Ended && FTaskEndNotice) FTaskEndNotice(AToken);
  if (ShowNotice && FCompleteNotice) FCompleteNotice(Title, FileName);
  return false;
}

void TDownListModel::ReportWorkerEnd(quint64 AToken) {
  if (FTaskEndNotice) FTaskEndNotice(AToken);
}

void TDownListModel::ReportWait(quint64 AToken, qint64 AWaitMs) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return;
  FRows[RowIndex].WaitEnd = AWaitMs > 0 ? QDeadlineTimer(AWaitMs) : QDeadlineTimer();
  EmitRowChanged(RowIndex);
}

void TDownListModel::SetCompleteNotice(TCompleteNotice ANotice) {
  FCompleteNotice = std::move(ANotice);
}

void TDownListModel::SetTaskEndNotice(TTaskEndNotice ANotice) {
  FTaskEndNotice = std::move(ANotice);
}

void TDownListModel::EmitRowChanged(int ARow) {
  Q_EMIT dataChanged(index(ARow, 0), index(ARow, ColumnCount - 1));
}
