#include "download/DownQueue.h"

#include "download/DownListModel.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"

#include <QFile>
#include <QFileInfo>

TDownQueue::TDownQueue(TTaskList &AList, TStartWorker AStartWorker, int ALimit)
    : FList(AList), FStartWorker(std::move(AStartWorker)), FLimit(ALimit < 0 ? 0 : ALimit) {
  FList.SetTaskEndNotice([this](quint64 AToken) { TaskEnded(AToken); });
  FList.SetWorkerEndNotice([this](quint64 AToken) { WorkerEnded(AToken); });
}

TDownQueue::~TDownQueue() {
  FList.SetTaskEndNotice(nullptr);
  FList.SetWorkerEndNotice(nullptr);
}

void TDownQueue::SetLimit(int ALimit) {
  FLimit = ALimit < 0 ? 0 : ALimit;
  StartWaiting();
}

TAddDownTaskResult TDownQueue::AddTask(const TWenkuFile &ARecord, const QString &ADownloadPath) {
  if (FSkipDownloaded) {
    const int Downloaded = DownloadArchive::DownloadedRow(FList, ARecord.wfFileId);
    if (Downloaded >= 0 || (FArchive && FArchive->Contains(ARecord.wfFileId))) {
      TAddDownTaskResult Skipped;
      Skipped.Row = Downloaded;
      Skipped.Token = Downloaded >= 0 ? FList.Token(Downloaded) : 0;
      Skipped.Skipped = true;
      return Skipped;
    }
  }
  const int Listed = FList.FindTaskRow(ARecord.wfFileId);
  const quint64 OldToken = Listed >= 0 ? FList.Token(Listed) : 0;
  TAddDownTaskResult Result = AddDownTask(FList, ARecord, ADownloadPath);
  if (Result.StartWorker) {
    if (OldToken != 0) Retokened(OldToken, Result.Token);
    Place(Result.Row, Result.Token);
  } else if (FList.State(Result.Row) == TTaskState::Incomplete && Continue(Result.Row)) {
    Result.Token = FList.Token(Result.Row);
    Result.StartWorker = true;
  }
  return Result;
}

bool TDownQueue::Redownload(int ARow) {
  const TTaskState State = FList.State(ARow);
  if (!TTaskList::CanDownloadAgain(State)) return false;
  if (State == TTaskState::Incomplete) return Continue(ARow);
  const quint64 OldToken = FList.Token(ARow);
  const quint64 Token = FList.RestartTask(ARow);
  Retokened(OldToken, Token);
  Place(ARow, Token);
  return true;
}

bool TDownQueue::Pause(int ARow) {
  if (!TTaskList::CanPause(FList.State(ARow))) return false;
  const quint64 OldToken = FList.Token(ARow);
  FWaiting.removeOne(OldToken);
  Retokened(OldToken, FList.PauseTask(ARow));
  // As for a deletion: a worker that is stopped keeps the place until its end notice.
  if (FRunning.contains(OldToken) && !StopWorker(OldToken)) {
    FRunning.remove(OldToken);
    StartWaiting();
  }
  return true;
}

bool TDownQueue::Continue(int ARow) {
  if (!TTaskList::CanContinue(FList.State(ARow))) return false;
  const quint64 OldToken = FList.Token(ARow);
  const quint64 Token = FList.ContinueTask(ARow);
  Retokened(OldToken, Token);
  Place(ARow, Token);
  return true;
}

void TDownQueue::PauseAll() {
  // The waiting first, so that no place a running one gives up starts a task only to pause it.
  for (int Row = 0; Row < FList.Count(); ++Row)
    if (FList.State(Row) == TTaskState::Waiting) Pause(Row);
  for (int Row = 0; Row < FList.Count(); ++Row)
    if (FList.State(Row) == TTaskState::Running) Pause(Row);
}

void TDownQueue::ContinueAll() {
  // Tokens first: continuing may change the list (a task refused for its folder fails).
  QList<quint64> Paused;
  for (int Row = FList.Count() - 1; Row >= 0; --Row)
    if (FList.State(Row) == TTaskState::Paused) Paused.append(FList.Token(Row));
  for (const quint64 Token : Paused)
    if (const int Row = FList.RowOfToken(Token); Row >= 0) Continue(Row);
}

void TDownQueue::Retokened(quint64 AOldToken, quint64 AToken) {
  quint64 Earlier = FEarlierWorker.take(AOldToken);
  if (const auto It = FLiveWorkers.constFind(AOldToken); It != FLiveWorkers.cend() && !It->isNull())
    Earlier = AOldToken;
  if (Earlier != 0) FEarlierWorker.insert(AToken, Earlier);
}

