#include "web/PerlRegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Every PCRE2 object is owned by a unique_ptr that frees it with the matching free function.
struct TCodeFree {
  void operator()(pcre2_code *P) const { pcre2_code_free(P); }
};
struct TMatchDataFree {
  void operator()(pcre2_match_data *P) const { pcre2_match_data_free(P); }
};
struct TCompileContextFree {
  void operator()(pcre2_compile_context *P) const { pcre2_compile_context_free(P); }
};
struct TMatchContextFree {
  void operator()(pcre2_match_context *P) const { pcre2_match_context_free(P); }
};
struct TJitStackFree {
  void operator()(pcre2_jit_stack *P) const { pcre2_jit_stack_free(P); }
};

using TCodePtr = std::unique_ptr<pcre2_code, TCodeFree>;
using TMatchDataPtr = std::unique_ptr<pcre2_match_data, TMatchDataFree>;
using TCompileContextPtr = std::unique_ptr<pcre2_compile_context, TCompileContextFree>;
using TMatchContextPtr = std::unique_ptr<pcre2_match_context, TMatchContextFree>;
using TJitStackPtr = std::unique_ptr<pcre2_jit_stack, TJitStackFree>;

// JIT matches first run on PCRE2's small default stack (32 KiB); a match that outgrows it
// runs again on a stack of the matcher's own that may grow to about 1 MiB. Made only when
// needed, since it is a mapping of its own and most matches never need it.
constexpr PCRE2_SIZE JitStackStart = 32 * 1024;
constexpr PCRE2_SIZE JitStackMax = 1024 * 1024;

QString ErrorText(int ACode) {
  PCRE2_UCHAR Buffer[256];
  const int Len = pcre2_get_error_message(ACode, Buffer, sizeof Buffer);
  if (Len < 0) return QStringLiteral("PCRE2 error %1").arg(ACode);
  return QString::fromUtf8(reinterpret_cast<const char *>(Buffer), Len);
}

[[noreturn]] void Fail(const QString &AText) { throw EPerlRegExError(AText.toStdString()); }

