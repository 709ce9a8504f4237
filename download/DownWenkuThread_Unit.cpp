#include "download/DownWenkuThread_Unit.h"

#include "download/DownListModel.h"
#include "download/DownTasks.h"
#include "download/PartialDocument.h"
#include "download/TaskFileNames.h"
#include "download/TemporaryDocument.h"
#include "download/TextPageMatch.h"
#include "search/CleanPageText.h"
#include "web/AttemptPolicy.h"
#include "web/CombineUrl.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QFileInfo>
#include <QSet>

#include <new>

namespace {

// A page number that is not an integer: the page does not match the rules, and the attempt
// is lost.
struct EPageReadError {};

// An address as the walk remembers it: without its fragment, which never goes out, and with
// slashes for backslashes, as it goes out; so two writings of one request are one address.
QString WalkAddress(const QString &AUrl) {
  const qsizetype Hash = AUrl.indexOf(u'#');
  QString Address = Hash < 0 ? AUrl : AUrl.left(Hash);
  Address.replace(u'\\', u'/');
  return Address;
}

// The integer of a page number group; anything else fails the attempt.
qint32 PageNumber(const QString &AText) {
  bool Ok = false;
  const qint32 Value = TextHelpers::TrimControl(AText).toInt(&Ok, 10);
  if (!Ok) throw EPageReadError{};
  return Value;
}

}  // namespace

namespace DownWenku {

QString FirstPageUrl(const QString &AFileTextUrl, const QString &AFileId) {
  QString Url = AFileTextUrl;
  Url.replace(QStringLiteral("[#FileID#]"), AFileId, Qt::CaseInsensitive);
  return Url;
}

}  // namespace DownWenku

using namespace DownWenku;

TDownWenkuThread::TDownWenkuThread(const QString &AFileId, const QString &ASaveFileName,
                                   const TWenkuPerlConfig &AWenkuPerlConfig, TTaskList *ATasks, quint64 ATaskToken,
                                   const TDownWenkuOptions &AOptions)
    : FFileId(AFileId),
      FSaveFileName(ASaveFileName),
      FWenkuPerlConfig(AWenkuPerlConfig),
      FTasks(ATasks),
      FTaskToken(ATaskToken),
      FOptions(AOptions) {
  Start();
}

namespace {

// A task's failure, reported on the user-interface thread: a task that failed with nothing
// saved leaves no empty file behind its name. Returns the report's answer ("stop").
bool ReportFailure(TTaskList &AList, quint64 AToken, const TFailureReason &AReason) {
  const bool Stop = AList.ReportProgress(AToken, -1, -1, false, AReason);
  if (const int Row = AList.RowOfToken(AToken); Row >= 0) ReleaseTaskReservation(AList, Row);
  return Stop;
}

}  // namespace

bool TDownWenkuThread::UpDateListView(qint32 uvPosition, qint32 uvMax, bool uvDownComplete,
                                      const TFailureReason &uvFailure) {
  // Only the task's row can tell the worker to go on: a report that does not run (the program
  // is stopping) or finds the list gone leaves the answer at "stop".
  bool Stop = true;
  Synchronize([&] {
    TTaskList *Model = FTasks.data();
    if (!Model) return;
    Stop = uvPosition == -1 ? ReportFailure(*Model, FTaskToken, uvFailure)
                            : Model->ReportProgress(FTaskToken, uvPosition, uvMax, uvDownComplete, uvFailure);
  });
  return Stop;
}

void TDownWenkuThread::Execute() {
  // An error that escapes the walk (no memory, a failed hand-over) fails the task; the walk's
  // client is gone by then, its connection closed.
  TFailureReason Failure;
  try {
    Walk();
  } catch (const std::bad_alloc &) { Failure = {TFailureKind::OutOfMemory}; } catch (...) {
    Failure = {TFailureKind::Unexpected};
  }
  try {
    Synchronize([&] {
      TTaskList *Model = FTasks.data();
      if (!Model) return;
      // Only a task still running fails: one that ended already keeps its end.
      const int Row = Model->RowOfToken(FTaskToken);
      if (Failure.Kind != TFailureKind::None && Row >= 0 && Model->State(Row) == TTaskState::Running) {
        ReportFailure(*Model, FTaskToken, Failure);
      }
      // The worker holds no connection any more: a deleted task's place in the queue is free.
      Model->ReportWorkerEnd(FTaskToken);
    });
  } catch (...) {
    // Nothing is left to tell anyone.
  }
}

