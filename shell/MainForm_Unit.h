#pragma once
// The main window of the program: the three tabs (search, downloads, settings) and the order in
// which the program starts. The paths of its own files, the settings, the live rule set, the
// task list, the queue and the workers are the session's (session/Session.h), which the window
// makes and shows.

#include "download/DownTasks.h"
#include "platform/DesktopShell.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "session/Session.h"
#include "shell/AppSettings.h"
#include "shell/Application.h"
#include "shell/DownloadsTab.h"
#include "shell/SearchTab.h"
#include "shell/SettingsTab.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeView;
class TDownListDelegate;
class TDownQueue;
class TDownListModel;
class TSearchListDelegate;
class TSearchListModel;
class TWorkerThread;

// What the main window uses to ask and to tell the user. An empty member means the real
// dialog or box; tests and the tour pass recorders.
struct TMainFormOptions {
  TFolderChooser FolderChooser;           // the settings page's folder chooser (shell/SettingsTab.h)
  TInfoMessageSink InfoMessage;           // information boxes, the new-task dialog's included
  TGeneralErrorSink GeneralError;         // errors that escape the window's handlers
  QString RulesUrl;                       // the remote rules file; empty: the rules server of the build settings
  AppPaths::TFolderProbe ExeFolderProbe;  // whether the executable's folder takes the program's
                                          // files (portable); empty: a probe file is made there
  bool KeepProxyPassword = false;         // the proxy's password in the Secret Service (the program's own run)
};

class TMainForm : public QWidget {
  Q_OBJECT
public:
  // AAppExePath: the folder that counts as the executable's folder; empty means the folder
  // that holds the running executable (tests pass a temporary folder).
  explicit TMainForm(const QString &AAppExePath = QString(), TMainFormOptions AOptions = {}, QWidget *parent = nullptr);
  ~TMainForm() override;

  // Read access to the fields for the other parts of the program and for tests.
  const QString &AppExePath() const { return FSession->AppExePath(); }
  const QString &DownloadPath() const { return FSession->Settings().DownloadPath(); }
  int SearchPageCount() const { return FSession->Settings().SearchPageCount(); }
  bool AddTaskShowDownPanel() const { return FSession->Settings().AddTaskShowDownPanel(); }
  // Downloads that run at once; 0: no limit.
  int MaxRunningTasks() const { return FSession->Settings().MaxRunningTasks(); }
  // The encoding of the documents saved from now on.
  TSaveEncoding SaveEncoding() const { return FSession->Settings().SaveEncoding(); }
  const QString &ConfigFileName() const { return FSession->Settings().FileName(); }
  // Where the program's files are kept: beside the executable, or the desktop's folders.
  const TAppPaths &Paths() const { return FSession->Paths(); }
  const QString &WenkuPerlConfigFileName() const { return FSession->Paths().WenkuPerlConfigFileName; }
  // The task list kept between runs: Tasks.json in the folder of the settings file.
  QString TaskListFileName() const { return FSession->TaskListFileName(); }
  // The program's core that this window shows.
  TSession &Session() { return *FSession; }
  // The window's background colour (red 246, green 55, blue 12).
  static QColor Color() { return QColor(246, 55, 12); }

  // Switches the tab set to ATabSheet without running MainPageControlChange: the switches that
  // the program makes itself (start-up, adding a task) go through here.
  void ShowTabSheet(QWidget *ATabSheet);

  // What the rules updater's end does, whatever its outcome: the live rule set read again from
  // Rolay.ini. The session runs it on the user-interface thread when its updater ends.
  void GetWenkuPerlConfigThreadTerminate(TWorkerThread *Sender);

  // Downloads (shell/MainForm_Download.cpp). Adds or restarts the task for one document and
  // starts its worker, or lets it wait in the download queue while the limit of running
  // downloads is reached; the caller's record is not changed. With the setting
  // 跳过已下载的文档, a document whose task is complete with its file still there is passed
  // over: its row says so in its tooltip, is selected and scrolled into view, and the tab
  // stays as it is. The result tells what happened.
  TAddDownTaskResult AddTaskDownWenkuData(const TWenkuFile &adWenkuFile);
  // The title with the characters a file name may not hold replaced, trimmed.
  QString MakeSafeFileName(const QString &ATitle) const;
  // A free ".txt" path for the title in the download folder, passing over existing files and
  // the targets of the tasks in the list.
  QString MakeUniqueFileName(const QString &ATitle) const;

