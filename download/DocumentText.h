#pragma once
// A document's text on its way from the service's pages to the saved file: a page body read
// as strict UTF-8, the removal of boiler-plate by the rule set's patterns, and the bytes of
// the saved file in its encoding.

#include "download/SaveEncoding.h"
#include "platform/TextHelpers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TPerlPattern;
class TPerlRegEx;

namespace DownWenku {

// The body of a text page as text: strict UTF-8, and a body holding any invalid sequence
// reads as the empty text. A byte-order mark is an ordinary character.
QString DecodePageBody(const QByteArray &ABody);

// The same page as UTF-8, for matching: the body itself when DecodePageBody reads it as text
// (so its text is exactly this, read as UTF-8), else nothing.
QByteArray PageBodyUtf8(const QByteArray &ABody);

// Blanks and control characters (U+0000 to U+0020) removed from both ends: the trim of a
// page's captured fields.
using TextHelpers::TrimControl;

// Deletes every match of each pattern, in list order, each working on the result of the one
// before. Throws EPerlRegExError for a pattern that is empty or does not compile. A text
// handed over with std::move is let go as soon as the matcher holds it, and the matcher
// holds no copy of it afterwards.
QString EliminateText(QString AText, const QStringList &APatterns, TPerlRegEx &ARegEx);
// EliminateText with patterns compiled before: a pattern that did not compile throws at its
// turn.
QString RemoveMatches(QString AText, const QList<TPerlPattern> &APatterns, TPerlRegEx &ARegEx);

// The bytes of a saved document: the text up to its first NUL, split into lines at CR LF, a
// lone CR and a lone LF, each line followed by CR LF (the last one too), in AEncoding: code
// page 936 ("?" for what it cannot hold) or UTF-8 ("?" for a lone surrogate), without a
// byte-order mark either way. The empty text gives no bytes.
QByteArray EncodeDocumentText(const QString &AText, TSaveEncoding AEncoding = TSaveEncoding::Gbk);

}  // namespace DownWenku
