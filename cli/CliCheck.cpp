/*
 * Tries the rules on live pages and tells for each whether it still works, and carries out the
 * rules command as well. Run starts a worker thread that calls Check; there a TChecker fetches a
 * result page, then the text page of a document, then looks at the rules no page can show, adding
 * report lines as it goes. The order matters, because the search yields the id that the text page
 * needs. The finished report goes back through a shared pointer, and Run prints it and turns it
 * into the exit status. RunRules does without thread and network: it lists where the rules come
 * from and can first write the template for local ones.
 */
#include "cli/CliCheck.h"

#include "cli/CliInterrupt.h"
#include "download/DocumentText.h"
#include "download/DownWenkuThread_Unit.h"
#include "download/TextPageMatch.h"
#include "platform/AnsiCodePage.h"
#include "platform/WorkerThread.h"
#include "search/SearchPageParser.h"
#include "session/Session.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFile>

#include <memory>
#include <optional>

namespace {

using TResult = CliCheck::TLine::TResult;

// How much of a page's text the check shows.
constexpr int ShownTextLength = 48;

// A page fetched for the check: its status and body, or why the fetch failed.
struct TFetched {
  // Stays 0 when the fetch raised, so Ok is false then on both counts.
  int Status = 0;
  QByteArray Body;
  QString Error;  // the client's reason when the fetch raised
  bool Ok() const { return Error.isEmpty() && Status == 200; }
  // Gives "status 404: " and the address when an answer came, or the client's reason in place of
  // the status when none did.
  QString Summary(const QString &AUrl) const {
    return (Error.isEmpty() ? QStringLiteral("status %1").arg(Status) : Error) + QStringLiteral(": ") + AUrl;
  }
};

// Turns an EHttpError into a result, so that a failed fetch becomes a line of the report and the
// check goes on. Other exceptions pass through to the caller.
TFetched Fetch(THttpClient &AClient, const QString &AUrl) {
  TFetched Result;
  try {
    Result.Status = AClient.Get(AUrl, Result.Body);
  } catch (const EHttpError &E) { Result.Error = QString::fromUtf8(E.what()); }
  return Result;
}

// Text on one line, at most ALength characters.
QString Shown(QString AText, int ALength) {
  // Control characters, tabs and line feeds among them, become blanks, and simplified then trims
  // the ends and folds runs of blanks into one. A title with a line break would otherwise tear its
  // report row in two.
  for (QChar &C : AText)
    if (C.unicode() < 0x20 || C.unicode() == 0x7F) C = u' ';
  AText = AText.simplified();
  // The limit counts the text without the dots: 60 characters cut at 48 come out as 51.
  return AText.size() > ALength ? AText.left(ALength) + QStringLiteral("...") : AText;
}

// Gathers the report of one check. The three Check methods only append lines, so each is meant to
// run once, in the order used by CliCheck::Check. It keeps references to the rules and their
// sources, which must outlive it.
class TChecker {
public:
  TChecker(const TWenkuPerlConfig &ARules, const TRuleSources &ASources) : FRules(ARules), FSources(ASources) {}

  void Add(const QString &ARule, TResult AResult, const QString &AFound) {
    // A rule without an entry in the sources is reported as built in.
    FReport.Lines.append({ARule, FSources.value(ARule, TRuleSource::BuiltIn), AResult, AFound});
  }
  // Runs one matching step; a pattern that is empty or does not compile fails its rule.
  template <class TStep>
  void Step(const QString &ARule, TStep AStep) {
    // A step adds its own line only after its matching is done. A step that added a line and then
    // raised would leave two lines for one rule.
    try {
      AStep();
    } catch (const EPerlRegExError &E) {
      Add(ARule, TResult::Failed, QStringLiteral("does not compile: ") + QString::fromUtf8(E.what()));
    }
  }

