// CleanPageText over any text: the input's bytes read as UTF-8, or, when the input begins with
// FF FE, the bytes after them read as UTF-16 code units (so lone surrogates occur).
//
// Checked for every input:
// - it returns (no exception leaves it), an empty source gives an empty result;
// - the result is never longer than the source (tags, CR LF pairs and entities only shrink);
// - every "<" in the result is a decoded "&lt;", so there are no more of them than "&" in the
//   source (the letters of the entity may have stood apart, with CR LF or a tag between them):
//   markup never leaks through;
// - a source without "<", "&" and CR LF comes back unchanged;
// - where the matcher-based reference of the tests is at hand, the result of a source without
//   lone surrogates equals it, with the nine entities decoded the plain way: each replaced
//   everywhere, letter case ignored, in their order, "&amp;" last.
// Texts are compared after a round trip through UTF-8, since the matcher's subject is UTF-8
// and a lone surrogate has no UTF-8 form.

#include "FuzzCheck.h"

#include "search/SearchWenkuThread_Unit1.h"

#if __has_include("tests/search/CleanPageTextReference.h")
#include "tests/search/CleanPageTextReference.h"
#define PAGELIFT_HAVE_MARKUP_REFERENCE 1
#endif

#include <QString>

#include <cstdio>

namespace {

QString ThroughUtf8(const QString &AText) { return QString::fromUtf8(AText.toUtf8()); }

#ifdef PAGELIFT_HAVE_MARKUP_REFERENCE
QString DecodeEntitiesStepByStep(QString AText) {
  static const struct {
    const char16_t *Find;
    const char16_t *Replace;
  } Steps[] = {
      {u"&nbsp;", u" "},     {u"&quot;", u"\""},  {u"&gt;", u">"},    {u"&lt;", u"<"},  {u"&middot;", u"\u00B7"},
      {u"&trade;", u" TM "}, {u"&copy;", u"(c)"}, {u"&reg;", u"(R)"}, {u"&amp;", u"&"},
  };
  for (const auto &Step : Steps)
    AText.replace(QString::fromUtf16(Step.Find), QString::fromUtf16(Step.Replace), Qt::CaseInsensitive);
  return AText;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  QString Source;
  if (ASize >= 2 && AData[0] == 0xFF && AData[1] == 0xFE)
    Source = FuzzInput::Utf16Units(AData + 2, ASize - 2);
  else
    Source = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));

  QString Result;
  try {
    Result = CleanPageText(Source);
  } catch (...) { FUZZ_CHECK(false, "CleanPageText let an exception out"); }

  if (Source.isEmpty()) FUZZ_CHECK(Result.isEmpty(), "an empty source gives an empty result");
  FUZZ_CHECK(Result.size() <= Source.size(), "the result is never longer than the source");
  FUZZ_CHECK(Result.count(u'<') <= Source.count(u'&'), "every \"<\" of the result is a decoded \"&lt;\"");

  if (!Source.contains(u'<') && !Source.contains(u'&') && !Source.contains(QStringLiteral("\r\n")))
    FUZZ_CHECK(ThroughUtf8(Result) == ThroughUtf8(Source),
               "a source without markup, entities and CR LF comes back unchanged");

#ifdef PAGELIFT_HAVE_MARKUP_REFERENCE
  // Text the program reads never holds a lone surrogate (pages are decoded from UTF-8 or code
  // page 936); where the source has one, how it comes out is the matcher's business, and a
  // tag dropped between two of them may join them into one character.
  if (!Source.isValidUtf16()) return 0;
  const QString Expected = DecodeEntitiesStepByStep(CleanPageTextMarkupReference(Source));
  if (ThroughUtf8(Result) != Expected)
    std::fprintf(stderr, "result    %s\nreference %s\n", ThroughUtf8(Result).toUtf8().toHex(' ').constData(),
                 Expected.toUtf8().toHex(' ').constData());
  FUZZ_CHECK(ThroughUtf8(Result) == Expected, "the result equals the matcher-based reference");
#endif
  return 0;
}
