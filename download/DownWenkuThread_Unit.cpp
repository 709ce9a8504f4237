#include "download/DownWenkuThread_Unit.h"

#include "download/DownTasks.h"
#include "download/TaskFileNames.h"
#include "platform/AnsiCodePage.h"
#include "platform/DurableFiles.h"
#include "web/CombineUrl.h"
#include "web/HostPace.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int AttemptsPerPage = 5;
constexpr int PauseMs = 1000;
// After a 429 or 503 without a Retry-After the pause doubles with each such answer in a row
// (1, 2, 4, 8 s), up to this.
constexpr int RateLimitPauseCapMs = 120000;
// The longest stretch of a Retry-After wait between two looks at whether the task is still
// in the list.
constexpr auto TaskLookSlice = std::chrono::seconds(1);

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
  const qint32 Value = DownWenku::TrimControl(AText).toInt(&Ok, 10);
  if (!Ok) throw EPageReadError{};
  return Value;
}

// The temporary file beside the target that the document is written to first. Removed when
// this object goes unless it was renamed over the target. It stays open and locked until then,
// so that another copy of the program starting meanwhile does not take it for a leftover.
// (A plain descriptor: the worker writes it, the user-interface thread renames it.)
class TTemporaryDocument {
public:
  TTemporaryDocument() = default;
  TTemporaryDocument(const TTemporaryDocument &) = delete;
  TTemporaryDocument &operator=(const TTemporaryDocument &) = delete;
  ~TTemporaryDocument() { Remove(); }

  // Writes ABytes to a new file in the folder of ATarget and syncs it; false on any failure
  // (nothing is left behind then).
  bool Write(const QString &ATarget, const QByteArray &ABytes) {
    const QDir Folder(QFileInfo(ATarget).absolutePath());
    for (int Try = 0; Try < 16 && FHandle < 0; ++Try) {
      const QString Path = Folder.filePath(DurableFiles::TemporaryFileName(QRandomGenerator::global()->generate64()));
      // O_EXCL: never reuse or follow an existing name; the mode follows the umask.
      FHandle = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (FHandle >= 0) FPath = Path;
      else if (errno != EEXIST) return false;  // no folder, no right to write
    }
    if (FHandle < 0) return false;
    // Where the file system takes no locks the file goes unlocked: only a second copy of the
    // program starting at this moment could mistake it for a leftover.
    DurableFiles::LockTemporaryFile(FHandle);
    const char *Data = ABytes.constData();
    qsizetype Left = ABytes.size();
    while (Left > 0) {
      const ssize_t Written = ::write(FHandle, Data, static_cast<size_t>(Left));
      if (Written < 0 && errno == EINTR) continue;
      if (Written <= 0) break;
      Data += Written;
      Left -= Written;
    }
    if (Left > 0 || ::fsync(FHandle) != 0) {
      Remove();
      return false;
    }
    return true;
  }

  // Renames the file over ATarget (replacing an older file in one step), then syncs the
  // folder so that the rename outlasts a power loss. AIdentity: the saved file's.
  bool RenameOver(const QString &ATarget, TFileIdentity &AIdentity) {
    if (FHandle < 0) return false;
    if (std::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(ATarget).constData()) != 0)
      return false;
    AIdentity = TaskFileNames::IdentityOfHandle(FHandle);
    // The document is in place whatever the sync says. Held until the folder is synced.
    DurableFiles::SyncFolderOf(ATarget);
    Close();
    return true;
  }

  void Remove() {
    if (FHandle < 0) return;
    // Removed while still locked, then let go.
    ::unlink(QFile::encodeName(FPath).constData());
    Close();
  }

private:
  void Close() {
    ::close(FHandle);
    FHandle = -1;
    FPath.clear();
  }

  int FHandle = -1;
  QString FPath;
};

}  // namespace