  // The result page; the first hit's id, when there is one.
  QString CheckSearch(const QString &AKeyWord, THttpClient &AClient) {
    // The page index is filled into the address that already holds the keyword; index 0 is the
    // first result page.
    const QString Url = FillPageIndexUrl(FillSearchUrl(FRules.wcSearchUrl, AKeyWord, 0, 0), 0);
    const TFetched Page = Fetch(AClient, Url);
    Add(QStringLiteral("SearchUrl"), Page.Ok() ? TResult::Ok : TResult::Failed, Page.Summary(Url));
    // The rules that depend on the page are marked as not checked and not as failed, so the
    // verdict blames SearchUrl alone. The empty id tells the caller that the search gave no
    // document.
    if (!Page.Ok()) {
      for (const char *Rule : {"ListRangePerl", "FileListPerl"})
        Add(QLatin1String(Rule), TResult::NotChecked, QStringLiteral("no result page"));
      return QString();
    }
    const QString Text = AnsiCodePage::ToUnicode(Page.Body);
    const TSearchPatterns Patterns(FRules);
    TPerlRegEx RegEx;
    // Stays false when the pattern raises inside the step, so FileListPerl is then reported as not
    // checked, just as after a plain miss.
    bool InRange = false;
    Step(QStringLiteral("ListRangePerl"), [&] {
      RegEx.SetPattern(Patterns.ListRange);
      RegEx.SetSubject(Text);
      InRange = RegEx.Match();
      Add(QStringLiteral("ListRangePerl"), InRange ? TResult::Ok : TResult::Failed,
          InRange ? QStringLiteral("result area of %1 characters").arg(RegEx.Group(1).size())
                  : QStringLiteral("no match on the result page"));
    });
    if (!InRange) {
      Add(QStringLiteral("FileListPerl"), TResult::NotChecked, QStringLiteral("no result area"));
      return QString();
    }
    QString FirstId;
    Step(QStringLiteral("FileListPerl"), [&] {
      const TWenkuFileArr Hits = ParseSearchPage(Text, Patterns, FRules, RegEx);
      if (Hits.isEmpty()) {
        Add(QStringLiteral("FileListPerl"), TResult::Failed, QStringLiteral("no hit in the result area"));
        return;
      }
      const TWenkuFile &First = Hits.first();
      // Kept outside the step because it is the method's result. It stays empty when the pattern
      // raises or nothing is found.
      FirstId = First.wfFileId;
      // A hit without an id fails the rule, since no document can be fetched from it. The title
      // and the other texts go in with a single arg call, so a "%3" inside a title is not
      // replaced.
      Add(QStringLiteral("FileListPerl"), FirstId.isEmpty() ? TResult::Failed : TResult::Ok,
          QStringLiteral("%1 hits; first: %2 (id %3, %4, %5)")
              .arg(Hits.size())
              .arg(Shown(First.wfFileTitle, ShownTextLength), FirstId.isEmpty() ? QStringLiteral("none") : FirstId,
                   First.wfPageCount, First.wfUpDateTime));
    });
    return FirstId;
  }

