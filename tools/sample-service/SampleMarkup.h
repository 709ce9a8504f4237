#pragma once
// Writing plain text into the sample service's pages.

#include <QString>
#include <QStringList>

namespace SampleMarkup {

// Plain text as page markup: "&", "<", ">" and '"' as entities, "·" as "&middot;", and the
// second of two blanks as "&nbsp;", so that the program's markup cleanup gives the text back.
QString EscapeText(const QString &AText);

// EscapeText, with every occurrence of each word (letter case ignored) wrapped in <em>…</em>,
// as search pages mark the words that were searched for.
QString Highlight(const QString &AText, const QStringList &AWords);

}  // namespace SampleMarkup
