#include "search/SearchWenkuThread_Unit1.h"

#include <QChar>
#include <QStringView>

#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------------------------
// CleanPageText: a fragment of the service's markup as plain text.
// ---------------------------------------------------------------------------------------------

namespace {

// Small letter of an ASCII capital; every other unit unchanged.
constexpr char16_t AsciiLower(char16_t AUnit) {
  return (AUnit >= u'A' && AUnit <= u'Z') ? char16_t(AUnit | 0x20) : AUnit;
}

// The first unit in [AAt, AEnd) that is one of AUnits, or AEnd. Eight units at a time where
// SSE2 is there (always on x86-64): pages are long runs of text between few markup units.
template <char16_t... AUnits>
const char16_t *FindAnyOf(const char16_t *AAt, const char16_t *AEnd) {
#ifdef __SSE2__
  while (AEnd - AAt >= 8) {
    const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AAt));
    __m128i Hits = _mm_setzero_si128();
    ((Hits = _mm_or_si128(Hits, _mm_cmpeq_epi16(Block, _mm_set1_epi16(short(AUnits))))), ...);
    const int Mask = _mm_movemask_epi8(Hits);
    if (Mask != 0)
      return AAt + (__builtin_ctz(unsigned(Mask)) >> 1);
    AAt += 8;
  }
#endif
  for (; AAt < AEnd; ++AAt)
    if (((*AAt == AUnits) || ...))
      return AAt;
  return AEnd;
}

// A unit for comparing without letter case: ASCII quickly, the rest by Unicode case folding
// (so the long s, U+017F, compares equal to "s").
char16_t FoldedUnit(char16_t AUnit) {
  if (AUnit < 0x80)
    return AsciiLower(AUnit);
  const char32_t Folded = QChar::toCaseFolded(char32_t(AUnit));
  return Folded <= 0xFFFF ? char16_t(Folded) : AUnit;
}

// Whether the units at AText start with ALowerName (small ASCII letters and ";"), letter case
// ignored.
bool StartsWithIgnoringCase(const char16_t *AText, const char16_t *AEnd,
                            std::u16string_view ALowerName) {
  if (AEnd - AText < static_cast<std::ptrdiff_t>(ALowerName.size()))
    return false;
  for (char16_t Unit : ALowerName)
    if (FoldedUnit(*AText++) != Unit)
      return false;
  return true;
}

struct TEntity {
  std::u16string_view Name;  // after the "&", with the closing ";", in small letters
  std::u16string_view Text;
};

// The nine entities the pages use. No name is a prefix of another, so at most one of them
// starts at any "&", and every replacement is shorter than its entity.
constexpr TEntity Entities[] = {
    {u"nbsp;", u" "},      {u"quot;", u"\""},      {u"gt;", u">"},
    {u"lt;", u"<"},        {u"middot;", u"\u00B7"}, {u"trade;", u" TM "},
    {u"copy;", u"(c)"},    {u"reg;", u"(R)"},      {u"amp;", u"&"},
};

// Decodes the nine entities, letter case ignored, in place, in one pass from the left; returns
// the new end. This gives exactly what replacing each entity everywhere, one after another in
// the order above, gives: no replacement holds an "&" or a ";", so none can complete an entity
// that a later step would decode, and "&amp;" comes last in that order as it does here, where
// the text after a decoded "&" is never looked at again ("&amp;lt;" gives "&lt;").
char16_t *DecodeEntitiesInPlace(char16_t *ABegin, char16_t *AEnd) {
  char16_t *Out = ABegin;
  const char16_t *In = ABegin;
  while (In < AEnd) {
    const char16_t *Amp = FindAnyOf<u'&'>(In, AEnd);
    if (Out != In)
      std::memmove(Out, In, (Amp - In) * sizeof(char16_t));
    Out += Amp - In;
    In = Amp;
    if (In == AEnd)
      break;
    *Out++ = *In++;  // the "&", kept unless an entity starts here
    for (const TEntity &Entity : Entities) {
      if (StartsWithIgnoringCase(In, AEnd, Entity.Name)) {
        --Out;
        for (char16_t Replacement : Entity.Text)
          *Out++ = Replacement;
        In += Entity.Name.size();
        break;
      }
    }
  }
  return Out;
}

// Whether a line-break or paragraph tag starts at the "<" before AAfterLt: "<br" or "<p",
// letters in either case (no other character folds to these letters), read as the text is
// after its CR LF pairs are removed ("<b\r\nr>" is a break tag).
bool StartsBreakTag(const char16_t *AAfterLt, const char16_t *AEnd) {
  auto NextUnit = [AEnd](const char16_t *&AAt) -> char16_t {
    while (AEnd - AAt >= 2 && AAt[0] == u'\r' && AAt[1] == u'\n')
      AAt += 2;
    return AAt < AEnd ? AsciiLower(*AAt++) : char16_t(0);
  };
  const char16_t First = NextUnit(AAfterLt);
  return First == u'p' || (First == u'b' && NextUnit(AAfterLt) == u'r');
}

}  // namespace

