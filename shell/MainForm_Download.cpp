// The main window's side of the downloads: making and restarting tasks, their target file
// names, and the task list's model.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TaskFileNames.h"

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

void TMainForm::AddTaskDownWenkuData(const TWenkuFile &adWenkuFile) {
  {
    TRepaintHold Hold(ShowDownListView);
    const TAddDownTaskResult Task = AddDownTask(*ShowDownListModel, adWenkuFile, DownloadPath());
    if (Task.StartWorker) {
      const TWenkuFile &Record = ShowDownListModel->Record(Task.Row);
      // Starts at once and frees itself when it ends.
      new TDownWenkuThread(Record.wfFileId, Record.wfFileName, pcWenkuPerlConfig,
                           ShowDownListModel, Task.Token);
    }
  }
  if (AddTaskShowDownPanel() && MainPageControl->currentWidget() != DownPanelTabSheet)
    ShowTabSheet(DownPanelTabSheet);
}

QString TMainForm::MakeSafeFileName(const QString &ATitle) const {
  return TaskFileNames::MakeSafeFileName(ATitle);
}

QString TMainForm::MakeUniqueFileName(const QString &ATitle) const {
  return TaskFileNames::MakeUniqueFileName(DownloadPath(), ATitle,
                                           ShowDownListModel->TargetFileNames());
}
