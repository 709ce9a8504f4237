// The main window's side of the downloads: making and restarting tasks through the download
// queue, starting their workers, their target file names, and the task list's model.

#include "shell/MainForm_Unit.h"

#include "download/DownListModel.h"
#include "download/DownQueue.h"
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
    // The queue starts the worker now (StartDownWorker) or when the task's turn comes.
    FDownQueue->AddTask(adWenkuFile, DownloadPath());
  }
  if (AddTaskShowDownPanel() && MainPageControl->currentWidget() != DownPanelTabSheet)
    ShowTabSheet(DownPanelTabSheet);
}

void TMainForm::StartDownWorker(const TWenkuFile &ARecord, quint64 AToken) {
  // Starts at once and frees itself when it ends; it walks with the rule set live now and
  // saves in the encoding set now.
  new TDownWenkuThread(ARecord.wfFileId, ARecord.wfFileName, pcWenkuPerlConfig, ShowDownListModel,
                       AToken, TDownWenkuOptions({}, SaveEncoding()));
}

QString TMainForm::MakeSafeFileName(const QString &ATitle) const {
  return TaskFileNames::MakeSafeFileName(ATitle);
}

QString TMainForm::MakeUniqueFileName(const QString &ATitle) const {
  return TaskFileNames::MakeUniqueFileName(DownloadPath(), ATitle,
                                           ShowDownListModel->TargetFileNames());
}
