#include "shell/DownloadsTab.h"

#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "platform/FormWidgets.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using FormWidgets::Button;
using FormWidgets::ReportListView;

TDownloadsTab::TDownloadsTab(TTaskList &ATasks, TGeneralErrorSink AErrorSink, QWidget *AParent)
    : QWidget(AParent), FErrorSink(std::move(AErrorSink)) {
  setObjectName(QStringLiteral("DownPanelTabSheet"));
  CreateControls(ATasks);
  ConnectHandlers();
}

void TDownloadsTab::CreateControls(TTaskList &ATasks) {
  QWidget *Page = this;
  ShowDownListView = ReportListView(Page, "ShowDownListView", QAbstractItemView::SingleSelection);
  // The task list's model gives the captions: none, "文件标题", "下载进度", "操作"; the
  // widths are the delegate's (SetupDownListView).
  ShowDownListModel = new TDownListModel(ATasks, ShowDownListView);
  ShowDownListView->setModel(ShowDownListModel);
  ShowDownListDelegate = new TDownListDelegate(ShowDownListView);
  SetupDownListView(ShowDownListView, ShowDownListDelegate);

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

void TDownloadsTab::ConnectHandlers() {
  // A click on a row's picture triggers the picture's action.
  connect(ShowDownListDelegate, &TDownListDelegate::PictureClicked, this,
          Guarded(&TDownloadsTab::ShowDownListViewMouseUp));

  // One action per task command, for the selected task. The list holds them, so that their
  // keys work while it (or its viewport) has the keyboard; the key is not repeated.
  const auto MakeAction = [this](const QString &AText, const char *AName) {
    auto *Action = new QAction(AText, ShowDownListView);
    Action->setObjectName(QLatin1String(AName));
    Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Action->setAutoRepeat(false);
    ShowDownListView->addAction(Action);
    return Action;
  };
  OpenFileAction = MakeAction(QStringLiteral("打开文件"), "OpenFileAction");
  connect(OpenFileAction, &QAction::triggered, this, Guarded(&TDownloadsTab::OpenSelectedTaskFile));
  OpenPathAction = MakeAction(QStringLiteral("打开文件夹"), "OpenPathAction");
  connect(OpenPathAction, &QAction::triggered, this, Guarded(&TDownloadsTab::ShowSelectedTaskInFolder));
  RedownloadAction = MakeAction(QStringLiteral("重新下载"), "RedownloadAction");
  connect(RedownloadAction, &QAction::triggered, this, Guarded(&TDownloadsTab::RedownloadSelectedTask));
  // 删除 deletes every selected task: the window's work (ShowDownListViewDeleteKey).
  DelTaskAction = MakeAction(QStringLiteral("删除"), "DelTaskAction");
  connect(DelTaskAction, &QAction::triggered, this, &TDownloadsTab::DeleteRequested);
  DelTaskAction->setShortcut(QKeySequence(Qt::Key_Delete));
  PauseAction = MakeAction(QStringLiteral("暂停"), "PauseAction");
  connect(PauseAction, &QAction::triggered, this, &TDownloadsTab::PauseRequested);
  ContinueAction = MakeAction(QStringLiteral("继续"), "ContinueAction");
  connect(ContinueAction, &QAction::triggered, this, &TDownloadsTab::ContinueRequested);
  PauseAllAction = MakeAction(QStringLiteral("全部暂停"), "PauseAllAction");
  connect(PauseAllAction, &QAction::triggered, this, &TDownloadsTab::PauseAllRequested);
  ContinueAllAction = MakeAction(QStringLiteral("全部继续"), "ContinueAllAction");
  connect(ContinueAllAction, &QAction::triggered, this, &TDownloadsTab::ContinueAllRequested);

  // Text or links dropped on the list: the list takes any drop that carries either, and hands
  // its text (the links' addresses first) on. The delegate watches the viewport too; the tab
  // sees its events first.
  QWidget *Viewport = ShowDownListView->viewport();
  Viewport->setAcceptDrops(true);
  Viewport->installEventFilter(this);

  ShowDownListView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ShowDownListView, &QWidget::customContextMenuRequested, this,
          Guarded(&TDownloadsTab::ShowDownListViewContextMenu));

  connect(NewDownTaskButton, &QPushButton::clicked, this, &TDownloadsTab::NewTaskRequested);
  connect(OpenDownPathButton, &QPushButton::clicked, this, &TDownloadsTab::DownloadFolderRequested);
}

