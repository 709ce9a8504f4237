// The main window's downloads tab: its controls, the task list's painted rows, the mouse
// handlers of the row pictures (open the saved file, show it in its folder, delete the task),
// the Delete key, the rows' context menu (the same three and downloading again), the button that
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

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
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

  // The list's mouse events go to the handlers first; the list handles them as usual
  // afterwards (a press selects the row under it). Any mouse button; the handlers do not look
  // at which one. A double click's second press counts as a press.
  RouteListMouse(ShowDownListView->viewport(), &TMainForm::ShowDownListViewMouseDown,
                 &TMainForm::ShowDownListViewMouseMove, &TMainForm::ShowDownListViewMouseUp);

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
    for (const QUrl &Url : Drop->mimeData()->urls())
      Parts.append(Url.toString());
    if (Drop->mimeData()->hasText())
      Parts.append(Drop->mimeData()->text());
    Drop->acceptProposedAction();
    ShowDownListViewDrop(Parts.join(u'\n'));
  });

  // Every change of a task's state comes as a row change, an insertion or a removal.
  for (const auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(ShowDownListModel, Signal, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateDownTabCaption(); });
  connect(ShowDownListModel, &QAbstractItemModel::modelReset, this, [this] { UpdateDownTabCaption(); });
  // The Delete key deletes the selected tasks as their pictures do; the list sees it no more.
  FEventRouter->Route(ShowDownListView, QEvent::KeyPress, [this](TRoutedEvent &AEvent) {
    const auto *Key = static_cast<QKeyEvent *>(AEvent.Event);
    if (Key->key() != Qt::Key_Delete || (Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return;
    AEvent.Consumed = true;
    if (!Key->isAutoRepeat())
      ShowDownListViewDeleteKey();
  });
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
  if (MainPageControl->tabText(Index) != Caption)
    MainPageControl->setTabText(Index, Caption);
}

int TMainForm::TaskButtonHitTest(int X, int Y) const {
  if (!ShowDownListView || !ShowDownListDelegate)
    return -1;
  return ShowDownListDelegate->ButtonHitTest(ShowDownListView, QPoint(X, Y));
}

void TMainForm::ShowDownListViewMouseMove(int X, int Y) {
  ShowDownListView->viewport()->setCursor(TaskButtonHitTest(X, Y) != -1 ? Qt::PointingHandCursor
                                                                         : Qt::ArrowCursor);
}

void TMainForm::ShowDownListViewMouseDown(int X, int Y) {
  const int Hit = TaskButtonHitTest(X, Y);
  FOpenFileButton = Hit == TDownListDelegate::OpenFileButton;
  FOpenPathButton = Hit == TDownListDelegate::OpenPathButton;
  FDelTaskButton = Hit == TDownListDelegate::DelTaskButton;
}

void TMainForm::ShowDownListViewMouseUp(int X, int Y) {
  // The three fields are cleared afterwards, whatever happens here.
  struct TClearFlags {
    TMainForm *Form;
    ~TClearFlags() { Form->FOpenFileButton = Form->FOpenPathButton = Form->FDelTaskButton = false; }
  } Clear{this};

  const QModelIndexList Selected = ShowDownListView->selectionModel()->selectedRows();
  if (Selected.isEmpty())
    return;
  const int Row = Selected.first().row();
  const QString FileName = ShowDownListModel->Record(Row).wfFileName;
  switch (TaskButtonHitTest(X, Y)) {
  case TDownListDelegate::OpenFileButton:
    if (FOpenFileButton)
      OpenTaskFile(FileName);
    break;
  case TDownListDelegate::OpenPathButton:
    if (FOpenPathButton)
      ShowTaskFileInFolder(FileName);
    break;
  case TDownListDelegate::DelTaskButton:
    if (FDelTaskButton)
      DeleteTask(Row);
    break;
  default:
    break;
  }
}

void TMainForm::ShowDownListViewDeleteKey() {
  QList<int> Rows;
  for (const QModelIndex &Index : ShowDownListView->selectionModel()->selectedRows())
    Rows.append(Index.row());
  // From the bottom up, so that the rows still to go keep their numbers.
  std::sort(Rows.begin(), Rows.end(), std::greater<int>());
  for (int Row : Rows)
    DeleteTask(Row);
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
  if (!At.isValid())
    return;
  // The press that opened the menu is the menu's: its release starts no picture's action.
  FOpenFileButton = FOpenPathButton = FDelTaskButton = false;
  ShowDownListView->selectionModel()->select(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const int State = ShowDownListModel->StateIndex(At.row());
  const QFileInfo File(ShowDownListModel->Record(At.row()).wfFileName);

  QMenu Menu(this);
  Menu.setObjectName(QStringLiteral("TaskMenu"));
  QAction *Open = Menu.addAction(QStringLiteral("打开文件"));
  Open->setEnabled(State == TDownListModel::StateComplete && File.isFile());
  QAction *Folder = Menu.addAction(QStringLiteral("打开文件夹"));
  Folder->setEnabled(File.isFile() || File.absoluteDir().exists());
  QAction *Again = Menu.addAction(QStringLiteral("重新下载"));
  Again->setEnabled(State == TDownListModel::StateComplete || State == TDownListModel::StateFailed);
  Menu.addSeparator();
  QAction *Delete = Menu.addAction(QStringLiteral("删除"));

  // The list may change while the menu is open (a worker's report, a task ending): the
  // chosen action goes to the task's row as it is then, and only if it still can.
  const quint64 Token = ShowDownListModel->Token(At.row());
  QAction *Chosen = Menu.exec(ShowDownListView->viewport()->mapToGlobal(APos));
  const int Row = ShowDownListModel->RowOfToken(Token);
  if (!Chosen || Row < 0)
    return;
  if (Chosen == Open && ShowDownListModel->StateIndex(Row) == TDownListModel::StateComplete)
    OpenTaskFile(ShowDownListModel->Record(Row).wfFileName);
  else if (Chosen == Folder && QFileInfo(File.absoluteFilePath()).isFile())
    ShowTaskFileInFolder(File.absoluteFilePath());
  else if (Chosen == Folder)
    DesktopShell::OpenFolder(File.absolutePath(), OpenFailureBox());  // nothing saved yet to show in it
  else if (Chosen == Again)
    FDownQueue->Redownload(Row);
  else if (Chosen == Delete)
    DeleteTask(Row);
}

void TMainForm::ShowDownListViewDrop(const QString &AText) {
  TNewDownTaskForm::AddTasksFromText(
      AText, pcWenkuPerlConfig.wcViewUrlPerl, [this](const TWenkuFile &ARecord) { AddTaskDownWenkuData(ARecord); },
      [this](const QString &AMessage) { ShowInfo(this, AMessage); });
}

void TMainForm::OpenDownPathButtonClick() { OpenDownloadFolder(); }

DesktopShell::TOpenFailure TMainForm::OpenFailureBox() {
  return [Self = QPointer<TMainForm>(this)](const QString &AText) {
    if (Self)
      Self->ShowInfo(Self, AText);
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
