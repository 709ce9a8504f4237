#pragma once
// CleanPageText written the slow, obvious way with the matcher, as a reference for the fast
// scanner: CR LF pairs removed, the source framed by ">" and "<", every "<br...>" and "<p...>"
// replaced by CR LF, then every run from a ">" to the next "<" collected. Entities are not
// decoded here; compare against CleanPageText on text without "&", or decode both the same way.

#include "web/PerlRegEx.h"

#include <QByteArray>
#include <QString>

inline QString CleanPageTextMarkupReference(const QString &ASource) {
  if (ASource.isEmpty()) return QString();
  QString Framed = QStringLiteral(">");
  for (qsizetype I = 0; I < ASource.size(); ++I) {
    if (ASource[I] == u'\r' && I + 1 < ASource.size() && ASource[I + 1] == u'\n') {
      ++I;
      continue;
    }
    Framed.append(ASource[I]);
  }
  Framed.append(u'<');

  TPerlRegEx RegEx;
  RegEx.SetSubject(Framed);
  RegEx.SetRegEx(QStringLiteral("<br[^>]*>|<p[^>]*>"));
  RegEx.ReplaceAll(QStringLiteral("\r\n"));
  RegEx.SetRegEx(QStringLiteral(">([\\S\\s]*)<"));
  QByteArray Text;
  const QByteArray &Subject = RegEx.SubjectUtf8();
  for (bool Found = RegEx.Match(); Found; Found = RegEx.MatchAgain())
    Text.append(Subject.constData() + RegEx.MatchedOffset() + 1, RegEx.MatchedLength() - 2);
  return QString::fromUtf8(Text);
}