namespace DownWenku {

QString DecodePageBody(const QByteArray &ABody) {
  QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  QString Text = Decoder.decode(ABody);
  if (Decoder.hasError()) return QString();
  return Text;
}

QByteArray PageBodyUtf8(const QByteArray &ABody) {
  // Qt's own check, by the rule its decoder uses above.
  if (!QUtf8StringView(ABody).isValidUtf8()) return QByteArray();
  return ABody;
}

QString TrimControl(const QString &AText) {
  qsizetype First = 0;
  qsizetype Last = AText.size();
  while (First < Last && AText.at(First).unicode() <= 0x20) ++First;
  while (Last > First && AText.at(Last - 1).unicode() <= 0x20) --Last;
  return AText.mid(First, Last - First);
}

QString EliminateText(QString AText, const QStringList &APatterns, TPerlRegEx &ARegEx) {
  QList<TPerlPattern> Patterns;
  Patterns.reserve(APatterns.size());
  for (const QString &Pattern : APatterns) Patterns.append(TPerlPattern(Pattern));
  return RemoveMatches(std::move(AText), Patterns, ARegEx);
}

QString RemoveMatches(QString AText, const QList<TPerlPattern> &APatterns, TPerlRegEx &ARegEx) {
  if (APatterns.isEmpty()) return AText;
  ARegEx.SetSubject(AText);
  // The matcher holds the text now (as UTF-8); a text handed over with std::move goes here.
  AText = QString();
  for (const TPerlPattern &Pattern : APatterns) {
    ARegEx.SetPattern(Pattern);
    ARegEx.ReplaceAll(QString());
  }
  QString Result = ARegEx.Subject();
  // Nor does the matcher keep its copy of a whole document once the result is out.
  ARegEx.SetSubject(QString());
  return Result;
}

QByteArray EncodeDocumentText(const QString &AText, TSaveEncoding AEncoding) {
  const qsizetype Nul = AText.indexOf(QChar(0));
  QStringView Text = QStringView(AText).left(Nul < 0 ? AText.size() : Nul);
  // Encoded a piece at a time, so that a long document is never held a second time in
  // UTF-16 with its new line ends. A piece never ends between the halves of a surrogate pair.
  constexpr qsizetype PieceUnits = 1 << 16;
  QByteArray Result;
  QString Piece;
  Piece.reserve(PieceUnits);
  const auto Flush = [&] {
    Result += AEncoding == TSaveEncoding::Utf8 ? Piece.toUtf8() : AnsiCodePage::FromUnicode(Piece);
    Piece.resize(0);
  };
  const auto Append = [&](QStringView APart) {
    while (!APart.isEmpty()) {
      qsizetype Take = std::min(APart.size(), PieceUnits - Piece.size());
      if (Take < APart.size() && Take > 0 && APart.at(Take - 1).isHighSurrogate()) --Take;
      if (Take == 0) {
        Flush();
        continue;
      }
      Piece += APart.left(Take);
      APart = APart.mid(Take);
      if (Piece.size() >= PieceUnits - 1) Flush();
    }
  };
  while (!Text.isEmpty()) {
    qsizetype End = 0;
    while (End < Text.size() && Text.at(End) != u'\r' && Text.at(End) != u'\n') ++End;
    Append(Text.left(End));
    Append(u"\r\n");
    if (End < Text.size() && Text.at(End) == u'\r' && End + 1 < Text.size() && Text.at(End + 1) == u'\n') ++End;
    Text = Text.mid(std::min(End + 1, Text.size()));
  }
  Flush();
  return Result;
}

QString FirstPageUrl(const QString &AFileTextUrl, const QString &AFileId) {
  QString Url = AFileTextUrl;
  Url.replace(QStringLiteral("[#FileID#]"), AFileId, Qt::CaseInsensitive);
  return Url;
}

}  // namespace DownWenku

using namespace DownWenku;

TDownWenkuThread::TDownWenkuThread(const QString &AFileId, const QString &ASaveFileName,
                                   const TWenkuPerlConfig &AWenkuPerlConfig,
                                   TDownListModel *AShowDownListView, quint64 ATaskToken,
                                   const TDownWenkuOptions &AOptions)
    : FFileId(AFileId),
      FSaveFileName(ASaveFileName),
      FWenkuPerlConfig(AWenkuPerlConfig),
      FShowDownListView(AShowDownListView),
      FTaskToken(ATaskToken),
      FOptions(AOptions) {
  Start();
}

