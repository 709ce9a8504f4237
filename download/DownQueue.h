#pragma once
// The download queue: how many tasks of the task list download at once. A task beyond the
// limit waits (TTaskState::Waiting, no worker yet); waiting tasks start in the order
// they were added when a running one ends (complete, failed or deleted) or when the limit
// rises. A lower limit stops nothing that runs; it only holds back the next starts.
//
// The queue starts workers through the callback its owner gives it, so it needs no network
// and knows nothing of the worker's kind. It hears of a task's end from the list's progress
// report and of a worker's own end (the list's end notice, which it installs), and of a
// deletion through DeleteTask. A running task's place is free only once its worker holds no
// connection any more, so the service never sees more connections than the limit.
// User-interface thread only.

#include "download/TaskList.h"
#include "download/DownTasks.h"
#include "platform/WorkerThread.h"
#include "search/WenkuRecords.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class TDownListModel;

class TDownQueue {
public:
  // Starts the worker of a task: its record (as the list holds it) and its token. Returns
  // the worker, which the queue stops when the task is deleted; nullptr for none (the task
  // then holds no connection, and a deletion frees its place at once).
  using TStartWorker = std::function<TWorkerThread *(const TWenkuFile &ARecord, quint64 AToken)>;

  // The limit the program has when the settings file names none.
  static constexpr int DefaultLimit = 5;

  // AList must outlive the queue; the queue takes its end notice over until it goes.
  // ALimit: tasks that download at once; 0 means no limit.
  TDownQueue(TTaskList &AList, TStartWorker AStartWorker, int ALimit = DefaultLimit);
  // The same on the list that AView shows.
  TDownQueue(TDownListModel &AView, TStartWorker AStartWorker, int ALimit = DefaultLimit);
  ~TDownQueue();
  TDownQueue(const TDownQueue &) = delete;
  TDownQueue &operator=(const TDownQueue &) = delete;

  int Limit() const { return FLimit; }
  // A new limit (0: none; a negative one counts as 0). Starts waiting tasks at once while
  // there is room; tasks that run keep running.
  void SetLimit(int ALimit);

  // AddDownTask, then the new or restarted task either starts (room under the limit) or
  // waits behind those that wait already. A task already listed that runs, waits or failed
  // is left as it is; the result's StartWorker tells whether the task was placed anew.
  TAddDownTaskResult AddTask(const TWenkuFile &ARecord, const QString &ADownloadPath);

  // Downloads the complete, incomplete or failed task of ARow again (an incomplete one goes on
  // from its kept place), in its row and to its file name (the
  // old file stays until the new one replaces it); it starts or waits as a re-added complete
  // task does. A task that runs or waits is left as it is: false.
  bool Redownload(int ARow);

  // Puts tasks kept from an earlier run below those listed (in the list's order, the newest
  // first); those whose state is waiting start under the limit, the oldest first. Whatever
  // the kept list says, a task's document goes into ADownloadFolder (the settings' folder)
  // when its file lies there, else into the folder the task was made for (wfDownloadFolder as
  // kept) only while the file there is still the task's own
  // (TaskFileNames::OwnsFileInFolder). Any other task is put back failed, and never starts.
  void Restore(QList<TTaskList::TEntry> AEntries, const QString &ADownloadFolder);

  // Deletes the task of ARow (TTaskList::DeleteTask) and its file, when that is the one
  // this program reserved or saved for the task in its download folder
  // (TaskFileNames::RemoveTaskFile; any other file stays), and the kept place of its walk, and
  // returns its record. A waiting
  // task simply leaves the queue; a running one's worker is stopped (StopWorker), and its
  // place goes to the next waiting task when the worker has let go of its connection.
  TWenkuFile DeleteTask(int ARow);

  // Stops the worker of the running task AToken at once: its fetch or wait is given up and
  // its connection closed. The task keeps its place until the worker's end notice. False
  // when the task has no live worker.
  bool StopWorker(quint64 AToken);

  // Tokens of the tasks whose workers were started and have not ended (a deleted task's among
  // them until its worker has let go), and of the waiting tasks in the order they will start.
  int RunningCount() const { return static_cast<int>(FRunning.size()); }
  const QList<quint64> &Waiting() const { return FWaiting; }

private:
  void TaskEnded(quint64 AToken);
  // A new or restarted task: it starts when there is room and none waits before it, else waits.
  void Place(int ARow, quint64 AToken);
  bool HasRoom() const;
  // Starts waiting tasks while there is room.
  void StartWaiting();
  void Start(int ARow);
  // A task whose file does not lie directly in its download folder fails here, and nothing is
  // fetched or written for it: true then.
  bool RefusedOutside(int ARow);

  TTaskList &FList;
  TStartWorker FStartWorker;
  int FLimit;
  QHash<quint64, QPointer<TWorkerThread>> FRunning;  // a task's worker, freed on this thread
  QList<quint64> FWaiting;
};
