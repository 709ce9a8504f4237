#include "search/SearchListModel.h"

TSearchListModel::TSearchListModel(QObject *AParent) : QAbstractTableModel(AParent) {}

void TSearchListModel::Clear() {
  beginResetModel();
  FHits.clear();
  FEnded = false;
  FLastFailure = {};
  endResetModel();
}

void TSearchListModel::EndSearch(const TFailureReason &ALastFailure) {
  FEnded = true;
  FLastFailure = ALastFailure;
  Q_EMIT SearchEnded();
}

QString TSearchListModel::EndText() const {
  if (!FEnded)
    return QString();
  // Hits found count more than pages lost on the way.
  if (!FHits.isEmpty())
    return QStringLiteral("共找到 %1 个结果").arg(FHits.size());
  if (FLastFailure.Kind != TFailureKind::None)
    return QStringLiteral("搜索失败：") + FailureReasonText(FLastFailure);
  return QStringLiteral("没有找到结果");
}

void TSearchListModel::AppendHits(const TWenkuFileArr &AHits) {
  if (AHits.isEmpty())
    return;
  const int First = int(FHits.size());
  beginInsertRows(QModelIndex(), First, First + int(AHits.size()) - 1);
  FHits.append(AHits);
  endInsertRows();
}

int TSearchListModel::rowCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : int(FHits.size());
}

int TSearchListModel::columnCount(const QModelIndex &AParent) const {
  return AParent.isValid() ? 0 : ColumnCount;
}

QVariant TSearchListModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FHits.size())
    return QVariant();
  const TWenkuFile &Hit = FHits.at(AIndex.row());
  if (ARole == FileTypeRole)
    return Hit.wfFileType;
  if (ARole == SynopsisRole)
    return Hit.wfSynopsis;
  if (ARole != Qt::DisplayRole)
    return QVariant();
  switch (AIndex.column()) {
  case ColTitle: return Hit.wfFileTitle;
  case ColUpDateTime: return Hit.wfUpDateTime;
  case ColPageCount: return Hit.wfPageCount;
  case ColDownCount: return Hit.wfDownCount;
  default: return QVariant();
  }
}

QVariant TSearchListModel::headerData(int ASection, Qt::Orientation AOrientation,
                                      int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
    return QVariant();
  switch (ASection) {
  case ColTitle: return QStringLiteral("文件标题");
  case ColUpDateTime: return QStringLiteral("上传时间");
  case ColPageCount: return QStringLiteral("页数");
  case ColDownCount: return QStringLiteral("下载次数");
  case ColAction: return QStringLiteral("操作");
  default: return QVariant();
  }
}

Qt::ItemFlags TSearchListModel::flags(const QModelIndex &AIndex) const {
  if (!AIndex.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
