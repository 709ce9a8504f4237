#include "search/SearchPageParser.h"

#include "platform/TextHelpers.h"
#include "search/CleanPageText.h"

using TextHelpers::TrimControl;

QString FillSearchUrl(const QString &ASearchUrl, const QString &AKeyWord, qint32 ABookType, qint32 AOrderBy) {
  QString Url = ASearchUrl;
  Url.replace(QStringLiteral("[#KeyWord#]"), AKeyWord, Qt::CaseInsensitive);
  Url.replace(QStringLiteral("[#BookType#]"), QString::number(ABookType), Qt::CaseInsensitive);
  Url.replace(QStringLiteral("[#OrderBy#]"), QString::number(AOrderBy), Qt::CaseInsensitive);
  return Url;
}

QString FillPageIndexUrl(const QString &AUrl, qint32 APage) {
  QString Url = AUrl;
  Url.replace(QStringLiteral("[#PageIndex#]"), QString::number(qint64(APage) * 10), Qt::CaseInsensitive);
  return Url;
}

qint32 WenkuFileTypeOf(const QString &ATypeText, const TWenkuPerlConfig &AConfig) {
  const QString *Tags[] = {&AConfig.wcTXTTypeTag, &AConfig.wcDOCTypeTag, &AConfig.wcPDFTypeTag, &AConfig.wcPPTTypeTag,
                           &AConfig.wcXLSTypeTag};
  for (qint32 I = 0; I < 5; ++I)
    if (TextHelpers::SameIgnoringAsciiCase(ATypeText, *Tags[I])) return I;
  return -1;
}

TWenkuFileArr ParseSearchPage(const QString &APageText, const TSearchPatterns &APatterns,
                              const TWenkuPerlConfig &AConfig, TPerlRegEx &ARegEx) {
  TWenkuFileArr Hits;

  ARegEx.SetPattern(APatterns.ListRange);
  ARegEx.SetSubject(APageText);
  if (!ARegEx.Match()) return Hits;
  const QByteArray ResultArea = ARegEx.GroupUtf8(1);

  ARegEx.SetPattern(APatterns.FileList);
  ARegEx.SetSubjectUtf8(ResultArea);
  auto Field = [&ARegEx](int AGroup) { return TrimControl(ARegEx.Group(AGroup)); };

  for (bool Found = ARegEx.Match(); Found; Found = ARegEx.MatchAgain()) {
    TWenkuFile Hit;
    Hit.wfFileTitle = APatterns.GTitle < 0 ? QString() : CleanPageText(Field(APatterns.GTitle));
    Hit.wfFileId = APatterns.GId < 0 ? QString() : Field(APatterns.GId);
    Hit.wfFileType = APatterns.GType < 0 ? -1 : WenkuFileTypeOf(Field(APatterns.GType), AConfig);
    Hit.wfDownCount =
        QStringLiteral("下载%1次").arg(APatterns.GDownCount < 0 ? QStringLiteral("0") : Field(APatterns.GDownCount));
    Hit.wfPageCount =
        QStringLiteral("共%1页").arg(APatterns.GPageCount < 0 ? QStringLiteral("0") : Field(APatterns.GPageCount));
    Hit.wfSynopsis = APatterns.GSynopsis < 0 ? QString() : CleanPageText(Field(APatterns.GSynopsis));
    Hit.wfUpDateTime = APatterns.GUpDateTime < 0 ? QString() : Field(APatterns.GUpDateTime);
    Hits.append(Hit);
  }
  return Hits;
}

TWenkuFileArr ParseSearchPage(const QString &APageText, const TWenkuPerlConfig &AConfig, TPerlRegEx &ARegEx) {
  return ParseSearchPage(APageText, TSearchPatterns(AConfig), AConfig, ARegEx);
}
