#include "web/PerlRegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

// How many patterns set before stay compiled. A worker takes turns with a few patterns on
// every page (a text page's text, next link and page numbers; a result page's range and
// hits), and compiling one for JIT costs more than matching it on a whole page.
constexpr std::size_t RecentPatterns = 8;

QString ErrorText(int ACode) {
  PCRE2_UCHAR Buffer[256];
  const int Len = pcre2_get_error_message(ACode, Buffer, sizeof Buffer);
  if (Len < 0)
    return QStringLiteral("PCRE2 error %1").arg(ACode);
  return QString::fromUtf8(reinterpret_cast<const char *>(Buffer), Len);
}

[[noreturn]] void Fail(const QString &AText) { throw EPerlRegExError(AText.toStdString()); }

}  // namespace

struct TPerlRegEx::TPrivate {
  // A compiled pattern with its match data.
  struct TCompiled {
    QString RegEx;
    TCodePtr Code;
    TMatchDataPtr MatchData;
    bool Jit = false;
    int CaptureCount = 0;
  };

  QString RegEx;
  TCodePtr Code;
  TMatchDataPtr MatchData;
  TMatchContextPtr MatchContext;
  TJitStackPtr JitStack;
  bool Jit = false;
  int CaptureCount = 0;
  // Patterns compiled before the current one, the most recently set first. Only patterns
  // that compiled are kept; a broken one fails again each time it is used.
  std::vector<TCompiled> Recent;

  // Sets the pattern: the compiled form of a recent one is taken back, any other is compiled
  // on first use. The current compiled pattern goes to the front of the recent ones.
  void Select(const QString &ARegEx) {
    if (Code && RegEx == ARegEx)
      return;
    TCompiled Taken;
    for (auto It = Recent.begin(); It != Recent.end(); ++It)
      if (It->RegEx == ARegEx) {
        Taken = std::move(*It);
        Recent.erase(It);
        break;
      }
    if (Code) {
      Recent.insert(Recent.begin(), TCompiled{std::move(RegEx), std::move(Code), std::move(MatchData), Jit,
                                              CaptureCount});
      if (Recent.size() > RecentPatterns)
        Recent.pop_back();
    }
    RegEx = ARegEx;
    Code = std::move(Taken.Code);
    MatchData = std::move(Taken.MatchData);
    Jit = Taken.Jit;
    CaptureCount = Taken.CaptureCount;
  }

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

  void Compile() {
    if (Code)
      return;
    if (RegEx.isEmpty())
      Fail(QStringLiteral("empty regular expression"));
    const QByteArray Pattern = RegEx.toUtf8();
    TCompileContextPtr Context(pcre2_compile_context_create(nullptr));
    if (!Context)
      Fail(QStringLiteral("out of memory creating a compile context"));
    pcre2_set_newline(Context.get(), PCRE2_NEWLINE_ANY);
    int ErrorCode = 0;
    PCRE2_SIZE ErrorOffset = 0;
    TCodePtr NewCode(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.constData()),
                                   static_cast<PCRE2_SIZE>(Pattern.size()),
                                   PCRE2_UTF | PCRE2_CASELESS | PCRE2_UNGREEDY, &ErrorCode,
                                   &ErrorOffset, Context.get()));
    if (!NewCode)
      Fail(QStringLiteral("regular expression error at offset %1: %2")
               .arg(ErrorOffset)
               .arg(ErrorText(ErrorCode)));
    TMatchDataPtr NewMatchData(pcre2_match_data_create_from_pattern(NewCode.get(), nullptr));
    if (!NewMatchData)
      Fail(QStringLiteral("out of memory creating match data"));
    uint32_t Count = 0;
    pcre2_pattern_info(NewCode.get(), PCRE2_INFO_CAPTURECOUNT, &Count);

    // JIT when this PCRE2 has it; the interpreter gives the same results otherwise.
    const bool NewJit = pcre2_jit_compile(NewCode.get(), PCRE2_JIT_COMPLETE) == 0;
    if (!MatchContext) {
      MatchContext.reset(pcre2_match_context_create(nullptr));
      if (!MatchContext)
        Fail(QStringLiteral("out of memory creating a match context"));
    }

    Code = std::move(NewCode);
    MatchData = std::move(NewMatchData);
    Jit = NewJit;
    CaptureCount = static_cast<int>(Count);
  }

  int Run(PCRE2_SIZE AStart, uint32_t AOptions) {
    return pcre2_match(Code.get(), reinterpret_cast<PCRE2_SPTR>(Subject.constData()),
                       static_cast<PCRE2_SIZE>(Subject.size()), AStart, AOptions,
                       MatchData.get(), MatchContext.get());
  }

  // Searches from the byte offset AStart; on a match records its bounds.
  bool Find(PCRE2_SIZE AStart) {
    Compile();
    Matched = false;
    if (AStart > static_cast<PCRE2_SIZE>(Subject.size()))
      return false;
    uint32_t Options = PCRE2_NOTEMPTY;
    if (SubjectValid)
      Options |= PCRE2_NO_UTF_CHECK;
    if (!Jit)
      Options |= PCRE2_NO_JIT;
    int Rc = Run(AStart, Options);
    if (Rc == PCRE2_ERROR_JIT_STACKLIMIT && Jit && !JitStack) {
      JitStack.reset(pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr));
      if (JitStack) {
        pcre2_jit_stack_assign(MatchContext.get(), nullptr, JitStack.get());
        Rc = Run(AStart, Options);
      }
    }
    // A pattern whose groups repeat once per character can outgrow any JIT stack on a long
    // page; the interpreter keeps its frames on the heap and gives the same result.
    if (Rc == PCRE2_ERROR_JIT_STACKLIMIT && Jit)
      Rc = Run(AStart, Options | PCRE2_NO_JIT);
    if (Rc == PCRE2_ERROR_NOMATCH) {
      // PCRE2 checked the subject (from offset 0 it checks all of it) and found it valid.
      if (AStart == 0)
        SubjectValid = true;
      return false;
    }
    if (Rc < 0)
      Fail(QStringLiteral("regular expression match failed: %1").arg(ErrorText(Rc)));
    if (AStart == 0)
      SubjectValid = true;
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    MatchStart = Ovector[0];
    MatchEnd = Ovector[1];
    // A match is never empty, so it ends after the start of the search; the guard keeps a
    // repeated search from ever standing still.
    if (MatchEnd <= AStart || MatchEnd < MatchStart)
      Fail(QStringLiteral("regular expression match did not advance"));
    Matched = true;
    return true;
  }

  QByteArray GroupBytes(int AIndex) const {
    if (!Matched || AIndex < 0 || AIndex > CaptureCount)
      return {};
    const PCRE2_SIZE *Ovector = pcre2_get_ovector_pointer(MatchData.get());
    const PCRE2_SIZE Start = Ovector[2 * AIndex];
    const PCRE2_SIZE End = Ovector[2 * AIndex + 1];
    if (Start == PCRE2_UNSET || End == PCRE2_UNSET || End < Start)
      return {};
    return Subject.mid(static_cast<qsizetype>(Start), static_cast<qsizetype>(End - Start));
  }
};

