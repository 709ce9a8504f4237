// The main window's side of the downloads: making and restarting tasks through the download
// queue, starting their workers, their target file names, the task list's model and the file
// that keeps the list between runs.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskFileNames.h"
#include "download/TaskListFile.h"
#include "download/TaskListWriter.h"

#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

namespace {

// Holds the repaint of a widget for its lifetime, and gives it back however the scope ends.
class TRepaintHold {
public:
  explicit TRepaintHold(QWidget *AWidget) : FWidget(AWidget), FWasEnabled(AWidget->updatesEnabled()) {
    FWidget->setUpdatesEnabled(false);
  }
  ~TRepaintHold() { FWidget->setUpdatesEnabled(FWasEnabled); }
  TRepaintHold(const TRepaintHold &) = delete;
  TRepaintHold &operator=(const TRepaintHold &) = delete;

private:
  QWidget *FWidget;
  bool FWasEnabled;
};

}  // namespace

void TMainForm::AddTaskDownWenkuData(const TWenkuFile &adWenkuFile) {
  {
    TRepaintHold Hold(ShowDownListView);
    // The queue starts the worker now (StartDownWorker) or when the task's turn comes.
    FDownQueue->AddTask(adWenkuFile, DownloadPath());
  }
  if (AddTaskShowDownPanel() && MainPageControl->currentWidget() != DownPanelTabSheet)
    ShowTabSheet(DownPanelTabSheet);
}

TWorkerThread *TMainForm::StartDownWorker(const TWenkuFile &ARecord, quint64 AToken) {
  // Starts at once and frees itself when it ends; it walks with the rule set live now and
  // saves in the encoding set now.
  return new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, pcWenkuPerlConfig,
                       &ShowDownListModel->Tasks(), AToken, TDownWenkuOptions({}, SaveEncoding()));
}

QString TMainForm::MakeSafeFileName(const QString &ATitle) const {
  return TaskFileNames::MakeSafeFileName(ATitle);
}

QString TMainForm::MakeUniqueFileName(const QString &ATitle) const {
  return TaskFileNames::MakeUniqueFileName(DownloadPath(), ATitle,
                                           ShowDownListModel->Tasks().TakenFileNames());
}

QString TMainForm::TaskListFileName() const { return TaskListFile::FileNameBeside(ConfigFileName()); }

void TMainForm::RestoreTaskList() {
  // A file that is no task list is set aside by the loader; the list starts empty then.
  QList<TTaskList::TEntry> Tasks;
  TaskListFile::Load(TaskListFileName(), Tasks);
  // Their documents go into the settings' download folder, or a former one only where a
  // task's own file is there to show it, whatever the file says.
  FDownQueue->Restore(Tasks, DownloadPath());
  FTaskListWriter = std::make_unique<TTaskListWriter>(TaskListFileName());

  // From now on a change of the list is written within a second; the changes of that second
  // go in the same write.
  FTaskListSaveTimer = new QTimer(this);
  FTaskListSaveTimer->setSingleShot(true);
  FTaskListSaveTimer->setInterval(1000);
  connect(FTaskListSaveTimer, &QTimer::timeout, this, [this] { SaveTaskList(); });
  const auto Changed = [this] {
    if (!FTaskListSaveTimer->isActive())
      FTaskListSaveTimer->start();
  };
  const TTaskList *List = &ShowDownListModel->Tasks();
  connect(List, &TTaskList::TasksAdded, this, Changed);
  connect(List, &TTaskList::TaskRemoved, this, Changed);
  connect(List, &TTaskList::TaskChanged, this, Changed);
}

void TMainForm::SaveTaskList() {
  if (!FTaskListSaveTimer)
    return;  // not read yet: the file stays as it is
  FTaskListSaveTimer->stop();
  // Written on the writer's thread. A list that cannot be written stays as it was in its file;
  // the next change tries again.
  FTaskListWriter->Post(ShowDownListModel->Tasks().Entries());
}

void TMainForm::GiveBackTaskNames() {
  // No worker saves any more (they were stopped, or their hand-overs find no window): the
  // empty files that reserve the names of unfinished tasks go, so the folder keeps whole
  // documents only. A kept task reserves its name again when it saves, the next free one if
  // another has taken it meanwhile.
  if (!ShowDownListModel)
    return;
  bool Released = false;
  TTaskList &List = ShowDownListModel->Tasks();
  for (int Row = 0; Row < List.Count(); ++Row)
    Released = ReleaseTaskReservation(List, Row) || Released;
  // The list's file no longer names those files as the tasks' own (written by the close's save).
  if (Released && FTaskListSaveTimer)
    FTaskListSaveTimer->start();
}

void TMainForm::SaveTaskListChange() {
  if (FTaskListSaveTimer && FTaskListSaveTimer->isActive())
    SaveTaskList();
  if (FTaskListWriter)
    FTaskListWriter->Flush();
}
