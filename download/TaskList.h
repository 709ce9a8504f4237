#pragma once
// The download tasks of the program: one row per task, the newest at the top, each with its
// state, the worker's progress (position and total), the reason of a failed task, its record,
// a token of its own and the end of a wait the service asked for. The list owns the records
// by value. It is the program's task store: the download queue, the workers' reports, the
// task list file and the command line work on it; the window shows it through a model of its
// own (TDownListModel), which follows the signals below. QtCore only.
//
// Every task gets a new token (a serial number) when it is made, restarted, paused or
// continued; its worker reports with it. A report whose token matches no row belongs to a
// task that was deleted, restarted or paused since, and it changes nothing. User-interface
// thread only.
//
// A task's state is one value (TTaskState), changed here alone. The record's wfDownComplete
// (the worker reported completion) and wfStopTask (the task was deleted: set on the record a
// deletion returns, never on a listed row) are kept by the list too.
//
// The list keeps indexes of its rows, up to date on every insert, delete and restart: the
// rows of each document id, the row of each token, and the targets the tasks have taken
// (TaskFileNames::TTakenNames), and the count of the tasks in each state. Finding a task by
// its id or its token, adding one and giving it a free name cost about log n, so that a paste
// of thousands of addresses into a list of tens of thousands of tasks does not stall the
// window. A row's key and target are set when it is inserted and change only through this
// class.

#include "download/TaskFileNames.h"
#include "search/WenkuRecords.h"
#include "web/FailureReason.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <set>
#include <vector>

// The values are the state icon's index in the window's list and the order of the states in
// the task list file.
enum class TTaskState : int {
  Running = 0,   // its worker runs
  Complete = 1,  // saved
  Failed = 2,
  Waiting = 3,  // no worker yet: it waits for its turn in the download queue (DownQueue.h)
  // The walk ended before the document's last page: what it collected is saved, and the task
  // keeps its place to go on from.
  Incomplete = 4,
  Paused = 5,  // stopped by the user, its place kept; no worker
};

// How a task's walk began: at the page where a kept place let it go on, or at its first page
// because the kept place it had could not be used.
struct TWalkStart {
  qint32 Page = 0;           // the page a resumed walk goes on at (the walk's count, from 1); 0: none
  qint32 Total = 0;          // the document's pages as the kept place knew them (0: unknown)
  bool StartedOver = false;  // the task's kept place was gone, damaged or of another walk
};

class TTaskList : public QObject {
  Q_OBJECT
public:
  // A task as the list holds it, without its token: what the task list file keeps
  // (download/TaskListFile.h).
  struct TEntry {
    QString Key;
    TTaskState State = TTaskState::Running;
    qint32 Position = 0, Total = 0;
    TWenkuFile Record;
    TFailureReason Failure;  // why a failed task failed, when known (not kept in the file)
  };

  // Called on completion with the record's title and file name (the completion notice).
  using TCompleteNotice = std::function<void(const QString &ATitle, const QString &AFileName)>;
  // Called when a task's worker reports its end (complete or failed), and again when the
  // worker itself has ended (ReportWorkerEnd), with the task's token. The download queue's
  // hook: it runs before the signals of the same report.
  using TTaskEndNotice = std::function<void(quint64 AToken)>;
  // Called by ReportWorkerEnd alone, before the end notice, with the worker's token: the
  // worker is gone, whether or not a row still holds its token. The download queue's hook.
  using TWorkerEndNotice = std::function<void(quint64 AToken)>;

  explicit TTaskList(QObject *AParent = nullptr);
  ~TTaskList() override;

  int Count() const { return static_cast<int>(FRows.size()); }

  // Whether a task in AState can pause (it runs or waits), and continue (it is paused,
  // incomplete or failed): the one rule of the queue and of the window's commands.
  static bool CanPause(TTaskState AState) { return AState == TTaskState::Running || AState == TTaskState::Waiting; }
  static bool CanContinue(TTaskState AState) {
    return AState == TTaskState::Paused || AState == TTaskState::Incomplete || AState == TTaskState::Failed;
  }
  // Whether a task in AState can be downloaded again (重新下载): it is complete, failed or
  // incomplete (an incomplete one goes on from its place).
  static bool CanDownloadAgain(TTaskState AState) {
    return AState == TTaskState::Complete || AState == TTaskState::Failed || AState == TTaskState::Incomplete;
  }

  // The first row from the top whose key equals AFileId when ASCII letters are compared
  // without regard to case; -1 when there is none.
  int FindTaskRow(const QString &AFileId) const;
  // The row of the task with this token; -1 when there is none.
  int RowOfToken(quint64 AToken) const;

