#pragma once
// Making and restarting download tasks in the task list (the list side of
// TMainForm::AddTaskDownWenkuData; the window holds the repaint, starts the worker and
// switches the tab).

#include "download/DownListModel.h"
#include "search/SearchWenkuThread_Unit1.h"

#include <QString>

// The record of a task known by its document id alone (a view address, not a search hit):
// titled "新建任务", type 0. The window's new-task dialog and the command line make them alike,
// so that both save such a document under the same name.
TWenkuFile NewTaskRecord(const QString &AFileId);

struct TAddDownTaskResult {
  int Row = -1;            // the task's row
  quint64 Token = 0;       // the task's token
  bool StartWorker = false;  // a new or restarted task, whose worker is to be started
};

// Looks for the document among the rows (ASCII letters compared without regard to case).
// A complete task is restarted in place (its record, title and target stay); a running or
// failed task is left untouched and starts nothing; otherwise a new task is inserted at the
// top, its record a copy of ARecord with wfStopTask and wfDownComplete cleared and wfFileName
// a free name in ADownloadPath, passing over the targets of the tasks already listed.
TAddDownTaskResult AddDownTask(TDownListModel &AList, const TWenkuFile &ARecord,
                               const QString &ADownloadPath);