// One scan from the left over the source's UTF-16 units, straight into the result:
// - CR LF pairs are removed first, in one pass from the left (line breaks of the source vanish;
//   tags make the line breaks of the text); a pair that the removal brings together stays;
// - a "<br" or "<p" tag, up to the first ">" after it, becomes CR LF; such a tag is found
//   wherever it starts, inside another tag too, where its CR LF goes with that tag and its ">"
//   does not end it;
// - of the rest, only what lies between a ">" and the next "<" is kept, the source read as if
//   a ">" stood before it and a "<" after it; an unclosed tag runs to the end;
// - the nine entities are decoded last, so a decoded "<" or ">" is never read as markup.
QString CleanPageText(const QString &ASource) {
  if (ASource.isEmpty())
    return QString();
  try {
    QString Result(ASource.size(), Qt::Uninitialized);
    const char16_t *In = reinterpret_cast<const char16_t *>(ASource.constData());
    const char16_t *const End = In + ASource.size();
    char16_t *const Begin = reinterpret_cast<char16_t *>(Result.data());
    char16_t *Out = Begin;
    bool InText = true;
    bool HasAmpersand = false;
    while (In < End) {
      if (InText) {
        // Text runs to a CR, a tag or an entity; a ">" in text is text.
        const char16_t *Stop = FindAnyOf<u'\r', u'<', u'&'>(In, End);
        std::memcpy(Out, In, (Stop - In) * sizeof(char16_t));
        Out += Stop - In;
        In = Stop;
        if (In == End)
          break;
        if (*In == u'&') {
          HasAmpersand = true;
          *Out++ = *In++;
          continue;
        }
        if (*In == u'\r') {
          if (End - In >= 2 && In[1] == u'\n') {
            In += 2;
          } else {
            *Out++ = *In++;
          }
          continue;
        }
      } else {
        // A tag runs to its ">", unless a break tag inside it swallows that ">".
        In = FindAnyOf<u'<', u'>'>(In, End);
        if (In == End)
          break;
        if (*In == u'>') {
          InText = true;
          ++In;
          continue;
        }
      }
      // A "<": a break tag up to its ">" becomes CR LF (dropped inside a tag); any other "<"
      // starts a tag, or goes on with the one that is open.
      ++In;
      if (StartsBreakTag(In, End)) {
        const char16_t *TagEnd = FindAnyOf<u'>'>(In, End);
        if (TagEnd != End) {
          if (InText) {
            *Out++ = u'\r';
            *Out++ = u'\n';
          }
          In = TagEnd + 1;
          continue;
        }
      }
      InText = false;
    }
    if (HasAmpersand)
      Out = DecodeEntitiesInPlace(Begin, Out);
    Result.truncate(Out - Begin);
    return Result;
  } catch (...) {
    // Only a failure to allocate gets here. The page's text is then given back as it came
    // rather than lost.
    return ASource;
  }
}

// ---------------------------------------------------------------------------------------------
// The search worker and its helpers.
// ---------------------------------------------------------------------------------------------

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "web/HostPace.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QUuid>

#include <algorithm>
#include <chrono>

QString CurrentSearchTag;

namespace {

// Attempts per result page, and the pause after an attempt that raised an error.
constexpr int SearchAttempts = 5;
constexpr int SearchRetryPauseMs = 1000;
// After a 429 or 503 without a Retry-After the pause doubles with each such answer in a row
// (1, 2, 4, 8 s), up to this.
constexpr int RateLimitPauseCapMs = 120000;
// The longest stretch of a Retry-After wait between two looks at whether the search is stale.
constexpr auto StaleLookSlice = std::chrono::seconds(1);

// Removes characters up to U+0020 (blanks and control characters) from both ends.
QString TrimControls(const QString &AText) {
  qsizetype Begin = 0;
  qsizetype End = AText.size();
  while (Begin < End && AText.at(Begin).unicode() <= 0x20)
    ++Begin;
  while (End > Begin && AText.at(End - 1).unicode() <= 0x20)
    --End;
  return AText.mid(Begin, End - Begin);
}

bool SameIgnoringAsciiCase(const QString &A, const QString &B) {
  if (A.size() != B.size())
    return false;
  for (qsizetype I = 0; I < A.size(); ++I) {
    char16_t CA = A.at(I).unicode();
    char16_t CB = B.at(I).unicode();
    if (CA >= u'a' && CA <= u'z')
      CA = CA - u'a' + u'A';
    if (CB >= u'a' && CB <= u'z')
      CB = CB - u'a' + u'A';
    if (CA != CB)
      return false;
  }
  return true;
}

}  // namespace

