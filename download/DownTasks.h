#pragma once
// Making and restarting download tasks in the task list (the list side of
// TMainForm::AddTaskDownWenkuData; the window holds the repaint, starts the worker and
// switches the tab).

#include "download/TaskList.h"
#include "download/TaskFileNames.h"
#include "search/WenkuRecords.h"

#include <QString>

// The record of a task known by its document id alone (a view address, not a search hit):
// titled "新建任务", type 0, and marked to take its title from its first page
// (wfTitleFromPages, TTaskList::ReportTitle). The window's new-task dialog, a drop and the
// command line make them alike, so that all save such a document under the same name.
TWenkuFile NewTaskRecord(const QString &AFileId);

struct TAddDownTaskResult {
  int Row = -1;              // the task's row
  quint64 Token = 0;         // the task's token
  bool StartWorker = false;  // a new or restarted task, whose worker is to be started
  // The document was downloaded already and is not queued again (TDownQueue's skip rule):
  // Row and Token are those of its complete task, or -1 and 0 when only the archive knows it.
  bool Skipped = false;
};

// Looks for the document among the rows (ASCII letters compared without regard to case).
// A complete task is restarted in place (its record, title and target stay); a running or
// failed task is left untouched and starts nothing; otherwise a new task is inserted at the
// top, its record a copy of ARecord with wfStopTask and wfDownComplete cleared, wfFileName a
// free name in ADownloadPath, passing over the targets of the tasks already listed, reserved
// on disk (TaskFileNames::ReserveFileName; wfFileIdentity the reservation's), and
// wfDownloadFolder ADownloadPath.
TAddDownTaskResult AddDownTask(TTaskList &AList, const TWenkuFile &ARecord, const QString &ADownloadPath);

// Where the document of ARow's task is saved now, just before the rename (user-interface
// thread): its target when that is still the file this program made for the task (its
// reservation, or the document of an earlier download, which a new download replaces);
// else the target if it is free, or else the next free name by the same rule, reserved now.
// So a save never replaces a file that another task, of this copy or of another, reserved or
// wrote, nor any other file it did not make itself. An unknown identity: nothing could be
// reserved.
TaskFileNames::TReservation SaveTargetOf(const TTaskList &AList, int ARow);

// A task that failed before anything was saved for it gives its name back: the empty file
// that reserved it goes (when it is still that file), and the row forgets its identity. True
// when it went.
bool ReleaseTaskReservation(TTaskList &AList, int ARow);