  // Inserts a new task at the top: key wfFileId, progress 0 of 0, running, the record as
  // given. Returns the task's token.
  quint64 InsertTask(const TWenkuFile &ARecord);
  // Restarts the task of ARow: clears wfStopTask and wfDownComplete, progress 0 of 0, running,
  // no failure reason, stop page or walk start, and a new token, which it returns. Title, key,
  // wfFileName and wfPartFileName stay.
  quint64 RestartTask(int ARow);
  // Pauses the task of ARow (it runs or waits): paused, no wait, and a new token, which it
  // returns, so that a worker left running finds no row any more: its reports change nothing
  // and it stops at its next one. Progress, failure and record stay. Emits TaskChanged, never
  // TaskEnded: a pause is no end of the download.
  quint64 PauseTask(int ARow);
  // Puts the paused, incomplete or failed task of ARow back to running with a new token,
  // which it returns: wfStopTask, wfDownComplete and the failure reason cleared, no wait. Its
  // position, total and record stay, for its walk to go on from there; only a failed task's
  // -1 of -1, which marks the failure and is no place, becomes 0 of 0.
  quint64 ContinueTask(int ARow);
  // Sets the state of ARow's task to waiting (no worker yet) or running (its worker starts);
  // progress and token stay. Emits no change when the state is that already.
  void SetWaiting(int ARow, bool AWaiting);
  // Deletes the task of ARow and removes the row; returns the record as it was, with its
  // wfStopTask set. A worker left running learns of it at its next report (the download
  // queue stops it at once).
  TWenkuFile DeleteTask(int ARow);

  // The task of ARow is saved, or reserved, under AFileName, which is the file of AIdentity
  // (unknown: no file of the task's). The list shows neither: this emits no change, and the
  // report that comes with it in the same step (the completion, the failure) tells the views.
  void SetTaskFile(int ARow, const QString &AFileName, const TFileIdentity &AIdentity);
  // The task of ARow keeps the place of its walk in APartFileName (empty: nowhere). Emits no
  // change, as SetTaskFile.
  void SetTaskPartFile(int ARow, const QString &APartFileName);

  // Every task, from the top row down.
  QList<TEntry> Entries() const;
  // Adds the tasks below those listed, in the order given and in one step, each with a new
  // token; returns the tokens in the same order.
  QList<quint64> AppendTasks(const QList<TEntry> &AEntries);

  const TWenkuFile &Record(int ARow) const { return FRows.at(ARow).Record; }
  quint64 Token(int ARow) const { return FRows.at(ARow).Token; }
  const QString &Key(int ARow) const { return FRows.at(ARow).Key; }
  TTaskState State(int ARow) const { return FRows.at(ARow).State; }
  qint32 Position(int ARow) const { return FRows.at(ARow).Position; }
  qint32 Total(int ARow) const { return FRows.at(ARow).Total; }
  // Why the task of ARow failed, or why its walk stopped for an incomplete one, as its worker
  // reported it; None unless it failed or is incomplete.
  TFailureReason FailureReason(int ARow) const { return FRows.at(ARow).Failure; }
  // The page an incomplete task's walk stopped at (the walk's count, from 1); 0 otherwise.
  qint32 StopPage(int ARow) const { return FRows.at(ARow).StopPage; }
  // How the task's last walk began (ReportWalkStart).
  TWalkStart WalkStart(int ARow) const { return FRows.at(ARow).Start; }
  // The end of the wait the service asked the task's worker for; expired: none.
  QDeadlineTimer WaitEnd(int ARow) const { return FRows.at(ARow).WaitEnd; }
  // Targets (wfFileName) of every task in the list, as the unique-name rule reads them
  // (TaskFileNames::MakeUniqueFileName).
  const TaskFileNames::TTakenNames &TakenFileNames() const { return FTaken; }
  // Tasks that run or wait.
  int UnfinishedCount() const { return StateCount(TTaskState::Running) + StateCount(TTaskState::Waiting); }
  // Tasks in AState, kept as states change, so that asking costs nothing.
  int StateCount(TTaskState AState) const;

  // The progress report of a task's worker. When no row holds AToken, or its task was marked
  // stopped, changes nothing and answers true (stop). Otherwise sets the progress, on
  // completion sets wfDownComplete and, when both numbers are not 0, calls the completion
  // notice; fails the task for a position of -1, completes it on completion; and answers
  // false (go on), also when the notice deleted the task: the worker learns of that at its
  // next report. A report that ends the task (completion or a position of -1) calls the end
  // notice, then emits TaskEnded, before the completion notice. AFailure is why the task
  // failed; it is kept with a position of -1 only.
  bool ReportProgress(quint64 AToken, qint32 uvPosition, qint32 uvMax, bool uvDownComplete,
                      const TFailureReason &AFailure = {});

  // The worker's report that its walk ended before the document's last page and what it
  // collected is saved: the task is incomplete, with the progress APosition of ATotal, the page
  // AStopPage where the walk stopped and AReason (None: the last page read had no next page
  // though its number was below the total). No completion notice. Otherwise as ReportProgress:
  // true (stop) when no row holds AToken or its task was marked stopped; the end notice, then
  // TaskEnded.
  bool ReportIncomplete(quint64 AToken, qint32 APosition, qint32 ATotal, qint32 AStopPage,
                        const TFailureReason &AReason);

