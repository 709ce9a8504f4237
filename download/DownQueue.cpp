#include "download/DownQueue.h"

#include "download/DownListModel.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"

#include <QFile>
#include <QFileInfo>

TDownQueue::TDownQueue(TTaskList &AList, TStartWorker AStartWorker, int ALimit)
    : FList(AList), FStartWorker(std::move(AStartWorker)), FLimit(ALimit < 0 ? 0 : ALimit) {
  FList.SetTaskEndNotice([this](quint64 AToken) { TaskEnded(AToken); });
}

TDownQueue::TDownQueue(TDownListModel &AView, TStartWorker AStartWorker, int ALimit)
    : TDownQueue(AView.Tasks(), std::move(AStartWorker), ALimit) {}

TDownQueue::~TDownQueue() { FList.SetTaskEndNotice(nullptr); }

void TDownQueue::SetLimit(int ALimit) {
  FLimit = ALimit < 0 ? 0 : ALimit;
  StartWaiting();
}

TAddDownTaskResult TDownQueue::AddTask(const TWenkuFile &ARecord, const QString &ADownloadPath) {
  const TAddDownTaskResult Result = AddDownTask(FList, ARecord, ADownloadPath);
  if (Result.StartWorker) Place(Result.Row, Result.Token);
  return Result;
}

bool TDownQueue::Redownload(int ARow) {
  const TTaskState State = FList.State(ARow);
  if (State != TTaskState::Complete && State != TTaskState::Failed && State != TTaskState::Incomplete) return false;
  Place(ARow, FList.RestartTask(ARow));
  return true;
}

void TDownQueue::Restore(QList<TTaskList::TEntry> AEntries, const QString &ADownloadFolder) {
  for (TTaskList::TEntry &Entry : AEntries) {
    const QString Kept = Entry.Record.wfDownloadFolder;
    Entry.Record.wfDownloadFolder = ADownloadFolder;
    if (TaskFileNames::LiesInFolder(Entry.Record.wfFileName, ADownloadFolder)) continue;
    // A folder of an earlier run counts only with the task's own file there to show it: the
    // list's file alone could name any folder.
    if (TaskFileNames::OwnsFileInFolder(Entry.Record, Kept)) {
      Entry.Record.wfDownloadFolder = Kept;
      continue;
    }
    Entry.State = TTaskState::Failed;
    Entry.Position = Entry.Total = -1;
    Entry.Record.wfDownComplete = false;
    Entry.Failure = {TFailureKind::OutsideDownloadFolder};
  }
  const QList<quint64> Tokens = FList.AppendTasks(AEntries);
  for (qsizetype I = AEntries.size() - 1; I >= 0; --I)
    if (AEntries.at(I).State == TTaskState::Waiting) FWaiting.append(Tokens.at(I));
  StartWaiting();
}

void TDownQueue::Place(int ARow, quint64 AToken) {
  if (RefusedOutside(ARow)) return;
  if (HasRoom() && FWaiting.isEmpty()) {
    Start(ARow);
  } else {
    FList.SetWaiting(ARow, true);
    FWaiting.append(AToken);
  }
}

TWenkuFile TDownQueue::DeleteTask(int ARow) {
  const quint64 Token = FList.Token(ARow);
  FWaiting.removeOne(Token);
  TWenkuFile Record = FList.DeleteTask(ARow);
  TaskFileNames::RemoveTaskFile(Record);
  // The kept place of its walk goes too; a worker still writing it stops at its next report.
  if (PartialDocument::IsKeptFileName(QFileInfo(Record.wfPartFileName).fileName()))
    QFile::remove(Record.wfPartFileName);
  // A worker that is stopped keeps the place until its end notice (TaskEnded).
  if (FRunning.contains(Token) && !StopWorker(Token)) {
    FRunning.remove(Token);
    StartWaiting();
  }
  return Record;
}

bool TDownQueue::StopWorker(quint64 AToken) {
  const auto It = FRunning.constFind(AToken);
  if (It == FRunning.cend() || It->isNull()) return false;
  (*It)->Stop();
  return true;
}

void TDownQueue::TaskEnded(quint64 AToken) {
  if (FRunning.remove(AToken)) StartWaiting();
}

bool TDownQueue::HasRoom() const { return FLimit == 0 || FRunning.size() < FLimit; }

void TDownQueue::StartWaiting() {
  while (HasRoom() && !FWaiting.isEmpty()) {
    const quint64 Token = FWaiting.takeFirst();
    const int Row = FList.RowOfToken(Token);
    if (Row >= 0) Start(Row);
  }
}

bool TDownQueue::RefusedOutside(int ARow) {
  const TWenkuFile &Record = FList.Record(ARow);
  if (TaskFileNames::LiesInFolder(Record.wfFileName, Record.wfDownloadFolder)) return false;
  FList.SetWaiting(ARow, false);
  FList.ReportProgress(FList.Token(ARow), -1, -1, false, {TFailureKind::OutsideDownloadFolder});
  return true;
}

void TDownQueue::Start(int ARow) {
  // Every worker starts here: the last look at where its document would go.
  if (RefusedOutside(ARow)) return;
  const quint64 Token = FList.Token(ARow);
  FRunning.insert(Token, nullptr);
  FList.SetWaiting(ARow, false);
  // The record is copied: starting the worker may change the list.
  const TWenkuFile Record = FList.Record(ARow);
  TWorkerThread *Worker = FStartWorker ? FStartWorker(Record, Token) : nullptr;
  const auto It = FRunning.find(Token);
  if (It != FRunning.end()) *It = Worker;
}
