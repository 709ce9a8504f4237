#pragma once
// The service's result pages: their addresses (the search address and its page index filled
// in) and the hits each page holds, cut out with the rule set's patterns.

#include "search/WenkuRecords.h"
#include "web/PerlRegEx.h"

#include <QString>

// The search address: every "[#KeyWord#]" replaced by AKeyWord exactly as typed, then every
// "[#BookType#]" by ABookType, then every "[#OrderBy#]" by AOrderBy (decimal), letter case of
// the placeholders ignored. The keyword goes in first, so placeholders inside it are filled too.
QString FillSearchUrl(const QString &ASearchUrl, const QString &AKeyWord, qint32 ABookType, qint32 AOrderBy);

// The address of result page APage (counted from 0): every "[#PageIndex#]" replaced by
// APage * 10, letter case ignored.
QString FillPageIndexUrl(const QString &AUrl, qint32 APage);

// wfFileType for a hit's type text: the first of the five type tags (TXT, DOC, PDF, PPT, XLS)
// equal to the text when ASCII letter case is ignored gives 0..4; none gives -1.
qint32 WenkuFileTypeOf(const QString &ATypeText, const TWenkuPerlConfig &AConfig);

// The patterns that cut a result page into hits, compiled once for all the pages of a search,
// with the numbers of the hit's named groups. A pattern that does not compile throws where it
// is matched.
struct TSearchPatterns {
  explicit TSearchPatterns(const TWenkuPerlConfig &AConfig)
      : ListRange(AConfig.wcListRangePerl), FileList(AConfig.wcFileListPerl) {}

  const TPerlPattern ListRange;
  const TPerlPattern FileList;
  const int GTitle = FileList.NamedGroup(QStringLiteral("FileTitle"));
  const int GId = FileList.NamedGroup(QStringLiteral("FileId"));
  const int GType = FileList.NamedGroup(QStringLiteral("FileType"));
  const int GDownCount = FileList.NamedGroup(QStringLiteral("DownCount"));
  const int GPageCount = FileList.NamedGroup(QStringLiteral("PageCount"));
  const int GSynopsis = FileList.NamedGroup(QStringLiteral("Synopsis"));
  const int GUpDateTime = FileList.NamedGroup(QStringLiteral("UpDateTime"));
};

// Cuts one decoded result page into hits: group 1 of wcListRangePerl is the result area, each
// successive match of wcFileListPerl there is one hit. A page without a result area has no hits.
// ARegEx is the caller's matcher (reused across pages). Throws EPerlRegExError when a pattern
// is empty or does not compile.
TWenkuFileArr ParseSearchPage(const QString &APageText, const TWenkuPerlConfig &AConfig, TPerlRegEx &ARegEx);
// The same with the patterns compiled before: the hit pattern throws only on a page with a
// result area.
TWenkuFileArr ParseSearchPage(const QString &APageText, const TSearchPatterns &APatterns,
                              const TWenkuPerlConfig &AConfig, TPerlRegEx &ARegEx);