QString NewGuidString() {
  const QUuid Guid = QUuid::createUuid();
  if (Guid.isNull())
    return QString();
  return Guid.toString(QUuid::WithBraces).toUpper();
}

QString FillSearchUrl(const QString &ASearchUrl, const QString &AKeyWord, qint32 ABookType,
                      qint32 AOrderBy) {
  QString Url = ASearchUrl;
  Url.replace(QStringLiteral("[#KeyWord#]"), AKeyWord, Qt::CaseInsensitive);
  Url.replace(QStringLiteral("[#BookType#]"), QString::number(ABookType), Qt::CaseInsensitive);
  Url.replace(QStringLiteral("[#OrderBy#]"), QString::number(AOrderBy), Qt::CaseInsensitive);
  return Url;
}

QString FillPageIndexUrl(const QString &AUrl, qint32 APage) {
  QString Url = AUrl;
  Url.replace(QStringLiteral("[#PageIndex#]"), QString::number(qint64(APage) * 10),
              Qt::CaseInsensitive);
  return Url;
}

qint32 WenkuFileTypeOf(const QString &ATypeText, const TWenkuPerlConfig &AConfig) {
  const QString *Tags[] = {&AConfig.wcTXTTypeTag, &AConfig.wcDOCTypeTag, &AConfig.wcPDFTypeTag,
                           &AConfig.wcPPTTypeTag, &AConfig.wcXLSTypeTag};
  for (qint32 I = 0; I < 5; ++I)
    if (SameIgnoringAsciiCase(ATypeText, *Tags[I]))
      return I;
  return -1;
}

namespace {

// The patterns that cut a result page into hits, compiled once for all the pages of a search,
// with the numbers of the hit's named groups.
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

// ParseSearchPage with the patterns compiled before. A pattern that did not compile throws
// where it is matched: the hit pattern only on a page with a result area.
TWenkuFileArr ParseSearchPageWith(const QString &APageText, const TSearchPatterns &APatterns,
                                  const TWenkuPerlConfig &AConfig, TPerlRegEx &ARegEx) {
  TWenkuFileArr Hits;

  ARegEx.SetPattern(APatterns.ListRange);
  ARegEx.SetSubject(APageText);
  if (!ARegEx.Match())
    return Hits;
  const QByteArray ResultArea = ARegEx.GroupUtf8(1);

  ARegEx.SetPattern(APatterns.FileList);
  ARegEx.SetSubjectUtf8(ResultArea);
  auto Field = [&ARegEx](int AGroup) { return TrimControls(ARegEx.Group(AGroup)); };

  for (bool Found = ARegEx.Match(); Found; Found = ARegEx.MatchAgain()) {
    TWenkuFile Hit;
    Hit.wfFileTitle = APatterns.GTitle < 0 ? QString() : CleanPageText(Field(APatterns.GTitle));
    Hit.wfFileId = APatterns.GId < 0 ? QString() : Field(APatterns.GId);
    Hit.wfFileType = APatterns.GType < 0 ? -1 : WenkuFileTypeOf(Field(APatterns.GType), AConfig);
    Hit.wfDownCount = QStringLiteral("下载%1次").arg(
        APatterns.GDownCount < 0 ? QStringLiteral("0") : Field(APatterns.GDownCount));
    Hit.wfPageCount = QStringLiteral("共%1页").arg(
        APatterns.GPageCount < 0 ? QStringLiteral("0") : Field(APatterns.GPageCount));
    Hit.wfSynopsis = APatterns.GSynopsis < 0 ? QString() : CleanPageText(Field(APatterns.GSynopsis));
    Hit.wfUpDateTime = APatterns.GUpDateTime < 0 ? QString() : Field(APatterns.GUpDateTime);
    Hits.append(Hit);
  }
  return Hits;
}

}  // namespace

TWenkuFileArr ParseSearchPage(const QString &APageText, const TWenkuPerlConfig &AConfig,
                              TPerlRegEx &ARegEx) {
  return ParseSearchPageWith(APageText, TSearchPatterns(AConfig), AConfig, ARegEx);
}

TSearchWenku::TSearchWenku(const QString &AUrl, const TWenkuPerlConfig &AWenkuPerlConfig,
                           TSearchListModel *AShowListView, const THttpOptions &AHttpOptions)
    : FUrl(AUrl), FWenkuPerlConfig(AWenkuPerlConfig), FShowListView(AShowListView), FHttpOptions(AHttpOptions) {
  FTagGUID = NewGuidString();
  CurrentSearchTag = FTagGUID;
  Start();
}

