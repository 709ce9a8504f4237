#include "cli/CliGet.h"

#include "cli/CliInterrupt.h"
#include "cli/CliProgress.h"
#include "download/TaskList.h"
#include "download/DownQueue.h"
#include "download/DownTasks.h"
#include "download/DownloadArchive.h"
#include "download/PartialDocument.h"
#include "download/ViewAddresses.h"
#include "platform/DurableFiles.h"
#include "platform/TextHelpers.h"
#include "session/Session.h"
#include "shell/AppPaths.h"
#include "shell/AppSettings.h"
#include "web/PerlRegEx.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

bool IsBareId(const QString &AText) {
  static const QRegularExpression Shape(QStringLiteral("^[A-Za-z0-9_-]+$"));
  return Shape.match(AText).hasMatch();
}

}  // namespace

namespace CliGet {

bool FileIds(const QStringList &ATargets, const QString &AViewUrlPerl, QStringList &AIds, QString &AError) {
  QSet<QString> Seen;
  for (const QString &Target : ATargets) {
    QStringList Found;
    QString PatternError;
    try {
      Found = ViewAddresses::FileIds(Target, AViewUrlPerl);
    } catch (const EPerlRegExError &Error) { PatternError = QString::fromUtf8(Error.what()); }
    if (Found.isEmpty()) {
      if (!IsBareId(Target)) {
        AError =
            PatternError.isEmpty()
                ? QStringLiteral("\"%1\" is neither a document id nor a view address of the service").arg(Target)
                : QStringLiteral("\"%1\" is no document id, and the rules' view-address pattern cannot be used: %2")
                      .arg(Target, PatternError);
        return false;
      }
      Found << Target;
    }
    for (const QString &Id : std::as_const(Found))
      if (!Seen.contains(TextHelpers::AsciiUpper(Id))) {
        Seen.insert(TextHelpers::AsciiUpper(Id));
        AIds << Id;
      }
  }
  return true;
}

bool PrepareFolder(const QString &AFolder, QString &APath, QString &AError) {
  const QString Path = WithTrailingSeparator(QDir::cleanPath(QDir::current().absoluteFilePath(AFolder)));
  if (!QDir().mkpath(Path) || !QFileInfo(Path).isDir()) {
    AError = QStringLiteral("cannot make the folder %1").arg(Path);
    return false;
  }
  if (!AppPaths::CanCreateFilesIn(Path)) {
    AError = QStringLiteral("cannot write into the folder %1").arg(Path);
    return false;
  }
  APath = Path;
  return true;
}

int Run(const QStringList &AIds, const QString &AFolder, int AJobs, TSession &ASession, const TCliOutput &AOutput,
        TCliInterrupt *AInterrupt, bool ANoContinue, TDownloadArchive *AArchive) {
  // Temporary files that a killed run left in the folder go, as the window's start-up does.
  // The places kept for documents stay: there is no task list here, and each worker finds its
  // document's place by its id.
  DurableFiles::RemoveLeftoverTemporaryFiles(AFolder);
  if (ANoContinue)
    for (const QString &Id : AIds) PartialDocument::RemoveUnheld(PartialDocument::FileNameFor(AFolder, Id));

  // The session's task list and queue, with the session's download workers.
  TTaskList &List = ASession.Tasks();
  TDownQueue &Queue = ASession.Queue();
  Queue.SetLimit(AJobs);
  Queue.SetSkipDownloaded(AArchive != nullptr);
  Queue.SetArchive(AArchive);
  // Each document saved complete goes into the archive as soon as it is saved, so that a run
  // stopped later still knows it.
  QStringList NotArchived;
  QMetaObject::Connection Archiving;
  if (AArchive)
    Archiving = QObject::connect(&List, &TTaskList::TaskEnded, &List, [&](quint64 AToken) {
      const int Row = List.RowOfToken(AToken);
      if (Row < 0 || List.State(Row) != TTaskState::Complete) return;
      QString Error;
      if (AArchive->Append(List.Record(Row).wfFileId, Error)) return;
      AOutput.Message(Error);
      NotArchived << List.Record(Row).wfFileId;
    });
  TCliProgress Progress(List, AOutput);
  QEventLoop Loop;
  QObject::connect(&Progress, &TCliProgress::TaskEnded, &Loop, [&] {
    if (Progress.AllEnded()) Loop.quit();
  });
  StopOnInterrupt(AInterrupt, Loop);

  int Skipped = 0;
  for (const QString &Id : AIds) {
    const TAddDownTaskResult Added = Queue.AddTask(NewTaskRecord(Id), AFolder);
    if (Added.Skipped) {
      ++Skipped;
      // The file where the list knows it, else only the archive's word.
      Progress.Note(Added.Row >= 0
                        ? QString(Id + QStringLiteral(": already downloaded: ") + List.Record(Added.Row).wfFileName)
                        : QString(Id + QStringLiteral(": already downloaded (in the archive)")));
    } else if (Added.StartWorker)
      Progress.Track(Added.Token, Id);
  }
  if (!Progress.AllEnded()) Loop.exec();
  Progress.Finish();
  QObject::disconnect(Archiving);
  Queue.SetArchive(nullptr);
  // The names of documents never saved (an interrupted run) are given back. No worker renames
  // anything now: once stopped, their hand-overs to this thread no longer run.
  for (int Row = 0; Row < List.Count(); ++Row)
    if (List.State(Row) != TTaskState::Complete) ReleaseTaskReservation(List, Row);

  const int Saved = Progress.SavedCount();
  const int Total = Progress.TaskCount();
  const QStringList Incomplete = Progress.IncompleteIds();
  const QStringList Failed = Progress.FailedIds();
  if (AInterrupt && AInterrupt->Signal() != 0) {
    QString Text = QStringLiteral("interrupted; saved %1 of %2 documents").arg(Saved).arg(Total);
    if (!Incomplete.isEmpty()) Text += QStringLiteral("; incomplete: ") + Incomplete.join(QStringLiteral(", "));
    if (const QStringList Left = Progress.UnfinishedIds() + Failed; !Left.isEmpty())
      Text += QStringLiteral("; not saved: ") + Left.join(QStringLiteral(", "));
    if (!Progress.UnfinishedIds().isEmpty() || !Incomplete.isEmpty())
      Text += QStringLiteral(" (their places are kept: the same get goes on from them)");
    AOutput.Message(Text);
    return 128 + AInterrupt->Signal();
  }
  const QString SkippedText = Skipped > 0 ? QStringLiteral("; %1 already downloaded").arg(Skipped) : QString();
  if (!Failed.isEmpty() || !Incomplete.isEmpty()) {
    QString Text = QStringLiteral("saved %1 of %2 documents").arg(Saved).arg(Total) + SkippedText;
    if (!Incomplete.isEmpty()) Text += QStringLiteral("; incomplete: ") + Incomplete.join(QStringLiteral(", "));
    if (!Failed.isEmpty()) Text += QStringLiteral("; failed: ") + Failed.join(QStringLiteral(", "));
    AOutput.Message(Text);
    return 1;
  }
  if (Total == 0 && Skipped > 0) {
    AOutput.Message(QStringLiteral("nothing to fetch: %1 already downloaded").arg(Skipped));
    return 0;
  }
  const QString Text = QStringLiteral("saved %1 of %2 documents").arg(Saved).arg(Total) + SkippedText;
  if (!NotArchived.isEmpty()) {
    AOutput.Message(Text + QStringLiteral("; not added to the archive: ") + NotArchived.join(QStringLiteral(", ")));
    return 1;
  }
  AOutput.Message(Text);
  return 0;
}

}  // namespace CliGet
