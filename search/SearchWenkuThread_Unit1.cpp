#include "search/SearchWenkuThread_Unit1.h"

#include "platform/AnsiCodePage.h"
#include "search/SearchListModel.h"
#include "web/AttemptPolicy.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QUuid>

QString CurrentSearchTag;

QString NewGuidString() {
  const QUuid Guid = QUuid::createUuid();
  if (Guid.isNull()) return QString();
  return Guid.toString(QUuid::WithBraces).toUpper();
}

TSearchWenku::TSearchWenku(const QString &AUrl, const TWenkuPerlConfig &AWenkuPerlConfig,
                           TSearchListModel *AShowListView, const THttpOptions &AHttpOptions)
    : FUrl(AUrl), FWenkuPerlConfig(AWenkuPerlConfig), FShowListView(AShowListView), FHttpOptions(AHttpOptions) {
  FTagGUID = NewGuidString();
  CurrentSearchTag = FTagGUID;
  Start();
}

bool TSearchWenku::AddShowListView(const TWenkuFileArr &alWenkuFileArr) {
  bool ABreak = false;
  const bool Ran = Synchronize([this, &alWenkuFileArr, &ABreak] {
    ABreak = FTagGUID != CurrentSearchTag;
    if (ABreak) return;
    if (!FShowListView) {  // the window and its list are gone
      ABreak = true;
      return;
    }
    FShowListView->AppendHits(alWenkuFileArr);
  });
  return !Ran || ABreak;
}

void TSearchWenku::ShowWait(qint64 AWaitMs) {
  // The list belongs to the newest search: a stale one's waits are not shown.
  Synchronize([this, AWaitMs] {
    if (FShowListView && FTagGUID == CurrentSearchTag) FShowListView->ReportWait(AWaitMs);
  });
}

void TSearchWenku::Execute() {
  THttpOptions HttpOptions = FHttpOptions;
  HttpOptions.RequestIntervalMs = FWenkuPerlConfig.wcRequestInterval;
  THttpClient Client(HttpOptions, &StopFlag());
  // A long wait for the host, the service's hold or its pace, shows under the results.
  Client.SetWaitNotice([this](qint64 AWaitMs) { ShowWait(AWaitMs); });
  TPerlRegEx RegEx;
  QByteArray Body;
  const TSearchPatterns Patterns(FWenkuPerlConfig);
  TAttemptPolicy Policy;
  // Why the last page that failed all its attempts failed.
  TFailureReason LastFailure;

  // Whether a newer search has replaced this one or the list is gone (or the program is stopping).
  const auto Stale = [this] {
    bool Gone = true;
    Synchronize([&] { Gone = FTagGUID != CurrentSearchTag || !FShowListView; });
    return Gone;
  };
  // The wait before the next attempt. False: stop.
  const auto WaitFor = [&](const TNextAttempt &ANext) {
    if (!ANext.ServiceHold) return ANext.PauseMs <= 0 || Pause(static_cast<int>(ANext.PauseMs));
    ShowWait(ANext.PauseMs);
    return WaitOutServiceHold(ANext.PauseMs, &StopFlag(), Stale);
  };

  bool Stop = false;
  for (qint32 Page = 0; Page < FWenkuPerlConfig.wcSearchPageCount && !Stop; ++Page) {
    TFailureReason AttemptFailure;
    bool PageDone = false;
    for (int Attempt = 1;; ++Attempt) {
      TNextAttempt Next;
      try {
        Body.clear();
        const int Status = Client.Get(FillPageIndexUrl(FUrl, Page), Body);
        Policy.AnswerRead();
        if (Status == 200) {
          // Decoded once to text; the matcher takes it as UTF-8 once, and only the captured
          // fields come back as text.
          const TWenkuFileArr Hits = ParseSearchPage(AnsiCodePage::ToUnicode(Body), Patterns, FWenkuPerlConfig, RegEx);
          if (!Hits.isEmpty()) Stop = AddShowListView(Hits);
          PageDone = true;
          break;  // the page is done
        }
        // Any other status that raised nothing: the next attempt follows at once.
        AttemptFailure = {TFailureKind::Status, Status};
        Next = Policy.AfterAnswer(Attempt);
      } catch (const EHttpError &E) {
        AttemptFailure = FailureReasonOf(E);
        Next = Policy.AfterHttpError(Attempt, E);
      } catch (const EPerlRegExError &) {
        AttemptFailure = {TFailureKind::BadRule};
        Next = Policy.AfterError(Attempt);
      } catch (...) {
        Next = Policy.AfterError(Attempt);  // a failed hand-over: nothing the user can mend
      }
      if (Terminated()) return;
      if (!Next.Allowed) break;
      if (!WaitFor(Next)) return;
    }
    if (!PageDone) LastFailure = AttemptFailure;
  }
  if (Stop) return;
  // The end goes to the list only while this is the newest search.
  Synchronize([this, &LastFailure] {
    if (FShowListView && FTagGUID == CurrentSearchTag) FShowListView->EndSearch(LastFailure);
  });
}