void TDownWenkuThread::Walk() {
  THttpOptions HttpOptions = FOptions.Http;
  HttpOptions.RequestIntervalMs = FWenkuPerlConfig.wcRequestInterval;
  THttpClient Http(HttpOptions, &StopFlag());
  // A long wait for the host, the service's hold or its pace, shows in the task's row.
  const auto ShowWait = [this](qint64 AWaitMs) {
    Synchronize([&] {
      if (TTaskList *Model = FTasks.data()) Model->ReportWait(FTaskToken, AWaitMs);
    });
  };
  Http.SetWaitNotice(ShowWait);
  TPerlRegEx RegEx;
  QByteArray Body;

  // The rule set, compiled once for the whole walk, with the numbers of its named groups. A
  // pattern that does not compile raises its error at each page where it is matched.
  const TTextPagePatterns Patterns(FWenkuPerlConfig);
  // A page without its text names the rule that did not match.
  const TFailureReason PageNotMatched{TFailureKind::PageNotMatched, 0, QLatin1String(TextPage::PageTextRule)};
  QList<TPerlPattern> EliminatePatterns;
  EliminatePatterns.reserve(FWenkuPerlConfig.wcEliminatePerlArr.size());
  for (const QString &Pattern : FWenkuPerlConfig.wcEliminatePerlArr) EliminatePatterns.append(TPerlPattern(Pattern));

  const QString FirstUrl = FirstPageUrl(FWenkuPerlConfig.wcFileTextUrl, FFileId);
  QString CurrentUrl = FirstUrl;
  QString Collected;
  qint32 Position = 0;
  qint32 Total = 0;
  bool LastBreak = false;
  // Every address this walk has fetched: each one asked for and each one its redirects ended
  // at. A next link to one of them would lead round in a circle (a page linking back to an
  // earlier one), so it ends the walk like a page without a next link. Only the links are
  // checked: a page reached through a redirect is always taken, and the walk can still only
  // go on to an address it has never asked for, so it cannot go round for ever.
  QSet<QString> Fetched;
  TAttemptPolicy Policy;
  // Pages read; and whether the walk reached its bound on pages or on text.
  qint32 PagesRead = 0;
  bool TooLarge = false;
  // Why the last attempt failed; a walk that collects no text at all fails with it.
  TFailureReason LastFailure;
  // How the walk ended: on a page read whose next link is missing or leads back (Ended, with
  // the numbers known when the rules carry them), or at the page StopPage for StopReason.
  bool Ended = false;
  bool NumbersCarried = false;
  qint32 StopPage = 0;
  TFailureReason StopReason;

  // The walk's place, kept beside the document: a walk that stopped goes on from there.
  TKeptText Kept;
  TWalkPlace Place;
  bool Expected = false;  // the task has a kept place from an earlier walk
  // The task waits for the title of its first page (made from a document id alone).
  bool TitlePending = false;
  Synchronize([&] {
    if (TTaskList *Model = FTasks.data())
      if (const int Row = Model->RowOfToken(FTaskToken); Row >= 0) {
        Expected = !Model->Record(Row).wfPartFileName.isEmpty();
        TitlePending = Model->Record(Row).wfTitleFromPages;
      }
  });
  const TKeptText::TOpened Opened = Kept.Open(
      PartialDocument::FileNameFor(QFileInfo(FSaveFileName).absolutePath(), FFileId), FFileId, FirstUrl, Place);
  TWalkStart Start;
  if (Opened == TKeptText::TOpened::Resumed) {
    CurrentUrl = Place.NextUrl;
    Collected = std::move(Place.Text);
    Position = Place.Position;
    Total = Place.Total;
    PagesRead = Place.PagesRead;
    for (const QString &Address : std::as_const(Place.Fetched)) Fetched.insert(Address);
    if (PagesRead > 0) Start = {PagesRead + 1, Total, false};
  } else if (Opened == TKeptText::TOpened::Damaged || Opened == TKeptText::TOpened::Mismatch ||
             (Expected && Opened == TKeptText::TOpened::New)) {
    Start.StartedOver = true;
  }
  Place = TWalkPlace{};
  bool StartStop = true;
  const QString PartFileName = Kept.IsOpen() ? Kept.Path() : QString();
  Synchronize([&] {
    if (TTaskList *Model = FTasks.data())
      StartStop = Model->ReportWalkStart(FTaskToken, PartFileName, Start, Position, Total);
  });
  if (StartStop) return;
  // What is not kept yet: the place is written before each new address is fetched.
  QString KeptUrl = CurrentUrl;
  qsizetype KeptTextSize = Collected.size();
  QStringList NewlyFetched;
  const auto Remember = [&](const QString &AAddress) {
    if (!Fetched.contains(AAddress)) {
      Fetched.insert(AAddress);
      NewlyFetched << AAddress;
    }
  };

  // Whether the task's row is gone or deleted (or the list, or the program is stopping).
  const auto TaskGone = [this] {
    bool Gone = true;
    Synchronize([&] {
      if (TTaskList *Model = FTasks.data()) {
        const int Row = Model->RowOfToken(FTaskToken);
        Gone = Row < 0 || Model->Record(Row).wfStopTask;
      }
    });
    return Gone;
  };
  // The wait before the next attempt at a page. False: stop.
  const auto WaitFor = [&](const TNextAttempt &ANext) {
    if (!ANext.ServiceHold) return ANext.PauseMs <= 0 || Pause(static_cast<int>(ANext.PauseMs));
    ShowWait(ANext.PauseMs);
    return WaitOutServiceHold(ANext.PauseMs, &StopFlag(), TaskGone);
  };

  for (;;) {
    bool GotResponse = false;
    for (int Attempt = 1; Attempt <= TAttemptPolicy::MaxAttempts; ++Attempt) {
      if (Terminated()) return;
      if (Kept.IsOpen() && CurrentUrl != KeptUrl) {
        // Kept before the fetch: a walk killed during it reads this page again, never twice.
        Kept.Append(CurrentUrl, Position, Total, PagesRead, QStringView(Collected).mid(KeptTextSize), NewlyFetched);
        KeptUrl = CurrentUrl;
        KeptTextSize = Collected.size();
        NewlyFetched.clear();
      }
      Body.clear();
      int Status = 0;
      try {
        Status = Http.Get(CurrentUrl, Body);
      } catch (const EHttpError &E) {
        if (E.Kind == THttpErrorKind::Stopped) return;
        LastFailure = FailureReasonOf(E);
        if (const TNextAttempt Next = Policy.AfterHttpError(Attempt, E); Next.Allowed && !WaitFor(Next)) return;
        continue;
      }
      // A worker told to stop takes nothing more, not even the page that came meanwhile.
      if (Terminated()) return;
      GotResponse = true;
      Policy.AnswerRead();
      const QString Base = Http.CurrentUrl();
      Remember(WalkAddress(CurrentUrl));
      Remember(WalkAddress(Base));
      CurrentUrl.clear();  // this address is used up; only a next-page link sets a new one
      if (Status != 200) {
        LastFailure = {TFailureKind::Status, Status};
        StopPage = PagesRead + 1;
        StopReason = LastFailure;
        break;
      }

      bool Matched = false;
      bool HasText = false;
      // The rule being matched, which a pattern that does not compile is named by.
      const char *Step = TextPage::PageTextRule;
      try {
        // The page is matched as the UTF-8 it came in; only the captured fields become text.
        RegEx.SetSubjectUtf8(PageBodyUtf8(Body));
        // Page text.
        const TextPage::TTextMatch Text = TextPage::MatchText(Patterns, RegEx);
        Matched = Text.Matched;
        HasText = Text.HasGroup;
        // A page without text (also one that is not UTF-8) is the rules' failure, should no
        // other page give any.
        if (!Matched || !HasText) LastFailure = PageNotMatched;
        if (Matched) {
          if (HasText) {
            if ((qint64(Collected.size()) + Text.Text.size()) * qint64(sizeof(QChar)) > FOptions.MaxTextBytes) {
              // The document is too large to be held: the walk ends with what it has.
              TooLarge = true;
              break;
            }
            Collected += Text.Text;
          }

          // Next page.
          Step = TextPage::NextPageRule;
          const TextPage::TNextMatch Next = TextPage::MatchNext(Patterns, RegEx, Base);
          if (Next.Matched && Next.HasGroup && !Fetched.contains(WalkAddress(Next.Url))) CurrentUrl = Next.Url;

          // Page numbers.
          Step = TextPage::PageCountRule;
          const TextPage::TCountMatch Count = TextPage::MatchCount(Patterns, RegEx);
          if (Count.Matched) {
            Position = Count.HasNum ? PageNumber(Count.Num) : 0;
            Total = Count.HasCount ? PageNumber(Count.Count) : 0;
            NumbersCarried = Count.HasNum && Count.HasCount;
          }
        }
      } catch (const EPerlRegExError &) {
        LastFailure = {TFailureKind::BadRule, 0, QLatin1String(Step)};
        StopPage = PagesRead + 1;
        StopReason = LastFailure;
        if (CurrentUrl.isEmpty()) break;
        if (const TNextAttempt Next = Policy.AfterError(Attempt); Next.Allowed && !WaitFor(Next)) return;
        continue;
      } catch (const EPageReadError &) {
        // A page number that is not an integer: the attempt failed, and the next one goes to
        // the address found so far, if any. (Any other error, no memory above all, ends the
        // walk: Execute.)
        LastFailure = {TFailureKind::PageNotMatched, 0, QLatin1String(TextPage::PageCountRule)};
        StopPage = PagesRead + 1;
        StopReason = LastFailure;
        if (CurrentUrl.isEmpty()) break;
        if (const TNextAttempt Next = Policy.AfterError(Attempt); Next.Allowed && !WaitFor(Next)) return;
        continue;
      }

      // The document's first page, read by a walk that began there (not one that goes on from a
      // kept place): its title, if the task waits for one, is reported before its progress, so
      // the row never shows this page under the stand-in title.
      if (TitlePending && PagesRead == 0) {
        TitlePending = false;
        // The title is only ever looked for, never needed: a title rule that is empty, does not
        // compile or lacks its group reads no title, and the task keeps the one it has.
        QString Title;
        try {
          Title = TextPage::MatchTitle(Patterns, RegEx).Title;
        } catch (const EPerlRegExError &) {}
        Synchronize([&] {
          if (TTaskList *Model = FTasks.data()) Model->ReportTitle(FTaskToken, Title);
        });
      }
      if (FOptions.PageRead) FOptions.PageRead(Position);
      LastBreak = UpDateListView(Position, Total, false);
      // A next page beyond the bound is not fetched.
      if (++PagesRead >= FOptions.MaxPages && !CurrentUrl.isEmpty()) TooLarge = true;
      if (!Matched || !HasText) {
        // The page came without its text: the rest of the document is not known.
        StopPage = PagesRead;
        StopReason = PageNotMatched;
      } else if (CurrentUrl.isEmpty()) {
        Ended = true;
      }
      break;
    }

    if (LastBreak) return;
    if (TooLarge) break;
    if (!GotResponse) {
      StopPage = PagesRead + 1;
      StopReason = LastFailure;
      break;
    }
    if (CurrentUrl.isEmpty()) break;
  }
  if (Terminated()) return;
  // The walk needs the service no more. Its connection goes before the final report, which
  // lets the queue start the next task: the service never sees more connections than the
  // limit of running downloads.
  Http.Close();
  TWalkEnd End;
  End.TooLarge = TooLarge;
  End.LastFailure = LastFailure;
  // Complete only on the last page: read, with no next page, and the total when the pages
  // carry numbers.
  End.Complete = !TooLarge && Ended && (!NumbersCarried || Position == Total);
  End.StopPage = Ended ? PagesRead : StopPage;
  End.StopReason = Ended ? TFailureReason{} : StopReason;
  FinishWalk(std::move(Collected), Position, Total, EliminatePatterns, RegEx, End, Kept);
}

