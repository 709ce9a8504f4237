// The main window's downloads tab: its controls, the task list's painted rows, the task
// commands as actions (open the saved file, show it in its folder, download again, delete the
// task) that the row pictures, the Delete key and the rows' context menu share, the button that
// opens the download folder and the one that opens the new-task dialog, and text or links
// dropped on the task list.

#include "shell/MainForm_Unit.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "download/DownQueue.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/DesktopShell.h"
#include "platform/FormWidgets.h"
#include "shell/EventRouter.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using FormWidgets::Button;
using FormWidgets::ReportListView;

void TMainForm::CreateDownTab() {
  QWidget *Page = DownPanelTabSheet;
  ShowDownListView = ReportListView(Page, "ShowDownListView", QAbstractItemView::SingleSelection);
  SetupDownListColumns();

  NewDownTaskButton = Button(QStringLiteral("新建下载任务"), Page, "NewDownTaskButton");
  OpenDownPathButton = Button(QStringLiteral("打开下载文件夹"), Page, "OpenDownPathButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(NewDownTaskButton);
  Bottom->addStretch(1);
  Bottom->addWidget(OpenDownPathButton);

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addWidget(ShowDownListView, 1);
  Layout->addLayout(Bottom);
}

void TMainForm::SetupDownListColumns() {
  // The task list's model gives the captions: none, "文件标题", "下载进度", "操作"; the
  // widths are the delegate's (SetupDownListView, once the delegate is made).
  ShowDownListModel = new TDownListModel(FSession->Tasks(), ShowDownListView);
  ShowDownListModel->Tasks().SetCompleteNotice(
      [this](const QString &ATitle, const QString &AFileName) { ShowDownCompleteNotice(ATitle, AFileName); });
  ShowDownListView->setModel(ShowDownListModel);
}

void TMainForm::ConnectTaskHandlers() {
  ShowDownListDelegate = new TDownListDelegate(ShowDownListView);
  SetupDownListView(ShowDownListView, ShowDownListDelegate);

  // A click on a row's picture triggers the picture's action.
  connect(ShowDownListDelegate, &TDownListDelegate::PictureClicked, this, Guarded(&TMainForm::ShowDownListViewMouseUp));

  // One action per task command, for the selected task. The list holds them, so that their
  // keys work while it (or its viewport) has the keyboard; the key is not repeated.
  const auto MakeAction = [this](const QString &AText, const char *AName, void (TMainForm::*AHandler)()) {
    auto *Action = new QAction(AText, ShowDownListView);
    Action->setObjectName(QLatin1String(AName));
    Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Action->setAutoRepeat(false);
    ShowDownListView->addAction(Action);
    connect(Action, &QAction::triggered, this, Guarded(AHandler));
    return Action;
  };
  OpenFileAction = MakeAction(QStringLiteral("打开文件"), "OpenFileAction", &TMainForm::OpenSelectedTaskFile);
  OpenPathAction = MakeAction(QStringLiteral("打开文件夹"), "OpenPathAction", &TMainForm::ShowSelectedTaskInFolder);
  RedownloadAction = MakeAction(QStringLiteral("重新下载"), "RedownloadAction", &TMainForm::RedownloadSelectedTask);
  DelTaskAction = MakeAction(QStringLiteral("删除"), "DelTaskAction", &TMainForm::ShowDownListViewDeleteKey);
  DelTaskAction->setShortcut(QKeySequence(Qt::Key_Delete));

  // Text or links dropped on the list: the list takes any drop that carries either, and hands
  // its text (the links' addresses first) to the handler.
  QWidget *Viewport = ShowDownListView->viewport();
  Viewport->setAcceptDrops(true);
  FEventRouter->Route(Viewport, {QEvent::DragEnter, QEvent::DragMove}, [](TRoutedEvent &AEvent) {
    auto *Drag = static_cast<QDropEvent *>(AEvent.Event);
    AEvent.Consumed = true;
    if (Drag->mimeData()->hasText() || Drag->mimeData()->hasUrls())
      Drag->acceptProposedAction();
    else
      Drag->ignore();
  });
  FEventRouter->Route(Viewport, QEvent::Drop, [this](TRoutedEvent &AEvent) {
    auto *Drop = static_cast<QDropEvent *>(AEvent.Event);
    AEvent.Consumed = true;
    QStringList Parts;
    for (const QUrl &Url : Drop->mimeData()->urls()) Parts.append(Url.toString());
    if (Drop->mimeData()->hasText()) Parts.append(Drop->mimeData()->text());
    Drop->acceptProposedAction();
    ShowDownListViewDrop(Parts.join(u'\n'));
  });

  // Every change of a task's state comes as a row change, an insertion or a removal.
  for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(ShowDownListModel, Signal, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::modelReset, this, [this] { UpdateDownTabCaption(); });
  ShowDownListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ShowDownListView, &QWidget::customContextMenuRequested, this,
          Guarded(&TMainForm::ShowDownListViewContextMenu));

  connect(NewDownTaskButton, &QPushButton::clicked, this, Guarded(&TMainForm::NewDownTaskButtonClick));
  connect(OpenDownPathButton, &QPushButton::clicked, this, Guarded(&TMainForm::OpenDownPathButtonClick));
}

QString TMainForm::DownTabCaption(int AUnfinished) {
  const QString Count = AUnfinished > 0 ? QStringLiteral(" (%1)").arg(AUnfinished) : QString();
  return QStringLiteral("正在下载") + Count + QStringLiteral("　");
}

