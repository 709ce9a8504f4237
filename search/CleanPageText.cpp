#include "search/CleanPageText.h"

#include <QChar>
#include <QStringView>

#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    if (Mask != 0) return AAt + (__builtin_ctz(unsigned(Mask)) >> 1);
    AAt += 8;
  }
#endif
  for (; AAt < AEnd; ++AAt)
    if (((*AAt == AUnits) || ...)) return AAt;
  return AEnd;
}

// A unit for comparing without letter case: ASCII quickly, the rest by Unicode case folding
// (so the long s, U+017F, compares equal to "s").
char16_t FoldedUnit(char16_t AUnit) {
  if (AUnit < 0x80) return AsciiLower(AUnit);
  const char32_t Folded = QChar::toCaseFolded(char32_t(AUnit));
  return Folded <= 0xFFFF ? char16_t(Folded) : AUnit;
}

// Whether the units at AText start with ALowerName (small ASCII letters and ";"), letter case
// ignored.
bool StartsWithIgnoringCase(const char16_t *AText, const char16_t *AEnd, std::u16string_view ALowerName) {
  if (AEnd - AText < static_cast<std::ptrdiff_t>(ALowerName.size())) return false;
  for (char16_t Unit : ALowerName)
    if (FoldedUnit(*AText++) != Unit) return false;
  return true;
}

struct TEntity {
  std::u16string_view Name;  // after the "&", with the closing ";", in small letters
  std::u16string_view Text;
};

// The nine entities the pages use. No name is a prefix of another, so at most one of them
// starts at any "&", and every replacement is shorter than its entity.
constexpr TEntity Entities[] = {
    {u"nbsp;", u" "},     {u"quot;", u"\""},  {u"gt;", u">"},    {u"lt;", u"<"},  {u"middot;", u"\u00B7"},
    {u"trade;", u" TM "}, {u"copy;", u"(c)"}, {u"reg;", u"(R)"}, {u"amp;", u"&"},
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
    if (Out != In) std::memmove(Out, In, (Amp - In) * sizeof(char16_t));
    Out += Amp - In;
    In = Amp;
    if (In == AEnd) break;
    *Out++ = *In++;  // the "&", kept unless an entity starts here
    for (const TEntity &Entity : Entities) {
      if (StartsWithIgnoringCase(In, AEnd, Entity.Name)) {
        --Out;
        for (char16_t Replacement : Entity.Text) *Out++ = Replacement;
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
    while (AEnd - AAt >= 2 && AAt[0] == u'\r' && AAt[1] == u'\n') AAt += 2;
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
  if (ASource.isEmpty()) return QString();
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
        if (In == End) break;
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
        if (In == End) break;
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
    if (HasAmpersand) Out = DecodeEntitiesInPlace(Begin, Out);
    Result.truncate(Out - Begin);
    return Result;
  } catch (...) {
    // Only a failure to allocate gets here. The page's text is then given back as it came
    // rather than lost.
    return ASource;
  }
}
