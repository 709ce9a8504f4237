#pragma once
// The search worker TSearchWenku and the tag of the newest search. The records shared by
// search and download, CleanPageText, and the result pages' addresses and parser come with
// it from their own files.

#include "search/CleanPageText.h"
#include "search/SearchPageParser.h"
#include "search/WenkuRecords.h"

#include "platform/WorkerThread.h"
#include "web/HttpClient.h"

#include <QPointer>
#include <QString>

class TPerlRegEx;
class TSearchListModel;

// The tag of the newest search; empty until the first one. User-interface thread only.
extern QString CurrentSearchTag;

// A new GUID in its braced, upper-case text form (38 characters), or the empty string.
QString NewGuidString();

// One search: fetches wcSearchPageCount result pages one after another (each with the attempts
// of TAttemptPolicy), parses them and hands each page's hits to the results list on the
// user-interface thread, and when all pages are done tells the list that the search ended,
// with the reason of the last page that failed. A wait for the service (its Retry-After, or a
// long wait of the client for its host) is told to the list while it lasts. Starts in its
// constructor and frees itself when it ends. A newer search makes it stale; it then stops at
// its next hand-over of hits and adds none of them, and a stale search tells nothing.
class TSearchWenku final : public TWorkerThread {
public:
  // Called on the user-interface thread. AUrl still holds "[#PageIndex#]". AHttpOptions are
  // those of the worker's client (the program passes the defaults).
  TSearchWenku(const QString &AUrl, const TWenkuPerlConfig &AWenkuPerlConfig, TSearchListModel *AShowListView,
               const THttpOptions &AHttpOptions = {});

  // The tag of this search (set in the constructor, never changed).
  const QString &TagGUID() const { return FTagGUID; }

protected:
  void Execute() override;

private:
  // Hands one page's hits to the user-interface thread and waits. True: stop (this search is
  // stale, the list is gone, or the program is stopping). An error of the hand-over is
  // rethrown here.
  bool AddShowListView(const TWenkuFileArr &alWenkuFileArr);
  // Tells the list, while this is the newest search, that the next fetch waits AWaitMs for
  // the service.
  void ShowWait(qint64 AWaitMs);

  QString FUrl;
  TWenkuPerlConfig FWenkuPerlConfig;
  QString FTagGUID;
  QPointer<TSearchListModel> FShowListView;  // read on the user-interface thread only
  const THttpOptions FHttpOptions;
};
