#include "shell/DownloadsTab.h"

#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "download/TaskFileNames.h"
#include "platform/FormWidgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using FormWidgets::Button;
using FormWidgets::ReportListView;

TDownloadsTab::TDownloadsTab(TTaskList &ATasks, TGeneralErrorSink AErrorSink, QWidget *AParent)
    : QWidget(AParent), FErrorSink(std::move(AErrorSink)), FTasks(&ATasks) {
  setObjectName(QStringLiteral("DownPanelTabSheet"));
  CreateControls(ATasks);
  ConnectHandlers();
}

void TDownloadsTab::CreateControls(TTaskList &ATasks) {
  QWidget *Page = this;
  ShowDownListView = ReportListView(Page, "ShowDownListView", QAbstractItemView::ExtendedSelection);
  // The task list's model gives the captions: none, "文件标题", "下载进度", "操作"; the
  // widths are the delegate's (SetupDownListView). The view shows the model through the filter.
  ShowDownListModel = new TDownListModel(ATasks, ShowDownListView);
  ShowDownListFilter = new TDownListFilter(*ShowDownListModel, ShowDownListModel);
  ShowDownListView->setModel(ShowDownListFilter);
  ShowDownListDelegate = new TDownListDelegate(ShowDownListView);
  SetupDownListView(ShowDownListView, ShowDownListDelegate);

  NewDownTaskButton = Button(QStringLiteral("新建下载任务"), Page, "NewDownTaskButton");
  OpenDownPathButton = Button(QStringLiteral("打开下载文件夹"), Page, "OpenDownPathButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(NewDownTaskButton);
  Bottom->addStretch(1);
  Bottom->addWidget(OpenDownPathButton);

  // The filter above the list: one button per group, exactly one of them down.
  TaskFilterBar = new QWidget(Page);
  TaskFilterBar->setObjectName(QStringLiteral("TaskFilterBar"));
  auto *Filters = new QHBoxLayout(TaskFilterBar);
  Filters->setContentsMargins(0, 0, 0, 0);
  Filters->setSpacing(4);
  FFilterGroup = new QButtonGroup(TaskFilterBar);
  FFilterGroup->setExclusive(true);
  static constexpr const char *FilterNames[TDownListFilter::GroupCount] = {
      "TaskFilterAllButton", "TaskFilterActiveButton", "TaskFilterPausedButton", "TaskFilterCompleteButton",
      "TaskFilterFailedButton"};
  for (int G = 0; G < TDownListFilter::GroupCount; ++G) {
    auto *Filter = new QToolButton(TaskFilterBar);
    Filter->setObjectName(QLatin1String(FilterNames[G]));
    Filter->setCheckable(true);
    Filter->setAutoRaise(true);
    Filter->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FFilterGroup->addButton(Filter, G);
    Filters->addWidget(Filter);
    TaskFilterButtons[G] = Filter;
  }
  Filters->addStretch(1);
  TaskFilterButtons[TDownListFilter::AllTasks]->setChecked(true);
  UpdateTaskFilterCounts();

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addWidget(TaskFilterBar);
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
  // The list's own selection keys (Ctrl+A, Shift and Ctrl with the arrows) stay the view's.
  OpenFileAction = MakeAction(QStringLiteral("打开文件"), "OpenFileAction");
  connect(OpenFileAction, &QAction::triggered, this, Guarded(&TDownloadsTab::OpenSelectedTaskFile));
  OpenPathAction = MakeAction(QStringLiteral("打开文件夹"), "OpenPathAction");
  connect(OpenPathAction, &QAction::triggered, this, Guarded(&TDownloadsTab::ShowSelectedTaskInFolder));
  RedownloadAction = MakeAction(QStringLiteral("重新下载"), "RedownloadAction");
  connect(RedownloadAction, &QAction::triggered, this, Guarded(&TDownloadsTab::RedownloadSelectedTasks));
  // 删除 deletes every selected task: the window's work (DeleteTasks).
  DelTaskAction = MakeAction(QStringLiteral("删除"), "DelTaskAction");
  DelTaskAction->setToolTip(TaskFileNames::DeleteActionText());
  connect(DelTaskAction, &QAction::triggered, this, Guarded(&TDownloadsTab::DeleteSelectedTasks));
  DelTaskAction->setShortcut(QKeySequence(Qt::Key_Delete));
  RemoveFromListAction = MakeAction(QStringLiteral("从列表中移除"), "RemoveFromListAction");
  RemoveFromListAction->setToolTip(QStringLiteral("从列表中移除任务，保留已下载的文件"));
  connect(RemoveFromListAction, &QAction::triggered, this, Guarded(&TDownloadsTab::RemoveSelectedTasksFromList));
  PauseAction = MakeAction(QStringLiteral("暂停"), "PauseAction");
  connect(PauseAction, &QAction::triggered, this, Guarded(&TDownloadsTab::PauseSelectedTasks));
  ContinueAction = MakeAction(QStringLiteral("继续"), "ContinueAction");
  connect(ContinueAction, &QAction::triggered, this, Guarded(&TDownloadsTab::ContinueSelectedTasks));
  PauseAllAction = MakeAction(QStringLiteral("全部暂停"), "PauseAllAction");
  connect(PauseAllAction, &QAction::triggered, this, &TDownloadsTab::PauseAllRequested);
  ContinueAllAction = MakeAction(QStringLiteral("全部继续"), "ContinueAllAction");
  connect(ContinueAllAction, &QAction::triggered, this, &TDownloadsTab::ContinueAllRequested);
  ClearCompletedAction = MakeAction(QStringLiteral("清除已完成"), "ClearCompletedAction");
  ClearCompletedAction->setToolTip(QStringLiteral("从列表中移除所有已完成的任务，保留已下载的文件"));
  connect(ClearCompletedAction, &QAction::triggered, this, &TDownloadsTab::ClearCompletedRequested);
  RetryFailedAction = MakeAction(QStringLiteral("重试失败的任务"), "RetryFailedAction");
  RetryFailedAction->setToolTip(QStringLiteral("重新下载所有失败和未下载完的任务"));
  connect(RetryFailedAction, &QAction::triggered, this, &TDownloadsTab::RetryFailedRequested);

  // The filter: a button shows its group; the counts follow the list.
  connect(FFilterGroup, &QButtonGroup::idClicked, this,
          [this](int AGroup) { ShowTaskGroup(static_cast<TDownListFilter::TGroup>(AGroup)); });
  connect(FTasks, &TTaskList::TasksAdded, this, [this](int AFirst) {
    UpdateTaskFilterCounts();
    TasksAdded(AFirst);
  });
  connect(FTasks, &TTaskList::TaskChanged, this, &TDownloadsTab::UpdateTaskFilterCounts);
  connect(FTasks, &TTaskList::TaskRemoved, this, &TDownloadsTab::UpdateTaskFilterCounts);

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
  if (FTasks) disconnect(FTasks, nullptr, this, nullptr);
  FTasks = nullptr;
  delete ShowDownListFilter;
  ShowDownListFilter = nullptr;
  delete ShowDownListModel;
  ShowDownListModel = nullptr;
}

QModelIndex TDownloadsTab::ViewIndexOfTask(int ARow, int AColumn) const {
  if (!ShowDownListFilter || ARow < 0 || ARow >= ShowDownListModel->rowCount()) return {};
  return ShowDownListFilter->mapFromSource(ShowDownListModel->index(ARow, AColumn));
}

int TDownloadsTab::TaskRowOf(const QModelIndex &AViewIndex) const {
  if (!ShowDownListFilter || !AViewIndex.isValid() || AViewIndex.model() != ShowDownListFilter) return -1;
  return ShowDownListFilter->mapToSource(AViewIndex).row();
}

QString TDownloadsTab::TaskFilterCaption(TDownListFilter::TGroup AGroup, int ACount) {
  static const char16_t *const Names[TDownListFilter::GroupCount] = {u"全部", u"下载中", u"已暂停", u"已完成",
                                                                     u"失败/未完成"};
  const int G = AGroup >= 0 && AGroup < TDownListFilter::GroupCount ? AGroup : 0;
  return QStringLiteral("%1 (%2)").arg(QString::fromUtf16(Names[G])).arg(ACount);
}

void TDownloadsTab::ShowTaskGroup(TDownListFilter::TGroup AGroup) {
  if (!ShowDownListFilter || AGroup < 0 || AGroup >= TDownListFilter::GroupCount) return;
  TaskFilterButtons[AGroup]->setChecked(true);
  ShowDownListFilter->SetGroup(AGroup);
}

void TDownloadsTab::UpdateTaskFilterCounts() {
  // Called on every change of a task (each worker's report): the list's counts per state make
  // it cost the same for ten tasks or a hundred thousand.
  if (!FTasks) return;
  for (int G = 0; G < TDownListFilter::GroupCount; ++G) {
    const auto Group = static_cast<TDownListFilter::TGroup>(G);
    const QString Caption = TaskFilterCaption(Group, TDownListFilter::GroupCountOf(*FTasks, Group));
    if (TaskFilterButtons[G]->text() != Caption) TaskFilterButtons[G]->setText(Caption);
  }
}

void TDownloadsTab::TasksAdded(int AFirst) {
  // Tasks are inserted at the top (new ones) or appended below (kept ones): only the first
  // come into view. The scroll waits for the event loop: it lays the whole list out, which a
  // paste of thousands of addresses would otherwise pay once per task.
  if (AFirst != 0 || FScrollToTopPending) return;
  FScrollToTopPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FScrollToTopPending = false;
        const QModelIndex Top = ViewIndexOfTask(0);
        if (Top.isValid()) ShowDownListView->scrollTo(Top);
      },
      Qt::QueuedConnection);
}

