#pragma once
// The main window of the program: the three tabs (search, downloads, settings) and the order in
// which the program starts. The paths of its own files, the settings, the live rule set, the
// task list, the queue and the workers are the session's (session/Session.h), which the window
// makes and shows.

#include "platform/DesktopShell.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "session/Session.h"
#include "shell/AppSettings.h"
#include "shell/Application.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QModelIndex;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTimer;
class QTreeView;
class TDownListDelegate;
class TDownQueue;
class TEventRouter;
class TDownListModel;
class TSearchListDelegate;
class TSearchListModel;
class TWorkerThread;

// The settings page's folder chooser: returns the chosen folder, or the empty text on cancel.
// AStartFolder is empty when the box's folder does not exist.
using TFolderChooser = std::function<QString(QWidget *AParent, const QString &APrompt, const QString &AStartFolder)>;

// What the main window uses to ask and to tell the user. An empty member means the real
// dialog or box; tests and the tour pass recorders.
struct TMainFormOptions {
  TFolderChooser FolderChooser;           // the settings page's folder chooser
  TInfoMessageSink InfoMessage;           // information boxes, the new-task dialog's included
  TGeneralErrorSink GeneralError;         // errors that escape the window's handlers
  QString RulesUrl;                       // the remote rules file; empty: the rules server of the build settings
  AppPaths::TFolderProbe ExeFolderProbe;  // whether the executable's folder takes the program's
                                          // files (portable); empty: a probe file is made there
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
  // downloads is reached; the caller's record is not changed.
  void AddTaskDownWenkuData(const TWenkuFile &adWenkuFile);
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

public:
  TWenkuPerlConfig &pcWenkuPerlConfig;  // the session's live rule set; read and written on this thread only

  // Controls. Each carries its name as objectName().
  QTabWidget *MainPageControl = nullptr;
  QWidget *SearchPanelTabSheet = nullptr;
  QWidget *DownPanelTabSheet = nullptr;
  QWidget *ConfigTabSheet = nullptr;

  // Search tab.
  QLabel *LogoImage = nullptr;
  QLineEdit *SearchEdit = nullptr;
  QPushButton *SearchButton = nullptr;
  QRadioButton *AllRadioButton = nullptr;
  QRadioButton *TXTRadioButton = nullptr;
  QRadioButton *DOCRadioButton = nullptr;
  QRadioButton *PDFRadioButton = nullptr;
  QRadioButton *PPTRadioButton = nullptr;
  QRadioButton *XLSRadioButton = nullptr;
  QLabel *SortLabel = nullptr;
  QLabel *Ob0Label = nullptr;
  QLabel *Ob2Label = nullptr;
  QLabel *Ob1Label = nullptr;
  QTreeView *ShowSearchListView = nullptr;
  TSearchListModel *ShowSearchListModel = nullptr;        // the hits (search/SearchListModel.h)
  TSearchListDelegate *ShowSearchListDelegate = nullptr;  // paints the rows
  QLabel *SearchResultLabel = nullptr;                    // how the last search ended, under the list
  QLabel *SearchHintLabel = nullptr;
  QPushButton *DownButton = nullptr;
  QLabel *FileTitleFontLabel = nullptr;  // hidden: font and colour of a row's title
  QLabel *SynopsisFont = nullptr;        // hidden: font and colour of a row's synopsis
  QLabel *DefaultFontLabel = nullptr;    // hidden: font and colour of the other cells

  // Downloads tab.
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