bool TDownQueue::WaitsForEarlierWorker(quint64 AToken) const {
  const auto Earlier = FEarlierWorker.constFind(AToken);
  if (Earlier == FEarlierWorker.cend()) return false;
  // A worker freed without its end notice (the program stopping) holds nothing either.
  const auto Worker = FLiveWorkers.constFind(Earlier.value());
  return Worker != FLiveWorkers.cend() && !Worker->isNull();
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
  // With room, any task waiting waits for an earlier worker (StartWaiting started the others).
  if (HasRoom() && !WaitsForEarlierWorker(AToken)) {
    Start(ARow);
  } else {
    FList.SetWaiting(ARow, true);
    FWaiting.append(AToken);
  }
}

TWenkuFile TDownQueue::TakeOut(int ARow) {
  const quint64 Token = FList.Token(ARow);
  FWaiting.removeOne(Token);
  FEarlierWorker.remove(Token);
  TWenkuFile Record = FList.DeleteTask(ARow);
  // The kept place of its walk goes, deleted rather than put in the Trash: it is the
  // program's own working file, not a document, and no task names it any more (the start-up
  // clears kept places of the download folder alone). A worker still writing it stops at its
  // next report.
  if (PartialDocument::IsKeptFileName(QFileInfo(Record.wfPartFileName).fileName()))
    QFile::remove(Record.wfPartFileName);
  // A worker that is stopped keeps the place until its end notice (TaskEnded).
  if (FRunning.contains(Token) && !StopWorker(Token)) {
    FRunning.remove(Token);
    StartWaiting();
  }
  return Record;
}

TWenkuFile TDownQueue::DeleteTask(int ARow, FileTrash::TRemoval *ARemoval) {
  TWenkuFile Record = TakeOut(ARow);
  const FileTrash::TRemoval Removal = TaskFileNames::RemoveTaskFile(Record);
  if (ARemoval) *ARemoval = Removal;
  return Record;
}

TWenkuFile TDownQueue::RemoveFromList(int ARow) {
  TWenkuFile Record = TakeOut(ARow);
  // No task names the empty file that reserved an unfinished task's name any more: left, it
  // would stay for good (a window that goes gives back the names of the tasks it still lists).
  TaskFileNames::ReleaseReservation(Record.wfFileName, Record.wfFileIdentity);
  return Record;
}

int TDownQueue::RemoveCompleted() {
  // From the bottom up, so that the rows still to look at keep their numbers.
  int Removed = 0;
  for (int Row = FList.Count() - 1; Row >= 0; --Row) {
    if (Row >= FList.Count() || FList.State(Row) != TTaskState::Complete) continue;
    RemoveFromList(Row);
    ++Removed;
  }
  return Removed;
}

int TDownQueue::RetryFailed() {
  // Tokens first: placing a task may change the list (one refused for its folder fails again).
  QList<quint64> Tokens;
  for (int Row = FList.Count() - 1; Row >= 0; --Row) {
    const TTaskState State = FList.State(Row);
    if (State == TTaskState::Failed || State == TTaskState::Incomplete) Tokens.append(FList.Token(Row));
  }
  int Placed = 0;
  for (const quint64 Token : Tokens)
    if (const int Row = FList.RowOfToken(Token); Row >= 0 && Redownload(Row)) ++Placed;
  return Placed;
}

void TDownQueue::StopWorkers() {
  for (const QPointer<TWorkerThread> &Worker : std::as_const(FRunning))
    if (Worker) Worker->Stop();
}

bool TDownQueue::StopWorker(quint64 AToken) {
  const auto It = FRunning.constFind(AToken);
  if (It == FRunning.cend() || It->isNull()) return false;
  (*It)->Stop();
  return true;
}

void TDownQueue::TaskEnded(quint64 AToken) {
  // A token no longer in FRunning frees no place, so an end reported twice starts nothing extra.
  if (FRunning.remove(AToken)) StartWaiting();
}

void TDownQueue::WorkerEnded(quint64 AToken) {
  if (!FLiveWorkers.remove(AToken)) return;
  for (auto It = FEarlierWorker.begin(); It != FEarlierWorker.end();)
    It = It.value() == AToken ? FEarlierWorker.erase(It) : std::next(It);
  // The task that waited for this worker takes its place first: the end notice that follows
  // frees that place, if it was still held.
  FRunning.remove(AToken);
  StartWaiting();
}

bool TDownQueue::HasRoom() const { return FLimit == 0 || FRunning.size() < FLimit; }

void TDownQueue::StartWaiting() {
  // A task that waits for an earlier worker keeps its turn; those behind it may start.
  for (qsizetype I = 0; HasRoom() && I < FWaiting.size();) {
    const quint64 Token = FWaiting.at(I);
    if (WaitsForEarlierWorker(Token)) {
      ++I;
      continue;
    }
    FWaiting.removeAt(I);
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
  if (Worker) FLiveWorkers.insert(Token, Worker);
}
