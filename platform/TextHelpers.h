#pragma once
// Small rules for text that several parts of the program apply alike: the trim of blanks and
// control characters, and ASCII letter case (document ids, type tags). Pure functions; safe on
// any thread.

#include <QString>

namespace TextHelpers {

// Blanks and control characters (U+0000 to U+0020) removed from both ends; any other
// character stays, an ideographic space (U+3000) too.
QString TrimControl(const QString &AText);

// The text with the ASCII letters a-z in upper case; every other character as it is.
QString AsciiUpper(const QString &AText);

// Whether the two texts are equal when the letter case of ASCII letters is ignored (any other
// character compares as it is).
bool SameIgnoringAsciiCase(const QString &A, const QString &B);

}  // namespace TextHelpers