  // The worker's report of how its walk begins, before its first fetch: the task keeps the
  // place in APartFileName (empty: nowhere), and a walk that goes on from a kept place shows
  // that place's progress, APosition of ATotal. Emits a change only when the row shows one (a
  // resume or a start over, now or in the walk before). Answers as ReportProgress (true: stop).
  bool ReportWalkStart(quint64 AToken, const QString &APartFileName, const TWalkStart &AStart, qint32 APosition,
                       qint32 ATotal);

  // The worker's report of the title its first page carries (empty: none), made once, on the
  // first page of a walk that began at the document's first page. Only a task still marked to
  // take its title from its pages (wfTitleFromPages) takes it, and the mark goes whatever the
  // page said: the title is settled by the first page read. A title that is not empty once
  // blanks and control characters are trimmed becomes wfFileTitle, and, when its safe file name
  // differs from the old title's, the task's target is chosen again by the unique-name rule in
  // its folder and reserved on disk (TaskFileNames::ReserveFileName), and the old name's empty
  // reservation is given back while it is still the task's own. When no new name can be
  // reserved the old target stays. Emits TaskChanged. A report whose token matches no row, or
  // whose task was marked stopped, changes nothing.
  void ReportTitle(quint64 AToken, const QString &ATitle);

  // The last report of a task's worker: it has ended and holds no connection any more. Calls
  // the worker end notice, then the end notice, whether or not a row still holds AToken (a
  // deleted or paused task's worker makes room in the queue only now); changes no row.
  void ReportWorkerEnd(quint64 AToken);

  // The worker's report that its next fetch waits AWaitMs from now for the service, which
  // asked the program to hold back (a Retry-After); WaitEnd tells it until it has passed. A
  // report whose token matches no row changes nothing.
  void ReportWait(quint64 AToken, qint64 AWaitMs);

  void SetCompleteNotice(TCompleteNotice ANotice);
  void SetTaskEndNotice(TTaskEndNotice ANotice);
  void SetWorkerEndNotice(TWorkerEndNotice ANotice);

Q_SIGNALS:
  // Rows AFirst to ALast (inclusive) are about to be added, and have been added.
  void TasksAboutToBeAdded(int AFirst, int ALast);
  void TasksAdded(int AFirst, int ALast);
  // Something of ARow's task that the views show changed (its state, progress, failure,
  // wait or token).
  void TaskChanged(int ARow);
  // ARow is about to be removed, and has been (its task's token was AToken).
  void TaskAboutToBeRemoved(int ARow);
  void TaskRemoved(int ARow, quint64 AToken);
  // The task of AToken ended by its worker's report: complete, incomplete or failed.
  void TaskEnded(quint64 AToken);

private:
  struct TTaskRow {
    QString Key;
    TTaskState State = TTaskState::Running;
    qint32 Position = 0, Total = 0;
    TFailureReason Failure;  // of the last failed attempt, for a failed or incomplete task
    qint32 StopPage = 0;     // where an incomplete task's walk stopped
    TWalkStart Start;
    TWenkuFile Record;
    quint64 Token = 0;
    QDeadlineTimer WaitEnd;  // the end of the wait the service asked for (expired: none)
    qint64 Slot = 0;         // the row's place in FRowTree: slots rise from the top row down
  };

  // The indexes. A row holds a slot in a Fenwick tree of the rows present, so that the row of
  // a slot is the count of present slots before it. New rows at the top take slots below the
  // lowest, rows appended below the highest; when the room on that side is used up, every
  // row gets a new slot with as much room again on both sides (Reindex).
  void Reindex(qsizetype ARoomAbove, qsizetype ARoomBelow);
  void IndexRow(const TTaskRow &ARow);
  void UnindexRow(const TTaskRow &ARow);
  int RowOfSlot(qint64 ASlot) const;
  void AddToTree(qint64 ASlot, int ADelta);
  // Every change of a listed row's state goes through SetState, which keeps the counts per state.
  void SetState(TTaskRow &ARow, TTaskState AState);
  // ADelta more (or fewer) tasks in AState.
  void CountState(TTaskState AState, int ADelta);
  // Gives ARow a new token (the old one then finds no row) and returns it.
  quint64 Retoken(TTaskRow &ARow);

  std::vector<int> FRowTree;   // Fenwick tree over the slots, 1-based
  qint64 FNextTopSlot = -1;    // the slot of the next row inserted at the top
  qint64 FNextBottomSlot = 0;  // the slot of the next row appended at the bottom
  void IndexKey(const QString &AKey, qint64 ASlot);
  // By the key with ASCII letters in upper case: the slot of the top row with that key, and
  // the slots of any other rows with it (a kept list may hold one id twice).
  QHash<QString, qint64> FTopSlotOfKey;
  QHash<QString, std::set<qint64>> FMoreSlotsOfKey;
  QHash<quint64, qint64> FSlotOfToken;
  TaskFileNames::TTakenNames FTaken;
  static constexpr int StateKinds = static_cast<int>(TTaskState::Paused) + 1;
  int FStateCounts[StateKinds] = {};  // rows in each state, by its value

  QList<TTaskRow> FRows;
  quint64 FNextToken = 1;
  TCompleteNotice FCompleteNotice;
  TTaskEndNotice FTaskEndNotice;
  TWorkerEndNotice FWorkerEndNotice;
};
