#pragma once
// The download worker: walks a document's mobile text pages from the first, following each
// page's link to the next until a page has none or links back to a page already fetched in
// the walk, collects the cleaned text of every page, reports the page position to the task's
// row after every page read, and at the end removes boiler-plate and saves the text as one
// file. A walk is bounded: at its bound of pages or of collected text it ends, saves what it
// collected and fails the task as too large (the file stays).
//
// Whatever error escapes the walk (no memory above all) fails the task with its reason, and
// the worker's last report, after its connection is closed, tells the list that it has ended
// (TDownListModel::ReportWorkerEnd), also when the task was deleted meanwhile.
//
// The file is written to a temporary file in the target folder first. Only when that worked
// is it renamed over the target, on the user-interface thread and in the same step as the
// completion report, and only while the task is still in the list; and only over the file the
// program made there for the task (its reservation, or its document of an earlier download):
// anything else at that name stays, and the document takes the next free name (SaveTargetOf).
// Whatever fails on the way gives the failure report (-1/-1), with the reason of the last
// failed attempt, and leaves neither a temporary file nor a half-written target, nor the empty
// file that reserved the name; an older file of a restarted task stays until the new one
// replaces it whole.

#include "download/DownListModel.h"
#include "download/SaveEncoding.h"
#include "platform/WorkerThread.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class TPerlPattern;
class TPerlRegEx;

namespace DownWenku {

// The body of a text page as text: strict UTF-8, and a body holding any invalid sequence
// reads as the empty text. A byte-order mark is an ordinary character.
QString DecodePageBody(const QByteArray &ABody);

// The same page as UTF-8, for matching: the body itself when DecodePageBody reads it as text
// (so its text is exactly this, read as UTF-8), else nothing.
QByteArray PageBodyUtf8(const QByteArray &ABody);

// Blanks and control characters (U+0000 to U+0020) removed from both ends.
QString TrimControl(const QString &AText);

// Deletes every match of each pattern, in list order, each working on the result of the one
// before. Throws EPerlRegExError for a pattern that is empty or does not compile. A text
// handed over with std::move is let go as soon as the matcher holds it, and the matcher
// holds no copy of it afterwards.
QString EliminateText(QString AText, const QStringList &APatterns, TPerlRegEx &ARegEx);
// EliminateText with patterns compiled before: a pattern that did not compile throws at its
// turn.
QString RemoveMatches(QString AText, const QList<TPerlPattern> &APatterns, TPerlRegEx &ARegEx);

// The bytes of a saved document: the text up to its first NUL, split into lines at CR LF, a
// lone CR and a lone LF, each line followed by CR LF (the last one too), in AEncoding: code
// page 936 ("?" for what it cannot hold) or UTF-8 ("?" for a lone surrogate), without a
// byte-order mark either way. The empty text gives no bytes.
QByteArray EncodeDocumentText(const QString &AText, TSaveEncoding AEncoding = TSaveEncoding::Gbk);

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
  // ends. ATaskToken is the token of the task's row (TDownListModel): the worker reports
  // with it, and once no row holds it the worker stops at its next report. AOptions hold its
  // client's options (the window passes the defaults) and the encoding of the saved file (the
  // window passes its setting).
  TDownWenkuThread(const QString &AFileId, const QString &ASaveFileName,
                   const TWenkuPerlConfig &AWenkuPerlConfig, TDownListModel *AShowDownListView,
                   quint64 ATaskToken, const TDownWenkuOptions &AOptions = {});

protected:
  void Execute() override;

private:
  // Runs the progress report on the user-interface thread and waits for it. True: stop (the
  // task was deleted or restarted, the list is gone, or the program is stopping). A failure
  // report (-1) carries its reason.
  bool UpDateListView(qint32 uvPosition, qint32 uvMax, bool uvDownComplete,
                      const TFailureReason &uvFailure = {});
  void Walk();
  // ALastFailure: why the last attempt failed, for a walk that collected nothing.
  // ATooLarge: the walk reached its bound; what it collected is saved, and the task fails.
  void FinishWalk(QString ACollected, qint32 APosition, qint32 ATotal,
                  const QList<TPerlPattern> &AEliminatePatterns, TPerlRegEx &ARegEx,
                  const TFailureReason &ALastFailure, bool ATooLarge);

  const QString FFileId;
  const QString FSaveFileName;
  const TWenkuPerlConfig FWenkuPerlConfig;
  const QPointer<TDownListModel> FShowDownListView;  // read on the user-interface thread only
  const quint64 FTaskToken;
  const TDownWenkuOptions FOptions;
};
