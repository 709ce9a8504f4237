// The text path in MB/s: CleanPageText over a mobile text page, the built-in search patterns
// over a search result page, the removal of boiler-plate from a whole document, code page 936
// both ways. Beside each, the floor it is measured against: one PCRE2-JIT scan for "<[^>]*>"
// over the same bytes.

#include "SamplePages.h"

#include "download/DocumentText.h"
#include "platform/AnsiCodePage.h"
#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/PerlRegEx.h"

#include "BuildSettings.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <map>
#include <memory>

namespace {

// The inputs, made once per size: a mobile text page's text block of about ABytes bytes of
// UTF-8, its UTF-8 and its code page 936 bytes, and the search result page.
struct TTextBlock {
  QString Text;
  QByteArray Utf8;
  QByteArray Cp936;
};
const TTextBlock &TextBlock(int ABytes) {
  static std::map<int, TTextBlock> Blocks;
  auto Found = Blocks.find(ABytes);
  if (Found == Blocks.end()) {
    TTextBlock Block;
    Block.Text = SamplePages::MobileTextBlock(ABytes);
    Block.Utf8 = Block.Text.toUtf8();
    Block.Cp936 = AnsiCodePage::FromUnicode(Block.Text);
    Found = Blocks.emplace(ABytes, std::move(Block)).first;
  }
  return Found->second;
}
const QString &SearchPage() {
  static const QString Page = SamplePages::SearchResultPage(QStringLiteral(PAGELIFT_WEB_HOST));
  return Page;
}
const QByteArray &SearchPageUtf8() {
  static const QByteArray Bytes = SearchPage().toUtf8();
  return Bytes;
}

// Counts the matches of "<[^>]*>" in ABytes with PCRE2's JIT and nothing around it.
class TRawTagScan {
public:
  explicit TRawTagScan(bool AUtf) {
    int Error = 0;
    PCRE2_SIZE Offset = 0;
    FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>("<[^>]*>"), PCRE2_ZERO_TERMINATED, AUtf ? PCRE2_UTF : 0,
                              &Error, &Offset, nullptr));
    if (FCode && pcre2_jit_compile(FCode.get(), PCRE2_JIT_COMPLETE) == 0)
      FMatchData.reset(pcre2_match_data_create_from_pattern(FCode.get(), nullptr));
  }
  bool Ok() const { return FMatchData != nullptr; }

  long Count(const QByteArray &ABytes) {
    const auto *Subject = reinterpret_cast<PCRE2_SPTR>(ABytes.constData());
    const auto Length = static_cast<PCRE2_SIZE>(ABytes.size());
    long Found = 0;
    PCRE2_SIZE Start = 0;
    while (pcre2_jit_match(FCode.get(), Subject, Length, Start, 0, FMatchData.get(), nullptr) > 0) {
      ++Found;
      Start = pcre2_get_ovector_pointer(FMatchData.get())[1];
    }
    return Found;
  }

private:
  struct TCodeFree {
    void operator()(pcre2_code *P) const { pcre2_code_free(P); }
  };
  struct TMatchDataFree {
    void operator()(pcre2_match_data *P) const { pcre2_match_data_free(P); }
  };
  std::unique_ptr<pcre2_code, TCodeFree> FCode;
  std::unique_ptr<pcre2_match_data, TMatchDataFree> FMatchData;
};

void RawTagScan(benchmark::State &AState, const QByteArray &ABytes, bool AUtf) {
  TRawTagScan Scan(AUtf);
  if (!Scan.Ok()) {
    AState.SkipWithError("PCRE2 JIT is not available");
    return;
  }
  for (auto _ : AState) benchmark::DoNotOptimize(Scan.Count(ABytes));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * ABytes.size());
}

// Text pages of 8 KiB and 32 KiB.
void PageSizes(benchmark::internal::Benchmark *ABenchmark) { ABenchmark->Arg(8 << 10)->Arg(32 << 10); }

void BM_CleanPageText(benchmark::State &AState) {
  const TTextBlock &Block = TextBlock(static_cast<int>(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(CleanPageText(Block.Text));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * Block.Utf8.size());
}
BENCHMARK(BM_CleanPageText)->Apply(PageSizes);

void BM_CleanPageText_RawTagScan(benchmark::State &AState) {
  RawTagScan(AState, TextBlock(static_cast<int>(AState.range(0))).Utf8, true);
}
BENCHMARK(BM_CleanPageText_RawTagScan)->Apply(PageSizes);

// A hit's title as the search worker passes it: short, so the cost is mostly the call's own
// (the result's allocation) rather than the scan.
void BM_CleanPageText_Title(benchmark::State &AState) {
  const QString Title = QStringLiteral("<em>文档</em>可能在WAP端浏览体验不佳&amp;建议您优先选择TXT");
  for (auto _ : AState) benchmark::DoNotOptimize(CleanPageText(Title));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * Title.toUtf8().size());
}
BENCHMARK(BM_CleanPageText_Title);