  void CheckTextPage(const QString &AId, THttpClient &AClient) {
    // The steps below use these by position: 0 text, 1 next page, 2 page count, 3 title. A new
    // rule belongs at the end, or the numbers below must change with it.
    const QStringList PageRules{QLatin1String(TextPage::PageTextRule), QLatin1String(TextPage::NextPageRule),
                                QLatin1String(TextPage::PageCountRule), QLatin1String(TextPage::FileTitleRule)};
    // Happens when the search gave no id and none was asked for. The lines are still added, so the
    // report names these rules in this case too.
    if (AId.isEmpty()) {
      Add(QStringLiteral("FileTextUrl"), TResult::NotChecked, QStringLiteral("no document to read (give --id ID)"));
      for (const QString &Rule : PageRules) Add(Rule, TResult::NotChecked, QStringLiteral("no text page"));
      return;
    }
    const QString Url = DownWenku::FirstPageUrl(FRules.wcFileTextUrl, AId);
    const TFetched Page = Fetch(AClient, Url);
    Add(QStringLiteral("FileTextUrl"), Page.Ok() ? TResult::Ok : TResult::Failed, Page.Summary(Url));
    if (!Page.Ok()) {
      for (const QString &Rule : PageRules) Add(Rule, TResult::NotChecked, QStringLiteral("no text page"));
      return;
    }
    // Matched as the download worker matches it: the page's UTF-8, each rule on its own.
    const QByteArray Utf8 = DownWenku::PageBodyUtf8(Page.Body);
    const TTextPagePatterns Patterns(FRules);
    TPerlRegEx RegEx;
    // The subject is set once and the matches below share it, so a step must not put another text
    // into RegEx.
    RegEx.SetSubjectUtf8(Utf8);
    Step(PageRules[0], [&] {
      // The cases go from the outermost fault inwards: no match at all, a match without the named
      // group, a group that caught nothing. Each has its own message because each is mended
      // differently in the pattern.
      const TextPage::TTextMatch Text = TextPage::MatchText(Patterns, RegEx);
      if (!Text.Matched)
        Add(PageRules[0], TResult::Failed,
            Utf8.isEmpty() && !Page.Body.isEmpty() ? QStringLiteral("no match (the page is not UTF-8)")
                                                   : QStringLiteral("no match on the text page"));
      else if (!Text.HasGroup)
        Add(PageRules[0], TResult::Failed, QStringLiteral("matched, but has no group PageText"));
      else if (Text.Text.isEmpty())
        Add(PageRules[0], TResult::Failed, QStringLiteral("matched, but the text is empty"));
      else
        Add(PageRules[0], TResult::Ok,
            QStringLiteral("%1 characters: %2").arg(Text.Text.size()).arg(Shown(Text.Text, ShownTextLength)));
    });
    // The title is no rule a download needs: what it finds is shown, and nothing it does fails
    // the check (without a title a task added by its address keeps the name 新建任务).
    const QString Untitled = QStringLiteral(" (tasks added by address keep the title 新建任务)");
    // Not run through Step, because Step would record a pattern that does not compile as failed,
    // and one failed line is enough to fail the whole report.
    try {
      const TextPage::TTitleMatch Title = TextPage::MatchTitle(Patterns, RegEx);
      if (!Title.Ruled)
        Add(PageRules[3], TResult::NotChecked, QStringLiteral("no title rule") + Untitled);
      else if (!Title.Matched)
        Add(PageRules[3], TResult::NotChecked, QStringLiteral("no match on the text page") + Untitled);
      else if (!Title.HasGroup)
        Add(PageRules[3], TResult::NotChecked, QStringLiteral("matched, but has no group FileTitle") + Untitled);
      else if (Title.Title.isEmpty())
        Add(PageRules[3], TResult::NotChecked, QStringLiteral("matched, but the title is empty") + Untitled);
      else
        Add(PageRules[3], TResult::Ok, Shown(Title.Title, ShownTextLength));
    } catch (const EPerlRegExError &E) {
      Add(PageRules[3], TResult::NotChecked,
          QStringLiteral("does not compile: ") + QString::fromUtf8(E.what()) + Untitled);
    }
    // Without a value it means that the count pattern raised and that Step has already added the
    // failed line.
    std::optional<TextPage::TCountMatch> Count;
    // Matched before the next-page rule, which needs the numbers to judge a missing link. Its own
    // line is added further down.
    Step(PageRules[2], [&] { Count = TextPage::MatchCount(Patterns, RegEx); });
    Step(PageRules[1], [&] {
      const TextPage::TNextMatch Next = TextPage::MatchNext(Patterns, RegEx, AClient.CurrentUrl());
      bool Ok1 = false, Ok2 = false;
      // Without a usable count the number is 0 and its flag stays false, so MorePages is false as
      // well.
      const int Num = Count && Count->Matched ? Count->Num.toInt(&Ok1) : 0;
      const int Total = Count && Count->Matched ? Count->Count.toInt(&Ok2) : 0;
      // Decides whether a missing link is a fault. On page 1 of 3 it is; on page 3 of 3 there is
      // nothing to link to. When the numbers cannot be read the link is not blamed, and the count
      // rule reports the trouble on its own line.
      const bool MorePages = Ok1 && Ok2 && Num < Total;
      if (Next.Matched && !Next.HasGroup)
        Add(PageRules[1], TResult::Failed, QStringLiteral("matched, but has no group NextPageUrl"));
      else if (Next.Matched)
        Add(PageRules[1], TResult::Ok, Next.Url);
      else if (MorePages)
        Add(PageRules[1], TResult::Failed, QStringLiteral("no match, yet the page is %1 of %2").arg(Num).arg(Total));
      else
        Add(PageRules[1], TResult::Ok, QStringLiteral("no next page (the document's last page)"));
    });
    // Skipped when the pattern raised, as a second line for the same rule would follow otherwise.
    if (Count) {
      bool NumOk = false, TotalOk = false;
      Count->Num.toInt(&NumOk, 10);
      Count->Count.toInt(&TotalOk, 10);
      if (!Count->Matched)
        Add(PageRules[2], TResult::Failed, QStringLiteral("no match on the text page"));
      else if (!Count->HasNum || !Count->HasCount)
        Add(PageRules[2], TResult::Failed, QStringLiteral("matched, but lacks group PageNum or PageCount"));
      else if (!NumOk || !TotalOk)
        Add(PageRules[2], TResult::Failed,
            QStringLiteral("page numbers \"%1\" of \"%2\" are not numbers").arg(Count->Num, Count->Count));
      else
        Add(PageRules[2], TResult::Ok, QStringLiteral("page %1 of %2").arg(Count->Num, Count->Count));
    }
  }