bool TDownloadsTab::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // A handler's error goes to the error sink; the event stays consumed when the handler set
  // that before it failed.
  bool Consumed = false;
  RunGuarded([&] { ControlEvent(AWatched, AEvent, Consumed); }, FErrorSink);
  return Consumed;
}

void TDownloadsTab::ControlEvent(QObject *AWatched, QEvent *AEvent, bool &AConsumed) {
  if (AWatched != ShowDownListView->viewport()) return;
  switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *Drag = static_cast<QDropEvent *>(AEvent);
      AConsumed = true;
      if (Drag->mimeData()->hasText() || Drag->mimeData()->hasUrls())
        Drag->acceptProposedAction();
      else
        Drag->ignore();
      break;
    }
    case QEvent::Drop: {
      auto *Drop = static_cast<QDropEvent *>(AEvent);
      AConsumed = true;
      QStringList Parts;
      for (const QUrl &Url : Drop->mimeData()->urls()) Parts.append(Url.toString());
      if (Drop->mimeData()->hasText()) Parts.append(Drop->mimeData()->text());
      Drop->acceptProposedAction();
      Q_EMIT TextDropped(Parts.join(u'\n'));
      break;
    }
    default:
      break;
  }
}

void TDownloadsTab::ReleaseTaskList() {
  delete ShowDownListModel;
  ShowDownListModel = nullptr;
}

int TDownloadsTab::TaskButtonHitTest(int X, int Y) const {
  return ShowDownListDelegate->ButtonHitTest(ShowDownListView, QPoint(X, Y));
}

QList<int> TDownloadsTab::SelectedRowsBottomUp() const {
  QList<int> Rows;
  for (const QModelIndex &Index : ShowDownListView->selectionModel()->selectedRows()) Rows.append(Index.row());
  std::sort(Rows.begin(), Rows.end(), std::greater<int>());
  return Rows;
}

void TDownloadsTab::ShowDownListViewMouseUp(const QModelIndex &, int APicture) {
  // The pictures act on the selected task (the press selected its row). 删除 is the action's;
  // the two open pictures ask the desktop whatever the task's state, as they always have, so a
  // file that is not there yet is told in the failure box rather than passed over in silence.
  const int Row = SelectedTaskRow();
  if (Row < 0) return;
  const QString FileName = ShowDownListModel->Tasks().Record(Row).wfFileName;
  switch (APicture) {
    case TDownListDelegate::OpenFileButton:
      Q_EMIT OpenFileRequested(FileName);
      break;
    case TDownListDelegate::OpenPathButton:
      Q_EMIT ShowInFolderRequested(FileName);
      break;
    case TDownListDelegate::DelTaskButton:
      UpdateTaskActions();
      DelTaskAction->trigger();
      break;
    default:
      break;
  }
}

int TDownloadsTab::SelectedTaskRow() const {
  const QModelIndexList Selected = ShowDownListView->selectionModel()->selectedRows();
  return Selected.isEmpty() ? -1 : Selected.first().row();
}