// The search worker's matching of one result page, with the patterns compiled once before, as
// the worker compiles them once per search: the result area out of the page, then one match
// of FileListPerl per hit with the seven named groups read.
void BM_SearchPagePatterns(benchmark::State &AState) {
  const TSearchPatterns Patterns(DefaultWenkuPerlConfig());
  const QString &Page = SearchPage();
  const int Groups[] = {Patterns.GTitle,     Patterns.GId,       Patterns.GType,      Patterns.GDownCount,
                        Patterns.GPageCount, Patterns.GSynopsis, Patterns.GUpDateTime};
  TPerlRegEx RegEx;
  int Hits = 0;
  for (auto _ : AState) {
    RegEx.SetPattern(Patterns.ListRange);
    RegEx.SetSubject(Page);
    if (!RegEx.Match()) break;
    const QByteArray ResultArea = RegEx.GroupUtf8(1);
    RegEx.SetPattern(Patterns.FileList);
    RegEx.SetSubjectUtf8(ResultArea);
    Hits = 0;
    for (bool Found = RegEx.Match(); Found; Found = RegEx.MatchAgain()) {
      for (const int Group : Groups) benchmark::DoNotOptimize(RegEx.Group(Group));
      ++Hits;
    }
  }
  if (Hits != 10) AState.SkipWithError("the built-in patterns did not find the page's 10 hits");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * SearchPageUtf8().size());
}
BENCHMARK(BM_SearchPagePatterns);

// The whole parse of one result page into hits (ParseSearchPage with the patterns compiled
// before): the matching above, plus each hit's fields trimmed and its title and synopsis cleaned.
void BM_SearchPagePatterns_WholeParse(benchmark::State &AState) {
  const TWenkuPerlConfig Config = DefaultWenkuPerlConfig();
  const TSearchPatterns Patterns(Config);
  const QString &Page = SearchPage();
  TPerlRegEx RegEx;
  qsizetype Hits = 0;
  for (auto _ : AState) {
    const TWenkuFileArr Found = ParseSearchPage(Page, Patterns, Config, RegEx);
    Hits = Found.size();
    benchmark::DoNotOptimize(Found.constData());
  }
  if (Hits != 10) AState.SkipWithError("the built-in patterns did not find the page's 10 hits");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * SearchPageUtf8().size());
}
BENCHMARK(BM_SearchPagePatterns_WholeParse);

// Compiling the two search patterns (with JIT) and looking up the seven group numbers: what a
// search pays once, before its first page.
void BM_SearchPagePatterns_Compile(benchmark::State &AState) {
  const TWenkuPerlConfig Config = DefaultWenkuPerlConfig();
  for (auto _ : AState) {
    const TSearchPatterns Patterns(Config);
    if (!Patterns.ListRange.IsValid() || !Patterns.FileList.IsValid()) {
      AState.SkipWithError("the built-in search patterns did not compile");
      break;
    }
    benchmark::DoNotOptimize(Patterns.GUpDateTime);
  }
}
BENCHMARK(BM_SearchPagePatterns_Compile)->Unit(benchmark::kMicrosecond);

void BM_SearchPagePatterns_RawTagScan(benchmark::State &AState) { RawTagScan(AState, SearchPageUtf8(), true); }
BENCHMARK(BM_SearchPagePatterns_RawTagScan);

// A whole saved document of about ABytes bytes of UTF-8, as the download worker collects it:
// the cleaned text of one page after another, each page opening with the service's
// boiler-plate sentence that the built-in elimination pattern removes; the first page starts
// with two blank lines.
struct TDocument {
  QString Text;
  qsizetype Utf8Bytes = 0;
  int Pages = 0;
};
const TDocument &Document(int ABytes) {
  static std::map<int, TDocument> Documents;
  auto Found = Documents.find(ABytes);
  if (Found == Documents.end()) {
    const QString BoilerPlate =
        QStringLiteral("PDF文档可能在WAP端浏览体验不佳。建议您优先选择TXT，或下载源文件到本机查看。");
    QStringList Pages;
    QList<qsizetype> PageBytes;
    for (std::uint32_t Seed = 1; Seed <= 16; ++Seed) {
      Pages << BoilerPlate + CleanPageText(SamplePages::MobileTextBlock(8 << 10, Seed)) + QStringLiteral("\r\n");
      PageBytes << Pages.last().toUtf8().size();
    }
    TDocument Document;
    Document.Text = QStringLiteral("\r\n\r\n");
    Document.Utf8Bytes = 4;
    for (; Document.Utf8Bytes < ABytes; ++Document.Pages) {
      Document.Text += Pages.at(Document.Pages % Pages.size());
      Document.Utf8Bytes += PageBytes.at(Document.Pages % Pages.size());
    }
    Found = Documents.emplace(ABytes, std::move(Document)).first;
  }
  return Found->second;
}

