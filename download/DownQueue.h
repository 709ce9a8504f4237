#pragma once
// The download queue: how many tasks of the task list download at once. A task beyond the
// limit waits (TTaskState::Waiting, no worker yet); waiting tasks start in the order
// they were added (or continued) when a running one ends (complete, failed, deleted or
// paused) or when the limit rises. A paused task neither runs nor waits. A lower limit stops nothing that runs; it only holds back the next starts.
//
// The queue starts workers through the callback its owner gives it, so it needs no network
// and knows nothing of the worker's kind. It hears of a task's end from the list's progress
// report and of a worker's own end (the list's end notices, which it installs), and of a
// deletion or a pause through DeleteTask and Pause. A running task's place is free only once its worker holds no
// connection any more, so the service never sees more connections than the limit.
//
// A task never has two workers at once: a task placed anew (continued, restarted) while the
// worker of its earlier run has not ended yet waits until that worker has ended (the list's
// worker end notice), whatever the room. It keeps its turn meanwhile, and the tasks behind it
// may take the room it cannot use. User-interface thread only.

#include "download/TaskList.h"
#include "download/DownTasks.h"
#include "download/DownloadArchive.h"
#include "platform/FileTrash.h"
#include "platform/WorkerThread.h"
#include "search/WenkuRecords.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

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
  ~TDownQueue();
  TDownQueue(const TDownQueue &) = delete;
  TDownQueue &operator=(const TDownQueue &) = delete;

  int Limit() const { return FLimit; }
  // A new limit (0: none; a negative one counts as 0). Starts waiting tasks at once while
  // there is room; tasks that run keep running.
  void SetLimit(int ALimit);

  // AddDownTask, then the new or restarted task either starts (room under the limit) or
  // waits behind those that wait already. A task already listed that is incomplete is
  // continued (Continue: it goes on from its place); one that runs, waits, is paused or failed
  // is left as it is. The result's StartWorker tells whether the task was placed anew, and
  // its Token is the task's token now. While SkipDownloaded is on, a document recorded as
  // downloaded (DownloadArchive.h: a complete task whose file is still there, or an id of the
  // archive) is neither restarted nor queued: the result says Skipped, and nothing changes.
  TAddDownTaskResult AddTask(const TWenkuFile &ARecord, const QString &ADownloadPath);

  // Whether AddTask passes over what was downloaded; off at first, so that adding a complete
  // task again downloads it again. Redownload is the user's own order and is never skipped.
  bool SkipDownloaded() const { return FSkipDownloaded; }
  void SetSkipDownloaded(bool ASkip) { FSkipDownloaded = ASkip; }
  // The archive the skip rule asks besides the list (nullptr: none); it must outlive the
  // queue or be set back to nullptr. The queue only reads it.
  void SetArchive(const TDownloadArchive *AArchive) { FArchive = AArchive; }

  // Downloads the complete, incomplete or failed task of ARow again (an incomplete one goes on
  // from its kept place), in its row and to its file name (the
  // old file stays until the new one replaces it); it starts or waits as a re-added complete
  // task does. An incomplete task is continued instead (Continue), from its place. A task
  // that runs, waits or is paused is left as it is: false.
  bool Redownload(int ARow);

  // Pauses the task of ARow, which runs or waits (TTaskList::PauseTask): it keeps its row, its
  // progress and its record, and gets a new token, so the reports of a worker left running
  // change nothing of it. A waiting one leaves the waiting line; a running one's worker is
  // stopped (StopWorker) and its place goes to the next waiting task once that worker has
  // ended, as for a deleted task. False (nothing changes) for a task in any other state.
  bool Pause(int ARow);
  // Puts the paused, incomplete or failed task of ARow back through the queue
  // (TTaskList::ContinueTask: a new token, its position, total and record kept): it starts
  // under the limit, else waits behind those that wait; not before the worker of its earlier
  // run has ended. False (nothing changes) for a task in any other state.
  bool Continue(int ARow);
  // Pauses every task that runs or waits. Continues every paused task, the oldest added (the
  // lowest row) first; incomplete and failed ones stay as they are (their rows' Continue
  // takes them one by one).
  void PauseAll();
  void ContinueAll();

  // Puts tasks kept from an earlier run below those listed (in the list's order, the newest
  // first); those whose state is waiting start under the limit, the oldest first. Whatever
  // the kept list says, a task's document goes into ADownloadFolder (the settings' folder)
  // when its file lies there, else into the folder the task was made for (wfDownloadFolder as
  // kept) only while the file there is still the task's own
  // (TaskFileNames::OwnsFileInFolder). Any other task is put back failed, and never starts.
  void Restore(QList<TTaskList::TEntry> AEntries, const QString &ADownloadFolder);

  // Deletes the task of ARow (TTaskList::DeleteTask) and its file, when that is the one
  // this program reserved or saved for the task in its download folder
  // (TaskFileNames::RemoveTaskFile: a saved document goes to the Trash where there is one;
  // any other file stays), and the kept place of its walk, and returns its record; ARemoval,
  // when given, gets what became of the file. A waiting
  // task simply leaves the queue; a running one's worker is stopped (StopWorker), and its
  // place goes to the next waiting task when the worker has let go of its connection.
  TWenkuFile DeleteTask(int ARow, FileTrash::TRemoval *ARemoval = nullptr);

  // Removes the task of ARow from the list and keeps what it saved: its document stays where it
  // is. What only the task would name goes with it: the empty file that reserves the name of a
  // task not saved yet (TaskFileNames::ReleaseReservation), and the kept place of its walk. A
  // waiting task leaves the queue; a running one's worker is stopped, as for DeleteTask.
  // Returns the record as it was listed.
  TWenkuFile RemoveFromList(int ARow);
  // Removes every complete task from the list (RemoveFromList), their documents kept; returns
  // how many went.
  int RemoveCompleted();
  // Puts every failed and incomplete task back through the queue, the oldest added (the lowest
  // row) first, each as Redownload takes it (a failed one from its first page, an incomplete
  // one from its kept place); returns how many were placed.
  int RetryFailed();

  // Stops the worker of the running task AToken at once: its fetch or wait is given up and
  // its connection closed. The task keeps its place until the worker's end notice. False
  // when the task has no live worker.
  bool StopWorker(quint64 AToken);
  // Stops every live worker the queue started (StopWorker of each), as when the queue's owner
  // goes while the program runs on; their places free as their end notices come.
  void StopWorkers();

  // Tokens of the tasks whose workers were started and have not ended (a deleted task's among
  // them until its worker has let go), and of the waiting tasks in the order they will start.
  int RunningCount() const { return static_cast<int>(FRunning.size()); }
  const QList<quint64> &Waiting() const { return FWaiting; }