TDownloadsTab::TTaskCommands TDownloadsTab::TaskCommands(int ARow) const {
  TTaskCommands Can;
  if (ARow < 0 || ARow >= ShowDownListModel->rowCount()) return Can;
  const int State = ShowDownListModel->StateIndex(ARow);
  const QFileInfo File(ShowDownListModel->Tasks().Record(ARow).wfFileName);
  Can.Open = State == TDownListModel::StateComplete && File.isFile();
  // A task with nothing saved yet shows its folder.
  Can.Folder = File.isFile() || File.absoluteDir().exists();
  Can.Again = State == TDownListModel::StateComplete || State == TDownListModel::StateFailed ||
              State == TDownListModel::StateIncomplete;
  Can.Delete = true;
  return Can;
}

bool TDownloadsTab::AnySelectedCan(bool (*ARule)(TTaskState)) const {
  for (const QModelIndex &Index : ShowDownListView->selectionModel()->selectedRows())
    if (ARule(ShowDownListModel->Tasks().State(Index.row()))) return true;
  return false;
}

void TDownloadsTab::UpdateTaskActions() {
  const TTaskCommands Can = TaskCommands(SelectedTaskRow());
  OpenFileAction->setEnabled(Can.Open);
  OpenPathAction->setEnabled(Can.Folder);
  RedownloadAction->setEnabled(Can.Again);
  // With nothing selected 删除 deletes nothing; its key stays the list's all the same.
  DelTaskAction->setEnabled(true);
  PauseAction->setEnabled(AnySelectedCan(&TTaskList::CanPause));
  ContinueAction->setEnabled(AnySelectedCan(&TTaskList::CanContinue));
  const TTaskList &Tasks = ShowDownListModel->Tasks();
  PauseAllAction->setEnabled(Tasks.UnfinishedCount() > 0);
  bool AnyPaused = false;
  for (int Row = 0; Row < Tasks.Count() && !AnyPaused; ++Row) AnyPaused = Tasks.State(Row) == TTaskState::Paused;
  ContinueAllAction->setEnabled(AnyPaused);
}

void TDownloadsTab::OpenSelectedTaskFile() {
  // The list may have changed since the action was enabled (a worker's report, a task ending).
  const int Row = SelectedTaskRow();
  if (TaskCommands(Row).Open) Q_EMIT OpenFileRequested(ShowDownListModel->Tasks().Record(Row).wfFileName);
}

void TDownloadsTab::ShowSelectedTaskInFolder() {
  const int Row = SelectedTaskRow();
  if (!TaskCommands(Row).Folder) return;
  const QFileInfo File(ShowDownListModel->Tasks().Record(Row).wfFileName);
  if (File.isFile())
    Q_EMIT ShowInFolderRequested(File.absoluteFilePath());
  else
    Q_EMIT OpenFolderRequested(File.absolutePath());  // nothing saved yet to show in it
}

void TDownloadsTab::RedownloadSelectedTask() {
  const int Row = SelectedTaskRow();
  if (TaskCommands(Row).Again) Q_EMIT RedownloadRequested(Row);
}

void TDownloadsTab::ShowDownListViewContextMenu(const QPoint &APos) {
  // Below the rows the menu holds the whole list's commands alone.
  const QModelIndex At = ShowDownListView->indexAt(APos);
  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("TaskMenu"));
  if (At.isValid()) {
    // The press that opened the menu is the menu's: the delegate starts no picture's action on
    // its release.
    ShowDownListView->selectionModel()->select(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  UpdateTaskActions();

  // The chosen action goes to the selected task as it is then: the selection follows the row
  // while the list changes under the open menu, and goes with it.
  if (At.isValid()) {
    Menu.addAction(OpenFileAction);
    Menu.addAction(OpenPathAction);
    Menu.addAction(RedownloadAction);
    Menu.addSeparator();
    Menu.addAction(PauseAction);
    Menu.addAction(ContinueAction);
    Menu.addSeparator();
    Menu.addAction(DelTaskAction);
    Menu.addSeparator();
  }
  Menu.addAction(PauseAllAction);
  Menu.addAction(ContinueAllAction);
  Menu.exec(ShowDownListView->viewport()->mapToGlobal(APos));
}
