/*
 * Ties a task's row to the file name held for it on disk, from the reservation made when the task
 * is added, through the choice of target at save time, to giving the name back after a failure.
 * The record's path and file identity are the shared state: the identity tells the task's own file
 * from another at the same path.
 */
#include "download/DownTasks.h"

#include "download/DownListModel.h"
#include "download/TaskFileNames.h"

#include <QFileInfo>

#include <cerrno>

TWenkuFile NewTaskRecord(const QString &AFileId) {
  TWenkuFile Record;
  Record.wfFileTitle = QStringLiteral("新建任务");
  Record.wfFileId = AFileId;
  Record.wfFileType = 0;
  Record.wfTitleFromPages = true;
  return Record;
}

TAddDownTaskResult AddDownTask(TTaskList &AList, const TWenkuFile &ARecord, const QString &ADownloadPath) {
  TAddDownTaskResult Result;
  const int Existing = AList.FindTaskRow(ARecord.wfFileId);
  if (Existing >= 0) {
    Result.Row = Existing;
    // Waiting, paused and incomplete tasks return here too; TDownQueue::AddTask then continues an
    // incomplete one itself.
    if (AList.State(Existing) != TTaskState::Complete) {
      Result.Token = AList.Token(Existing);
      return Result;  // running or failed: untouched
    }
    Result.Token = AList.RestartTask(Existing);
    Result.StartWorker = true;
    return Result;
  }

  TWenkuFile Record = ARecord;
  Record.wfStopTask = false;
  Record.wfDownComplete = false;
  const TaskFileNames::TReservation Name =
      TaskFileNames::ReserveFileName(ADownloadPath, Record.wfFileTitle, AList.TakenFileNames());
  Record.wfFileName = Name.Path;
  Record.wfFileIdentity = Name.Identity;
  Record.wfDownloadFolder = ADownloadPath;
  Result.Token = AList.InsertTask(Record);
  Result.Row = 0;
  Result.StartWorker = true;
  return Result;
}

// The row is not changed here: FinishWalk stores the returned path once the rename succeeds, and
// releases a newly made reservation if it fails.
TaskFileNames::TReservation SaveTargetOf(const TTaskList &AList, int ARow) {
  const TWenkuFile &Record = AList.Record(ARow);
  if (TaskFileNames::IsSameFile(Record.wfFileName, Record.wfFileIdentity))
    return {Record.wfFileName, Record.wfFileIdentity};
  int Error = 0;
  TaskFileNames::TReservation Target = TaskFileNames::ReservePath(Record.wfFileName, &Error);
  // Only a name already taken is worth trying another for; after any other error the unknown
  // identity goes back, and FinishWalk fails the task as FolderNotWritable.
  if (Target.Identity.Known || Error != EEXIST) return Target;
  const QString Folder = QFileInfo(Record.wfFileName).path() + QLatin1Char('/');
  return TaskFileNames::ReserveFileName(Folder, Record.wfFileTitle, AList.TakenFileNames());
}

bool ReleaseTaskReservation(TTaskList &AList, int ARow) {
  const TWenkuFile &Record = AList.Record(ARow);
  if (!TaskFileNames::ReleaseReservation(Record.wfFileName, Record.wfFileIdentity)) return false;
  // The path stays in the row, so a later restart still aims at the same name.
  AList.SetTaskFile(ARow, Record.wfFileName, {});
  return true;
}
