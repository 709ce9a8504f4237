#include "rules/GetWenkuPerlConfigThread_Unit.h"

#include "platform/AnsiCodePage.h"
#include "platform/DurableFiles.h"
#include "rules/WenkuPerlConfigFile.h"
#include "web/AttemptPolicy.h"
#include "web/HttpClient.h"

#include <QSaveFile>

#include <stdexcept>
#include <utility>

namespace {

// The workers' number of attempts and their pause; unlike theirs, the updater's pause follows
// every attempt but the last, and an error ends the attempts.
constexpr int AttemptCount = TAttemptPolicy::MaxAttempts;
constexpr int PauseMs = TAttemptPolicy::PauseMs;

}  // namespace

TGetWenkuPerlConfigThread::TGetWenkuPerlConfigThread(const QString &AUrl, const QString &AWenkuPerlConfigFileName,
                                                     TRulesUpdaterOptions AOptions)
    : FUrl(AUrl), FWenkuPerlConfigFileName(AWenkuPerlConfigFileName), FOptions(std::move(AOptions)) {}

QString TGetWenkuPerlConfigThread::RulesUrl() { return RemoteWenkuPerlConfigUrl(); }

bool TGetWenkuPerlConfigThread::IsRulesFile(const QByteArray &ABody) {
  // Read as text: in code page 936 the bytes of "[Perl]" may also stand inside a
  // double-byte character, which does not count.
  return AnsiCodePage::ToUnicode(ABody).contains(QLatin1String("[Perl]"), Qt::CaseSensitive);
}

void TGetWenkuPerlConfigThread::StoreRulesFile(const QString &AFileName, const QByteArray &ABytes) {
  QSaveFile File(AFileName);
  // Always through the temporary file, also where the folder would not allow one.
  File.setDirectWriteFallback(false);
  if (!File.open(QIODevice::WriteOnly))
    throw std::runtime_error("cannot create the rules file: " + File.errorString().toStdString());
  if (File.write(ABytes) != ABytes.size()) {
    File.cancelWriting();
    throw std::runtime_error("cannot write the rules file: " + File.errorString().toStdString());
  }
  if (!File.commit()) throw std::runtime_error("cannot replace the rules file: " + File.errorString().toStdString());
  // The commit synced the file and renamed it into place; the rename is kept by the folder.
  DurableFiles::SyncFolderOf(AFileName);
}

void TGetWenkuPerlConfigThread::Execute() {
  THttpOptions HttpOptions;
  HttpOptions.ReadTimeoutMs = FOptions.ReadTimeoutMs;
  HttpOptions.Proxy = FOptions.Proxy;
  THttpClient Client(HttpOptions, &StopFlag());
  // A bigger answer fails the fetch like a broken connection, and so ends the attempts.
  Client.SetBodyCap(MaxRulesFileBytes);
  Client.SetTrace(FOptions.Trace);
  QByteArray Buffer;
  for (int N = 1; N <= AttemptCount; ++N) {
    bool Failed = false;
    bool Done = false;
    try {
      Buffer.clear();
      const int Status = Client.Get(FUrl, Buffer);
      if (Status == 200 && IsRulesFile(Buffer)) {
        StoreRulesFile(FWenkuPerlConfigFileName, Buffer);
        Done = true;
      }
    } catch (...) {
      // Dropped: the error only ends the attempts.
      Failed = true;
    }
    if (Terminated()) return;  // the program is stopping: no pause, no further attempt
    // A pause after every attempt but the fifth, whatever its outcome; it ends early (false)
    // when the program is stopping.
    if (N != AttemptCount) {
      if (FOptions.OnPause) FOptions.OnPause(N);
      if (!Pause(PauseMs)) return;
    }
    if (Failed || Done) return;
  }
}
