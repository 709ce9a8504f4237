#pragma once
// The hits of the search results list: a table of five columns that owns its rows by value,
// and how the search that filled it ended. User-interface thread only.

#include "search/WenkuRecords.h"
#include "web/FailureReason.h"

#include <QAbstractTableModel>
#include <QDeadlineTimer>
#include <QTimer>

class TSearchListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn {
    ColTitle = 0,       // "文件标题": icon, title and synopsis
    ColUpDateTime = 1,  // "上传时间"
    ColPageCount = 2,   // "页数"
    ColDownCount = 3,   // "下载次数"
    ColAction = 4,      // "操作": the download picture
    ColumnCount = 5
  };
  // What the painting reads beside the display texts of columns 0 to 3 (any column of a row).
  enum TRole {
    FileTypeRole = Qt::UserRole + 1,  // int: wfFileType, the icon (-1 none)
    SynopsisRole,                     // QString: wfSynopsis, under the title
  };

  explicit TSearchListModel(QObject *AParent = nullptr);

  // Removes every row and forgets how the last search ended (a new one begins).
  void Clear();
  // Appends one page of hits at the end, in order, as one insertion (the view redraws once).
  void AppendHits(const TWenkuFileArr &AHits);

  const TWenkuFile &Hit(int ARow) const { return FHits.at(ARow); }
  int HitCount() const { return int(FHits.size()); }

  // The search worker's last word: its pages are done. ALastFailure is the reason of the last
  // page that failed (None when every page was read). Emits SearchEnded.
  void EndSearch(const TFailureReason &ALastFailure);
  // The search worker's report that its next fetch waits AWaitMs from now for the service
  // (its Retry-After, or the client's long wait for the host). Emits WaitChanged now, as the
  // whole seconds left change, and when the wait has passed.
  void ReportWait(qint64 AWaitMs);
  // What the line under the list says once the search has ended: "共找到 N 个结果" when it
  // found hits, else "搜索失败：" and the reason when a page failed, else "没有找到结果".
  // While the search runs: "服务器要求暂停：约 N 秒后继续" while it waits for the service (N the
  // whole seconds left, rounded up), else nothing. Empty before the first search.
  QString EndText() const;
  // The reason of the last page that failed all its attempts in the search that ended (None
  // when every page was read, or before a search ended).
  const TFailureReason &LastFailure() const { return FLastFailure; }

  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

Q_SIGNALS:
  void SearchEnded();
  // EndText changed while the search runs: a wait for the service began, counted down a
  // second, or passed.
  void WaitChanged();

private:
  // Ends the wait shown, if any (a new search, hits, the end).
  void EndWait();
  // Sets FWaitTimer to the next change of the seconds shown, or stops it when the wait is over.
  void ScheduleWaitTick();

  QList<TWenkuFile> FHits;
  QDeadlineTimer FWaitEnd;  // the end of the wait shown (expired: none)
  QTimer FWaitTimer;
  bool FEnded = false;
  TFailureReason FLastFailure;
};
