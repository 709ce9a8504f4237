#include "cli/CliProgram.h"

#include "cli/CliArguments.h"
#include "cli/CliCheck.h"
#include "cli/CliGet.h"
#include "cli/CliInterrupt.h"
#include "cli/CliSearch.h"
#include "download/DownloadArchive.h"
#include "platform/WorkerThread.h"
#include "session/Session.h"

#include <QEventLoop>

#include <memory>
#include <mutex>

namespace {

// Refreshes the rules file as the window does at its start, and waits for the updater to end;
// the session reads the rule set again then. False when a signal came meanwhile.
bool RefreshRules(TSession &ASession, TCliInterrupt *AInterrupt) {
  QEventLoop Loop;
  TWorkerThread *Updater = ASession.StartRulesUpdater();
  // It frees itself on this thread when it ends, whatever its outcome.
  QObject::connect(Updater, &QObject::destroyed, &Loop, &QEventLoop::quit);
  StopOnInterrupt(AInterrupt, Loop);
  Loop.exec();
  return !AInterrupt || AInterrupt->Signal() == 0;
}

int Interrupted(const TCliOutput &AOutput, const TCliInterrupt &AInterrupt) {
  AOutput.Message(QStringLiteral("interrupted while the rules were refreshed; nothing was saved"));
  return 128 + AInterrupt.Signal();
}

}  // namespace

namespace CliProgram {

int Run(const QStringList &AArguments, const TOptions &AOptions) {
  const TCliOutput &Output = AOptions.Output;
  const TCliParseResult Parsed = CliArguments::Parse(AArguments);
  if (!Parsed.Error.isEmpty()) {
    Output.Message(Parsed.Error + QStringLiteral(" (see pagelift-cli --help)"));
    return ExitUsage;
  }
  const TCliArguments &A = Parsed.Arguments;
  if (A.Command == TCliArguments::TCommand::Help) {
    Output.Out(CliArguments::Usage().toUtf8());
    return ExitOk;
  }
  if (A.Command == TCliArguments::TCommand::Version) {
    Output.Line(QStringLiteral("pagelift-cli " PAGELIFT_VERSION));
    return ExitOk;
  }

  // The window's files, settings and rules; the command line keeps no task list file.
  TSessionOptions SessionOptions;
  SessionOptions.AppExePath = AOptions.AppExePath;
  SessionOptions.ExeFolderProbe = AOptions.ExeFolderProbe;
  SessionOptions.RulesUrl = AOptions.RulesUrl;
  SessionOptions.HttpOptions = AOptions.HttpOptions;
  if (A.Verbose) {
    // Each client's lines go to standard error whole, whichever thread tells them.
    const auto Lock = std::make_shared<std::mutex>();
    const TCliOutput::TWrite Err = Output.Err;
    SessionOptions.HttpOptions.Trace = [Lock, Err](const QString &ALine) {
      const std::lock_guard Guard(*Lock);
      Err(ALine.toUtf8() + '\n');
    };
  }
  SessionOptions.Encoding = A.Encoding;
  SessionOptions.Proxy = A.Proxy;
  SessionOptions.KeepProxyPassword = AOptions.KeepProxyPassword;
  TSession Session(SessionOptions);
  Session.Open();
  const TAppSettings &Settings = Session.Settings();
  // The rules may change the fetches, never what the arguments asked for: the view addresses
  // are read with the rules at hand, before anything is fetched.
  const auto Refresh = [&] { return A.Offline || RefreshRules(Session, AOptions.Interrupt); };

  int Status = ExitOk;
  if (A.Command == TCliArguments::TCommand::Search) {
    if (!Refresh()) return Interrupted(Output, *AOptions.Interrupt);
    CliSearch::TRequest Request;
    Request.KeyWord = A.KeyWord;
    Request.BookType = A.BookType;
    Request.OrderBy = A.OrderBy;
    Request.Pages = A.Pages > 0 ? A.Pages : Settings.SearchPageCount();
    Request.Json = A.Json;
    Status = CliSearch::Run(Request, Session, Output, AOptions.Interrupt);
  } else if (A.Command == TCliArguments::TCommand::Check) {
    if (!Refresh()) return Interrupted(Output, *AOptions.Interrupt);
    Status = CliCheck::Run(A.KeyWord, A.Id, Session, Output, AOptions.Interrupt);
  } else if (A.Command == TCliArguments::TCommand::Rules) {
    if (!Refresh()) return Interrupted(Output, *AOptions.Interrupt);
    Status = CliCheck::RunRules(A.InitLocal, Session, Output);
  } else {
    QStringList Ids;
    QString Folder;
    QString Error;
    // The archive is read before anything is fetched: one that cannot be read or written
    // would let every document be fetched again, or none be recorded.
    TDownloadArchive Archive;
    if (!CliGet::FileIds(A.Targets, Session.Rules().wcViewUrlPerl, Ids, Error) ||
        !CliGet::PrepareFolder(A.OutputFolder.isEmpty() ? Settings.DownloadPath() : A.OutputFolder, Folder, Error) ||
        (!A.ArchiveFile.isEmpty() && !Archive.Open(A.ArchiveFile, Error))) {
      Output.Message(Error);
      return ExitUsage;
    }
    if (!Refresh()) return Interrupted(Output, *AOptions.Interrupt);
    Status = CliGet::Run(Ids, Folder, A.Jobs > 0 ? A.Jobs : Settings.MaxRunningTasks(), Session, Output,
                         AOptions.Interrupt, A.NoContinue, A.ArchiveFile.isEmpty() ? nullptr : &Archive);
  }
  // Workers that are in their last steps leave while this run's objects still exist.
  Session.Close();
  return Status;
}

}  // namespace CliProgram