// How far before the point where a search starts the pattern may look, in characters; 0 when
// it never looks back (then only whether any text precedes that point can matter, through
// "^").
//
// PCRE2's maximum look-behind is the length of the longest single look-behind (subroutines
// it calls included), with one character for \b, \B and \A. It leaves out look-behinds
// nested in look-behinds, directly or through a call (their lengths add up), a \b at the far
// end of a look-behind, a multi-line "^" (which reads the character before it) and newline
// conventions set in the pattern (a CR LF line end is two characters). So the pattern's text
// is read too, generously: every "(?<" and "(*" counts as a look-behind that may hold
// another, each adding its length and two characters. PCRE2 refuses a look-behind that holds
// itself, so the nesting ends.
int LookBehindReach(const pcre2_code *ACode, const QString &ARegEx) {
  uint32_t MaxLookBehind = 0;
  pcre2_pattern_info(ACode, PCRE2_INFO_MAXLOOKBEHIND, &MaxLookBehind);
  const bool Settings = ARegEx.contains(QLatin1String("(*"));
  bool MultiLine = false;  // an option setting such as (?m), (?im:...), (?^m)
  for (qsizetype At = ARegEx.indexOf(QLatin1String("(?")); At >= 0 && !MultiLine;
       At = ARegEx.indexOf(QLatin1String("(?"), At + 2))
    for (qsizetype I = At + 2; I < ARegEx.size(); ++I) {
      const QChar C = ARegEx.at(I);
      if (C == u'm') MultiLine = true;
      if (!(C == u'^' || C == u'-' || (C.unicode() < 0x80 && C.isLetter()))) break;
    }
  // A look-behind that reads any character counts in PCRE2's maximum (a named group also
  // opens with "(?<", so the count below may be high, never low).
  if (MaxLookBehind == 0 && !MultiLine && !Settings) return 0;
  const qint64 Openings = ARegEx.count(QLatin1String("(?<")) + ARegEx.count(QLatin1String("(*"));
  const qint64 Reach = Openings * (qint64(MaxLookBehind) + 2) + 2;
  return static_cast<int>(std::min<qint64>(Reach, std::numeric_limits<int>::max() - 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPerlPattern
// ---------------------------------------------------------------------------------------------

struct TPerlPattern::TCompiled {
  QString RegEx;
  QString Error;  // empty when the pattern compiled
  TCodePtr Code;
  bool Jit = false;
  int CaptureCount = 0;
  // How far before its starting point a search may look (LookBehindReach).
  int Reach = 0;
};

TPerlPattern::TPerlPattern() : TPerlPattern(QString()) {}

TPerlPattern::TPerlPattern(const QString &ARegEx) {
  auto Compiled = std::make_shared<TCompiled>();
  Compiled->RegEx = ARegEx;
  if (ARegEx.isEmpty()) {
    Compiled->Error = QStringLiteral("empty regular expression");
    d = std::move(Compiled);
    return;
  }
  const QByteArray Pattern = ARegEx.toUtf8();
  TCompileContextPtr Context(pcre2_compile_context_create(nullptr));
  if (!Context) {
    Compiled->Error = QStringLiteral("out of memory creating a compile context");
    d = std::move(Compiled);
    return;
  }
  pcre2_set_newline(Context.get(), PCRE2_NEWLINE_ANY);
  int ErrorCode = 0;
  PCRE2_SIZE ErrorOffset = 0;
  TCodePtr Code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.constData()),
                              static_cast<PCRE2_SIZE>(Pattern.size()), PCRE2_UTF | PCRE2_CASELESS | PCRE2_UNGREEDY,
                              &ErrorCode, &ErrorOffset, Context.get()));
  if (!Code) {
    Compiled->Error =
        QStringLiteral("regular expression error at offset %1: %2").arg(ErrorOffset).arg(ErrorText(ErrorCode));
    d = std::move(Compiled);
    return;
  }
  uint32_t Count = 0;
  pcre2_pattern_info(Code.get(), PCRE2_INFO_CAPTURECOUNT, &Count);
  // JIT when this PCRE2 has it; the interpreter gives the same results otherwise.
  Compiled->Jit = pcre2_jit_compile(Code.get(), PCRE2_JIT_COMPLETE) == 0;
  Compiled->CaptureCount = static_cast<int>(Count);
  Compiled->Reach = LookBehindReach(Code.get(), ARegEx);
  Compiled->Code = std::move(Code);
  d = std::move(Compiled);
}

TPerlPattern::~TPerlPattern() = default;
TPerlPattern::TPerlPattern(const TPerlPattern &) = default;
TPerlPattern &TPerlPattern::operator=(const TPerlPattern &) = default;

const QString &TPerlPattern::RegEx() const { return d->RegEx; }

bool TPerlPattern::IsValid() const { return d->Code != nullptr; }

const QString &TPerlPattern::Error() const { return d->Error; }

void TPerlPattern::Check() const {
  if (!d->Code) Fail(d->Error);
}

int TPerlPattern::GroupCount() const { return d->CaptureCount; }

int TPerlPattern::NamedGroup(const QString &AName) const {
  if (!d->Code || AName.isEmpty()) return -1;
  const QByteArray Name = AName.toUtf8();
  // A name used by several groups (allowed with "(?J)") gives the lowest of their numbers.
  PCRE2_SPTR First = nullptr;
  PCRE2_SPTR Last = nullptr;
  const int Rc =
      pcre2_substring_nametable_scan(d->Code.get(), reinterpret_cast<PCRE2_SPTR>(Name.constData()), &First, &Last);
  if (Rc < 0) return -1;
  if (First != nullptr) return (static_cast<int>(First[0]) << 8) | static_cast<int>(First[1]);
  return Rc;
}