  // The rules that no page here shows at work: their values, and whether a pattern compiles.
  void CheckOthers() {
    TPerlRegEx RegEx;
    // Removal runs on the whole text at the end of a download: each pattern must compile.
    const QString EliminateRule = QStringLiteral("EliminatePerl");
    // Declared outside the loop because its end value tells how the loop ended. If the second of
    // three patterns raises, N stays 1, the message names EliminatePerl2, and the test after the
    // loop is false. With no patterns at all, 0 equals 0 and the rule is ok.
    qsizetype N = 0;
    for (; N < FRules.wcEliminatePerlArr.size(); ++N) {
      try {
        RegEx.SetPattern(TPerlPattern(FRules.wcEliminatePerlArr[N]));
        // Any text would do: the result of the match is ignored, and only an exception counts.
        RegEx.SetSubject(QStringLiteral("x"));
        RegEx.Match();
      } catch (const EPerlRegExError &E) {
        Add(EliminateRule, TResult::Failed,
            QStringLiteral("EliminatePerl%1 does not compile: %2").arg(N + 1).arg(QString::fromUtf8(E.what())));
        // Stops at the first broken pattern, so the rule keeps to one line in the report.
        break;
      }
    }
    if (N == FRules.wcEliminatePerlArr.size())
      Add(EliminateRule, TResult::Ok, QStringLiteral("%1 patterns, each compiles").arg(N));
    Step(QStringLiteral("ViewUrlPerl"), [&] {
      const TPerlPattern View(FRules.wcViewUrlPerl);
      RegEx.SetPattern(View);
      RegEx.SetSubject(QStringLiteral("x"));
      RegEx.Match();
      // Asked after the match, so a pattern that does not compile is reported as that and not as
      // one lacking its group.
      const bool HasGroup = View.NamedGroup(QStringLiteral("ViewUrlFileId")) >= 0;
      Add(QStringLiteral("ViewUrlPerl"), HasGroup ? TResult::Ok : TResult::Failed,
          HasGroup ? QStringLiteral("compiles (for view addresses)") : QStringLiteral("has no group ViewUrlFileId"));
    });
    // Runs in step with TagRules, and the loop below counts to 5: a new type tag has to be added
    // to both lists at the same position, and the bound raised.
    const QString *Tags[] = {&FRules.wcTXTTypeTag, &FRules.wcDOCTypeTag, &FRules.wcPDFTypeTag, &FRules.wcPPTTypeTag,
                             &FRules.wcXLSTypeTag};
    const char *TagRules[] = {"TXTTypeTag", "DOCTypeTag", "PDFTypeTag", "PPTTypeTag", "XLSTypeTag"};
    for (int I = 0; I < 5; ++I)
      Add(QLatin1String(TagRules[I]), TResult::NotChecked, QStringLiteral("type tag \"%1\"").arg(*Tags[I]));
    // Neither the tags nor the interval can be proven by a page, so their values are only shown,
    // and a line marked as not checked does not fail the report.
    Add(QStringLiteral("RequestInterval"), TResult::NotChecked, QStringLiteral("%1 ms").arg(FRules.wcRequestInterval));
  }

