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
  const QString Wanted = AsciiUpper(AFileId);
  for (int I = 0; I < FRows.size(); ++I)
    if (AsciiUpper(FRows.at(I).Key) == Wanted) return I;
  return -1;
}

int TDownListModel::RowOfToken(quint64 AToken) const {
  for (int I = 0; I < FRows.size(); ++I)
    if (FRows.at(I).Token == AToken) return I;
  return -1;
}

quint64 TDownListModel::InsertTask(const TWenkuFile &ARecord) {
  TTaskRow Row;
  Row.Key = ARecord.wfFileId;
  Row.StateIndex = StateRunning;
  Row.Record = ARecord;
  Row.Token = FNextToken++;
  beginInsertRows(QModelIndex(), 0, 0);
  FRows.prepend(Row);
  endInsertRows();
  return Row.Token;
}

quint64 TDownListModel::RestartTask(int ARow) {
  TTaskRow &Row = FRows[ARow];
  Row.Record.wfStopTask = false;
  Row.Record.wfDownComplete = false;
  Row.Position = 0;
  Row.Total = 0;
  Row.Failure = {};
  Row.StateIndex = StateRunning;
  Row.WaitEnd = QDeadlineTimer();
  Row.Token = FNextToken++;
  EmitRowChanged(ARow);
  return Row.Token;
}

void TDownListModel::SetWaiting(int ARow, bool AWaiting) {
  const int State = AWaiting ? StateWaiting : StateRunning;
  if (FRows.at(ARow).StateIndex == State) return;
  FRows[ARow].StateIndex = State;
  EmitRowChanged(ARow);
}

TWenkuFile TDownListModel::DeleteTask(int ARow) {
  FRows[ARow].Record.wfStopTask = true;
  TWenkuFile Record = FRows.at(ARow).Record;
  beginRemoveRows(QModelIndex(), ARow, ARow);
  FRows.removeAt(ARow);
  endRemoveRows();
  return Record;
}

void TDownListModel::SetTaskFile(int ARow, const QString &AFileName, const TFileIdentity &AIdentity) {
  TWenkuFile &Record = FRows[ARow].Record;
  Record.wfFileName = AFileName;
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

QSet<QString> TDownListModel::TargetFileNames() const {
  QSet<QString> Result;
  for (const TTaskRow &Row : FRows) Result.insert(Row.Record.wfFileName);
  return Result;
}

int TDownListModel::UnfinishedCount() const {
  return static_cast<int>(std::count_if(FRows.begin(), FRows.end(), [](const TTaskRow &ARow) {
    return ARow.StateIndex == StateRunning || ARow.StateIndex == StateWaiting;
  }));
}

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
    Row.StateIndex = StateFailed;
  else if (uvDownComplete)
    Row.StateIndex = StateComplete;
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
