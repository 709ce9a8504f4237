#include "session/Session.h"

#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/PartialDocument.h"
#include "download/TaskListFile.h"
#include "download/TaskListWriter.h"
#include "platform/DurableFiles.h"
#include "platform/WorkerThread.h"
#include "rules/GetWenkuPerlConfigThread_Unit.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QPointer>
#include <QTimer>

namespace {

// How long the workers still running at the end are given to leave.
constexpr int StopTimeoutMs = 2000;

}  // namespace

TSession::TSession(TSessionOptions AOptions, QObject *AParent)
    : QObject(AParent), FOptions(std::move(AOptions)), FTasks(std::make_unique<TTaskList>()) {
  FQueue = std::make_unique<TDownQueue>(
      *FTasks, [this](const TWenkuFile &ARecord, quint64 AToken) { return StartDownWorker(ARecord, AToken); });
}

TSession::~TSession() { Leave(); }

void TSession::Open() {
  FAppExePath = WithTrailingSeparator(FOptions.AppExePath.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                    : FOptions.AppExePath);
  // Beside the executable when the program may write there (a portable copy), else in the
  // desktop's folders (an installed one).
  FPaths = AppPaths::ForExecutable(FAppExePath, FOptions.ExeFolderProbe);
  FSettings = TAppSettings(FPaths);
  FSettings.SetKeepsProxyPassword(FOptions.KeepProxyPassword);
  LoadSettings();
  LoadRules();
}

void TSession::LoadSettings() {
  FSettings.Load();
  FQueue->SetLimit(FSettings.MaxRunningTasks());
  FQueue->SetSkipDownloaded(FSettings.SkipDownloaded());
}

void TSession::LoadRules() {
  LoadWenkuPerlConfigFiles(FPaths.WenkuPerlConfigFileName, LocalRulesFileName(), FRules, &FRuleSources);
}

QString TSession::LocalRulesFileName() const { return LocalWenkuPerlConfigFileName(FPaths.WenkuPerlConfigFileName); }

TWorkerThread *TSession::StartRulesUpdater() {
  const QString Url = FOptions.RulesUrl.isEmpty() ? TGetWenkuPerlConfigThread::RulesUrl() : FOptions.RulesUrl;
  TRulesUpdaterOptions UpdaterOptions;
  UpdaterOptions.Trace = FOptions.HttpOptions.Trace;
  UpdaterOptions.Proxy = WorkerHttpOptions().Proxy;
  auto *Updater = new TGetWenkuPerlConfigThread(Url, FPaths.WenkuPerlConfigFileName, std::move(UpdaterOptions));
  // The end notice is in place before the updater can end. It runs on this thread, and does
  // nothing once the session is gone.
  const QPointer<TSession> Self(this);
  Updater->SetOnTerminate([Self](TWorkerThread *) {
    if (!Self) return;
    Self->LoadRules();
    Q_EMIT Self->RulesUpdaterEnded();
  });
  Updater->Start();
  return Updater;
}

void TSession::PrepareDownloadFolder() {
  FSettings.MakeDownloadFolder();
  DurableFiles::RemoveLeftoverTemporaryFiles(FSettings.DownloadPath());
}

QString TSession::TaskListFileName() const { return TaskListFile::FileNameBeside(FSettings.FileName()); }

void TSession::RestoreTaskList() {
  if (!FOptions.KeepTaskList || FTaskListWriter) return;
  // A file that is no task list is set aside by the loader; the list starts empty then.
  QList<TTaskList::TEntry> Kept;
  TaskListFile::Load(TaskListFileName(), Kept);
  KeepNamedPlaces(Kept);
  // Their documents go into the settings' download folder, or a former one only where a
  // task's own file is there to show it, whatever the file says.
  FQueue->Restore(Kept, FSettings.DownloadPath());
  FTaskListWriter = std::make_unique<TTaskListWriter>(TaskListFileName());

  FTaskListSaveTimer = new QTimer(this);
  FTaskListSaveTimer->setSingleShot(true);
  FTaskListSaveTimer->setInterval(1000);
  connect(FTaskListSaveTimer, &QTimer::timeout, this, [this] { SaveTaskList(); });
  const auto Changed = [this] {
    if (!FTaskListSaveTimer->isActive()) FTaskListSaveTimer->start();
  };
  connect(FTasks.get(), &TTaskList::TasksAdded, this, Changed);
  connect(FTasks.get(), &TTaskList::TaskRemoved, this, Changed);
  connect(FTasks.get(), &TTaskList::TaskChanged, this, Changed);
}