  // Search (shell/MainForm_Search.cpp). Empties the results list, restyles the sort labels
  // (sortOrder 0, 1 or 2 is the current one) and starts a search worker for the keyword and
  // the type filter that the controls show.
  void StartSearch(qint32 sortOrder);
  // Whether the point (viewport coordinates of the results list) lies on a row's download
  // picture.
  bool SearchButtonHitTest(int X, int Y) const;
  // Queues every selected row of the results list, in list order.
  void AddSelectedToTasks();

  // Task list (shell/MainForm_Tasks.cpp). Which picture of the task row under the point
  // (viewport coordinates of the task list) holds it: 1 open, 2 folder, 3 delete, -1 none.
  int TaskButtonHitTest(int X, int Y) const;
  // What the desktop does for a task's saved file and for the download folder (the row
  // pictures, the download folder button; the task list's other controls call them too).
  // When the desktop cannot open the path, the information box "提示" says so.
  void OpenTaskFile(const QString &AFileName);
  void ShowTaskFileInFolder(const QString &AFileName);
  void OpenDownloadFolder();
  // The information box for an opening that failed ("无法打开：" and the path), over this
  // window; it shows nothing once the window is gone (the file manager may answer late).
  DesktopShell::TOpenFailure OpenFailureBox();
  // The downloads tab's caption: "正在下载　" and, while tasks run or wait, their number
  // ("正在下载 (3)　"), in the tabs' style with the full-width space at the end.
  static QString DownTabCaption(int AUnfinished);
  // The completion notice for one document, its failed openings told by OpenFailureBox.
  void ShowDownCompleteNotice(const QString &ATitle, const QString &AFileName);

Q_SIGNALS:
  // The window was closed; the program ends.
  void MainFormClosed();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;

private:
  // The executable's folder, where the program's files are, the settings, the live rule set,
  // the task list, the queue and the workers: made with the window, opened by FormCreate.
  const std::unique_ptr<TSession> FSession;
  const TMainFormOptions FOptions;
  TDownQueue *const FDownQueue;  // the session's queue: which tasks run and which wait (download/DownQueue.h)

public:
  TWenkuPerlConfig &pcWenkuPerlConfig;  // the session's live rule set; read and written on this thread only

  // Controls. Each carries its name as objectName(). The tab set's three pages are the tabs,
  // each a widget with its own controls, layout and handlers.
  QTabWidget *const MainPageControl;
  TSearchTab *const SearchPanelTabSheet;
  TDownloadsTab *const DownPanelTabSheet;
  TSettingsTab *const ConfigTabSheet;

  // The tabs' controls under the window's names: each of these is the control of its tab's
  // member of the same name, set once when the window is made and owned by the tab, not the
  // window (the task list's model goes at the window's end, before the session's list).
  // Search tab (shell/SearchTab.h).
  QLabel *const LogoImage;
  QLineEdit *const SearchEdit;
  QPushButton *const SearchButton;
  QRadioButton *const AllRadioButton;
  QRadioButton *const TXTRadioButton;
  QRadioButton *const DOCRadioButton;
  QRadioButton *const PDFRadioButton;
  QRadioButton *const PPTRadioButton;
  QRadioButton *const XLSRadioButton;
  QLabel *const SortLabel;
  QLabel *const Ob0Label;
  QLabel *const Ob2Label;
  QLabel *const Ob1Label;
  QTreeView *const ShowSearchListView;
  TSearchListModel *const ShowSearchListModel;
  TSearchListDelegate *const ShowSearchListDelegate;
  QLabel *const SearchResultLabel;
  QLabel *const SearchHintLabel;
  QPushButton *const DownButton;
  QLabel *const FileTitleFontLabel;
  QLabel *const SynopsisFont;
  QLabel *const DefaultFontLabel;
  // Downloads tab (shell/DownloadsTab.h).
  QTreeView *const ShowDownListView;
  TDownListModel *const ShowDownListModel;
  TDownListDelegate *const ShowDownListDelegate;
  QPushButton *const NewDownTaskButton;
  QPushButton *const OpenDownPathButton;
  QAction *const OpenFileAction;
  QAction *const OpenPathAction;
  QAction *const RedownloadAction;
  QAction *const DelTaskAction;
  // Settings tab (shell/SettingsTab.h).
  QGroupBox *const GeneralGroupBox;
  QCheckBox *const AddTaskShowDownPanelCheckBox;
  QGroupBox *const SearchGroupBox;
  QLabel *const SearchPageCountLabel;
  QComboBox *const SearchPageCountComboBox;
  QGroupBox *const DownGroupBox;
  QLabel *const DownloadPathLabel;
  QLineEdit *const DownloadPathEdit;
  QPushButton *const BrowseButton;
  QLabel *const MaxRunningTasksLabel;
  QComboBox *const MaxRunningTasksComboBox;
  QLabel *const SaveEncodingLabel;
  QComboBox *const SaveEncodingComboBox;
  QPushButton *const SaveConfigButton;

private:
  // The window's frame: its size and place, the font, the tab set. Runs first, so the tabs
  // are made inside the window and take its font.
  QTabWidget *CreateTabSet();
  void CreateControls();
  void ConnectHandlers();

