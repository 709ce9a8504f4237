#pragma once
// The program's pattern matcher over PCRE2, with the matching conventions of the rules:
// compiled with UTF, caseless, ungreedy and any-newline; matched with NOTEMPTY (a match is
// never empty); JIT when available. Subjects and captures are UTF-8 bytes inside; the
// QString accessors convert.
//
// TPerlPattern is a pattern compiled once; a worker compiles its rule set when it starts and
// hands each pattern to its matcher in turn. TPerlRegEx matches one pattern at a time over
// one subject.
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

// A pattern compiled with the matching conventions, once, when it is made. Copies share the
// compiled form, which never changes: any number of matchers on any threads may use it. A
// pattern that is empty or does not compile keeps its error, and every match with it raises
// that error (so the error shows where the pattern is used, as often as it is used).
class TPerlPattern {
public:
  // The empty pattern, which does not compile.
  TPerlPattern();
  explicit TPerlPattern(const QString &ARegEx);
  ~TPerlPattern();
  TPerlPattern(const TPerlPattern &);
  TPerlPattern &operator=(const TPerlPattern &);

  const QString &RegEx() const;
  // False for a pattern that is empty or does not compile; Error() then says why.
  bool IsValid() const;
  const QString &Error() const;
  // Throws EPerlRegExError with Error() unless the pattern compiled.
  void Check() const;
  // Number of capturing groups; 0 for a pattern that did not compile.
  int GroupCount() const;
  // Number of the named group (names are case-sensitive; a name used by several groups gives
  // the lowest of their numbers), or -1 when the pattern lacks it or did not compile.
  int NamedGroup(const QString &AName) const;

private:
  friend class TPerlRegEx;
  struct TCompiled;
  std::shared_ptr<const TCompiled> d;
};

class TPerlRegEx {
public:
  TPerlRegEx();
  ~TPerlRegEx();
  TPerlRegEx(const TPerlRegEx &) = delete;
  TPerlRegEx &operator=(const TPerlRegEx &) = delete;

  // Sets the pattern, compiling it unless it is the one set already. A pattern that does not
  // compile raises its error where it is used (matching, GroupCount, NamedGroup), not here.
  void SetRegEx(const QString &ARegEx);
  // Sets a pattern compiled before; nothing is compiled again. The subject stays.
  void SetPattern(const TPerlPattern &APattern);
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
