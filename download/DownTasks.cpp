#include "download/DownTasks.h"

#include "download/TaskFileNames.h"

TWenkuFile NewTaskRecord(const QString &AFileId) {
  TWenkuFile Record;
  Record.wfFileTitle = QStringLiteral("新建任务");
  Record.wfFileId = AFileId;
  Record.wfFileType = 0;
  return Record;
}

TAddDownTaskResult AddDownTask(TDownListModel &AList, const TWenkuFile &ARecord,
                               const QString &ADownloadPath) {
  TAddDownTaskResult Result;
  const int Existing = AList.FindTaskRow(ARecord.wfFileId);
  if (Existing >= 0) {
    Result.Row = Existing;
    if (!AList.Record(Existing).wfDownComplete) {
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
  Record.wfFileName =
      TaskFileNames::MakeUniqueFileName(ADownloadPath, Record.wfFileTitle, AList.TakenFileNames());
  Result.Token = AList.InsertTask(Record);
  Result.Row = 0;
  Result.StartWorker = true;
  return Result;
}
