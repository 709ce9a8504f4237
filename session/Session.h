#pragma once
// One run of the program's core, whatever front end shows it: where its files are kept, the
// settings file, the live rule set and the rules updater that refreshes it, the task list, the
// download queue and the workers it starts, the searches, and (where the front end keeps one)
// the task list file Tasks.json. The window and pagelift-cli each make one and differ only in
// how they show it. User-interface thread only.

#include "download/SaveEncoding.h"
#include "download/TaskList.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/WenkuRecords.h"
#include "shell/AppPaths.h"
#include "shell/AppSettings.h"
#include "web/HttpClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class TDownQueue;
class TSearchListModel;
class TSearchWenku;
class TTaskListWriter;
class TWorkerThread;

struct TSessionOptions {
  QString AppExePath;                     // the executable's folder; empty: the running one's
  AppPaths::TFolderProbe ExeFolderProbe;  // whether that folder takes the program's files; empty: a probe file
  QString RulesUrl;                       // the remote rules file; empty: the build settings' rules server
  THttpOptions HttpOptions;               // the clients of the search and download workers
  // The proxy of every worker's client (the rules updater's too); none: the settings' at the
  // time each worker starts (HttpOptions.Proxy is not read).
  std::optional<TProxySetting> Proxy;
  // The encoding of saved documents; none: the settings' encoding at the time each download starts.
  std::optional<TSaveEncoding> Encoding;
  // Tasks.json beside the settings file: read by RestoreTaskList, then written within a second
  // of each change of the list and at Close. Off: the list lives as long as the session.
  bool KeepTaskList = false;
  // The settings keep the proxy's password in the desktop's Secret Service
  // (TAppSettings::SetKeepsProxyPassword). Off: it lasts as long as the session.
  bool KeepProxyPassword = false;
};

class TSession : public QObject {
  Q_OBJECT
public:
  explicit TSession(TSessionOptions AOptions = {}, QObject *AParent = nullptr);
  // Leave (unless closed), then the queue and the list go.
  ~TSession() override;
  TSession(const TSession &) = delete;
  TSession &operator=(const TSession &) = delete;

  // The start-up steps that every front end takes, in order: the executable's folder, where
  // the files are kept (portable or installed), the settings' defaults with the settings file
  // over them (the queue takes their limit), and the live rule set from Rolay.ini.
  void Open();
  // The settings file read over the current settings (TAppSettings::Load); the queue takes
  // their limit of running downloads and whether it skips what was downloaded.
  void LoadSettings();
  // Starts the rules updater. When it ends, whatever its outcome, the live rule set is read
  // again from its file and RulesUpdaterEnded is emitted (on this thread). The updater frees
  // itself then; the returned pointer is for watching its end.
  TWorkerThread *StartRulesUpdater();
  // The settings' download folder made (a failure passes in silence), and the temporary files
  // that a killed run left in it removed; everything else there stays.
  void PrepareDownloadFolder();
  // KeepTaskList: the task list of the last run put in the list, its unfinished tasks waiting
  // under the limit (the kept places of their walks stay; those of no kept task in the
  // download folder go), and from now on a change of the list is written within a second (the
  // changes of that second in one write). Without KeepTaskList it does nothing.
  void RestoreTaskList();
  // Writes a change of the list that is not in its file yet, and waits until it is written.
  void SaveTaskListChange();
  // The end of the program's run, once its front end has stopped taking input (after the
  // window's event loop, at the end of a command): running workers are told to stop and given
  // a bounded time to leave (TWorkerThread::StopAll, every worker of the process), then Leave.
  // Later calls do nothing.
  void Close();
  // The session's end while the program runs on (a window that goes, as tests and the tour
  // make them): the download and search workers it started are told to stop
  // (TWorkerThread::Stop, each alone), the empty files that reserve the names of unfinished
  // tasks go, and the list's last change is written. It waits for no worker: each lets go of
  // its connection and ends on its own, and its reports find no list once the session is gone.
  // The rules updater is left to end on its own (its end notice does nothing by then). Later
  // calls do nothing.
  void Leave();

  // Starts a search worker for the keyword, the type code and the sort order, fetching APages
  // result pages (the live rule set keeps that count); its hits go to AHits. The worker starts
  // at once and frees itself when it ends; the session stops it when it goes first.
  TSearchWenku *StartSearch(const QString &AKeyWord, qint32 ABookType, qint32 AOrderBy, int APages,
                            TSearchListModel *AHits);
  // Starts the download worker of a task the queue lets run: the rule set live now, the
  // encoding of the options or of the settings now. It frees itself when it ends.
  TWorkerThread *StartDownWorker(const TWenkuFile &ARecord, quint64 AToken);

  const QString &AppExePath() const { return FAppExePath; }
  const TAppPaths &Paths() const { return FPaths; }
  TAppSettings &Settings() { return FSettings; }
  const TAppSettings &Settings() const { return FSettings; }
  // The live rule set; read and written on this thread only.
  TWenkuPerlConfig &Rules() { return FRules; }
  const TWenkuPerlConfig &Rules() const { return FRules; }
  // The live rule set read again from Rolay.ini with Rolay.local.ini over it.
  void LoadRules();
  // Where each rule of the live set came from at its last reading.
  const TRuleSources &RuleSources() const { return FRuleSources; }
  // Rolay.local.ini beside Rolay.ini.
  QString LocalRulesFileName() const;
  TTaskList &Tasks() { return *FTasks; }
  const TTaskList &Tasks() const { return *FTasks; }
  TDownQueue &Queue() { return *FQueue; }
  // Tasks.json in the folder of the settings file.
  QString TaskListFileName() const;
  const TSessionOptions &Options() const { return FOptions; }
  // The options of a worker's client started now: HttpOptions with the proxy of the options,
  // else of the settings.
  THttpOptions WorkerHttpOptions() const;

Q_SIGNALS:
  // The rules updater ended and the live rule set was read again.
  void RulesUpdaterEnded();

private:
  // Drops the kept places the entries may not name, then removes the kept places no entry
  // names from the download folder.
  void KeepNamedPlaces(QList<TTaskList::TEntry> &AEntries) const;
  void SaveTaskList();
  void GiveBackTaskNames();

  const TSessionOptions FOptions;
  QString FAppExePath;  // ends in "/"
  TAppPaths FPaths;
  TAppSettings FSettings;
  TWenkuPerlConfig FRules;
  TRuleSources FRuleSources;
  std::unique_ptr<TTaskList> FTasks;
  std::unique_ptr<TDownQueue> FQueue;                // on FTasks; goes before it
  std::unique_ptr<TTaskListWriter> FTaskListWriter;  // writes Tasks.json off this thread
  QTimer *FTaskListSaveTimer = nullptr;              // single shot: the list changed since its file was written
  QList<QPointer<TWorkerThread>> FSearches;          // the searches started, live or ended
  bool FClosed = false;
  bool FLeft = false;
};