private:
  // The task of ARow out of the waiting line and the list, its kept place deleted and its
  // worker stopped (DeleteTask and RemoveFromList, which differ in what becomes of its file).
  TWenkuFile TakeOut(int ARow);
  void TaskEnded(quint64 AToken);
  void WorkerEnded(quint64 AToken);
  // The task of ARow got AToken in place of AOldToken: a worker of AOldToken that has not
  // ended, or the earlier one AOldToken waited for, is the one AToken waits for now.
  void Retokened(quint64 AOldToken, quint64 AToken);
  // Whether the task of AToken waits for the worker of its earlier run.
  bool WaitsForEarlierWorker(quint64 AToken) const;
  // A new, restarted or continued task: it starts when there is room and it waits for no
  // earlier worker, else it waits.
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
  bool FSkipDownloaded = false;
  const TDownloadArchive *FArchive = nullptr;
  QHash<quint64, QPointer<TWorkerThread>> FRunning;  // a task's worker, freed on this thread
  QList<quint64> FWaiting;
  // Workers started and not yet ended (their worker end notice), by token: unlike FRunning
  // they stay after their task's end report.
  QHash<quint64, QPointer<TWorkerThread>> FLiveWorkers;
  // A task's token, and that of the worker of its earlier run it waits for.
  QHash<quint64, quint64> FEarlierWorker;
};
