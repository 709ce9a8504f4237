#pragma once
// Target file names of download tasks: a document title made safe as a file name, and a free
// ".txt" path for it in the download folder.

#include <QSet>
#include <QString>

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

// A full path in ADownloadPath (a folder path ending in a separator; the name is appended as
// it is) of a ".txt" file for ATitle that neither exists on disk (a dangling link counts as
// existing) nor is one of ATakenPaths (the targets of the other tasks in the list): the first
// candidate, else the numbered candidates (1), (2), ... in turn. The name never holds a
// separator and always ends in ".txt", so it names a file inside the folder.
QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle,
                           const QSet<QString> &ATakenPaths = {});

}  // namespace TaskFileNames