// ---------------------------------------------------------------------------------------------
// TPerlRegEx
// ---------------------------------------------------------------------------------------------

struct TPerlRegEx::TPrivate {
  TPerlPattern Pattern;
  // Holds the groups of the largest pattern matched so far; made anew only for a larger one.
  TMatchDataPtr MatchData;
  TMatchContextPtr MatchContext;
  TJitStackPtr JitStack;

  const TPerlPattern::TCompiled &P() const { return *Pattern.d; }

  QByteArray Subject;
  // True when the subject is known to be valid UTF-8 (converted from text, or checked by a
  // match that PCRE2 ran with its own UTF check), so later matches may skip the check.
  bool SubjectValid = false;

  bool Matched = false;
  PCRE2_SIZE MatchStart = 0;
  PCRE2_SIZE MatchEnd = 0;

  void ResetMatch() {
    Matched = false;
    MatchStart = MatchEnd = 0;
  }

  // Raises the pattern's error; makes what matching needs that is still missing.
  void Compile() {
    Pattern.Check();
    const uint32_t Pairs = static_cast<uint32_t>(P().CaptureCount) + 1;
    if (!MatchData || pcre2_get_ovector_count(MatchData.get()) < Pairs) {
      MatchData.reset(pcre2_match_data_create(Pairs, nullptr));
      if (!MatchData) Fail(QStringLiteral("out of memory creating match data"));
    }
    if (!MatchContext) {
      MatchContext.reset(pcre2_match_context_create(nullptr));
      if (!MatchContext) Fail(QStringLiteral("out of memory creating a match context"));
    }
  }

  int Run(const char *ASubject, PCRE2_SIZE ALength, PCRE2_SIZE AStart, uint32_t AOptions) {
    return pcre2_match(P().Code.get(), reinterpret_cast<PCRE2_SPTR>(ASubject), ALength, AStart, AOptions,
                       MatchData.get(), MatchContext.get());
  }

  // Searches ASubject (ALength bytes) from the byte offset AStart with the matching
  // conventions; true on a match, whose bounds are then in the match data. Throws on an
  // invalid subject (unless SubjectValid says it was checked) and on a PCRE2 limit.
  bool Search(const char *ASubject, PCRE2_SIZE ALength, PCRE2_SIZE AStart, uint32_t AOptions = 0) {
    uint32_t Options = AOptions | PCRE2_NOTEMPTY;
    if (SubjectValid) Options |= PCRE2_NO_UTF_CHECK;
    const bool Jit = P().Jit;
    if (!Jit) Options |= PCRE2_NO_JIT;
    int Rc = Run(ASubject, ALength, AStart, Options);
    if (Rc == PCRE2_ERROR_JIT_STACKLIMIT && Jit && !JitStack) {
      JitStack.reset(pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr));
      if (JitStack) {
        pcre2_jit_stack_assign(MatchContext.get(), nullptr, JitStack.get());
        Rc = Run(ASubject, ALength, AStart, Options);
      }
    }
    // A pattern whose groups repeat once per character can outgrow any JIT stack on a long
    // page; the interpreter keeps its frames on the heap and gives the same result.
    if (Rc == PCRE2_ERROR_JIT_STACKLIMIT && Jit) Rc = Run(ASubject, ALength, AStart, Options | PCRE2_NO_JIT);
    if (Rc == PCRE2_ERROR_NOMATCH) return false;
    if (Rc < 0) Fail(QStringLiteral("regular expression match failed: %1").arg(ErrorText(Rc)));
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    // A match is never empty, so it ends after the start of the search; the guard keeps a
    // repeated search from ever standing still.
    if (Ovector[1] <= AStart || Ovector[1] < Ovector[0] || Ovector[0] < AStart)
      Fail(QStringLiteral("regular expression match did not advance"));
    return true;
  }

  // Searches the subject from the byte offset AStart; on a match records its bounds.
  bool Find(PCRE2_SIZE AStart) {
    Compile();
    Matched = false;
    if (AStart > static_cast<PCRE2_SIZE>(Subject.size())) return false;
    const bool Found = Search(Subject.constData(), static_cast<PCRE2_SIZE>(Subject.size()), AStart);
    // PCRE2 checked the subject (from offset 0 it checks all of it) and found it valid.
    if (AStart == 0) SubjectValid = true;
    if (!Found) return false;
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    MatchStart = Ovector[0];
    MatchEnd = Ovector[1];
    Matched = true;
    return true;
  }

  int ReplaceAll(const QByteArray &AReplacement);

  QByteArray GroupBytes(int AIndex) const {
    if (!Matched || AIndex < 0 || AIndex > P().CaptureCount) return {};
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    const PCRE2_SIZE Start = Ovector[2 * AIndex];
    const PCRE2_SIZE End = Ovector[2 * AIndex + 1];
    if (Start == PCRE2_UNSET || End == PCRE2_UNSET || End < Start) return {};
    return Subject.mid(static_cast<qsizetype>(Start), static_cast<qsizetype>(End - Start));
  }
};