int TDownloadsTab::TaskButtonHitTest(int X, int Y) const {
  return ShowDownListDelegate->ButtonHitTest(ShowDownListView, QPoint(X, Y));
}

QList<int> TDownloadsTab::SelectedRowsBottomUp() const {
  QList<int> Rows;
  for (const QModelIndex &Index : ShowDownListView->selectionModel()->selectedRows())
    if (const int Row = TaskRowOf(Index); Row >= 0) Rows.append(Row);
  std::sort(Rows.begin(), Rows.end(), std::greater<int>());
  return Rows;
}

void TDownloadsTab::ShowDownListViewMouseUp(const QModelIndex &, int APicture) {
  // A picture acts on its own row: the one the press made current (and selected), even when
  // other rows are selected with it; a row the press left unselected (a Ctrl press) gets
  // nothing. The two open pictures ask the desktop whatever the task's state, as they always
  // have, so a file that is not there yet is told in the failure box rather than passed over
  // in silence.
  const QModelIndex Current = ShowDownListView->currentIndex();
  if (!Current.isValid() || !ShowDownListView->selectionModel()->isRowSelected(Current.row(), Current.parent())) return;
  const int Row = TaskRowOf(Current);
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
      Q_EMIT DeleteRequested({Row});
      break;
    default:
      break;
  }
}

