#pragma once
// The records shared by search and download (declared in WenkuRecords.h), and CleanPageText.

#include "search/WenkuRecords.h"

#include <QString>

// A fragment of the service's markup as plain text: line-break and paragraph tags become
// CR LF, other tags vanish, nine entities are decoded. Never throws; safe on any thread.
QString CleanPageText(const QString &ASource);

// ---------------------------------------------------------------------------------------------
// The search worker and its helpers.
// ---------------------------------------------------------------------------------------------

#include "platform/WorkerThread.h"
#include "web/HttpClient.h"

#include <QPointer>

class TPerlRegEx;
class TSearchListModel;

// The tag of the newest search; empty until the first one. User-interface thread only.
extern QString CurrentSearchTag;

// A new GUID in its braced, upper-case text form (38 characters), or the empty string.
QString NewGuidString();

// The search address: every "[#KeyWord#]" replaced by AKeyWord exactly as typed, then every
// "[#BookType#]" by ABookType, then every "[#OrderBy#]" by AOrderBy (decimal), letter case of
// the placeholders ignored. The keyword goes in first, so placeholders inside it are filled too.
QString FillSearchUrl(const QString &ASearchUrl, const QString &AKeyWord, qint32 ABookType,
                      qint32 AOrderBy);

// The address of result page APage (counted from 0): every "[#PageIndex#]" replaced by
// APage * 10, letter case ignored.
QString FillPageIndexUrl(const QString &AUrl, qint32 APage);

// wfFileType for a hit's type text: the first of the five type tags (TXT, DOC, PDF, PPT, XLS)
// equal to the text when ASCII letter case is ignored gives 0..4; none gives -1.
qint32 WenkuFileTypeOf(const QString &ATypeText, const TWenkuPerlConfig &AConfig);

// Cuts one decoded result page into hits: group 1 of wcListRangePerl is the result area, each
// successive match of wcFileListPerl there is one hit. A page without a result area has no hits.
// ARegEx is the caller's matcher (reused across pages). Throws EPerlRegExError when a pattern
// is empty or does not compile.
TWenkuFileArr ParseSearchPage(const QString &APageText, const TWenkuPerlConfig &AConfig,
                              TPerlRegEx &ARegEx);

// One search: fetches wcSearchPageCount result pages one after another (at most five attempts
// each), parses them and hands each page's hits to the results list on the user-interface
// thread, and when all pages are done tells the list that the search ended, with the reason
// of the last page that failed. Starts in its constructor and frees itself when it ends. A
// newer search makes it stale; it then stops at its next hand-over of hits and adds none of
// them, and a stale search's end tells nothing.
class TSearchWenku final : public TWorkerThread {
public:
  // Called on the user-interface thread. AUrl still holds "[#PageIndex#]". AHttpOptions are
  // those of the worker's client (the program passes the defaults).
  TSearchWenku(const QString &AUrl, const TWenkuPerlConfig &AWenkuPerlConfig,
               TSearchListModel *AShowListView, const THttpOptions &AHttpOptions = {});

  // The tag of this search (set in the constructor, never changed).
  const QString &TagGUID() const { return FTagGUID; }

protected:
  void Execute() override;

private:
  // Hands one page's hits to the user-interface thread and waits. True: stop (this search is
  // stale, the list is gone, or the program is stopping). An error of the hand-over is
  // rethrown here.
  bool AddShowListView(const TWenkuFileArr &alWenkuFileArr);

  QString FUrl;
  TWenkuPerlConfig FWenkuPerlConfig;
  QString FTagGUID;
  QPointer<TSearchListModel> FShowListView;  // read on the user-interface thread only
  const THttpOptions FHttpOptions;
};