TPerlRegEx::TPerlRegEx() : d(std::make_unique<TPrivate>()) {}

TPerlRegEx::~TPerlRegEx() = default;

void TPerlRegEx::SetRegEx(const QString &ARegEx) {
  // Setting the pattern that is set already keeps its compiled form.
  if (!d->Pattern.IsValid() || d->Pattern.RegEx() != ARegEx) d->Pattern = TPerlPattern(ARegEx);
  d->ResetMatch();
}

void TPerlRegEx::SetPattern(const TPerlPattern &APattern) {
  d->Pattern = APattern;
  d->ResetMatch();
}

const QString &TPerlRegEx::RegEx() const { return d->Pattern.RegEx(); }

void TPerlRegEx::SetSubject(const QString &ASubject) {
  d->Subject = ASubject.toUtf8();
  d->SubjectValid = true;
  d->ResetMatch();
}

void TPerlRegEx::SetSubjectUtf8(const QByteArray &ASubject) {
  d->Subject = ASubject;
  d->SubjectValid = false;
  d->ResetMatch();
}

const QByteArray &TPerlRegEx::SubjectUtf8() const { return d->Subject; }

QString TPerlRegEx::Subject() const { return QString::fromUtf8(d->Subject); }

bool TPerlRegEx::Match() {
  d->ResetMatch();
  return d->Find(0);
}

bool TPerlRegEx::MatchAgain() {
  if (!d->Matched) return false;
  return d->Find(d->MatchEnd);
}

int TPerlRegEx::GroupCount() {
  d->Pattern.Check();
  return d->Pattern.GroupCount();
}

QString TPerlRegEx::Group(int AIndex) const { return QString::fromUtf8(d->GroupBytes(AIndex)); }

QByteArray TPerlRegEx::GroupUtf8(int AIndex) const { return d->GroupBytes(AIndex); }

int TPerlRegEx::NamedGroup(const QString &AName) {
  d->Pattern.Check();
  return d->Pattern.NamedGroup(AName);
}

int TPerlRegEx::MatchedOffset() const { return d->Matched ? static_cast<int>(d->MatchStart) : 0; }

int TPerlRegEx::MatchedLength() const { return d->Matched ? static_cast<int>(d->MatchEnd - d->MatchStart) : 0; }