int TDownloadsTab::SelectedTaskRow() const {
  const QItemSelectionModel *Selection = ShowDownListView->selectionModel();
  const QModelIndex Current = ShowDownListView->currentIndex();
  if (Current.isValid() && Selection->isRowSelected(Current.row(), Current.parent())) return TaskRowOf(Current);
  const QList<int> Rows = SelectedRowsBottomUp();
  return Rows.isEmpty() ? -1 : Rows.last();
}

TDownloadsTab::TTaskCommands TDownloadsTab::TaskCommands(int ARow) const {
  TTaskCommands Can;
  if (ARow < 0 || ARow >= ShowDownListModel->rowCount()) return Can;
  const int State = ShowDownListModel->StateIndex(ARow);
  const QFileInfo File(ShowDownListModel->Tasks().Record(ARow).wfFileName);
  Can.Open = State == TDownListModel::StateComplete && File.isFile();
  // A task with nothing saved yet shows its folder.
  Can.Folder = File.isFile() || File.absoluteDir().exists();
  Can.Again = TTaskList::CanDownloadAgain(static_cast<TTaskState>(State));
  Can.Delete = true;
  return Can;
}

QList<int> TDownloadsTab::SelectedRowsThatCan(bool (*ARule)(TTaskState)) const {
  QList<int> Rows = SelectedRowsBottomUp();
  Rows.removeIf([&](int ARow) { return !ARule(ShowDownListModel->Tasks().State(ARow)); });
  return Rows;
}

