#pragma once
// The task list kept between runs: Tasks.json, in the folder of the settings file. A JSON
// object {"version": 1, "tasks": [...]} whose tasks are the list's rows from the top down,
// each with its key, title, file name, the download folder it was made for ("downloadFolder"),
// state ("running", "complete", "failed", "waiting", "incomplete", "paused"), progress (position and total), the rest
// of its record, and the identity of the file this program made for the task ("file": device,
// inode, size, modification time, and whether it is still the empty file that reserves the
// name), the file that keeps the place of the task's walk ("partFile", absent when there is
// none), and whether the task still takes its title from its first page ("titleFromPages": true,
// absent otherwise). These are missing in files of older versions: their tasks then belong to the
// settings' folder, own no file and keep no place. What the file says of folders and files is checked when
// its tasks are put back (TDownQueue::Restore).
//
// The file is written whole through a temporary file that is synced and renamed over it, and
// then its folder synced, so that a crash or a power loss leaves the old list or the new one.
// A file that is not JSON or holds anything of the wrong type or out of range is not read at
// all: it is moved aside (Tasks.json.bad) and the list starts empty.

#include "download/TaskList.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace TaskListFile {

// The file's name beside the settings file AConfigFileName.
QString FileNameBeside(const QString &AConfigFileName);

// The file's bytes for the tasks.
QByteArray ToJson(const QList<TTaskList::TEntry> &ATasks);
// The tasks of the file's bytes; false (ATasks empty) when the bytes are not such a file.
bool FromJson(const QByteArray &AJson, QList<TTaskList::TEntry> &ATasks);

// What a kept task is in a new run: complete and failed tasks stay as they were, except that a
// complete task whose file is gone is failed; paused and incomplete ones stay as they were; a
// running or waiting task waits again, its position and total kept (it goes on from there).
TTaskList::TEntry Restored(TTaskList::TEntry ATask);

enum class TLoadResult {
  Missing,   // no file: no tasks
  Loaded,    // the tasks read
  SetAside,  // not a task list: moved to the first free name of "<file>.bad", "<file>.bad.1",
             // ...; no tasks (when even the move fails, the file stays where it is)
};
// Reads AFileName into ATasks, each as Restored gives it.
TLoadResult Load(const QString &AFileName, QList<TTaskList::TEntry> &ATasks);

// Writes the tasks to AFileName as described above; false when it could not be written (the
// file as it was stays then).
bool Save(const QString &AFileName, const QList<TTaskList::TEntry> &ATasks);

}  // namespace TaskListFile