bool TDownWenkuThread::UpDateListView(qint32 uvPosition, qint32 uvMax, bool uvDownComplete,
                                      const TFailureReason &uvFailure) {
  // Only the task's row can tell the worker to go on: a report that does not run (the program
  // is stopping) or finds the list gone leaves the answer at "stop".
  bool Stop = true;
  Synchronize([&] {
    TDownListModel *Model = FShowDownListView.data();
    if (!Model) return;
    Stop = Model->ReportProgress(FTaskToken, uvPosition, uvMax, uvDownComplete, uvFailure);
    // A task that failed with nothing saved leaves no empty file behind its name.
    if (uvPosition == -1 && !Stop)
      if (const int Row = Model->RowOfToken(FTaskToken); Row >= 0) ReleaseTaskReservation(*Model, Row);
  });
  return Stop;
}

void TDownWenkuThread::Execute() {
  // An error that escapes the walk (no memory, a failed hand-over) fails the task; the walk's
  // client is gone by then, its connection closed.
  TFailureReason Failure;
  try {
    Walk();
  } catch (const std::bad_alloc &) {
    Failure = {TFailureKind::OutOfMemory};
  } catch (...) {
    Failure = {TFailureKind::Unexpected};
  }
  try {
    Synchronize([&] {
      TDownListModel *Model = FShowDownListView.data();
      if (!Model) return;
      // Only a task still running fails: one that ended already keeps its end.
      const int Row = Model->RowOfToken(FTaskToken);
      if (Failure.Kind != TFailureKind::None && Row >= 0 && Model->StateIndex(Row) == TDownListModel::StateRunning) {
        Model->ReportProgress(FTaskToken, -1, -1, false, Failure);
        // As any failure with nothing saved: no empty file stays behind the task's name.
        if (const int Failed = Model->RowOfToken(FTaskToken); Failed >= 0) ReleaseTaskReservation(*Model, Failed);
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
      if (TDownListModel *Model = FShowDownListView.data()) Model->ReportWait(FTaskToken, AWaitMs);
    });
  };
  Http.SetWaitNotice(ShowWait);
  TPerlRegEx RegEx;
  QByteArray Body;

  // The rule set, compiled once for the whole walk, with the numbers of its named groups. A
  // pattern that does not compile raises its error at each page where it is matched.
  const TPerlPattern PageTextPattern(FWenkuPerlConfig.wcPageTextPerl);
  const TPerlPattern NextPagePattern(FWenkuPerlConfig.wcNextPageUrl);
  const TPerlPattern PageCountPattern(FWenkuPerlConfig.wcPageCountPerl);
  const int TextGroup = PageTextPattern.NamedGroup(QStringLiteral("PageText"));
  const int UrlGroup = NextPagePattern.NamedGroup(QStringLiteral("NextPageUrl"));
  const int NumGroup = PageCountPattern.NamedGroup(QStringLiteral("PageNum"));
  const int CountGroup = PageCountPattern.NamedGroup(QStringLiteral("PageCount"));
  QList<TPerlPattern> EliminatePatterns;
  EliminatePatterns.reserve(FWenkuPerlConfig.wcEliminatePerlArr.size());
  for (const QString &Pattern : FWenkuPerlConfig.wcEliminatePerlArr)
    EliminatePatterns.append(TPerlPattern(Pattern));

  QString CurrentUrl = FirstPageUrl(FWenkuPerlConfig.wcFileTextUrl, FFileId);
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
  // 429 and 503 answers without a Retry-After since the last response that was read.
  int RateLimitRun = 0;
  // Pages read; and whether the walk reached its bound on pages or on text.
  qint32 PagesRead = 0;
  bool TooLarge = false;
  // Why the last attempt failed; a walk that collects no text at all fails with it.
  TFailureReason LastFailure;

  // Whether the task's row is gone or deleted (or the list, or the program is stopping).
  const auto TaskGone = [this] {
    bool Gone = true;
    Synchronize([&] {
      if (TDownListModel *Model = FShowDownListView.data()) {
        const int Row = Model->RowOfToken(FTaskToken);
        Gone = Row < 0 || Model->Record(Row).wfStopTask;
      }
    });
    return Gone;
  };
  // The pause before the next attempt at a page after AError: 1 s; after a 429 or 503 the wait
  // its Retry-After asks for, or without one 1, 2, 4, 8 s ... for such answers in a row.
  // False: stop.
  const auto PauseAfter = [&](const EHttpError &AError) {
    const bool RateLimit =
        AError.Kind == THttpErrorKind::Status && (AError.Status == 429 || AError.Status == 503);
    if (!RateLimit) return Pause(PauseMs);
    if (AError.RetryAfterMs < 0) {
      const int Shift = std::min(RateLimitRun++, 16);
      return Pause(static_cast<int>(std::min<qint64>(qint64(PauseMs) << Shift, RateLimitPauseCapMs)));
    }
    // The wait the service asked for, in real time (the client holds the host just as long).
    // In slices, so that a task deleted meanwhile does not keep its worker waiting.
    ShowWait(AError.RetryAfterMs);
    const auto Until = HostPace::TClock::now() + std::chrono::milliseconds(AError.RetryAfterMs);
    for (;;) {
      const auto Left = Until - HostPace::TClock::now();
      if (Left <= HostPace::TClock::duration::zero()) return true;
      if (!HostPace::Sleep(std::min<HostPace::TClock::duration>(Left, TaskLookSlice), &StopFlag())) return false;
      if (TaskGone()) return false;
    }
  };

  for (;;) {
    bool GotResponse = false;
    for (int Attempt = 1; Attempt <= AttemptsPerPage; ++Attempt) {
      if (Terminated()) return;
      Body.clear();
      int Status = 0;
      try {
        Status = Http.Get(CurrentUrl, Body);
      } catch (const EHttpError &E) {
        if (E.Kind == THttpErrorKind::Stopped) return;
        LastFailure = FailureReasonOf(E);
        if (Attempt < AttemptsPerPage && !PauseAfter(E)) return;
        continue;
      }
      GotResponse = true;
      RateLimitRun = 0;
      const QString Base = Http.CurrentUrl();
      Fetched.insert(WalkAddress(CurrentUrl));
      Fetched.insert(WalkAddress(Base));
      CurrentUrl.clear();  // this address is used up; only a next-page link sets a new one
      if (Status != 200) {
        LastFailure = {TFailureKind::Status, Status};
        break;
      }

      try {
        // The page is matched as the UTF-8 it came in; only the captured fields become text.
        RegEx.SetSubjectUtf8(PageBodyUtf8(Body));
        // Page text.
        RegEx.SetPattern(PageTextPattern);
        const bool Matched = RegEx.Match();
        // A page without text (also one that is not UTF-8) is the rules' failure, should no
        // other page give any.
        if (!Matched || TextGroup < 0) LastFailure = {TFailureKind::PageNotMatched};
        if (Matched) {
          if (TextGroup >= 0) {
            const QString Text = CleanPageText(TrimControl(RegEx.Group(TextGroup)));
            if ((qint64(Collected.size()) + Text.size()) * qint64(sizeof(QChar)) > FOptions.MaxTextBytes) {
              // The document is too large to be held: the walk ends with what it has.
              TooLarge = true;
              break;
            }
            Collected += Text;
          }

          // Next page.
          RegEx.SetPattern(NextPagePattern);
          if (RegEx.Match()) {
            if (UrlGroup >= 0) {
              QString Next = CombineUrl(Base, TrimControl(RegEx.Group(UrlGroup)));
              Next.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
              if (!Fetched.contains(WalkAddress(Next))) CurrentUrl = Next;
            }
          }

          // Page numbers.
          RegEx.SetPattern(PageCountPattern);
          if (RegEx.Match()) {
            Position = NumGroup >= 0 ? PageNumber(RegEx.Group(NumGroup)) : 0;
            Total = CountGroup >= 0 ? PageNumber(RegEx.Group(CountGroup)) : 0;
          }
        }
      } catch (const EPerlRegExError &) {
        LastFailure = {TFailureKind::BadRule};
        if (CurrentUrl.isEmpty()) break;
        if (Attempt < AttemptsPerPage && !Pause(PauseMs)) return;
        continue;
      } catch (const EPageReadError &) {
        // A page number that is not an integer: the attempt failed, and the next one goes to
        // the address found so far, if any. (Any other error, no memory above all, ends the
        // walk: Execute.)
        LastFailure = {TFailureKind::PageNotMatched};
        if (CurrentUrl.isEmpty()) break;
        if (Attempt < AttemptsPerPage && !Pause(PauseMs)) return;
        continue;
      }

      if (FOptions.PageRead) FOptions.PageRead(Position);
      LastBreak = UpDateListView(Position, Total, false);
      // A next page beyond the bound is not fetched.
      if (++PagesRead >= FOptions.MaxPages && !CurrentUrl.isEmpty()) TooLarge = true;
      break;
    }

    if (LastBreak) return;
    if (TooLarge) break;
    if (!GotResponse) break;
    if (CurrentUrl.isEmpty()) break;
  }
  // The walk needs the service no more. Its connection goes before the final report, which
  // lets the queue start the next task: the service never sees more connections than the
  // limit of running downloads.
  Http.Close();
  FinishWalk(std::move(Collected), Position, Total, EliminatePatterns, RegEx, LastFailure, TooLarge);
}

void TDownWenkuThread::FinishWalk(QString ACollected, qint32 APosition, qint32 ATotal,
                                  const QList<TPerlPattern> &AEliminatePatterns, TPerlRegEx &ARegEx,
                                  const TFailureReason &ALastFailure, bool ATooLarge) {
  if (ACollected.isEmpty()) {
    // The last failed attempt says why; pages that were read but gave no text leave no
    // failure of their own and count as not matching the rules.
    if (ATooLarge) UpDateListView(-1, -1, false, {TFailureKind::DocumentTooLarge});
    else
      UpDateListView(-1, -1, false,
                     ALastFailure.Kind == TFailureKind::None ? TFailureReason{TFailureKind::PageNotMatched} : ALastFailure);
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
  } catch (const EPerlRegExError &) {
    Failure = {TFailureKind::BadRule};
  } catch (const std::bad_alloc &) {
    Failure = {TFailureKind::OutOfMemory};
  } catch (...) {
    Failure = {TFailureKind::Unexpected};
  }
  if (!Written) {
    Document.Remove();
    UpDateListView(-1, -1, false, Failure);
    return;
  }

  const qint32 Position = (APosition != 0 || ATotal != 0) ? APosition : 1;
  const qint32 Total = (APosition != 0 || ATotal != 0) ? ATotal : 1;
  // The completion report and the rename are one step on the user-interface thread, so a
  // task deleted in the meantime never gets the file, and a newer task of the same target
  // never loses its own. The name is looked at in the same step: a file that is not the
  // task's own (another copy's document, or anything put there meanwhile) is never replaced;
  // the document takes the next free name instead, and the row carries it.
  Synchronize([&] {
    TDownListModel *Model = FShowDownListView.data();
    if (!Model) return;
    const int Row = Model->RowOfToken(FTaskToken);
    if (Row < 0 || Model->Record(Row).wfStopTask) return;
    const TaskFileNames::TReservation Target = SaveTargetOf(*Model, Row);
    TFileIdentity Saved;
    if (!Target.Identity.Known || !Document.RenameOver(Target.Path, Saved)) {
      // A name reserved for this save alone goes again.
      if (!(Target.Identity == Model->Record(Row).wfFileIdentity))
        TaskFileNames::ReleaseReservation(Target.Path, Target.Identity);
      Model->ReportProgress(FTaskToken, -1, -1, false, {TFailureKind::FolderNotWritable});
      if (const int Failed = Model->RowOfToken(FTaskToken); Failed >= 0) ReleaseTaskReservation(*Model, Failed);
      return;
    }
    Model->SetTaskFile(Row, Target.Path, Saved);
    // A document cut at the walk's bound is saved, yet the task did not complete.
    if (ATooLarge) Model->ReportProgress(FTaskToken, -1, -1, false, {TFailureKind::DocumentTooLarge});
    else
      Model->ReportProgress(FTaskToken, Position, Total, true);
  });
  // A temporary file that was not renamed is removed when Document goes.
}
