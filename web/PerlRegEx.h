#pragma once
// The program's pattern matcher over PCRE2, with the matching conventions of the rules:
// compiled with UTF, caseless, ungreedy and any-newline; matched with NOTEMPTY (a match is
// never empty); JIT when available. Subjects and captures are UTF-8 bytes inside; the
// QString accessors convert.
//
// Match() always searches from the start of the subject; MatchAgain() continues right after
// the end of the previous match. ReplaceAll() replaces every non-overlapping match, left to
// right; after each replacement the search resumes right after the inserted text, in the text
// as changed so far, so "^", look-behind and \b see the replacements.

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

// An empty pattern, a pattern that does not compile, or a match that hit a PCRE2 limit.
class EPerlRegExError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TPerlRegEx {
public:
  TPerlRegEx();
  ~TPerlRegEx();
  TPerlRegEx(const TPerlRegEx &) = delete;
  TPerlRegEx &operator=(const TPerlRegEx &) = delete;

  // Sets the pattern; it is compiled on the first match (so an error shows where it is used).
  // The last few patterns that compiled stay compiled, so taking turns with them is cheap.
  void SetRegEx(const QString &ARegEx);
  const QString &RegEx() const;

  // Sets the subject (converted to UTF-8) and resets matching to its start.
  void SetSubject(const QString &ASubject);
  void SetSubjectUtf8(const QByteArray &ASubject);
  const QByteArray &SubjectUtf8() const;
  QString Subject() const;

  // First match from the start of the subject. Throws EPerlRegExError.
  bool Match();
  // Next match after the end of the previous one; false when there is none (or no previous).
  bool MatchAgain();

  // After a successful match: group 0 is the whole match; a group that took no part gives
  // the empty text. Number of capturing groups of the pattern (compiling it if needed).
  int GroupCount();
  QString Group(int AIndex) const;
  QByteArray GroupUtf8(int AIndex) const;
  // Number of the named group (names are case-sensitive), or -1 when the pattern lacks it.
  // Compiles the pattern if needed (and so may throw).
  int NamedGroup(const QString &AName);
  // Byte offset and length of the last match in the UTF-8 subject.
  int MatchedOffset() const;
  int MatchedLength() const;

  // Replaces every match in the subject with AReplacement (literal text) and returns the
  // number of replacements; the subject holds the result afterwards. A replacement is never
  // searched again, but the text before the resume point is the changed one: "^a" over "aaa"
  // with the empty text leaves "". Takes time in proportion to the subject's length. Throws
  // EPerlRegExError, and then the subject stays as it was.
  int ReplaceAll(const QString &AReplacement);

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};