  CliCheck::TReport Report() const { return FReport; }

private:
  const TWenkuPerlConfig &FRules;
  const TRuleSources &FSources;
  CliCheck::TReport FReport;
};

// The check on a thread of its own, so that Ctrl-C stops it at once.
class TCheckWorker final : public TWorkerThread {
public:
  // Takes its arguments by value and keeps them as members, so the worker thread uses its own
  // rules and options and does not reach into the session while it runs.
  TCheckWorker(TWenkuPerlConfig ARules, TRuleSources ASources, QString AKeyWord, QString AId, THttpOptions AOptions,
               std::shared_ptr<CliCheck::TReport> AReport)
      : FRules(std::move(ARules)),
        FSources(std::move(ASources)),
        FKeyWord(std::move(AKeyWord)),
        FId(std::move(AId)),
        FOptions(std::move(AOptions)),
        FReport(std::move(AReport)) {}

protected:
  void Execute() override {
    THttpOptions Options = FOptions;
    // The pause between requests comes from the rules and replaces whatever the session's options
    // hold. It is set on a copy because FOptions is const.
    Options.RequestIntervalMs = FRules.wcRequestInterval;
    // The client gets the thread's stop flag, which is how a stop can reach a request that is
    // under way.
    THttpClient Client(Options, &StopFlag());
    *FReport = CliCheck::Check(FRules, FSources, FKeyWord, FId, Client);
  }

private:
  const TWenkuPerlConfig FRules;
  const TRuleSources FSources;
  const QString FKeyWord;
  const QString FId;
  const THttpOptions FOptions;
  // Shared with Run, because the worker is gone by the time the report is printed.
  const std::shared_ptr<CliCheck::TReport> FReport;
};

// Pads to one less than the width and adds a blank: "SearchUrl" in a column of 17 gets 7 blanks in
// padding and 1 more. Longer text is not cut; it pushes the row to the right but stays apart from
// the next column.
QString Column(const QString &AText, int AWidth) { return AText.leftJustified(AWidth - 1) + u' '; }

QString ResultName(TResult AResult) {
  switch (AResult) {
    case TResult::Ok:
      return QStringLiteral("ok");
    case TResult::Failed:
      return QStringLiteral("FAILED");
    case TResult::NotChecked:
      return QStringLiteral("-");
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new result is not named.
  return QString();
}

}  // namespace

namespace CliCheck {

// One failed line is enough for false. After that the text rule alone decides, so lines marked as
// not checked do no harm elsewhere. A report without a line for the text rule, an empty one
// included, has not passed.
bool TReport::Passed() const {
  for (const TLine &Line : Lines)
    if (Line.Result == TLine::TResult::Failed) return false;
  // A check that read no text page has not shown that a download would go through.
  for (const TLine &Line : Lines)
    if (Line.Rule == QLatin1String(TextPage::PageTextRule)) return Line.Result == TLine::TResult::Ok;
  return false;
}

// The search is checked even when an id is given, since its rules are part of the report; the
// given id then takes the place of the first hit's for the text page.
TReport Check(const TWenkuPerlConfig &ARules, const TRuleSources &ASources, const QString &AKeyWord, const QString &AId,
              THttpClient &AClient) {
  TChecker Checker(ARules, ASources);
  const QString FirstId = Checker.CheckSearch(AKeyWord, AClient);
  Checker.CheckTextPage(AId.isEmpty() ? FirstId : AId, AClient);
  Checker.CheckOthers();
  return Checker.Report();
}

QStringList ReportLines(const TReport &AReport) {
  // The widths 17, 17 and 8 must be the same here and in the rows below, or the headings no longer
  // stand over their columns.
  QStringList Lines{Column(QStringLiteral("rule"), 17) + Column(QStringLiteral("from"), 17) +
                    Column(QStringLiteral("result"), 8) + QStringLiteral("found")};
  QStringList Broken;
  for (const TLine &Line : AReport.Lines) {
    Lines << Column(Line.Rule, 17) + Column(RuleSourceName(Line.Source), 17) + Column(ResultName(Line.Result), 8) +
                 Line.Found;
    if (Line.Result == TLine::TResult::Failed)
      Broken << QStringLiteral("%1 (%2)").arg(Line.Rule, RuleSourceName(Line.Source));
  }
  // Three outcomes: passed; failed rules, listed with the source each came from so that the user
  // knows which file to mend; or neither, as with an empty report.
  if (AReport.Passed())
    Lines << QStringLiteral("verdict: ok, everything a download needs matched");
  else if (!Broken.isEmpty())
    Lines << QStringLiteral("verdict: broken: ") + Broken.join(QStringLiteral(", "));
  else
    Lines << QStringLiteral("verdict: not shown: no text page was read");
  return Lines;
}

// Waits in a local event loop while the worker runs. Returns 0 when the report passed, 1 when it
// did not, and 128 plus the signal's number after an interrupt. AInterrupt may be null.
int Run(const QString &AKeyWord, const QString &AId, TSession &ASession, const TCliOutput &AOutput,
        TCliInterrupt *AInterrupt) {
  const auto Report = std::make_shared<TReport>();
  QEventLoop Loop;
  auto *Worker =
      new TCheckWorker(ASession.Rules(), ASession.RuleSources(), AKeyWord, AId, ASession.WorkerHttpOptions(), Report);
  // It frees itself on this thread when it ends.
  QObject::connect(Worker, &QObject::destroyed, &Loop, &QEventLoop::quit);
  StopOnInterrupt(AInterrupt, Loop);
  Worker->Start();
  Loop.exec();
  // The report is neither read nor printed on this path, as it may not be complete.
  if (AInterrupt && AInterrupt->Signal() != 0) {
    AOutput.Message(QStringLiteral("interrupted; the check is not done"));
    // The usual shell convention: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, as the
    // help text promises.
    return 128 + AInterrupt->Signal();
  }
  for (const QString &Line : ReportLines(*Report)) AOutput.Line(Line);
  return Report->Passed() ? 0 : 1;
}

int RunRules(bool AInitLocal, TSession &ASession, const TCliOutput &AOutput) {
  const QString Local = ASession.LocalRulesFileName();
  if (AInitLocal) {
    // Never over a file that exists, whoever made it meanwhile: it holds the user's own mends.
    if (QFileInfo::exists(Local)) {
      AOutput.Message(QStringLiteral("%1 exists already; it is left as it is").arg(Local));
      return 1;
    }
    QFile File(Local);
    const QByteArray Bytes = LocalRulesTemplate(ASession.Rules());
    // NewOnly makes the open itself fail when the file has appeared since the test above, so that
    // test serves only to give a clearer message.
    if (!File.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      AOutput.Message(QStringLiteral("cannot create %1: %2").arg(Local, File.errorString()));
      return 1;
    }
    // write may only fill a buffer, so a full disk can show up first at the flush; both have to
    // succeed.
    if (File.write(Bytes) != Bytes.size() || !File.flush()) {
      // Told before the removal, which may change what errorString gives.
      AOutput.Message(QStringLiteral("cannot write %1: %2").arg(Local, File.errorString()));
      // A half-written file left behind would make the next --init-local refuse because the file
      // exists.
      File.remove();
      return 1;
    }
    AOutput.Message(QStringLiteral("wrote %1: take the \";\" away from a rule's line to mend it").arg(Local));
  }
  // Runs after a template was written too. Nothing here reloads the session, and the new file
  // changes no rule while its lines are commented out. Begin and end come from separate calls, so
  // RuleSources must give the same map each time.
  for (auto It = ASession.RuleSources().cbegin(); It != ASession.RuleSources().cend(); ++It)
    AOutput.Line(Column(It.key(), 17) + RuleSourceName(It.value()));
  AOutput.Line(QStringLiteral("local rules: %1 (%2 in force)").arg(Local).arg(LocalRuleCount(ASession.RuleSources())));
  return 0;
}

}  // namespace CliCheck
