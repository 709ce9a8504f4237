#pragma once
// The system's ANSI code page of the program's target systems: code page 936 (GBK).
// The one place where text meets that code page.

#include <QByteArray>
#include <QString>

namespace AnsiCodePage {

// Text to code page 936 bytes; a character the code page cannot hold becomes "?".
QByteArray FromUnicode(const QString &AText);

// Code page 936 bytes to text; a byte sequence the code page does not define becomes U+FFFD
// (a lone lead byte at the end likewise).
QString ToUnicode(const QByteArray &ABytes);

}  // namespace AnsiCodePage
