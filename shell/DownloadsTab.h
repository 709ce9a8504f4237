#pragma once
// The main window's downloads tab: the task list with its model and painted rows, the task
// commands as actions (open the saved file, show it in its folder, download again, pause,
// continue, delete the task; pause and continue the whole list) that the row pictures, the
// Delete key and the rows' context menu share, and the tab's two buttons. What is the tab's own runs here (which command can act on the selected task,
// the menu, taking drops); what needs the session or the desktop is the window's, asked for by
// the tab's signals.

#include "download/TaskList.h"
#include "shell/Application.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QModelIndex;
class QPoint;
class QPushButton;
class QTreeView;
class TDownListDelegate;
class TDownListModel;

class TDownloadsTab : public QWidget {
  Q_OBJECT
public:
  // ATasks: the list the rows show (the session's); it must outlive the model, which
  // ReleaseTaskList takes away. AErrorSink: where an error that escapes one of the tab's
  // handlers goes (empty: the general error dialog).
  TDownloadsTab(TTaskList &ATasks, TGeneralErrorSink AErrorSink, QWidget *AParent = nullptr);

  // Which picture of the task row under the point (viewport coordinates of the task list)
  // holds it: 1 open, 2 folder, 3 delete, -1 none.
  int TaskButtonHitTest(int X, int Y) const;
  // The rows of the selected tasks, from the bottom up, so that deleting them one after the
  // other leaves the rows still to go their numbers.
  QList<int> SelectedRowsBottomUp() const;
  // Deletes the model before the list it shows goes (the window's end); the view is empty
  // after.
  void ReleaseTaskList();

  // Controls. Each carries its name as objectName().
  QTreeView *ShowDownListView = nullptr;
  TDownListModel *ShowDownListModel = nullptr;        // the task list's rows (download/DownListModel.h)
  TDownListDelegate *ShowDownListDelegate = nullptr;  // paints the task rows (download/DownListDelegate.h)
  QPushButton *NewDownTaskButton = nullptr;
  QPushButton *OpenDownPathButton = nullptr;
  // The task commands, for the selected task: the row pictures, the keys (Delete for 删除, while
  // the list has the keyboard) and the context menu trigger these.
  QAction *OpenFileAction = nullptr;    // 打开文件
  QAction *OpenPathAction = nullptr;    // 打开文件夹
  QAction *RedownloadAction = nullptr;  // 重新下载
  QAction *DelTaskAction = nullptr;     // 删除
  // For every selected task that can: stop it and keep its place; put it back through the queue.
  QAction *PauseAction = nullptr;     // 暂停
  QAction *ContinueAction = nullptr;  // 继续
  // The whole list: every task that runs or waits paused; every paused one continued.
  QAction *PauseAllAction = nullptr;     // 全部暂停
  QAction *ContinueAllAction = nullptr;  // 全部继续

Q_SIGNALS:
  // The desktop's work: a task's saved file opened, shown in its folder, a folder opened.
  void OpenFileRequested(const QString &AFileName);
  void ShowInFolderRequested(const QString &AFileName);
  void OpenFolderRequested(const QString &AFolder);
  // The session's work: the task of ARow downloaded again; the selected tasks deleted (删除).
  void RedownloadRequested(int ARow);
  void DeleteRequested();
  // The selected tasks paused or continued (暂停, 继续); the whole list (全部暂停, 全部继续).
  void PauseRequested();
  void ContinueRequested();
  void PauseAllRequested();
  void ContinueAllRequested();
  // Text or links dropped on the task list, the links' addresses first, one a line.
  void TextDropped(const QString &AText);
  // The tab's buttons: the new-task dialog, the download folder.
  void NewTaskRequested();
  void DownloadFolderRequested();

protected:
  // Drags and drops on the task list.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void CreateControls(TTaskList &ATasks);
  void ConnectHandlers();
  void ControlEvent(QObject *AWatched, QEvent *AEvent, bool &AConsumed);

  // A click on one of a task row's pictures (the delegate's rule of press and release; APicture
  // a TDownListDelegate::THit): its command for the selected task, as the menu gives it.
  void ShowDownListViewMouseUp(const QModelIndex &AIndex, int APicture);
  // The context menu of the task row at APos (viewport coordinates of the task list): the
  // task commands' actions, each enabled where it can act.
  void ShowDownListViewContextMenu(const QPoint &APos);
  // Which task commands can act on the task of ARow (none for -1): the one rule of the actions'
  // enabled states.
  struct TTaskCommands {
    bool Open = false, Folder = false, Again = false, Delete = false;
  };
  TTaskCommands TaskCommands(int ARow) const;
  // Whether any selected task can pause, or continue (ARule: TTaskList::CanPause, CanContinue):
  // those commands act on every selected task that can.
  bool AnySelectedCan(bool (*ARule)(TTaskState)) const;
  // The selected task's row, -1 for none.
  int SelectedTaskRow() const;
  // The actions enabled by TaskCommands of the selected task.
  void UpdateTaskActions();
  // The commands of the selected task (the actions' handlers).
  void OpenSelectedTaskFile();
  void ShowSelectedTaskInFolder();
  void RedownloadSelectedTask();

  template <class... TArgs>
  auto Guarded(void (TDownloadsTab::*AHandler)(TArgs...)) {
    return GuardedHandler(this, AHandler, FErrorSink);
  }

  const TGeneralErrorSink FErrorSink;
};
