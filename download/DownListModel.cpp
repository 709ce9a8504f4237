#include "download/DownListModel.h"

#include <QStringList>
#include <algorithm>

namespace {

// Upper case for the ASCII letters a-z only.
QString AsciiUpper(const QString &AText) {
  QString Result = AText;
  for (QChar &C : Result)
    if (C.unicode() >= u'a' && C.unicode() <= u'z') C = QChar(C.unicode() - 32);
  return Result;
}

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
  // The whole title over the title column; a failed task says why on every cell, under the
  // title in the title column.
  QStringList Lines;
  if (AColumn == TitleColumn && !ARow.Record.wfFileTitle.isEmpty()) Lines << ARow.Record.wfFileTitle;
  if (ARow.StateIndex == StateFailed) {
    const QString Reason = FailureReasonText(ARow.Failure);
    Lines << (Reason.isEmpty() ? QStringLiteral("下载失败") : QStringLiteral("下载失败：") + Reason);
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

void TDownListModel::SetCompleteNotice(TCompleteNotice ANotice) {
  FCompleteNotice = std::move(ANotice);
}

void TDownListModel::SetTaskEndNotice(TTaskEndNotice ANotice) {
  FTaskEndNotice = std::move(ANotice);
}

void TDownListModel::EmitRowChanged(int ARow) {
  Q_EMIT dataChanged(index(ARow, 0), index(ARow, ColumnCount - 1));
}