TPerlRegEx::TPerlRegEx() : d(std::make_unique<TPrivate>()) {}

TPerlRegEx::~TPerlRegEx() = default;

void TPerlRegEx::SetRegEx(const QString &ARegEx) {
  d->Select(ARegEx);
  d->ResetMatch();
}

const QString &TPerlRegEx::RegEx() const { return d->RegEx; }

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
  if (!d->Matched)
    return false;
  return d->Find(d->MatchEnd);
}

int TPerlRegEx::GroupCount() {
  d->Compile();
  return d->CaptureCount;
}

QString TPerlRegEx::Group(int AIndex) const { return QString::fromUtf8(d->GroupBytes(AIndex)); }

QByteArray TPerlRegEx::GroupUtf8(int AIndex) const { return d->GroupBytes(AIndex); }

int TPerlRegEx::NamedGroup(const QString &AName) {
  d->Compile();
  if (AName.isEmpty())
    return -1;
  const QByteArray Name = AName.toUtf8();
  // A name used by several groups (allowed with "(?J)") gives the lowest of their numbers.
  PCRE2_SPTR First = nullptr;
  PCRE2_SPTR Last = nullptr;
  const int Rc = pcre2_substring_nametable_scan(
      d->Code.get(), reinterpret_cast<PCRE2_SPTR>(Name.constData()), &First, &Last);
  if (Rc < 0)
    return -1;
  if (First != nullptr)
    return (static_cast<int>(First[0]) << 8) | static_cast<int>(First[1]);
  return Rc;
}

int TPerlRegEx::MatchedOffset() const {
  return d->Matched ? static_cast<int>(d->MatchStart) : 0;
}

int TPerlRegEx::MatchedLength() const {
  return d->Matched ? static_cast<int>(d->MatchEnd - d->MatchStart) : 0;
}

int TPerlRegEx::ReplaceAll(const QString &AReplacement) {
  d->ResetMatch();
  const QByteArray Replacement = AReplacement.toUtf8();
  const QByteArray &Source = d->Subject;
  QByteArray Result;
  int Count = 0;
  PCRE2_SIZE Copied = 0;  // bytes of Source already carried over into Result
  PCRE2_SIZE Next = 0;
  while (d->Find(Next)) {
    if (Count == 0)
      Result.reserve(Source.size());
    Result.append(Source.constData() + Copied, static_cast<qsizetype>(d->MatchStart - Copied));
    Result.append(Replacement);
    Copied = Next = d->MatchEnd;
    ++Count;
  }
  d->ResetMatch();
  if (Count == 0)
    return 0;
  Result.append(Source.constData() + Copied,
                static_cast<qsizetype>(static_cast<PCRE2_SIZE>(Source.size()) - Copied));
  // Valid pieces joined at character boundaries stay valid.
  const bool Valid = d->SubjectValid;
  d->Subject = std::move(Result);
  d->SubjectValid = Valid;
  return Count;
}