void TDownloadsTab::UpdateTaskActions() {
  const TTaskCommands Can = TaskCommands(SelectedTaskRow());
  OpenFileAction->setEnabled(Can.Open);
  OpenPathAction->setEnabled(Can.Folder);
  RedownloadAction->setEnabled(!SelectedRowsThatCan(&TTaskList::CanDownloadAgain).isEmpty());
  // With nothing selected 删除 deletes nothing; its key stays the list's all the same.
  DelTaskAction->setEnabled(true);
  // The tooltip says what becomes of the file: of one task, what its file is and whether its
  // disk has a Trash; of several, the rule.
  const QList<int> Selected = SelectedRowsBottomUp();
  DelTaskAction->setToolTip(Selected.size() == 1
                                ? TaskFileNames::DeleteActionText(ShowDownListModel->Tasks().Record(Selected.first()))
                                : TaskFileNames::DeleteActionText());
  RemoveFromListAction->setEnabled(SelectedTaskRow() >= 0);
  PauseAction->setEnabled(!SelectedRowsThatCan(&TTaskList::CanPause).isEmpty());
  ContinueAction->setEnabled(!SelectedRowsThatCan(&TTaskList::CanContinue).isEmpty());
  const TTaskList &Tasks = ShowDownListModel->Tasks();
  PauseAllAction->setEnabled(Tasks.UnfinishedCount() > 0);
  ContinueAllAction->setEnabled(Tasks.StateCount(TTaskState::Paused) > 0);
  ClearCompletedAction->setEnabled(Tasks.StateCount(TTaskState::Complete) > 0);
  RetryFailedAction->setEnabled(Tasks.StateCount(TTaskState::Failed) + Tasks.StateCount(TTaskState::Incomplete) > 0);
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

// The list may have changed since the actions were enabled (a worker's report, a task ending):
// each command looks again at what the selected tasks can do.
void TDownloadsTab::RedownloadSelectedTasks() {
  const QList<int> Rows = SelectedRowsThatCan(&TTaskList::CanDownloadAgain);
  if (!Rows.isEmpty()) Q_EMIT RedownloadRequested(Rows);
}

void TDownloadsTab::DeleteSelectedTasks() {
  const QList<int> Rows = SelectedRowsBottomUp();
  if (!Rows.isEmpty()) Q_EMIT DeleteRequested(Rows);
}

void TDownloadsTab::RemoveSelectedTasksFromList() {
  const QList<int> Rows = SelectedRowsBottomUp();
  if (!Rows.isEmpty()) Q_EMIT RemoveFromListRequested(Rows);
}

void TDownloadsTab::PauseSelectedTasks() {
  const QList<int> Rows = SelectedRowsThatCan(&TTaskList::CanPause);
  if (!Rows.isEmpty()) Q_EMIT PauseRequested(Rows);
}

void TDownloadsTab::ContinueSelectedTasks() {
  const QList<int> Rows = SelectedRowsThatCan(&TTaskList::CanContinue);
  if (!Rows.isEmpty()) Q_EMIT ContinueRequested(Rows);
}

void TDownloadsTab::ShowDownListViewContextMenu(const QPoint &APos) {
  // Below the rows the menu holds the whole list's commands alone.
  const QModelIndex At = ShowDownListView->indexAt(APos);
  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("TaskMenu"));
  // The items' tooltips say what 删除 and 从列表中移除 do with the saved file.
  Menu.setToolTipsVisible(true);
  if (At.isValid()) {
    // The press that opened the menu is the menu's: the delegate starts no picture's action on
    // its release. A row of the selection keeps the selection (the menu acts on all of it) and
    // becomes the current one (the one the open commands take); any other row is selected alone.
    QItemSelectionModel *Selection = ShowDownListView->selectionModel();
    if (Selection->isRowSelected(At.row(), At.parent()))
      Selection->setCurrentIndex(At, QItemSelectionModel::NoUpdate);
    else
      Selection->setCurrentIndex(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
    Menu.addAction(RemoveFromListAction);
    Menu.addSeparator();
  }
  Menu.addAction(PauseAllAction);
  Menu.addAction(ContinueAllAction);
  Menu.addAction(ClearCompletedAction);
  Menu.addAction(RetryFailedAction);
  Menu.exec(ShowDownListView->viewport()->mapToGlobal(APos));
}
