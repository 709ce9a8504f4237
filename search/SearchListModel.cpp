#include "search/SearchListModel.h"

TSearchListModel::TSearchListModel(QObject *AParent) : QAbstractTableModel(AParent) {
  FWaitTimer.setSingleShot(true);
  FWaitTimer.setTimerType(Qt::PreciseTimer);
  connect(&FWaitTimer, &QTimer::timeout, this, [this] {
    ScheduleWaitTick();
    Q_EMIT WaitChanged();
  });
}

void TSearchListModel::Clear() {
  beginResetModel();
  FHits.clear();
  FEnded = false;
  FLastFailure = {};
  endResetModel();
  EndWait();
}

void TSearchListModel::EndSearch(const TFailureReason &ALastFailure) {
  FEnded = true;
  FLastFailure = ALastFailure;
  FWaitEnd = QDeadlineTimer();
  FWaitTimer.stop();
  Q_EMIT SearchEnded();
}

void TSearchListModel::ReportWait(qint64 AWaitMs) {
  FWaitEnd = AWaitMs > 0 ? QDeadlineTimer(AWaitMs) : QDeadlineTimer();
  ScheduleWaitTick();
  Q_EMIT WaitChanged();
}

void TSearchListModel::EndWait() {
  if (FWaitEnd.hasExpired() && !FWaitTimer.isActive()) return;
  FWaitEnd = QDeadlineTimer();
  FWaitTimer.stop();
  Q_EMIT WaitChanged();
}

void TSearchListModel::ScheduleWaitTick() {
  const qint64 Left = FWaitEnd.remainingTime();
  if (FWaitEnd.hasExpired() || Left <= 0) {
    FWaitTimer.stop();
    return;
  }
  // The seconds shown are rounded up, so they change each time a whole second is left.
  const qint64 ToNextSecond = Left % 1000;
  FWaitTimer.start(static_cast<int>(ToNextSecond == 0 ? 1000 : ToNextSecond));
}

QString TSearchListModel::EndText() const {
  if (!FEnded) {
    if (FWaitEnd.hasExpired()) return QString();
    // Whole seconds, rounded up: a wait that has not passed never reads as 0.
    const qint64 Seconds = (FWaitEnd.remainingTime() + 999) / 1000;
    return QStringLiteral("服务器要求暂停：约 %1 秒后继续").arg(Seconds);
  }
  // Hits found count more than pages lost on the way.
  if (!FHits.isEmpty()) return QStringLiteral("共找到 %1 个结果").arg(FHits.size());
  if (FLastFailure.Kind != TFailureKind::None) return QStringLiteral("搜索失败：") + FailureReasonText(FLastFailure);
  return QStringLiteral("没有找到结果");
}

void TSearchListModel::AppendHits(const TWenkuFileArr &AHits) {
  if (AHits.isEmpty()) return;
  const int First = int(FHits.size());
  beginInsertRows(QModelIndex(), First, First + int(AHits.size()) - 1);
  FHits.append(AHits);
  endInsertRows();
  EndWait();  // a page was read: no longer waiting
}

int TSearchListModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : int(FHits.size()); }

int TSearchListModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : ColumnCount; }

QVariant TSearchListModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FHits.size()) return QVariant();
  const TWenkuFile &Hit = FHits.at(AIndex.row());
  if (ARole == FileTypeRole) return Hit.wfFileType;
  if (ARole == SynopsisRole) return Hit.wfSynopsis;
  if (ARole != Qt::DisplayRole) return QVariant();
  switch (AIndex.column()) {
    case ColTitle:
      return Hit.wfFileTitle;
    case ColUpDateTime:
      return Hit.wfUpDateTime;
    case ColPageCount:
      return Hit.wfPageCount;
    case ColDownCount:
      return Hit.wfDownCount;
    default:
      return QVariant();
  }
}

QVariant TSearchListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return QVariant();
  switch (ASection) {
    case ColTitle:
      return QStringLiteral("文件标题");
    case ColUpDateTime:
      return QStringLiteral("上传时间");
    case ColPageCount:
      return QStringLiteral("页数");
    case ColDownCount:
      return QStringLiteral("下载次数");
    case ColAction:
      return QStringLiteral("操作");
    default:
      return QVariant();
  }
}

Qt::ItemFlags TSearchListModel::flags(const QModelIndex &AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
