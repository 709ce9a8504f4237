#pragma once
// The main window's downloads tab: the task list with its model, the filter of the rows it
// shows (with a button per group of tasks and its count above the list) and its painted rows,
// the task commands as actions (open the saved file, show it in its folder, download again,
// pause, continue, delete the task, remove it from the list; pause, continue, clear the complete
// and retry the failed tasks of the whole list) that the row pictures, the Delete key and the
// rows' context menu share, and the tab's two buttons. Several rows may be selected (Ctrl,
// Shift, Ctrl+A); the row commands act on every selected task that can, opening a file or a
// folder on the current one, and a row's picture on its own row. What is the tab's own runs here
// (which command can act on the selected tasks, the menu, the filter, taking drops); what needs
// the session or the desktop is the window's, asked for by the tab's signals, which name the
// tasks by their rows in the task list (not the view's rows, which the filter may thin out).

#include "download/TaskList.h"
#include "shell/Application.h"

#include <QList>
#include <QString>
#include <QWidget>

#include "download/DownListFilter.h"

#include <QPointer>

class QAction;
class QButtonGroup;
class QModelIndex;
class QPoint;
class QPushButton;
class QToolButton;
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
  // The task list's rows of the selected tasks, from the bottom up, so that deleting them one
  // after the other leaves the rows still to go their numbers.
  QList<int> SelectedRowsBottomUp() const;
  // The view's index of the task list's row ARow in AColumn (invalid while the filter hides
  // it), and the task list's row of a view's index (-1 for none).
  QModelIndex ViewIndexOfTask(int ARow, int AColumn = 0) const;
  int TaskRowOf(const QModelIndex &AViewIndex) const;
  // Shows only the tasks of AGroup, as its filter button does.
  void ShowTaskGroup(TDownListFilter::TGroup AGroup);
  // A filter button's caption: the group's name and its count, as "已完成 (80)".
  static QString TaskFilterCaption(TDownListFilter::TGroup AGroup, int ACount);
  // Deletes the filter and the model before the list they show goes (the window's end); the
  // view is empty after.
  void ReleaseTaskList();

  // Controls. Each carries its name as objectName().
  QTreeView *ShowDownListView = nullptr;
  TDownListModel *ShowDownListModel = nullptr;    // the task list's rows (download/DownListModel.h)
  TDownListFilter *ShowDownListFilter = nullptr;  // the rows the view shows (download/DownListFilter.h)
  // Above the list: one checkable button per group of tasks, by TDownListFilter::TGroup, with its
  // count (TaskFilterAllButton, TaskFilterActiveButton, TaskFilterPausedButton,
  // TaskFilterCompleteButton, TaskFilterFailedButton), in the bar TaskFilterBar.
  QWidget *TaskFilterBar = nullptr;
  QToolButton *TaskFilterButtons[TDownListFilter::GroupCount] = {};
  TDownListDelegate *ShowDownListDelegate = nullptr;  // paints the task rows (download/DownListDelegate.h)
  QPushButton *NewDownTaskButton = nullptr;
  QPushButton *OpenDownPathButton = nullptr;
  // The task commands: the row pictures, the keys (Delete for 删除, while the list has the
  // keyboard) and the context menu trigger these. The two open commands act on the current
  // selected task, the others on every selected task that can.
  QAction *OpenFileAction = nullptr;        // 打开文件
  QAction *OpenPathAction = nullptr;        // 打开文件夹
  QAction *RedownloadAction = nullptr;      // 重新下载
  QAction *DelTaskAction = nullptr;         // 删除: the task and its saved file
  QAction *RemoveFromListAction = nullptr;  // 从列表中移除: the task, its saved file kept
  // For every selected task that can: stop it and keep its place; put it back through the queue.
  QAction *PauseAction = nullptr;     // 暂停
  QAction *ContinueAction = nullptr;  // 继续
  // The whole list: every task that runs or waits paused; every paused one continued.
  QAction *PauseAllAction = nullptr;     // 全部暂停
  QAction *ContinueAllAction = nullptr;  // 全部继续
  // The whole list: every complete task removed from the list, their files kept; every failed
  // or incomplete task back through the queue.
  QAction *ClearCompletedAction = nullptr;  // 清除已完成
  QAction *RetryFailedAction = nullptr;     // 重试失败的任务

Q_SIGNALS:
  // The desktop's work: a task's saved file opened, shown in its folder, a folder opened.
  void OpenFileRequested(const QString &AFileName);
  void ShowInFolderRequested(const QString &AFileName);
  void OpenFolderRequested(const QString &AFolder);
  // The session's work, for the tasks of ARows (the task list's rows, from the bottom up):
  // downloaded again (重新下载), deleted with their files (删除), removed from the list
  // (从列表中移除), paused or continued (暂停, 继续). The tab passes the rows of those that can;
  // 删除 and 从列表中移除 take any.
  void RedownloadRequested(const QList<int> &ARows);
  void DeleteRequested(const QList<int> &ARows);
  void RemoveFromListRequested(const QList<int> &ARows);
  void PauseRequested(const QList<int> &ARows);
  void ContinueRequested(const QList<int> &ARows);
  // The whole list (全部暂停, 全部继续, 清除已完成, 重试失败的任务).
  void PauseAllRequested();
  void ContinueAllRequested();
  void ClearCompletedRequested();
  void RetryFailedRequested();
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
  // a TDownListDelegate::THit): its command for the row the press made current, while that row
  // is selected, and for that row alone, also within a selection of several.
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
  // The task list's rows, from the bottom up, of the selected tasks whose state ARule takes
  // (TTaskList::CanPause, CanContinue, CanDownloadAgain).
  QList<int> SelectedRowsThatCan(bool (*ARule)(TTaskState)) const;
  // The task list's row of the current task when it is selected, else of the topmost selected
  // one; -1 for none.
  int SelectedTaskRow() const;
  // The actions enabled by what the selected tasks, and the whole list, can do.
  void UpdateTaskActions();
  // The filter buttons' counts, from the list's counts per state.
  void UpdateTaskFilterCounts();
  // A task added at the top of the list is scrolled into view when the filter shows it, once
  // the event loop runs again (once for many added in one go).
  void TasksAdded(int AFirst);
  // The commands of the selected tasks (the actions' handlers).
  void OpenSelectedTaskFile();
  void ShowSelectedTaskInFolder();
  void RedownloadSelectedTasks();
  void DeleteSelectedTasks();
  void RemoveSelectedTasksFromList();
  void PauseSelectedTasks();
  void ContinueSelectedTasks();

  template <class... TArgs>
  auto Guarded(void (TDownloadsTab::*AHandler)(TArgs...)) {
    return GuardedHandler(this, AHandler, FErrorSink);
  }

  const TGeneralErrorSink FErrorSink;
  QPointer<TTaskList> FTasks;  // the list the rows show, until ReleaseTaskList
  QButtonGroup *FFilterGroup = nullptr;
  bool FScrollToTopPending = false;  // a new top task is to be scrolled into view
};
