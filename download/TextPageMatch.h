#pragma once
// One text page of a document matched with the rule set: its text (PageTextPerl), the link to
// the next page (NextPageUrl), the page numbers (PageCountPerl) and, on a document's first
// page, its title (FileTitlePerl). The download worker walks
// with these steps, and pagelift-cli check shows what each of them found, so both read a page
// alike. Each step matches the matcher's subject, which the caller sets to the page's UTF-8
// (DownWenku::PageBodyUtf8), and throws EPerlRegExError when its pattern is empty or does not
// compile.

#include "search/WenkuRecords.h"
#include "web/PerlRegEx.h"

#include <QString>

// The text page's patterns, compiled once for a whole walk, with the numbers of their named
// groups (-1 where a pattern lacks the group).
struct TTextPagePatterns {
  explicit TTextPagePatterns(const TWenkuPerlConfig &AConfig);

  const TPerlPattern PageText;
  const TPerlPattern NextPage;
  const TPerlPattern PageCount;
  const TPerlPattern FileTitle;  // an empty rule reads no title
  const int TextGroup;
  const int UrlGroup;
  const int NumGroup;
  const int CountGroup;
  const int TitleGroup;
};

namespace TextPage {

// The rules' keys, as a failure and the check name them.
inline constexpr const char *PageTextRule = "PageTextPerl";
inline constexpr const char *NextPageRule = "NextPageUrl";
inline constexpr const char *PageCountRule = "PageCountPerl";
inline constexpr const char *FileTitleRule = "FileTitlePerl";

struct TTextMatch {
  bool Matched = false;   // the pattern matched
  bool HasGroup = false;  // and has its group PageText
  QString Text;           // the group's text, control characters trimmed and cleaned (CleanPageText)
};
TTextMatch MatchText(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx);

struct TNextMatch {
  bool Matched = false;
  bool HasGroup = false;  // the pattern has its group NextPageUrl
  QString Url;            // the link resolved against ABase, "&amp;" read as "&"
};
// ABase: the address the page came from after its redirects.
TNextMatch MatchNext(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx, const QString &ABase);

struct TCountMatch {
  bool Matched = false;
  bool HasNum = false;    // the pattern has its group PageNum
  bool HasCount = false;  // and PageCount
  QString Num;            // the groups' text, control characters trimmed
  QString Count;
};
TCountMatch MatchCount(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx);

struct TTitleMatch {
  bool Ruled = false;     // the rule is not empty
  bool Matched = false;   // the pattern matched
  bool HasGroup = false;  // the pattern has its group FileTitle
  QString Title;          // the group's text, control characters trimmed and cleaned as hit titles are
};
// The title of a document read from its first text page. An empty rule matches nothing and
// throws nothing: the title rule is optional.
TTitleMatch MatchTitle(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx);

}  // namespace TextPage