// A document of 10 MiB.
void DocumentSize(benchmark::internal::Benchmark *ABenchmark) { ABenchmark->Arg(10 << 20); }

// The removal step of a finished download, as the download worker runs it: its patterns
// compiled once before (as a worker compiles its rule set when it starts), then
// DownWenku::RemoveMatches, which makes the document the subject once, replaces each pattern's
// matches with the empty text and gives the result back as text. The number of removals is
// counted once before the timed runs and reported beside the speed.
int64_t Eliminate(benchmark::State &AState, const QStringList &APatterns) {
  const TDocument &Doc = Document(static_cast<int>(AState.range(0)));
  QList<TPerlPattern> Patterns;
  for (const QString &Pattern : APatterns) Patterns.append(TPerlPattern(Pattern));
  TPerlRegEx RegEx;
  int64_t Removed = 0;
  RegEx.SetSubject(Doc.Text);
  for (const TPerlPattern &Pattern : Patterns) {
    RegEx.SetPattern(Pattern);
    Removed += RegEx.ReplaceAll(QString());
  }
  const QString Expected = RegEx.Subject();
  QString Result;
  for (auto _ : AState) {
    Result = DownWenku::RemoveMatches(Doc.Text, Patterns, RegEx);
    benchmark::DoNotOptimize(Result.constData());
  }
  if (Result != Expected) AState.SkipWithError("the removal step gave another text than the patterns one by one");
  AState.counters["removed"] = static_cast<double>(Removed);
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * Doc.Utf8Bytes);
  return Removed;
}

// The built-in elimination patterns: one removal per page.
void BM_Eliminate_DefaultPatterns(benchmark::State &AState) {
  const int64_t Removed = Eliminate(AState, DefaultWenkuPerlConfig().wcEliminatePerlArr);
  if (Removed != Document(static_cast<int>(AState.range(0))).Pages)
    AState.SkipWithError("the built-in patterns did not remove every page's boiler-plate");
}
BENCHMARK(BM_Eliminate_DefaultPatterns)->Apply(DocumentSize)->Unit(benchmark::kMillisecond);

// A pattern that looks behind: every line break after a full stop, one at a time, so the
// matcher looks back into text it has just changed at every paragraph's end.
void BM_Eliminate_LookBehind(benchmark::State &AState) { Eliminate(AState, {QStringLiteral("(?<=。)\\s+")}); }
BENCHMARK(BM_Eliminate_LookBehind)->Apply(DocumentSize)->Unit(benchmark::kMillisecond);

// Leading line breaks, one at a time: the pattern matches again at the start of what is left.
void BM_Eliminate_LeadingSpace(benchmark::State &AState) { Eliminate(AState, {QStringLiteral("^\\s+")}); }
BENCHMARK(BM_Eliminate_LeadingSpace)->Apply(DocumentSize)->Unit(benchmark::kMillisecond);

void BM_Eliminate_RawTagScan(benchmark::State &AState) {
  RawTagScan(AState, Document(static_cast<int>(AState.range(0))).Text.toUtf8(), true);
}
BENCHMARK(BM_Eliminate_RawTagScan)->Apply(DocumentSize)->Unit(benchmark::kMillisecond);

void BM_CodePage936_FromUnicode(benchmark::State &AState) {
  const TTextBlock &Block = TextBlock(static_cast<int>(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(AnsiCodePage::FromUnicode(Block.Text));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * Block.Cp936.size());
}
BENCHMARK(BM_CodePage936_FromUnicode)->Apply(PageSizes);

void BM_CodePage936_ToUnicode(benchmark::State &AState) {
  const TTextBlock &Block = TextBlock(static_cast<int>(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(AnsiCodePage::ToUnicode(Block.Cp936));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * Block.Cp936.size());
}
BENCHMARK(BM_CodePage936_ToUnicode)->Apply(PageSizes);

void BM_CodePage936_RawTagScan(benchmark::State &AState) {
  RawTagScan(AState, TextBlock(static_cast<int>(AState.range(0))).Cp936, false);
}
BENCHMARK(BM_CodePage936_RawTagScan)->Apply(PageSizes);

}  // namespace

BENCHMARK_MAIN();
