#pragma once
// Target file names of download tasks: a document title made safe as a file name, and a free
// ".txt" path for it in the download folder, reserved on disk so that every copy of the
// program sees it taken; and which file of such a name is the task's own.

#include "platform/FileTrash.h"
#include "search/WenkuRecords.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>

namespace TaskFileNames {

// The longest file name (one path component) that the file system takes, in UTF-8 bytes.
constexpr int MaxFileNameBytes = 255;

// The title with each of \ / : * ? " < > | and NUL replaced by one blank, the other control
// characters (U+0001 to U+001F, U+007F to U+009F) and the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069, which can make a name show
// another ending than it has) removed, then blanks removed from both ends. Other characters
// stay. A title of which nothing remains gives "新建任务", never a hidden ".txt".
QString MakeSafeFileName(const QString &ATitle);

// The clean title cut at a character boundary so that its UTF-8 form takes at most AMaxBytes
// bytes (a surrogate pair is never split).
QString CutToUtf8Bytes(const QString &AText, int AMaxBytes);

// The file name (no folder) of candidate ACounter for a clean title: "<title>.txt" for 0,
// "<title>(<n>).txt" for n >= 1, the title cut so that the whole name fits MaxFileNameBytes.
QString CandidateName(const QString &ACleanTitle, int ACounter);
// The end of candidate ACounter's name after the title: ".txt" for 0, "(<n>).txt" for n >= 1.
QString CandidateSuffix(int ACounter);

// The targets of the tasks in a list, kept so that the first free candidate of a title is
// found without trying the candidates one by one: the paths (each with the number of tasks it
// is the target of), and for every path of the form <stem>.txt or <stem>(<n>).txt the runs of
// counters in use under that stem (counter 0 for <stem>.txt). A candidate path is always
// ADownloadPath + the title cut for the counter + the counter's suffix, so a candidate is
// taken exactly when its counter is in use under its stem. Adding or removing a path costs
// about log n, and so does finding the next free counter.
class TTakenNames {
public:
  void Add(const QString &APath);
  // One task fewer with APath as its target; a path not held changes nothing.
  void Remove(const QString &APath);
  bool Contains(const QString &APath) const { return FPaths.contains(APath); }
  void Clear();
  // Room for ACount paths without growing the tables.
  void Reserve(qsizetype ACount);
  // The first counter from AFrom on whose candidate path in ADownloadPath for the clean title
  // AClean (ADownloadPath + CandidateName(AClean, counter)) is none of the paths held.
  int FirstFreeCounter(const QString &ADownloadPath, const QString &AClean, int AFrom) const;

private:
  // Counters as maximal runs, first -> last; a counter is free when no run holds it.
  using TRuns = std::map<qint64, qint64>;
  static void Insert(TRuns &ARuns, qint64 ACounter);
  static void Erase(TRuns &ARuns, qint64 ACounter);
  static qint64 FirstFreeFrom(const TRuns &ARuns, qint64 AFrom);
  template <class F>
  static void ForEachStem(const QString &APath, F AVisit);

  QHash<QString, int> FPaths;
  QHash<QString, TRuns> FStems;
};

// A full path in ADownloadPath (a folder path ending in a separator; the name is appended as
// it is) of a ".txt" file for ATitle that neither exists on disk (a dangling link counts as
// existing) nor is one of ATaken (the targets of the other tasks in the list): the first
// candidate, else the numbered candidates (1), (2), ... in turn. Only the candidates free in
// ATaken are looked for on disk. The name never holds a separator and always ends in ".txt",
// so it names a file inside the folder.
QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle, const TTakenNames &ATaken);
// The same with the taken paths as a set.
QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle, const QSet<QString> &ATakenPaths = {});

// A name reserved on disk: Path, and the identity of the empty file made there. An unknown
// identity means nothing could be made (no folder, no right to write in it): the name is only
// chosen, and the save says why it failed.
struct TReservation {
  QString Path;
  TFileIdentity Identity;
};

// MakeUniqueFileName, with the name reserved on disk: the empty file is made exclusively
// (O_CREAT | O_EXCL), so of two copies of the program that chose one name at the same moment
// one gets it and the other takes the next candidate. The reservation is the target itself
// rather than a file of another name beside it: every copy, also an older one, and any other
// program sees the name taken just by looking for the file, and the save renames the
// document over it in one step.
TReservation ReserveFileName(const QString &ADownloadPath, const QString &ATitle, const TTakenNames &ATaken);
// Reserves exactly APath; EEXIST in AError when something is there already.
TReservation ReservePath(const QString &APath, int *AError = nullptr);
// Removes the file of APath when AIdentity is a reservation and APath still names that empty
// file (nothing was saved over it). False when it is not, or could not be removed.
bool ReleaseReservation(const QString &APath, const TFileIdentity &AIdentity);

// The identity of the regular file APath names itself (a link is not followed); unknown for
// anything else.
TFileIdentity IdentityOf(const QString &APath);
// The identity of the open regular file AHandle.
TFileIdentity IdentityOfHandle(int AHandle);
// Whether APath still names the file of AIdentity: device, inode, size and modification time
// (a known identity; a link never matches).
bool IsSameFile(const QString &APath, const TFileIdentity &AIdentity);

// Whether APath names a ".txt" file directly in the folder AFolder (compared as written, with
// "." and ".." resolved, so no subfolder and no way out); a path holding NUL never does.
bool LiesInFolder(const QString &APath, const QString &AFolder);

// Whether a task kept from an earlier run may go on writing into AFolder, the download folder
// it was made for then: AFolder is an absolute path, the task's file name a ".txt" directly in
// it (LiesInFolder), and the file there is still the one this program made or saved for the
// task (IsSameFile with the kept identity: its reservation, or its saved document). Nothing but
// that file shows that the program made the task for that folder.
bool OwnsFileInFolder(const TWenkuFile &ARecord, const QString &AFolder);

// Whether the file of ARecord's task is the document this program saved for it, as it saved
// it, directly in the task's download folder (not the empty file that reserves the name).
bool IsSavedDocument(const TWenkuFile &ARecord);

// Removes the file of a deleted task: only when it lies in the task's download folder and is
// still the file this program made or saved for it. A saved document goes to the Trash, or is
// deleted where its file system has none (FileTrash::TrashOrDelete); the empty file that only
// reserves the name of an unfinished task is deleted (it holds nothing to take back, and a
// Trash full of empty files named after tasks would only hide the real ones). Stayed when the
// file was left alone.
FileTrash::TRemoval RemoveTaskFile(const TWenkuFile &ARecord);

// What 删除 does with the task of ARecord, for the action's tooltip: its saved document moved
// to the Trash, or deleted where there is none; for a task with no saved document, only the
// task (and what an unfinished one fetched so far) goes.
QString DeleteActionText(const TWenkuFile &ARecord);
// The same for no task in particular (several at once, or none chosen).
QString DeleteActionText();

}  // namespace TaskFileNames
