// The main window's side of the downloads: making and restarting tasks through the session's
// download queue (which starts their workers), their target file names, and the window's
// names for the steps of the file that keeps the list between runs.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/TaskFileNames.h"

#include <QItemSelectionModel>
#include <QTabWidget>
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

TAddDownTaskResult TMainForm::AddTaskDownWenkuData(const TWenkuFile &adWenkuFile) {
  TAddDownTaskResult Added;
  {
    TRepaintHold Hold(ShowDownListView);
    // The queue starts the worker now (StartDownWorker) or when the task's turn comes.
    Added = FDownQueue->AddTask(adWenkuFile, DownloadPath());
  }
  if (Added.Skipped) {
    ShowSkippedTask(Added);
    return Added;
  }
  if (AddTaskShowDownPanel() && MainPageControl->currentWidget() != DownPanelTabSheet) ShowTabSheet(DownPanelTabSheet);
  return Added;
}

void TMainForm::ShowSkippedTask(const TAddDownTaskResult &AAdded) {
  if (AAdded.Row < 0) return;
  ShowDownListModel->MarkSkipped(AAdded.Token);
  // The view's row of the task (none while the filter hides it: then nothing is selected).
  const QModelIndex Index = DownPanelTabSheet->ViewIndexOfTask(AAdded.Row, TDownListModel::TitleColumn);
  if (!Index.isValid()) return;
  ShowDownListView->selectionModel()->setCurrentIndex(Index,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ShowDownListView->scrollTo(Index);
}

QString TMainForm::MakeSafeFileName(const QString &ATitle) const { return TaskFileNames::MakeSafeFileName(ATitle); }

QString TMainForm::MakeUniqueFileName(const QString &ATitle) const {
  return TaskFileNames::MakeUniqueFileName(DownloadPath(), ATitle, ShowDownListModel->Tasks().TakenFileNames());
}

// The task list file is the session's: these keep the window's names for its steps.
void TMainForm::RestoreTaskList() { FSession->RestoreTaskList(); }

void TMainForm::SaveTaskListChange() { FSession->SaveTaskListChange(); }
