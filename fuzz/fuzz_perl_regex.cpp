// The matcher with every built-in pattern of the rule set over any page, and the steps of the
// search worker and of the download worker that cut a page apart with them. The input is one
// page: read as UTF-8 (as a mobile text page is read) and as code page 936 (as a search
// result page is read).
//
// Checked for every input and pattern:
// - a pattern of the rule set compiles; matching ends with a match, no match or the matcher's
//   own error (a PCRE2 limit), never with another exception;
// - successive matches lie inside the subject, are never empty and never overlap, each after
//   the one before; every group lies inside its match; a name the pattern lacks has no group;
// - a matcher that takes turns with all the patterns (and keeps some of them compiled) finds
//   the same matches as a new one;
// - removing every match shortens the subject by exactly the matched bytes and leaves valid
//   UTF-8;
// - the hits of a search page carry the display formats and a type code from -1 to 4; the
//   pieces of a text page (its cleaned text, the next address, the page numbers) come out the
//   way the download worker takes them.

#include "FuzzCheck.h"

#include "download/DownWenkuThread_Unit.h"
#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/CombineUrl.h"
#include "web/PerlRegEx.h"

#include <QStringDecoder>
#include <QStringList>

#include <vector>

namespace {

struct TPattern {
  QString Text;
  QStringList Names;  // named groups the program reads from it
};

const std::vector<TPattern> &BuiltInPatterns() {
  static const std::vector<TPattern> Patterns = [] {
    const TWenkuPerlConfig C = DefaultWenkuPerlConfig();
    std::vector<TPattern> List = {
        {C.wcViewUrlPerl, {QStringLiteral("ViewUrlFileId")}},
        {C.wcListRangePerl, {}},
        {C.wcFileListPerl,
         {QStringLiteral("FileTitle"), QStringLiteral("FileId"), QStringLiteral("FileType"),
          QStringLiteral("DownCount"), QStringLiteral("PageCount"), QStringLiteral("Synopsis"),
          QStringLiteral("UpDateTime")}},
        {C.wcPageTextPerl, {QStringLiteral("PageText")}},
        {C.wcNextPageUrl, {QStringLiteral("NextPageUrl")}},
        {C.wcPageCountPerl, {QStringLiteral("PageNum"), QStringLiteral("PageCount")}},
        {C.wcFileTitlePerl, {QStringLiteral("FileTitle")}},
    };
    for (const QString &Pattern : C.wcEliminatePerlArr) List.push_back({Pattern, {}});
    // A few more of the program's own, so that one matcher takes turns with many patterns
    // over one subject.
    List.push_back({QStringLiteral("<br[^>]*>|<p[^>]*>"), {}});
    List.push_back({QStringLiteral(">([\\S\\s]*)<"), {}});
    List.push_back(
        {QStringLiteral("&(?<Entity>nbsp|quot|gt|lt|middot|trade|copy|reg|amp);"), {QStringLiteral("Entity")}});
    return List;
  }();
  return Patterns;
}

// Strict UTF-8 (a leading byte-order mark is an ordinary character).
bool IsValidUtf8(const QByteArray &ABytes) {
  QStringDecoder Decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  (void)Decoder.decode(ABytes);
  return !Decoder.hasError();
}

// Offset and length of every match, from a matcher that may have had other patterns before.
struct TSpan {
  int Offset, Length;
  bool operator==(const TSpan &) const = default;
};

bool FindSpans(TPerlRegEx &ARegEx, const QString &APattern, const QByteArray &ASubject, std::vector<TSpan> &ASpans) {
  ARegEx.SetRegEx(APattern);
  ARegEx.SetSubjectUtf8(ASubject);
  try {
    for (bool Found = ARegEx.Match(); Found; Found = ARegEx.MatchAgain())
      ASpans.push_back({ARegEx.MatchedOffset(), ARegEx.MatchedLength()});
  } catch (const EPerlRegExError &) { return false; }
  return true;
}

// Every match of APattern over ASubject, checked; then the removal of all of them. AShared
// is one matcher used for every pattern and input: it must find what a new one finds.
void CheckPattern(const TPattern &APattern, const QByteArray &ASubject, TPerlRegEx &AShared) {
  TPerlRegEx RegEx;
  RegEx.SetRegEx(APattern.Text);
  RegEx.SetSubjectUtf8(ASubject);
  const int Groups = RegEx.GroupCount();
  FUZZ_CHECK(Groups >= 0, "a built-in pattern compiles");
  for (const QString &Name : APattern.Names) {
    const int Group = RegEx.NamedGroup(Name);
    FUZZ_CHECK(Group >= 1 && Group <= Groups, "the built-in pattern has its named group");
  }
  FUZZ_CHECK(RegEx.NamedGroup(QStringLiteral("NoSuchGroup")) == -1, "a missing name has no group");

  qint64 Matched = 0;
  int Count = 0;
  std::vector<TSpan> Spans;
  try {
    int PreviousEnd = 0;
    for (bool Found = RegEx.Match(); Found; Found = RegEx.MatchAgain()) {
      const int Offset = RegEx.MatchedOffset();
      const int Length = RegEx.MatchedLength();
      FUZZ_CHECK(Length > 0, "a match is never empty");
      FUZZ_CHECK(Offset >= PreviousEnd, "matches never overlap and go left to right");
      FUZZ_CHECK(qint64(Offset) + Length <= ASubject.size(), "a match lies inside the subject");
      FUZZ_CHECK(RegEx.GroupUtf8(0) == ASubject.mid(Offset, Length), "group 0 is the match");
      for (int G = 1; G <= Groups; ++G) {
        const QByteArray Group = RegEx.GroupUtf8(G);
        FUZZ_CHECK(Group.size() <= Length, "a group lies inside its match");
        FUZZ_CHECK(IsValidUtf8(Group), "a group is whole characters");
        (void)RegEx.Group(G);
      }
      FUZZ_CHECK(RegEx.GroupUtf8(Groups + 1).isEmpty() && RegEx.GroupUtf8(-1).isEmpty(),
                 "a group number out of range gives the empty text");
      PreviousEnd = Offset + Length;
      Matched += Length;
      ++Count;
      Spans.push_back({Offset, Length});
    }
  } catch (const EPerlRegExError &) {
    return;  // a PCRE2 limit: the page fails its attempt
  }

  std::vector<TSpan> SharedFound;
  if (FindSpans(AShared, APattern.Text, ASubject, SharedFound))
    FUZZ_CHECK(SharedFound == Spans, "a matcher that had other patterns finds the same matches");

  try {
    const int Replaced = RegEx.ReplaceAll(QString());
    FUZZ_CHECK(Replaced == Count, "removal takes the same matches as matching");
    FUZZ_CHECK(RegEx.SubjectUtf8().size() == ASubject.size() - Matched, "removal takes out exactly the matched bytes");
    FUZZ_CHECK(IsValidUtf8(RegEx.SubjectUtf8()), "removal leaves whole characters");
  } catch (const EPerlRegExError &) {}
}

void CheckSearchPage(const QString &APage, const TWenkuPerlConfig &AConfig) {
  TPerlRegEx RegEx;
  TWenkuFileArr Hits;
  try {
    Hits = ParseSearchPage(APage, AConfig, RegEx);
  } catch (const EPerlRegExError &) { return; }
  for (const TWenkuFile &Hit : Hits) {
    FUZZ_CHECK(Hit.wfFileType >= -1 && Hit.wfFileType <= 4, "a type code from -1 to 4");
    FUZZ_CHECK(Hit.wfDownCount.startsWith(u"下载") && Hit.wfDownCount.endsWith(u"次"),
               "the download count in its display format");
    FUZZ_CHECK(Hit.wfPageCount.startsWith(u"共") && Hit.wfPageCount.endsWith(u"页"),
               "the page count in its display format");
    FUZZ_CHECK(!Hit.wfStopTask && !Hit.wfDownComplete && Hit.wfFileName.isEmpty(), "a hit is no task yet");
    for (const QString *Field : {&Hit.wfFileId, &Hit.wfUpDateTime})
      FUZZ_CHECK(Field->isEmpty() || (Field->front().unicode() > 0x20 && Field->back().unicode() > 0x20),
                 "fields are trimmed");
  }
}

// One mobile text page, read the way the download worker reads it.
void CheckTextPage(const QByteArray &ABody, const TWenkuPerlConfig &AConfig) {
  const QString Page = DownWenku::DecodePageBody(ABody);
  if (Page.isEmpty()) return;
  TPerlRegEx RegEx;
  try {
    RegEx.SetRegEx(AConfig.wcPageTextPerl);
    RegEx.SetSubject(Page);
    if (!RegEx.Match()) return;
    const QString Text =
        CleanPageText(DownWenku::TrimControl(RegEx.Group(RegEx.NamedGroup(QStringLiteral("PageText")))));

    RegEx.SetRegEx(AConfig.wcNextPageUrl);
    RegEx.SetSubject(Page);
    if (RegEx.Match()) {
      const QString Link = DownWenku::TrimControl(RegEx.Group(RegEx.NamedGroup(QStringLiteral("NextPageUrl"))));
      QString Next = CombineUrl(QStringLiteral("http://127.0.0.1:8765/view/0a1b2c?pn=1"), Link);
      Next.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
      FUZZ_CHECK(Next.size() <= 519, "a next address is at most 519 characters");
    }

    RegEx.SetRegEx(AConfig.wcPageCountPerl);
    RegEx.SetSubject(Page);
    if (RegEx.Match()) {
      bool Ok = false;
      const QString Num = RegEx.Group(RegEx.NamedGroup(QStringLiteral("PageNum")));
      const int Value = DownWenku::TrimControl(Num).toInt(&Ok, 10);
      if (Ok) FUZZ_CHECK(Value >= 0, "a page number of digits is not negative");
    }

    const QString Saved = DownWenku::EliminateText(Text, AConfig.wcEliminatePerlArr, RegEx);
    FUZZ_CHECK(Saved.size() <= Text.size(), "removing boiler-plate never adds text");
    (void)DownWenku::EncodeDocumentText(Saved);
  } catch (const EPerlRegExError &) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  static const TWenkuPerlConfig Config = DefaultWenkuPerlConfig();
  const QByteArray Bytes = FuzzInput::Bytes(AData, ASize);
  const QString Utf8Page = QString::fromUtf8(Bytes);
  const QByteArray Subject = Utf8Page.toUtf8();
  try {
    static TPerlRegEx Shared;
    for (const TPattern &Pattern : BuiltInPatterns()) CheckPattern(Pattern, Subject, Shared);
    CheckSearchPage(Utf8Page, Config);
    CheckSearchPage(AnsiCodePage::ToUnicode(Bytes), Config);
    CheckTextPage(Bytes, Config);
  } catch (...) { FUZZ_CHECK(false, "matching let an unexpected exception out"); }

  // A subject that is not UTF-8 is refused by the matcher's own error, never read.
  if (!IsValidUtf8(Bytes)) {
    TPerlRegEx RegEx;
    RegEx.SetRegEx(Config.wcPageTextPerl);
    RegEx.SetSubjectUtf8(Bytes);
    bool Refused = false;
    try {
      RegEx.Match();
    } catch (const EPerlRegExError &) { Refused = true; }
    FUZZ_CHECK(Refused, "invalid UTF-8 is refused");
  }
  return 0;
}
