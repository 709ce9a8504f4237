#pragma once
// The download worker: walks a document's mobile text pages from the first, following each
// page's link to the next until a page has none or links back to a page already fetched in
// the walk, collects the cleaned text of every page, reports the page position to the task's
// row after every page read, and at the end removes boiler-plate and saves the text as one
// file. A walk is bounded: at its bound of pages or of collected text it ends, saves what it
// collected and fails the task as too large (the file stays).
//
// A walk is complete only when it ended on a page it read whose next link is missing or leads
// back to a page it has read, and, when the pages carry numbers (a page-count pattern with both
// groups), that page's number is the total. Any other end after some text was collected saves
// that text the same way and reports the task incomplete (TTaskList::ReportIncomplete), with
// the page where it stopped and why, and no completion notice.
//
// The walk keeps its place beside the document (download/PartialDocument.h), written before
// each new address is fetched. A worker that starts with a kept place of this document and of
// the rules' first-page address goes on from there; one whose task named a place that is
// gone, damaged or of another walk starts at page 1 and its row says so (ReportWalkStart). The
// place goes when the task completes or fails; a stopped worker (deleted, paused, the program
// closing) leaves it, and takes no page that came after the stop.
//
// A task made from a document id alone (wfTitleFromPages) learns its title from the first page
// of a walk that begins at page 1: the rules' title pattern is matched there and its group,
// cleaned as hit titles are, is reported before that page's progress (TTaskList::ReportTitle),
// so the document is saved under a name chosen from it. A title rule that is empty, does not
// compile, lacks its group or finds nothing costs the download nothing.
//
// Whatever error escapes the walk (no memory above all) fails the task with its reason, and
// the worker's last report, after its connection is closed, tells the list that it has ended
// (TTaskList::ReportWorkerEnd), also when the task was deleted meanwhile.
//
// The file is written to a temporary file in the target folder first. Only when that worked
// is it renamed over the target, on the user-interface thread and in the same step as the
// completion report, and only while the task is still in the list; and only over the file the
// program made there for the task (its reservation, or its document of an earlier download):
// anything else at that name stays, and the document takes the next free name (SaveTargetOf).
// Whatever fails on the way gives the failure report (-1/-1), with the reason of the last
// failed attempt (the attempts are those of TAttemptPolicy, and a wait for the service shows
// in the task's row), and leaves neither a temporary file nor a half-written target, nor the
// empty file that reserved the name; an older file of a restarted task stays until the new
// one replaces it whole.

#include "download/DocumentText.h"
#include "download/TaskList.h"
#include "download/SaveEncoding.h"
#include "platform/WorkerThread.h"
#include "search/WenkuRecords.h"
#include "web/HttpClient.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class TKeptText;

// The page body's check, the removal and the encoding of the saved bytes (DownWenku::) come
// from download/DocumentText.h.
namespace DownWenku {

// The first page address: every "[#FileID#]" (any letter case) replaced by AFileId.
QString FirstPageUrl(const QString &AFileTextUrl, const QString &AFileId);

}  // namespace DownWenku

// What a download worker is made with besides its task: its client's options, the encoding
// of the saved file and the bounds of a walk. Made from client options alone, the file is
// saved in GBK.
struct TDownWenkuOptions {
  static constexpr qint32 DefaultMaxPages = 100000;
  static constexpr qint64 DefaultMaxTextBytes = qint64(512) * 1024 * 1024;

  TDownWenkuOptions(const THttpOptions &AHttp = {}, TSaveEncoding AEncoding = TSaveEncoding::Gbk)
      : Http(AHttp), Encoding(AEncoding) {}
  THttpOptions Http;
  TSaveEncoding Encoding;
  // The most pages a walk reads; a page beyond it ends the walk as too large.
  qint32 MaxPages = DefaultMaxPages;
  // The most text a walk collects, as the worker holds it (two bytes for each UTF-16 unit): a
  // page whose text would take it beyond ends the walk as too large, without its text.
  qint64 MaxTextBytes = DefaultMaxTextBytes;
  // Called on the worker's thread after each page is read, before its report, with the page
  // number the walk has reached; what it throws escapes the walk as an error of the walk's
  // own would. For tests; empty in the program.
  std::function<void(qint32 APosition)> PageRead;
};

class TDownWenkuThread final : public TWorkerThread {
public:
  // Called on the user-interface thread; the worker starts at once and frees itself when it
  // ends. ATaskToken is the token of the task in ATasks: the worker reports with it, and
  // once no row holds it (or the list is gone) the worker stops at its next report. AOptions
  // hold its client's options (the window passes the defaults) and the encoding of the saved
  // file (the window passes its setting).
  TDownWenkuThread(const QString &AFileId, const QString &ASaveFileName, const TWenkuPerlConfig &AWenkuPerlConfig,
                   TTaskList *ATasks, quint64 ATaskToken, const TDownWenkuOptions &AOptions = {});

protected:
  void Execute() override;

private:
  // Runs the progress report on the user-interface thread and waits for it. True: stop (the
  // task was deleted or restarted, the list is gone, or the program is stopping). A failure
  // report (-1) carries its reason.
  bool UpDateListView(qint32 uvPosition, qint32 uvMax, bool uvDownComplete, const TFailureReason &uvFailure = {});
  void Walk();
  // How a walk ended.
  struct TWalkEnd {
    // On the document's last page: read, no next page, its number the total.
    bool Complete = false;
    // The walk reached its bound; what it collected is saved, and the task fails.
    bool TooLarge = false;
    // Why the last attempt failed, for a walk that collected nothing.
    TFailureReason LastFailure;
    // Where and why a walk that is not complete stopped (None: no next page before the total).
    qint32 StopPage = 0;
    TFailureReason StopReason;
  };
  // AKept: the walk's kept place, which goes when the task ends for good.
  void FinishWalk(QString ACollected, qint32 APosition, qint32 ATotal, const QList<TPerlPattern> &AEliminatePatterns,
                  TPerlRegEx &ARegEx, const TWalkEnd &AEnd, TKeptText &AKept);

  const QString FFileId;
  const QString FSaveFileName;
  const TWenkuPerlConfig FWenkuPerlConfig;
  const QPointer<TTaskList> FTasks;  // read on the user-interface thread only
  const quint64 FTaskToken;
  const TDownWenkuOptions FOptions;
};