// Replaces every match, left to right; after each replacement the search resumes right after
// the inserted text, in the text as changed so far. That text is the result built so far
// followed by the rest of the subject, so the search runs on the subject's own bytes from the
// resume point, with just enough of the result before them:
// - a pattern that never looks back needs none of it, only whether it is empty ("^" and \A
//   match at the start of the text): when it is, the subject from the resume point is the
//   whole text to search; else the subject is searched from the resume point;
// - a pattern that looks back needs the result's last Reach characters (and one more, so that
//   the first of them is never taken for the start of the text); they are copied in front of
//   the rest of the subject in a buffer of its own, over bytes that are done with.
// So the work stays in proportion to the subject's length, whatever the number of matches.
int TPerlRegEx::TPrivate::ReplaceAll(const QByteArray &AReplacement) {
  Compile();
  const QByteArray &Source = Subject;
  const char *const From = Source.constData();
  const PCRE2_SIZE Length = static_cast<PCRE2_SIZE>(Source.size());
  QByteArray Result;
  int Count = 0;
  PCRE2_SIZE Resume = 0;  // in Source; everything before it is in Result, as changed

  // For patterns that look back: a copy of Source from WorkStart on, after WorkRoom free
  // bytes. Before each search the end of Result goes in front of Source[Resume] there, over
  // the free bytes and those of Source that are done with.
  QByteArray Work;
  PCRE2_SIZE WorkStart = 0;
  PCRE2_SIZE WorkRoom = 0;

  for (;;) {
    const char *Text = nullptr;  // what is searched: Before bytes of Result, then the rest
    PCRE2_SIZE Before = 0;
    uint32_t Options = 0;
    if (Result.isEmpty()) {
      Text = From + Resume;
    } else if (P().Reach == 0) {
      Text = From;
      Before = Resume;
    } else {
      // The end of Result: its last Reach + 1 characters, or all of it.
      const char *const Begin = Result.constData();
      const char *At = Begin + Result.size();
      for (int Characters = 0; At > Begin && Characters <= P().Reach;) {
        --At;
        if ((static_cast<unsigned char>(*At) & 0xC0) != 0x80) ++Characters;
      }
      const PCRE2_SIZE Take = static_cast<PCRE2_SIZE>(Begin + Result.size() - At);
      // Room in front of Source[Resume]: what Work had, and the bytes it holds that are done.
      if (Work.isNull() || WorkRoom + (Resume - WorkStart) < Take) {
        WorkRoom = std::max<PCRE2_SIZE>(2 * Take, 256);
        WorkStart = Resume;
        Work = QByteArray(static_cast<qsizetype>(WorkRoom), '\0');
        Work.append(From + Resume, static_cast<qsizetype>(Length - Resume));
      }
      char *const RestInWork = Work.data() + WorkRoom + (Resume - WorkStart);
      std::memcpy(RestInWork - Take, Result.constData() + Result.size() - Take, Take);
      Text = RestInWork - Take;
      Before = Take;
      // The searched text then starts inside the result, where the text does not start. The
      // reach keeps every search from reading back that far; this keeps "^" from matching
      // there all the same.
      if (Take < static_cast<PCRE2_SIZE>(Result.size())) Options |= PCRE2_NOTBOL;
    }
    const bool Found = Search(Text, Before + (Length - Resume), Before, Options);
    // The first search ran over all of the subject from its start, and PCRE2 checked it.
    SubjectValid = true;
    if (!Found) break;
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    const PCRE2_SIZE Start = Resume + (Ovector[0] - Before);
    const PCRE2_SIZE End = Resume + (Ovector[1] - Before);
    if (Count == 0) Result.reserve(Source.size());
    Result.append(From + Resume, static_cast<qsizetype>(Start - Resume));
    Result.append(AReplacement);
    Resume = End;
    ++Count;
  }
  if (Count == 0) return 0;
  Result.append(From + Resume, static_cast<qsizetype>(Length - Resume));
  // Valid pieces joined at character boundaries stay valid.
  Subject = std::move(Result);
  SubjectValid = true;
  return Count;
}

int TPerlRegEx::ReplaceAll(const QString &AReplacement) {
  d->ResetMatch();
  return d->ReplaceAll(AReplacement.toUtf8());
}