void TMainForm::UpdateDownTabCaption() {
  const int Index = MainPageControl->indexOf(DownPanelTabSheet);
  const QString Caption = DownTabCaption(ShowDownListModel->UnfinishedCount());
  if (MainPageControl->tabText(Index) != Caption) MainPageControl->setTabText(Index, Caption);
}

int TMainForm::TaskButtonHitTest(int X, int Y) const {
  if (!ShowDownListView || !ShowDownListDelegate) return -1;
  return ShowDownListDelegate->ButtonHitTest(ShowDownListView, QPoint(X, Y));
}

void TMainForm::ShowDownListViewMouseUp(const QModelIndex &, int APicture) {
  // The pictures act on the selected task (the press selected its row). 删除 is the action's;
  // the two open pictures ask the desktop whatever the task's state, as they always have, so a
  // file that is not there yet is told in the failure box rather than passed over in silence.
  const int Row = SelectedTaskRow();
  if (Row < 0) return;
  const QString FileName = ShowDownListModel->Record(Row).wfFileName;
  switch (APicture) {
    case TDownListDelegate::OpenFileButton:
      OpenTaskFile(FileName);
      break;
    case TDownListDelegate::OpenPathButton:
      ShowTaskFileInFolder(FileName);
      break;
    case TDownListDelegate::DelTaskButton:
      UpdateTaskActions();
      DelTaskAction->trigger();
      break;
    default:
      break;
  }
}

int TMainForm::SelectedTaskRow() const {
  const QModelIndexList Selected = ShowDownListView->selectionModel()->selectedRows();
  return Selected.isEmpty() ? -1 : Selected.first().row();
}

TMainForm::TTaskCommands TMainForm::TaskCommands(int ARow) const {
  TTaskCommands Can;
  if (ARow < 0 || ARow >= ShowDownListModel->rowCount()) return Can;
  const int State = ShowDownListModel->StateIndex(ARow);
  const QFileInfo File(ShowDownListModel->Record(ARow).wfFileName);
  Can.Open = State == TDownListModel::StateComplete && File.isFile();
  // A task with nothing saved yet shows its folder.
  Can.Folder = File.isFile() || File.absoluteDir().exists();
  Can.Again = State == TDownListModel::StateComplete || State == TDownListModel::StateFailed;
  Can.Delete = true;
  return Can;
}

void TMainForm::UpdateTaskActions() {
  const TTaskCommands Can = TaskCommands(SelectedTaskRow());
  OpenFileAction->setEnabled(Can.Open);
  OpenPathAction->setEnabled(Can.Folder);
  RedownloadAction->setEnabled(Can.Again);
  // With nothing selected 删除 deletes nothing; its key stays the list's all the same.
  DelTaskAction->setEnabled(true);
}

void TMainForm::OpenSelectedTaskFile() {
  // The list may have changed since the action was enabled (a worker's report, a task ending).
  const int Row = SelectedTaskRow();
  if (TaskCommands(Row).Open) OpenTaskFile(ShowDownListModel->Record(Row).wfFileName);
}

void TMainForm::ShowSelectedTaskInFolder() {
  const int Row = SelectedTaskRow();
  if (!TaskCommands(Row).Folder) return;
  const QFileInfo File(ShowDownListModel->Record(Row).wfFileName);
  if (File.isFile())
    ShowTaskFileInFolder(File.absoluteFilePath());
  else
    DesktopShell::OpenFolder(File.absolutePath(), OpenFailureBox());  // nothing saved yet to show in it
}

void TMainForm::RedownloadSelectedTask() {
  const int Row = SelectedTaskRow();
  if (TaskCommands(Row).Again) FDownQueue->Redownload(Row);
}

void TMainForm::ShowDownListViewDeleteKey() {
  QList<int> Rows;
  for (const QModelIndex &Index : ShowDownListView->selectionModel()->selectedRows()) Rows.append(Index.row());
  // From the bottom up, so that the rows still to go keep their numbers.
  std::sort(Rows.begin(), Rows.end(), std::greater<int>());
  for (int Row : Rows) DeleteTask(Row);
}

void TMainForm::DeleteTask(int ARow) {
  // Marks the task stopped, stops its worker at once and removes the row; no question is
  // asked. A running task's place in the queue goes to the next waiting one once its worker
  // has closed its connection; a waiting task has no worker. The task's file goes only when
  // it is the one this program saved (or reserved) for the task in its download folder; any
  // other file stays, as does one that cannot be deleted.
  FDownQueue->DeleteTask(ARow);
}

void TMainForm::ShowDownListViewContextMenu(const QPoint &APos) {
  const QModelIndex At = ShowDownListView->indexAt(APos);
  if (!At.isValid()) return;
  // The press that opened the menu is the menu's: the delegate starts no picture's action on
  // its release.
  ShowDownListView->selectionModel()->select(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  UpdateTaskActions();

  // The chosen action goes to the selected task as it is then: the selection follows the row
  // while the list changes under the open menu, and goes with it.
  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("TaskMenu"));
  Menu.addAction(OpenFileAction);
  Menu.addAction(OpenPathAction);
  Menu.addAction(RedownloadAction);
  Menu.addSeparator();
  Menu.addAction(DelTaskAction);
  Menu.exec(ShowDownListView->viewport()->mapToGlobal(APos));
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

void TMainForm::OpenDownloadFolder() { DesktopShell::OpenFolder(DownloadPath(), OpenFailureBox()); }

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