void TDownWenkuThread::FinishWalk(QString ACollected, qint32 APosition, qint32 ATotal,
                                  const QList<TPerlPattern> &AEliminatePatterns, TPerlRegEx &ARegEx,
                                  const TWalkEnd &AEnd, TKeptText &AKept) {
  // The kept place goes with a task that ends complete or failed (a failed task starts over
  // when it is downloaded again); an incomplete one keeps it. The step that ends the task
  // drops its name too.
  const auto DropKept = [&](TTaskList &AModel) {
    AKept.Remove();
    if (const int Row = AModel.RowOfToken(FTaskToken); Row >= 0) AModel.SetTaskPartFile(Row, QString());
  };
  const auto Fail = [&](const TFailureReason &AReason) {
    Synchronize([&] {
      TTaskList *Model = FTasks.data();
      if (!Model) return;
      const int Row = Model->RowOfToken(FTaskToken);
      if (Row < 0 || Model->Record(Row).wfStopTask) return;
      DropKept(*Model);
      ReportFailure(*Model, FTaskToken, AReason);
    });
  };
  if (ACollected.isEmpty()) {
    // The last failed attempt says why; pages that were read but gave no text leave no
    // failure of their own and count as not matching the rules.
    if (AEnd.TooLarge)
      Fail({TFailureKind::DocumentTooLarge});
    else
      Fail(AEnd.LastFailure.Kind == TFailureKind::None
               ? TFailureReason{TFailureKind::PageNotMatched, 0, QLatin1String(TextPage::PageTextRule)}
               : AEnd.LastFailure);
    return;
  }

  TTemporaryDocument Document;
  bool Written = false;
  TFailureReason Failure;
  try {
    // Each step lets go of the text before it as soon as it can: a long document is held
    // once or twice at a time, not once per step.
    QString Text = RemoveMatches(std::move(ACollected), AEliminatePatterns, ARegEx);
    const QByteArray Bytes = EncodeDocumentText(Text, FOptions.Encoding);
    Text = QString();
    Written = Document.Write(FSaveFileName, Bytes);
    if (!Written) Failure = {TFailureKind::FolderNotWritable};
  } catch (const EPerlRegExError &) { Failure = {TFailureKind::BadRule}; } catch (const std::bad_alloc &) {
    Failure = {TFailureKind::OutOfMemory};
  } catch (...) { Failure = {TFailureKind::Unexpected}; }
  if (!Written) {
    Document.Remove();
    Fail(Failure);
    return;
  }

  const qint32 Position = (APosition != 0 || ATotal != 0) ? APosition : 1;
  const qint32 Total = (APosition != 0 || ATotal != 0) ? ATotal : 1;
  // The end report and the rename are one step on the user-interface thread, so a task
  // deleted in the meantime never gets the file, and a newer task of the same target never
  // loses its own. The name is looked at in the same step: a file that is not the task's own
  // (another copy's document, or anything put there meanwhile) is never replaced; the
  // document takes the next free name instead, and the row carries it.
  Synchronize([&] {
    TTaskList *Model = FTasks.data();
    if (!Model) return;
    const int Row = Model->RowOfToken(FTaskToken);
    if (Row < 0 || Model->Record(Row).wfStopTask) return;
    const TaskFileNames::TReservation Target = SaveTargetOf(*Model, Row);
    TFileIdentity Saved;
    if (!Target.Identity.Known || !Document.RenameOver(Target.Path, Saved)) {
      // A name reserved for this save alone goes again.
      if (!(Target.Identity == Model->Record(Row).wfFileIdentity))
        TaskFileNames::ReleaseReservation(Target.Path, Target.Identity);
      DropKept(*Model);
      ReportFailure(*Model, FTaskToken, {TFailureKind::FolderNotWritable});
      return;
    }
    Model->SetTaskFile(Row, Target.Path, Saved);
    if (AEnd.TooLarge) {
      // A document cut at the walk's bound is saved, yet the task did not complete.
      DropKept(*Model);
      Model->ReportProgress(FTaskToken, -1, -1, false, {TFailureKind::DocumentTooLarge});
    } else if (AEnd.Complete) {
      DropKept(*Model);
      Model->ReportProgress(FTaskToken, Position, Total, true);
    } else {
      // Saved as far as it went; the kept place lets the task go on from where it stopped.
      Model->ReportIncomplete(FTaskToken, APosition, ATotal, AEnd.StopPage, AEnd.StopReason);
    }
  });
  // A temporary file that was not renamed is removed when Document goes.
}