  // Settings tab.
  QGroupBox *GeneralGroupBox = nullptr;
  QCheckBox *AddTaskShowDownPanelCheckBox = nullptr;
  QGroupBox *SearchGroupBox = nullptr;
  QLabel *SearchPageCountLabel = nullptr;
  QComboBox *SearchPageCountComboBox = nullptr;
  QGroupBox *DownGroupBox = nullptr;
  QLabel *DownloadPathLabel = nullptr;
  QLineEdit *DownloadPathEdit = nullptr;
  QPushButton *BrowseButton = nullptr;
  QLabel *MaxRunningTasksLabel = nullptr;
  QComboBox *MaxRunningTasksComboBox = nullptr;  // "1" to "10", then "不限" (no limit)
  QLabel *SaveEncodingLabel = nullptr;
  QComboBox *SaveEncodingComboBox = nullptr;  // "GBK", "UTF-8"
  QPushButton *SaveConfigButton = nullptr;

private:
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
    return [this, AHandler](TArgs... AArgs) { RunHandler([&] { (this->*AHandler)(AArgs...); }); };
  }
  void RunHandler(const std::function<void()> &AHandler) const;
  // The information box "提示" over the window (or the options' sink).
  void ShowInfo(QWidget *AParent, const QString &AText) const;

  // The search tab (shell/MainForm_Search.cpp).
  void CreateSearchTab();
  void SetupSearchListColumns();
  void ConnectSearchHandlers();
  void SearchButtonClick();
  void SearchEditKeyUp(int &Key);
  void Ob0LabelClick(QLabel *Sender);
  // A click on a row's download picture (the delegate's rule of press and release): queues the
  // selection.
  void ShowSearchListViewMouseUp();
  // The list's activation, a double click on a row or Enter: queues the selection.
  void ShowSearchListViewDblClick();
  void ShowSearchListViewResize();
  void DownButtonClick();
  // The search worker told the list that its search ended: the line under the list says how.
  void ShowSearchResult();

  // The downloads tab: the task list and the tab's buttons (shell/MainForm_Tasks.cpp).
  void CreateDownTab();
  void SetupDownListColumns();
  // The task list file (the session's, session/Session.cpp): read at start, then written at
  // most once a second while the list changes, and when the window closes.
  void RestoreTaskList();
  // Writes a change of the list that is not in its file yet, and waits until it is written (at
  // exit).
  void SaveTaskListChange();
  void ConnectTaskHandlers();
  // A click on one of a task row's pictures (the delegate's rule of press and release; APicture
  // a TDownListDelegate::THit): its command for the selected task, as the menu gives it.
  void ShowDownListViewMouseUp(const QModelIndex &AIndex, int APicture);
  // 删除 (the picture, the Delete key, the menu): every selected task deleted.
  void ShowDownListViewDeleteKey();
  // Deletes the task of ARow and its file.
  void DeleteTask(int ARow);
  // The context menu of the task row at APos (viewport coordinates of the task list): the
  // task commands' actions, each enabled where it can act.
  void ShowDownListViewContextMenu(const QPoint &APos);
  // Which task commands can act on the task of ARow (none for -1): the one rule of the actions'
  // enabled states.
  struct TTaskCommands {
    bool Open = false, Folder = false, Again = false, Delete = false;
  };
  TTaskCommands TaskCommands(int ARow) const;
  // The selected task's row, -1 for none.
  int SelectedTaskRow() const;
  // The actions enabled by TaskCommands of the selected task.
  void UpdateTaskActions();
  // The commands of the selected task (the actions' handlers).
  void OpenSelectedTaskFile();
  void ShowSelectedTaskInFolder();
  void RedownloadSelectedTask();
  void OpenDownPathButtonClick();
  void NewDownTaskButtonClick();
  // Sets the downloads tab's caption from the task list.
  void UpdateDownTabCaption();
  // Text or links dropped on the task list: each view address in them becomes a task.
  void ShowDownListViewDrop(const QString &AText);

  // The settings tab (shell/MainForm_Config.cpp).
  void CreateConfigTab();
  void ConnectConfigHandlers();
  void FillConfigTab();
  void SearchPageCountComboBoxChange();
  void BrowseButtonClick();
  void SaveConfigButtonClick();

  const TMainFormOptions FOptions;
  // The events of the controls that have no signal for them (the search box's keys, the sort
  // labels' clicks, the results list's resizing, drops on the task list) to the handlers; a
  // member, so that it goes before the controls do.
  std::unique_ptr<TEventRouter> FEventRouter;
  bool FSwitchingTabInCode = false;
  TDownQueue *const FDownQueue;  // the session's queue: which tasks run and which wait (download/DownQueue.h)
};