void TSession::KeepNamedPlaces(QList<TTaskList::TEntry> &AEntries) const {
  // A task keeps the place of its walk only in the file of the program's naming beside its
  // document, and only while it has not completed: the list's file alone could name any file,
  // and a deletion removes what it names.
  QSet<QString> Named;
  for (TTaskList::TEntry &Entry : AEntries) {
    TWenkuFile &R = Entry.Record;
    const QString Folder = QFileInfo(R.wfFileName).absolutePath();
    if (R.wfPartFileName.isEmpty()) continue;
    if (Entry.State == TTaskState::Complete ||
        QFileInfo(R.wfPartFileName).absoluteFilePath() != PartialDocument::FileNameFor(Folder, R.wfFileId))
      R.wfPartFileName.clear();
    else
      Named.insert(R.wfPartFileName);
  }
  // Those no task names are left over in the download folder: their walks are gone. (Only
  // there, as with the temporary files: the list's file alone could name any folder.)
  PartialDocument::RemoveOrphans(FSettings.DownloadPath(), Named);
}

void TSession::SaveTaskList() {
  if (!FTaskListSaveTimer) return;  // not read yet: the file stays as it is
  FTaskListSaveTimer->stop();
  // Written on the writer's thread. A list that cannot be written stays as it was in its file;
  // the next change tries again.
  FTaskListWriter->Post(FTasks->Entries());
}

void TSession::SaveTaskListChange() {
  if (FTaskListSaveTimer && FTaskListSaveTimer->isActive()) SaveTaskList();
  if (FTaskListWriter) FTaskListWriter->Flush();
}

void TSession::GiveBackTaskNames() {
  // No worker saves any more (they were stopped; their hand-overs no longer run): the empty
  // files that reserve the names of unfinished tasks go, so the folder keeps whole documents
  // only. A kept task reserves its name again when it saves, the next free one if another has
  // taken it meanwhile.
  bool Released = false;
  for (int Row = 0; Row < FTasks->Count(); ++Row) Released = ReleaseTaskReservation(*FTasks, Row) || Released;
  // The list's file no longer names those files as the tasks' own (written by the last save).
  if (Released && FTaskListSaveTimer) FTaskListSaveTimer->start();
}

void TSession::Close() {
  if (FClosed) return;
  FClosed = true;
  TWorkerThread::StopAll(StopTimeoutMs);
  Leave();
}

void TSession::Leave() {
  if (FLeft) return;
  FLeft = true;
  FQueue->StopWorkers();
  for (const QPointer<TWorkerThread> &Search : std::as_const(FSearches))
    if (Search) Search->Stop();
  GiveBackTaskNames();
  SaveTaskListChange();
}

TSearchWenku *TSession::StartSearch(const QString &AKeyWord, qint32 ABookType, qint32 AOrderBy, int APages,
                                    TSearchListModel *AHits) {
  // The address: the keyword exactly as typed, then the type code, then the sort order; the
  // page count goes with the rules.
  const QString Url = FillSearchUrl(FRules.wcSearchUrl, AKeyWord, ABookType, AOrderBy);
  FRules.wcSearchPageCount = APages;
  auto *Search = new TSearchWenku(Url, FRules, AHits, WorkerHttpOptions());
  FSearches.removeAll(nullptr);
  FSearches.append(Search);
  return Search;
}

TWorkerThread *TSession::StartDownWorker(const TWenkuFile &ARecord, quint64 AToken) {
  return new TDownWenkuThread(
      ARecord.wfFileId, ARecord.wfFileName, FRules, FTasks.get(), AToken,
      TDownWenkuOptions(WorkerHttpOptions(), FOptions.Encoding.value_or(FSettings.SaveEncoding())));
}

THttpOptions TSession::WorkerHttpOptions() const {
  THttpOptions Options = FOptions.HttpOptions;
  Options.Proxy = FOptions.Proxy.value_or(FSettings.ClientProxy());
  return Options;
}
