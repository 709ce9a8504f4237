#include "download/DocumentText.h"

#include "platform/AnsiCodePage.h"
#include "web/PerlRegEx.h"

#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>

namespace DownWenku {

QString DecodePageBody(const QByteArray &ABody) {
  QStringDecoder Decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString Text = Decoder.decode(ABody);
  if (Decoder.hasError()) return QString();
  return Text;
}

QByteArray PageBodyUtf8(const QByteArray &ABody) {
  // Qt's own check, by the rule its decoder uses above.
  if (!QUtf8StringView(ABody).isValidUtf8()) return QByteArray();
  return ABody;
}

QString EliminateText(QString AText, const QStringList &APatterns, TPerlRegEx &ARegEx) {
  QList<TPerlPattern> Patterns;
  Patterns.reserve(APatterns.size());
  for (const QString &Pattern : APatterns) Patterns.append(TPerlPattern(Pattern));
  return RemoveMatches(std::move(AText), Patterns, ARegEx);
}

QString RemoveMatches(QString AText, const QList<TPerlPattern> &APatterns, TPerlRegEx &ARegEx) {
  if (APatterns.isEmpty()) return AText;
  ARegEx.SetSubject(AText);
  // The matcher holds the text now (as UTF-8); a text handed over with std::move goes here.
  AText = QString();
  for (const TPerlPattern &Pattern : APatterns) {
    ARegEx.SetPattern(Pattern);
    ARegEx.ReplaceAll(QString());
  }
  QString Result = ARegEx.Subject();
  // Nor does the matcher keep its copy of a whole document once the result is out.
  ARegEx.SetSubject(QString());
  return Result;
}

QByteArray EncodeDocumentText(const QString &AText, TSaveEncoding AEncoding) {
  const qsizetype Nul = AText.indexOf(QChar(0));
  QStringView Text = QStringView(AText).left(Nul < 0 ? AText.size() : Nul);
  // Encoded a piece at a time, so that a long document is never held a second time in
  // UTF-16 with its new line ends. A piece never ends between the halves of a surrogate pair.
  constexpr qsizetype PieceUnits = 1 << 16;
  QByteArray Result;
  QString Piece;
  Piece.reserve(PieceUnits);
  const auto Flush = [&] {
    Result += AEncoding == TSaveEncoding::Utf8 ? Piece.toUtf8() : AnsiCodePage::FromUnicode(Piece);
    Piece.resize(0);
  };
  const auto Append = [&](QStringView APart) {
    while (!APart.isEmpty()) {
      qsizetype Take = std::min(APart.size(), PieceUnits - Piece.size());
      if (Take < APart.size() && Take > 0 && APart.at(Take - 1).isHighSurrogate()) --Take;
      if (Take == 0) {
        Flush();
        continue;
      }
      Piece += APart.left(Take);
      APart = APart.mid(Take);
      if (Piece.size() >= PieceUnits - 1) Flush();
    }
  };
  while (!Text.isEmpty()) {
    qsizetype End = 0;
    while (End < Text.size() && Text.at(End) != u'\r' && Text.at(End) != u'\n') ++End;
    Append(Text.left(End));
    Append(u"\r\n");
    if (End < Text.size() && Text.at(End) == u'\r' && End + 1 < Text.size() && Text.at(End + 1) == u'\n') ++End;
    Text = Text.mid(std::min(End + 1, Text.size()));
  }
  Flush();
  return Result;
}

}  // namespace DownWenku
