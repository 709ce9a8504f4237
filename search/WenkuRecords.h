#pragma once
// The records shared by search, the rules and download: one document and the rule set. Plain
// values that need QtCore only, so every worker, the rules and the models can use them without
// the search worker.

#include <QList>
#include <QString>
#include <QStringList>

// Which file a path named when the program made or saved it: device, inode, size and time of
// the last change, as the file system tells them. Another file put under the same name later,
// or the same file written to since, no longer matches.
struct TFileIdentity {
  bool Known = false;
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 Size = 0;
  qint64 ModifiedNs = 0;  // nanoseconds since the epoch
  // The empty file that reserves a task's name, with nothing saved over it yet (not a saved
  // document, however short).
  bool Reserved = false;

  friend bool operator==(const TFileIdentity &, const TFileIdentity &) = default;
};

// One document, as a search hit and as a download task. Copied by value.
struct TWenkuFile {
  QString wfFileTitle;
  QString wfFileId;       // the service's document identifier
  qint32 wfFileType = 0;  // 0 TXT, 1 DOC, 2 PDF, 3 PPT, 4 XLS, -1 none of these
  QString wfDownCount;    // display text "下载%s次"
  QString wfPageCount;    // display text "共%s页"
  QString wfSynopsis;
  QString wfUpDateTime;
  bool wfStopTask = false;      // the user deleted the task
  bool wfDownComplete = false;  // the worker reported completion
  QString wfFileName;           // full path of the task's .txt file
  // The file this program made under wfFileName for the task: the empty file that reserves the
  // name, then the saved document. Only such a file is replaced by a new download of the task
  // or removed with it.
  TFileIdentity wfFileIdentity;
  // The download folder the task was made for; the task's document is saved only directly in
  // it. Kept in the task list's file, but a kept task gets it back only while its own file
  // (wfFileIdentity) is there to show it; else it gets the settings' folder.
  QString wfDownloadFolder;
  // The file beside the document that keeps the place of its walk while the walk has not
  // completed (download/PartialDocument.h); empty: none.
  QString wfPartFileName;
  // The task was made from a document id alone and bears the stand-in title "新建任务" until
  // the first page of its first walk is read: that page's title, when the rules find one,
  // becomes its title and chooses its file name again (TTaskList::ReportTitle). Never set on
  // a search hit's task.
  bool wfTitleFromPages = false;
};

// One result page's hits.
using TWenkuFileArr = QList<TWenkuFile>;

// The rule set: addresses and patterns with which the service's pages are fetched and cut
// apart. Copied by value into every worker.
struct TWenkuPerlConfig {
  QString wcTXTTypeTag;
  QString wcDOCTypeTag;
  QString wcPDFTypeTag;
  QString wcPPTTypeTag;
  QString wcXLSTypeTag;
  QString wcSearchUrl;
  QString wcViewUrlPerl;
  QString wcListRangePerl;
  QString wcFileListPerl;
  qint32 wcSearchPageCount = 0;
  QString wcFileTextUrl;
  QString wcPageTextPerl;
  QString wcNextPageUrl;
  QString wcPageCountPerl;
  // Reads a document's title from its first text page (named group "FileTitle"); empty: no
  // title is read, and a task made from an id keeps "新建任务".
  QString wcFileTitlePerl;
  QStringList wcEliminatePerlArr;
  qint32 wcRequestInterval = 0;  // ms from the start of one fetch to a host to the next (0..60000)
};
