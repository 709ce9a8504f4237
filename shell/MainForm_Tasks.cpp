// The main window's side of the downloads tab (shell/DownloadsTab.cpp): what the tab's
// commands ask of the session (download again, delete, tasks from dropped text and from the
// new-task dialog) and of the desktop (opening files and folders, told in one failure box),
// and the tab's caption with the count of tasks that run or wait.

#include "shell/MainForm_Unit.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/DesktopShell.h"

#include <QPointer>
#include <QTabWidget>

void TMainForm::ConnectTaskHandlers() {
  TDownloadsTab *Tab = DownPanelTabSheet;
  connect(Tab, &TDownloadsTab::OpenFileRequested, this, Guarded(&TMainForm::OpenTaskFile));
  connect(Tab, &TDownloadsTab::ShowInFolderRequested, this, Guarded(&TMainForm::ShowTaskFileInFolder));
  connect(Tab, &TDownloadsTab::OpenFolderRequested, this, Guarded(&TMainForm::OpenFolder));
  connect(Tab, &TDownloadsTab::RedownloadRequested, this, Guarded(&TMainForm::RedownloadTasks));
  connect(Tab, &TDownloadsTab::DeleteRequested, this, Guarded(&TMainForm::DeleteTasks));
  connect(Tab, &TDownloadsTab::RemoveFromListRequested, this, Guarded(&TMainForm::RemoveTasksFromList));
  connect(Tab, &TDownloadsTab::PauseRequested, this, Guarded(&TMainForm::PauseTasks));
  connect(Tab, &TDownloadsTab::ContinueRequested, this, Guarded(&TMainForm::ContinueTasks));
  connect(Tab, &TDownloadsTab::PauseAllRequested, this, Guarded(&TMainForm::PauseAllTasks));
  connect(Tab, &TDownloadsTab::ContinueAllRequested, this, Guarded(&TMainForm::ContinueAllTasks));
  connect(Tab, &TDownloadsTab::ClearCompletedRequested, this, Guarded(&TMainForm::ClearCompletedTasks));
  connect(Tab, &TDownloadsTab::RetryFailedRequested, this, Guarded(&TMainForm::RetryFailedTasks));
  connect(Tab, &TDownloadsTab::TextDropped, this, Guarded(&TMainForm::ShowDownListViewDrop));
  connect(Tab, &TDownloadsTab::NewTaskRequested, this, Guarded(&TMainForm::NewDownTaskButtonClick));
  connect(Tab, &TDownloadsTab::DownloadFolderRequested, this, Guarded(&TMainForm::OpenDownPathButtonClick));

  // Every change of a task's state comes as a row change, an insertion or a removal.
  for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(ShowDownListModel, Signal, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::modelReset, this, [this] { UpdateDownTabCaption(); });
}

QString TMainForm::DownTabCaption(int AUnfinished) {
  const QString Count = AUnfinished > 0 ? QStringLiteral(" (%1)").arg(AUnfinished) : QString();
  return QStringLiteral("正在下载") + Count + QStringLiteral("　");
}

void TMainForm::UpdateDownTabCaption() {
  const int Index = MainPageControl->indexOf(DownPanelTabSheet);
  const QString Caption = DownTabCaption(ShowDownListModel->Tasks().UnfinishedCount());
  if (MainPageControl->tabText(Index) != Caption) MainPageControl->setTabText(Index, Caption);
}

int TMainForm::TaskButtonHitTest(int X, int Y) const { return DownPanelTabSheet->TaskButtonHitTest(X, Y); }

// The rows come from the bottom up: the rows still to go keep their numbers when one is
// deleted or removed, and tasks put through the queue keep their order in it.
void TMainForm::RedownloadTasks(const QList<int> &ARows) {
  for (int Row : ARows) FDownQueue->Redownload(Row);
}

void TMainForm::PauseTasks(const QList<int> &ARows) {
  for (int Row : ARows) FDownQueue->Pause(Row);
}

void TMainForm::ContinueTasks(const QList<int> &ARows) {
  for (int Row : ARows) FDownQueue->Continue(Row);
}

void TMainForm::PauseAllTasks() { FDownQueue->PauseAll(); }

void TMainForm::ContinueAllTasks() { FDownQueue->ContinueAll(); }

void TMainForm::ClearCompletedTasks() { FDownQueue->RemoveCompleted(); }

void TMainForm::RetryFailedTasks() { FDownQueue->RetryFailed(); }

void TMainForm::DeleteTasks(const QList<int> &ARows) {
  for (int Row : ARows) DeleteTask(Row);
}

void TMainForm::RemoveTasksFromList(const QList<int> &ARows) {
  for (int Row : ARows) FDownQueue->RemoveFromList(Row);
}

void TMainForm::DeleteTask(int ARow) {
  // Marks the task stopped, stops its worker at once and removes the row; no question is
  // asked. A running task's place in the queue goes to the next waiting one once its worker
  // has closed its connection; a waiting task has no worker. The task's file goes only when
  // it is the one this program saved (or reserved) for the task in its download folder; any
  // other file stays, as does one that cannot be deleted.
  FDownQueue->DeleteTask(ARow);
}

void TMainForm::ShowDownListViewDrop(const QString &AText) {
  TNewDownTaskForm::AddTasksFromText(
      AText, pcWenkuPerlConfig.wcViewUrlPerl, [this](const TWenkuFile &ARecord) { AddTaskDownWenkuData(ARecord); },
      [this](const QString &AMessage) { ShowInfo(this, AMessage); });
}

void TMainForm::OpenDownPathButtonClick() { OpenDownloadFolder(); }

DesktopShell::TOpenFailure TMainForm::OpenFailureBox() {
  return [Self = QPointer<TMainForm>(this)](const QString &AText) {
    if (Self) Self->ShowInfo(Self, AText);
  };
}

void TMainForm::OpenTaskFile(const QString &AFileName) { DesktopShell::OpenDocument(AFileName, OpenFailureBox()); }

void TMainForm::ShowTaskFileInFolder(const QString &AFileName) {
  DesktopShell::ShowInFolder(AFileName, OpenFailureBox());
}

void TMainForm::OpenFolder(const QString &AFolder) { DesktopShell::OpenFolder(AFolder, OpenFailureBox()); }

void TMainForm::OpenDownloadFolder() { OpenFolder(DownloadPath()); }

void TMainForm::ShowDownCompleteNotice(const QString &ATitle, const QString &AFileName) {
  ShowDownCompleteMsg(ATitle, AFileName, OpenFailureBox());
}

void TMainForm::NewDownTaskButtonClick() {
  // Modal to this window (the completion notice stays usable), released when its modal loop
  // ends.
  TNewDownTaskForm Form([this] { return pcWenkuPerlConfig.wcViewUrlPerl; },
                        [this](const TWenkuFile &ARecord) { AddTaskDownWenkuData(ARecord); },
                        [this](QWidget *AParent, const QString &AText) { ShowInfo(AParent, AText); }, this);
  Form.exec();
}
