#include "search/SearchWenkuThread_Unit1.h"

#include "web/PerlRegEx.h"

#include <QStringView>

// ---------------------------------------------------------------------------------------------
// CleanPageText: a fragment of the service's markup as plain text.
// ---------------------------------------------------------------------------------------------

namespace {

struct TEntity {
  QLatin1String Name;  // after the "&", with the closing ";"
  QStringView Text;
};

// The nine entities the pages use, in the order in which they are decoded. No name is a
// prefix of another, so at most one of them starts at any "&".
constexpr TEntity Entities[] = {
    {QLatin1String("nbsp;"), u" "},      {QLatin1String("quot;"), u"\""},
    {QLatin1String("gt;"), u">"},        {QLatin1String("lt;"), u"<"},
    {QLatin1String("middot;"), u"\u00B7"}, {QLatin1String("trade;"), u" TM "},
    {QLatin1String("copy;"), u"(c)"},    {QLatin1String("reg;"), u"(R)"},
    {QLatin1String("amp;"), u"&"},
};

// Decodes the nine entities, letter case ignored, in one pass. This gives exactly what
// replacing each entity everywhere in the order above gives: no replacement text holds an
// "&" or a ";", so none can complete an entity that a later step would decode, and "&amp;"
// comes last in that order as it does here, where the text after a decoded "&" is never
// looked at again ("&amp;lt;" gives "&lt;").
QString DecodeEntities(const QString &AText) {
  const qsizetype First = AText.indexOf(u'&');
  if (First < 0)
    return AText;
  QString Result;
  Result.reserve(AText.size());
  Result.append(QStringView(AText).left(First));
  const QStringView Text(AText);
  qsizetype I = First;
  while (I < Text.size()) {
    const qsizetype Amp = Text.indexOf(u'&', I);
    if (Amp < 0) {
      Result.append(Text.mid(I));
      break;
    }
    Result.append(Text.mid(I, Amp - I));
    I = Amp + 1;
    const TEntity *Found = nullptr;
    for (const TEntity &Entity : Entities) {
      if (Text.size() - I >= Entity.Name.size() &&
          Text.mid(I, Entity.Name.size()).compare(Entity.Name, Qt::CaseInsensitive) == 0) {
        Found = &Entity;
        break;
      }
    }
    if (Found) {
      Result.append(Found->Text);
      I += Found->Name.size();
    } else {
      Result.append(u'&');
    }
  }
  return Result;
}

}  // namespace

QString CleanPageText(const QString &ASource) {
  if (ASource.isEmpty())
    return QString();
  try {
    // Line breaks of the source vanish; tags make the line breaks of the text.
    QString Source = ASource;
    Source.remove(QStringLiteral("\r\n"));

    // Bounded by ">" and "<", the text before the first tag and after the last one reads like
    // the text between two tags.
    TPerlRegEx RegEx;
    RegEx.SetSubject(u'>' + Source + u'<');

    RegEx.SetRegEx(QStringLiteral("<br[^>]*>|<p[^>]*>"));
    RegEx.ReplaceAll(QStringLiteral("\r\n"));

    // Each match runs from a ">" to the nearest "<" after it; what lies between them is text,
    // what lies between a "<" and the next ">" is a tag and is dropped.
    RegEx.SetRegEx(QStringLiteral(">([\\S\\s]*)<"));
    const QByteArray &Subject = RegEx.SubjectUtf8();
    QByteArray Text;
    Text.reserve(Subject.size());
    for (bool Found = RegEx.Match(); Found; Found = RegEx.MatchAgain()) {
      // Group 1 is the whole match without its first and last byte.
      Text.append(Subject.constData() + RegEx.MatchedOffset() + 1, RegEx.MatchedLength() - 2);
    }

    // Entities are decoded only now, so a decoded "<" or ">" is never read as markup.
    return DecodeEntities(QString::fromUtf8(Text));
  } catch (...) {
    // The fixed patterns compile and match any text, so this takes a failure to allocate.
    // The page's text is then given back as it came rather than lost.
    return ASource;
  }
}
