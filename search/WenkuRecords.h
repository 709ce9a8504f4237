#pragma once
// The records shared by search, the rules and download: one document and the rule set. Plain
// values that need QtCore only, so every worker, the rules and the models can use them without
// the search worker.

#include <QList>
#include <QString>
#include <QStringList>

// One document, as a search hit and as a download task. Copied by value.
struct TWenkuFile {
  QString wfFileTitle;
  QString wfFileId;      // the service's document identifier
  qint32 wfFileType = 0; // 0 TXT, 1 DOC, 2 PDF, 3 PPT, 4 XLS, -1 none of these
  QString wfDownCount;   // display text "下载%s次"
  QString wfPageCount;   // display text "共%s页"
  QString wfSynopsis;
  QString wfUpDateTime;
  bool wfStopTask = false;     // the user deleted the task
  bool wfDownComplete = false; // the worker reported completion
  QString wfFileName;          // full path of the task's .txt file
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
  QStringList wcEliminatePerlArr;
  qint32 wcRequestInterval = 0;  // ms from the start of one fetch to a host to the next (0..60000)
};
