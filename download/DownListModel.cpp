#include "download/DownListModel.h"

#include <QDir>
#include <QStringList>

namespace {

QString ProgressText(qint32 APosition, qint32 AMax) {
  return QString::number(APosition) + QLatin1Char('/') + QString::number(AMax);
}

// The folder the task's document is saved in: the download folder the task was made for. It
// stays the task's own when the settings name another later: the task downloaded again saves
// there, not in the new one, and this line says where that is.
QString SavedInLine(const TWenkuFile &ARecord) {
  if (ARecord.wfDownloadFolder.isEmpty()) return {};
  return QStringLiteral("保存在：") + QDir::toNativeSeparators(QDir::cleanPath(ARecord.wfDownloadFolder));
}

}  // namespace

TDownListModel::TDownListModel(QObject *AParent)
    : QAbstractTableModel(AParent), FTasks(new TTaskList), FOwnsTasks(true) {
  Follow();
}

TDownListModel::TDownListModel(TTaskList &ATasks, QObject *AParent)
    : QAbstractTableModel(AParent), FTasks(&ATasks), FOwnsTasks(false) {
  Follow();
}

TDownListModel::~TDownListModel() {
  disconnect(FTasks, nullptr, this, nullptr);
  if (FOwnsTasks) delete FTasks;
}

void TDownListModel::Follow() {
  // Each change of the list's rows is the same change of the model's, in the same step.
  connect(FTasks, &TTaskList::TasksAboutToBeAdded, this,
          [this](int AFirst, int ALast) { beginInsertRows(QModelIndex(), AFirst, ALast); });
  connect(FTasks, &TTaskList::TasksAdded, this, [this] { endInsertRows(); });
  connect(FTasks, &TTaskList::TaskAboutToBeRemoved, this,
          [this](int ARow) { beginRemoveRows(QModelIndex(), ARow, ARow); });
  connect(FTasks, &TTaskList::TaskRemoved, this, [this](int, quint64 AToken) {
    FSkippedTokens.remove(AToken);
    endRemoveRows();
  });
  connect(FTasks, &TTaskList::TaskChanged, this,
          [this](int ARow) { Q_EMIT dataChanged(index(ARow, 0), index(ARow, ColumnCount - 1)); });
}

int TDownListModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : FTasks->Count(); }

int TDownListModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : ColumnCount; }

QVariant TDownListModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FTasks->Count()) return {};
  const int Row = AIndex.row();
  switch (ARole) {
    case Qt::DisplayRole:
      if (AIndex.column() == TitleColumn) return FTasks->Record(Row).wfFileTitle;
      if (AIndex.column() == ProgressColumn) return Progress(Row);
      return {};
    case Qt::ToolTipRole: {
      const QString Tip = ToolTip(Row, AIndex.column());
      if (Tip.isEmpty()) return {};
      return Tip;
    }
    case FailureReasonRole:
      return FailureReasonText(FTasks->FailureReason(Row));
    case KeyRole:
      return FTasks->Key(Row);
    case StateIndexRole:
      return StateIndex(Row);
    case PositionRole:
      return FTasks->Position(Row);
    case TotalRole:
      return FTasks->Total(Row);
    default:
      return {};
  }
}

QVariant TDownListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
  switch (ASection) {
    case TitleColumn:
      return QStringLiteral("文件标题");
    case ProgressColumn:
      return QStringLiteral("下载进度");
    case ActionColumn:
      return QStringLiteral("操作");
    default:
      return QString();
  }
}

QString TDownListModel::ToolTip(int ARow, int AColumn) const {
  // The whole title over the title column; under it, on every cell, why a failed task failed,
  // where and why an incomplete one stopped, or what an unfinished one waits for; last, over
  // the title column, the folder its document is saved in.
  QStringList Lines;
  const QString &Title = FTasks->Record(ARow).wfFileTitle;
  if (AColumn == TitleColumn && !Title.isEmpty()) Lines << Title;
  const QDeadlineTimer WaitEnd = FTasks->WaitEnd(ARow);
  switch (FTasks->State(ARow)) {
    case TTaskState::Failed: {
      const QString Reason = FailureReasonText(FTasks->FailureReason(ARow));
      Lines << (Reason.isEmpty() ? QStringLiteral("下载失败") : QStringLiteral("下载失败：") + Reason);
      break;
    }
    case TTaskState::Waiting:
      Lines << QStringLiteral("排队等待：同时下载数已满，轮到时开始下载");
      break;
    case TTaskState::Running:
      if (!WaitEnd.hasExpired()) {
        // Whole seconds, rounded up: a wait that has not passed never reads as 0.
        const qint64 Seconds = (WaitEnd.remainingTime() + 999) / 1000;
        Lines << QStringLiteral("服务器要求暂停：约 %1 秒后继续").arg(Seconds);
      }
      break;
    case TTaskState::Paused: {
      const qint32 Position = FTasks->Position(ARow);
      Lines << (Position > 0 ? QStringLiteral("已暂停：已下载到第 %1 页，继续时接着下载").arg(Position)
                             : QStringLiteral("已暂停"));
      break;
    }
    case TTaskState::Incomplete: {
      // Where and why the walk stopped; a task of an earlier run knows no more than that.
      const qint32 Page = FTasks->StopPage(ARow);
      const QString Reason = FailureReasonText(FTasks->FailureReason(ARow));
      if (Page <= 0)
        Lines << QStringLiteral("未下载完");
      else if (!Reason.isEmpty())
        Lines << QStringLiteral("未下载完：第 %1 页起失败：").arg(Page) + Reason;
      else
        Lines << QStringLiteral("未下载完：第 %1 页之后没有下一页（共 %2 页）").arg(Page).arg(FTasks->Total(ARow));
      break;
    }
    case TTaskState::Complete:
      break;
  }
  // How the walk began, while it is of interest: a resume, or a kept place that could not be used.
  const TWalkStart Start = FTasks->WalkStart(ARow);
  if (Start.StartedOver && FTasks->State(ARow) != TTaskState::Complete)
    Lines << QStringLiteral("保存的进度无法使用，已从第 1 页重新下载");
  else if (Start.Page > 0 && FTasks->State(ARow) == TTaskState::Running)
    Lines << QStringLiteral("从第 %1 页继续下载").arg(Start.Page);
  if (const QString Skipped = SkippedLine(ARow); !Skipped.isEmpty()) Lines << Skipped;
  if (AColumn == TitleColumn) {
    const QString SavedIn = SavedInLine(FTasks->Record(ARow));
    if (!SavedIn.isEmpty()) Lines << SavedIn;
  }
  return Lines.join(QLatin1Char('\n'));
}

void TDownListModel::MarkSkipped(quint64 AToken) {
  FSkippedTokens.insert(AToken);
  if (const int Row = FTasks->RowOfToken(AToken); Row >= 0)
    Q_EMIT dataChanged(index(Row, 0), index(Row, ColumnCount - 1), {Qt::ToolTipRole});
}

QString TDownListModel::SkippedLine(int ARow) const {
  if (!FSkippedTokens.contains(FTasks->Token(ARow))) return {};
  return QStringLiteral("已经下载过，文件仍在，再次加入时没有重新下载");
}

QString TDownListModel::Progress(int ARow) const { return ProgressText(FTasks->Position(ARow), FTasks->Total(ARow)); }