bool TSearchWenku::AddShowListView(const TWenkuFileArr &alWenkuFileArr) {
  bool ABreak = false;
  const bool Ran = Synchronize([this, &alWenkuFileArr, &ABreak] {
    ABreak = FTagGUID != CurrentSearchTag;
    if (ABreak)
      return;
    if (!FShowListView) {  // the window and its list are gone
      ABreak = true;
      return;
    }
    FShowListView->AppendHits(alWenkuFileArr);
  });
  return !Ran || ABreak;
}

void TSearchWenku::Execute() {
  THttpOptions HttpOptions = FHttpOptions;
  HttpOptions.RequestIntervalMs = FWenkuPerlConfig.wcRequestInterval;
  THttpClient Client(HttpOptions, &StopFlag());
  TPerlRegEx RegEx;
  QByteArray Body;
  const TSearchPatterns Patterns(FWenkuPerlConfig);
  // 429 and 503 answers without a Retry-After since the last page that was read.
  int RateLimitRun = 0;
  // Why the last page that failed all its attempts failed.
  TFailureReason LastFailure;

  // Whether a newer search has replaced this one or the list is gone (or the program is stopping).
  const auto Stale = [this] {
    bool Gone = true;
    Synchronize([&] { Gone = FTagGUID != CurrentSearchTag || !FShowListView; });
    return Gone;
  };
  // The pause after an attempt that raised an error: 1 s; after a 429 or 503 the wait its
  // Retry-After asks for (ARetryAfterMs), or without one 1, 2, 4, 8 s ... for such answers in
  // a row. False: stop.
  const auto PauseAfter = [&](bool ARateLimit, qint64 ARetryAfterMs) {
    if (!ARateLimit) return Pause(SearchRetryPauseMs);
    if (ARetryAfterMs < 0) {
      const int Shift = std::min(RateLimitRun++, 16);
      return Pause(static_cast<int>(std::min<qint64>(qint64(SearchRetryPauseMs) << Shift, RateLimitPauseCapMs)));
    }
    // The wait the service asked for, in real time (the client holds the host just as long).
    // In slices, so that a stale search does not keep its worker waiting.
    const auto Until = HostPace::TClock::now() + std::chrono::milliseconds(ARetryAfterMs);
    for (;;) {
      const auto Left = Until - HostPace::TClock::now();
      if (Left <= HostPace::TClock::duration::zero())
        return true;
      if (!HostPace::Sleep(std::min<HostPace::TClock::duration>(Left, StaleLookSlice), &StopFlag()) || Stale())
        return false;
    }
  };

  bool Stop = false;
  for (qint32 Page = 0; Page < FWenkuPerlConfig.wcSearchPageCount && !Stop; ++Page) {
    TFailureReason AttemptFailure;
    bool PageDone = false;
    for (int Attempt = 1; Attempt <= SearchAttempts; ++Attempt) {
      bool Raised = false;
      bool RateLimit = false;
      qint64 RetryAfterMs = -1;
      try {
        Body.clear();
        const int Status = Client.Get(FillPageIndexUrl(FUrl, Page), Body);
        RateLimitRun = 0;
        if (Status == 200) {
          // Decoded once to text; the matcher takes it as UTF-8 once, and only the captured
          // fields come back as text.
          const TWenkuFileArr Hits =
              ParseSearchPageWith(AnsiCodePage::ToUnicode(Body), Patterns, FWenkuPerlConfig, RegEx);
          if (!Hits.isEmpty())
            Stop = AddShowListView(Hits);
          PageDone = true;
          break;  // the page is done
        }
        // Any other status that raised nothing: the next attempt follows at once.
        AttemptFailure = {TFailureKind::Status, Status};
      } catch (const EHttpError &E) {
        Raised = true;
        RateLimit = E.Kind == THttpErrorKind::Status && (E.Status == 429 || E.Status == 503);
        RetryAfterMs = E.RetryAfterMs;
        AttemptFailure = FailureReasonOf(E);
      } catch (const EPerlRegExError &) {
        Raised = true;
        AttemptFailure = {TFailureKind::BadRule};
      } catch (...) {
        Raised = true;  // a failed hand-over: nothing the user can mend
      }
      if (Terminated())
        return;
      if (Raised && Attempt < SearchAttempts && !PauseAfter(RateLimit, RetryAfterMs))
        return;
    }
    if (!PageDone)
      LastFailure = AttemptFailure;
  }
  if (Stop)
    return;
  // The end goes to the list only while this is the newest search.
  Synchronize([this, &LastFailure] {
    if (FShowListView && FTagGUID == CurrentSearchTag)
      FShowListView->EndSearch(LastFailure);
  });
}