  void FormCreate();
  void StartRulesUpdater();
  void LoadConfig();
  void SaveConfig();
  void LoadWenkuPerlConfig();
  // The tab set's change handler: the user switched tabs (ShowTabSheet's switches excepted).
  void MainPageControlChange();

  // A handler as a callable for a signal: it runs guarded, its errors going to the general
  // error dialog (or the options' sink).
  template <class... TArgs>
  auto Guarded(void (TMainForm::*AHandler)(TArgs...)) {
    return GuardedHandler(this, AHandler, FOptions.GeneralError);
  }
  // The information box "提示" over the window (or the options' sink).
  void ShowInfo(QWidget *AParent, const QString &AText) const;

  // The search tab's requests (the tab handles its own controls, shell/SearchTab.cpp):
  // SearchRequested runs StartSearch, DownloadRequested AddSelectedToTasks.
  void ConnectSearchHandlers();

  // The downloads tab's requests (the tab handles its own controls, shell/DownloadsTab.cpp).
  void ConnectTaskHandlers();
  // The task list file (the session's, session/Session.cpp): read at start, then written at
  // most once a second while the list changes, and when the window closes.
  void RestoreTaskList();
  // Writes a change of the list that is not in its file yet, and waits until it is written (at
  // exit).
  void SaveTaskListChange();
  // 删除 (a row's picture, the Delete key, the menu): the tasks of ARows (the task list's rows,
  // from the bottom up) deleted.
  void DeleteTasks(const QList<int> &ARows);
  // Deletes the task of ARow and its file.
  void DeleteTask(int ARow);
  // A document passed over as downloaded already (AddTaskDownWenkuData): its row's tooltip
  // says so, and the row is selected and scrolled into view.
  void ShowSkippedTask(const TAddDownTaskResult &AAdded);
  // 从列表中移除: the tasks of ARows removed from the list, their saved files kept
  // (TDownQueue::RemoveFromList).
  void RemoveTasksFromList(const QList<int> &ARows);
  // 重新下载, 暂停 and 继续 for the tasks of ARows, which the tab found able to
  // (TDownQueue::Redownload, Pause, Continue); the oldest (the bottom row) first.
  void RedownloadTasks(const QList<int> &ARows);
  void PauseTasks(const QList<int> &ARows);
  void ContinueTasks(const QList<int> &ARows);
  // 全部暂停, 全部继续, 清除已完成 and 重试失败的任务 (TDownQueue::PauseAll, ContinueAll,
  // RemoveCompleted, RetryFailed).
  void PauseAllTasks();
  void ContinueAllTasks();
  void ClearCompletedTasks();
  void RetryFailedTasks();
  // Opens a folder; a failure is told by OpenFailureBox.
  void OpenFolder(const QString &AFolder);
  void OpenDownPathButtonClick();
  void NewDownTaskButtonClick();
  // Sets the downloads tab's caption from the task list.
  void UpdateDownTabCaption();
  // Text or links dropped on the task list: each view address in them becomes a task.
  void ShowDownListViewDrop(const QString &AText);

  // The settings tab's requests (shell/MainForm_Config.cpp).
  void ConnectConfigHandlers();
  void FillConfigTab();
  // The settings page's line on the local rules, from the live rule set.
  void ShowLocalRules();
  void BrowseButtonClick();
  void SaveConfigButtonClick();

  bool FSwitchingTabInCode = false;
};
