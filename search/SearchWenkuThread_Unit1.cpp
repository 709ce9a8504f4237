#include "search/SearchWenkuThread_Unit1.h"

#include "web/PerlRegEx.h"

#include <QStringView>

#include <cstring>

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
    // The subject is the source in UTF-8 without its CR LF pairs (line breaks of the source
    // vanish; tags make the line breaks of the text), bounded by ">" and "<" so that the text
    // before the first tag and after the last one reads like the text between two tags. In
    // UTF-8 a CR or LF byte is always that character, so the pairs can go byte by byte.
    TPerlRegEx RegEx;
    {
      const QByteArray Source = ASource.toUtf8();
      QByteArray Framed;
      Framed.reserve(Source.size() + 2);
      Framed.append('>');
      const char *Rest = Source.constData();
      const char *const End = Rest + Source.size();
      while (Rest < End) {
        const char *Cr = static_cast<const char *>(std::memchr(Rest, '\r', End - Rest));
        if (!Cr) {
          Framed.append(Rest, End - Rest);
          break;
        }
        const bool Pair = Cr + 1 < End && Cr[1] == '\n';
        Framed.append(Rest, Cr - Rest + (Pair ? 0 : 1));
        Rest = Cr + (Pair ? 2 : 1);
      }
      Framed.append('<');
      RegEx.SetSubjectUtf8(Framed);
    }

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

    RegEx.SetSubjectUtf8(QByteArray());  // done with it: free it before the text is decoded

    // Entities are decoded only now, so a decoded "<" or ">" is never read as markup.
    return DecodeEntities(QString::fromUtf8(Text));
  } catch (...) {
    // The fixed patterns compile and match any text, so this takes a failure to allocate.
    // The page's text is then given back as it came rather than lost.
    return ASource;
  }
}

// ---------------------------------------------------------------------------------------------
// The search worker and its helpers.
// ---------------------------------------------------------------------------------------------

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QUuid>

QString CurrentSearchTag;

namespace {

// Attempts per result page, and the pause after an attempt that raised an error.
constexpr int SearchAttempts = 5;
constexpr int SearchRetryPauseMs = 1000;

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

TWenkuFileArr ParseSearchPage(const QString &APageText, const TWenkuPerlConfig &AConfig,
                              TPerlRegEx &ARegEx) {
  TWenkuFileArr Hits;

  ARegEx.SetRegEx(AConfig.wcListRangePerl);
  ARegEx.SetSubject(APageText);
  if (!ARegEx.Match())
    return Hits;
  const QByteArray ResultArea = ARegEx.GroupUtf8(1);

  ARegEx.SetRegEx(AConfig.wcFileListPerl);
  ARegEx.SetSubjectUtf8(ResultArea);
  const int GTitle = ARegEx.NamedGroup(QStringLiteral("FileTitle"));
  const int GId = ARegEx.NamedGroup(QStringLiteral("FileId"));
  const int GType = ARegEx.NamedGroup(QStringLiteral("FileType"));
  const int GDownCount = ARegEx.NamedGroup(QStringLiteral("DownCount"));
  const int GPageCount = ARegEx.NamedGroup(QStringLiteral("PageCount"));
  const int GSynopsis = ARegEx.NamedGroup(QStringLiteral("Synopsis"));
  const int GUpDateTime = ARegEx.NamedGroup(QStringLiteral("UpDateTime"));
  auto Field = [&ARegEx](int AGroup) { return TrimControls(ARegEx.Group(AGroup)); };

  for (bool Found = ARegEx.Match(); Found; Found = ARegEx.MatchAgain()) {
    TWenkuFile Hit;
    Hit.wfFileTitle = GTitle < 0 ? QString() : CleanPageText(Field(GTitle));
    Hit.wfFileId = GId < 0 ? QString() : Field(GId);
    Hit.wfFileType = GType < 0 ? -1 : WenkuFileTypeOf(Field(GType), AConfig);
    Hit.wfDownCount = QStringLiteral("下载%1次").arg(GDownCount < 0 ? QStringLiteral("0")
                                                                     : Field(GDownCount));
    Hit.wfPageCount = QStringLiteral("共%1页").arg(GPageCount < 0 ? QStringLiteral("0")
                                                                  : Field(GPageCount));
    Hit.wfSynopsis = GSynopsis < 0 ? QString() : CleanPageText(Field(GSynopsis));
    Hit.wfUpDateTime = GUpDateTime < 0 ? QString() : Field(GUpDateTime);
    Hits.append(Hit);
  }
  return Hits;
}

TSearchWenku::TSearchWenku(const QString &AUrl, const TWenkuPerlConfig &AWenkuPerlConfig,
                           TSearchListModel *AShowListView)
    : FUrl(AUrl), FWenkuPerlConfig(AWenkuPerlConfig), FShowListView(AShowListView) {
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
  THttpClient Client(THttpClient::DefaultReadTimeoutMs, &StopFlag());
  TPerlRegEx RegEx;
  QByteArray Body;

  bool Stop = false;
  for (qint32 Page = 0; Page < FWenkuPerlConfig.wcSearchPageCount && !Stop; ++Page) {
    for (int Attempt = 1; Attempt <= SearchAttempts; ++Attempt) {
      bool Raised = false;
      try {
        Body.clear();
        const int Status = Client.Get(FillPageIndexUrl(FUrl, Page), Body);
        if (Status == 200) {
          const TWenkuFileArr Hits =
              ParseSearchPage(AnsiCodePage::ToUnicode(Body), FWenkuPerlConfig, RegEx);
          if (!Hits.isEmpty())
            Stop = AddShowListView(Hits);
          break;  // the page is done
        }
        // Any other status that raised nothing: the next attempt follows at once.
      } catch (...) {
        Raised = true;
      }
      if (Terminated())
        return;
      if (Raised && Attempt < SearchAttempts && !Pause(SearchRetryPauseMs))
        return;
    }
  }
}
