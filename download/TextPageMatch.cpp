/*
 * Reads one downloaded text page through up to four separate pattern steps that share the caller's
 * matcher. A step installs its own pattern, matches once and copies what it needs into a result
 * struct, so nothing returned depends on the matcher once the next step replaces the pattern.
 */
#include "download/TextPageMatch.h"

#include "platform/TextHelpers.h"
#include "search/CleanPageText.h"
#include "web/CombineUrl.h"

using TextHelpers::TrimControl;

// Members initialise in declaration order, so the patterns must stay declared ahead of the group
// numbers looked up from them.
TTextPagePatterns::TTextPagePatterns(const TWenkuPerlConfig &AConfig)
    : PageText(AConfig.wcPageTextPerl),
      NextPage(AConfig.wcNextPageUrl),
      PageCount(AConfig.wcPageCountPerl),
      FileTitle(AConfig.wcFileTitlePerl),
      TextGroup(PageText.NamedGroup(QStringLiteral("PageText"))),
      UrlGroup(NextPage.NamedGroup(QStringLiteral("NextPageUrl"))),
      NumGroup(PageCount.NamedGroup(QStringLiteral("PageNum"))),
      CountGroup(PageCount.NamedGroup(QStringLiteral("PageCount"))),
      TitleGroup(FileTitle.NamedGroup(QStringLiteral("FileTitle"))) {}

namespace TextPage {

TTextMatch MatchText(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx) {
  TTextMatch Result;
  ARegEx.SetPattern(APatterns.PageText);
  Result.Matched = ARegEx.Match();
  Result.HasGroup = APatterns.TextGroup >= 0;
  // Trimming works on the raw group; blanks that cleaning makes at the ends are not trimmed again
  // here.
  if (Result.Matched && Result.HasGroup) Result.Text = CleanPageText(TrimControl(ARegEx.Group(APatterns.TextGroup)));
  return Result;
}

TNextMatch MatchNext(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx, const QString &ABase) {
  TNextMatch Result;
  ARegEx.SetPattern(APatterns.NextPage);
  Result.Matched = ARegEx.Match();
  Result.HasGroup = APatterns.UrlGroup >= 0;
  if (Result.Matched && Result.HasGroup) {
    Result.Url = CombineUrl(ABase, TrimControl(ARegEx.Group(APatterns.UrlGroup)));
    // One pass only: "?a=1&amp;pn=2" becomes "?a=1&pn=2", while "&amp;amp;" still leaves "&amp;".
    Result.Url.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
  }
  return Result;
}

TCountMatch MatchCount(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx) {
  TCountMatch Result;
  ARegEx.SetPattern(APatterns.PageCount);
  Result.Matched = ARegEx.Match();
  Result.HasNum = APatterns.NumGroup >= 0;
  Result.HasCount = APatterns.CountGroup >= 0;
  if (Result.Matched) {
    // The two groups are read independently, so a pattern with only one of them still yields that
    // number.
    if (Result.HasNum) Result.Num = TrimControl(ARegEx.Group(APatterns.NumGroup));
    if (Result.HasCount) Result.Count = TrimControl(ARegEx.Group(APatterns.CountGroup));
  }
  return Result;
}

TTitleMatch MatchTitle(const TTextPagePatterns &APatterns, TPerlRegEx &ARegEx) {
  TTitleMatch Result;
  Result.Ruled = !APatterns.FileTitle.RegEx().isEmpty();
  // Leaving before SetPattern keeps an empty rule from reaching Match, which would throw.
  if (!Result.Ruled) return Result;
  ARegEx.SetPattern(APatterns.FileTitle);
  Result.Matched = ARegEx.Match();
  Result.HasGroup = APatterns.TitleGroup >= 0;
  if (Result.Matched && Result.HasGroup) Result.Title = CleanPageText(TrimControl(ARegEx.Group(APatterns.TitleGroup)));
  return Result;
}

}  // namespace TextPage
