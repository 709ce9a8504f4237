#pragma once
// The get command: every document a task of a task list of its own, started through the
// download queue of the session, with the window's download worker, so that a document is saved under the
// name, by the unique-name rule and with the bytes that the window gives it.

#include "cli/CliOutput.h"
#include "download/SaveEncoding.h"
#include "search/WenkuRecords.h"
#include "web/HttpClient.h"

#include <QString>
#include <QStringList>

class TCliInterrupt;
class TDownloadArchive;
class TSession;

namespace CliGet {

// The document ids of the arguments, in order, each once (ASCII letters compared without
// regard to case, as the task list compares them): an argument that the view-address pattern
// AViewUrlPerl matches gives the ids it finds; any other must be a bare id (ASCII letters,
// digits, "-" and "_"). False, with AError saying which argument is wrong, otherwise.
bool FileIds(const QStringList &ATargets, const QString &AViewUrlPerl, QStringList &AIds, QString &AError);

// The folder to save into as an absolute path ending in "/", made with its missing parents.
// False, with AError, when it cannot be made or takes no file.
bool PrepareFolder(const QString &AFolder, QString &APath, QString &AError);

// Downloads AIds into AFolder (prepared), at most AJobs at once (0: no limit), as tasks of
// ASession's task list through its queue, with its download workers (its rule set, its HTTP
// options and encoding). A document whose place is kept in AFolder from an earlier run goes
// on from there; ANoContinue: those places are dropped first (unless a running program holds
// one), and every document starts at its first page.
// Prints each saved path on standard output and the progress on standard error. With
// AArchive (opened), a document whose id it holds is not fetched ("ID: already downloaded"
// on standard error; it counts as done), and the id of each document saved complete is added
// to it at once. Without it nothing is skipped, whatever the settings say: the window's
// setting is about the window's list. Returns the exit status: 0 when every document was
// saved or skipped, 1 when one failed or is incomplete, or an id could not be added to the
// archive; on AInterrupt's signal the workers stop, what they had half written is removed,
// the places of unfinished documents are kept, and 128 + signal.
int Run(const QStringList &AIds, const QString &AFolder, int AJobs, TSession &ASession, const TCliOutput &AOutput,
        TCliInterrupt *AInterrupt, bool ANoContinue = false, TDownloadArchive *AArchive = nullptr);

}  // namespace CliGet
