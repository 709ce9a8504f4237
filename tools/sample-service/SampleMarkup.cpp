#include "tools/sample-service/SampleMarkup.h"

#include <QList>

namespace SampleMarkup {

QString EscapeText(const QString &AText) {
  QString Out;
  Out.reserve(AText.size() + AText.size() / 8);
  // Blanks are judged by the source text: three in a row give one plain blank and two "&nbsp;".
  for (qsizetype I = 0; I < AText.size(); ++I) {
    const QChar C = AText[I];
    if (C == QLatin1Char('&'))
      Out += QStringLiteral("&amp;");
    else if (C == QLatin1Char('<'))
      Out += QStringLiteral("&lt;");
    else if (C == QLatin1Char('>'))
      Out += QStringLiteral("&gt;");
    else if (C == QLatin1Char('"'))
      Out += QStringLiteral("&quot;");
    else if (C == QChar(0x00B7))
      Out += QStringLiteral("&middot;");
    else if (C == QLatin1Char(' ') && I > 0 && AText[I - 1] == QLatin1Char(' '))
      Out += QStringLiteral("&nbsp;");
    else
      Out += C;
  }
  return Out;
}

QString Highlight(const QString &AText, const QStringList &AWords) {
  // Mark the characters that belong to some occurrence of some word, then write runs.
  QList<bool> Marked(AText.size(), false);
  for (const QString &Word : AWords) {
    if (Word.isEmpty()) continue;
    for (qsizetype At = AText.indexOf(Word, 0, Qt::CaseInsensitive); At >= 0;
         At = AText.indexOf(Word, At + Word.size(), Qt::CaseInsensitive))
      for (qsizetype I = At; I < At + Word.size(); ++I) Marked[I] = true;
  }
  QString Out;
  qsizetype Start = 0;
  while (Start < AText.size()) {
    qsizetype End = Start;
    while (End < AText.size() && Marked[End] == Marked[Start]) ++End;
    const QString Run = EscapeText(AText.mid(Start, End - Start));
    Out += Marked[Start] ? QStringLiteral("<em>") + Run + QStringLiteral("</em>") : Run;
    Start = End;
  }
  return Out;
}

}  // namespace SampleMarkup
