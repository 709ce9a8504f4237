#pragma once
// What was downloaded, so that it is not fetched again.
//
// The archive is a plain UTF-8 text file of document ids, one per line, each ended by a line
// feed: read once at the start, and a line appended (and synced to disk) after each document
// that completes. A line that is no id (empty, blanks, characters no id has, longer than an
// id can be, a last line cut off without its line feed, bytes that are not UTF-8) is passed
// over, never fatal: the file may have been edited by hand or cut by a crash. An id is in the
// archive once; ids are compared as the task list compares them (ASCII letters without regard
// to case).
//
// A document is recorded as downloaded when the task list holds it complete with its file
// still there, or when the archive holds its id (DownloadedRow, TDownloadArchive::Contains);
// the download queue asks both when it is told to skip what was downloaded.

#include <QSet>
#include <QString>

class TTaskList;

class TDownloadArchive {
public:
  // Reads the archive AFileName. A missing file is an empty archive, made by the first
  // Append; its folder must take files then. False, with AError naming the file and the
  // system's reason, when the file cannot be read or written (or made).
  bool Open(const QString &AFileName, QString &AError);

  const QString &FileName() const { return FFileName; }
  bool Contains(const QString &AId) const;
  int Count() const { return static_cast<int>(FIds.size()); }

  // Records AId: a line appended and synced, unless the archive holds it already. False,
  // with AError, when the line cannot be written, or when AId is no id the archive keeps
  // (ViewAddresses::IsBareId; another could carry a line break into the file).
  bool Append(const QString &AId, QString &AError);

private:
  QString FFileName;
  QSet<QString> FIds;         // upper-cased (ASCII letters)
  bool FCutLastLine = false;  // the file ends without a line feed: the next line starts one
};

namespace DownloadArchive {

// The row of AList whose task holds AFileId's document downloaded: complete, with its file
// still there. -1 when there is none.
int DownloadedRow(const TTaskList &AList, const QString &AFileId);

}  // namespace DownloadArchive
