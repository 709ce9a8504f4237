#pragma once
// The rules updater: at each start it fetches the remote rules file and, when the answer looks
// like a rules file (status 200 and "[Perl]" in its text), stores it byte for byte as the
// local rules file. Up to five requests with a pause of one second after every attempt but
// the fifth; an error ends the attempts. The main window attaches its end notice (which
// reloads the rule set) before starting it; the thread frees itself when it ends.
//
// An answer whose body (inflated, when it comes compressed) is larger than MaxRulesFileBytes
// is a failed fetch: a rules file is a few kilobytes, and the main window parses the stored
// file on its user-interface thread at every start, so a huge one would freeze the program
// each time until the file was deleted by hand. Reading stops at the limit.
//
// The file is replaced safely: the bytes go to a temporary file in the same folder, which is
// synced and renamed over the old one, so a failed write leaves the old rules file whole; then
// the folder is synced, so that the new file outlasts a power loss.
//
// At program exit (TWorkerThread::StopAll) a request still waiting for the server gives up,
// the pause ends at once, and no end notice runs.

#include "platform/WorkerThread.h"
#include "web/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// What an updater is made with besides its address and file; the defaults are the program's.
struct TRulesUpdaterOptions {
  // Each single wait of its client for data.
  int ReadTimeoutMs = THttpClient::DefaultReadTimeoutMs;
  // The proxy its client goes through; none unless the session passes the settings'.
  TProxySetting Proxy;
  // Called on the updater's thread as each pause begins, with the number of the attempt it
  // follows (1 to 4); tests watch the pauses through it.
  std::function<void(int AAttempt)> OnPause;
  // Its client's trace (THttpOptions::Trace); empty: none.
  THttpTrace Trace{};
};

class TGetWenkuPerlConfigThread final : public TWorkerThread {
public:
  static constexpr std::size_t MaxRulesFileBytes = 1024 * 1024;

  // Create(AUrl, AWenkuPerlConfigFileName): AUrl is the address of the remote rules file,
  // AWenkuPerlConfigFileName the full path of the local one. Attach the end notice with
  // SetOnTerminate, then Start().
  TGetWenkuPerlConfigThread(const QString &AUrl, const QString &AWenkuPerlConfigFileName,
                            TRulesUpdaterOptions AOptions = {});

  // The address the main window passes unless its options name another: the remote rules
  // file on the rules server of the build settings.
  static QString RulesUrl();

  // Whether a successful answer is a rules file: its text in the ANSI code page holds
  // "[Perl]", letter case as written.
  static bool IsRulesFile(const QByteArray &ABody);
  // Writes ABytes as AFileName through a temporary file in the same folder that is synced and
  // renamed over it, then syncs the folder. Throws std::runtime_error when the write or the
  // rename fails; the old file then stays as it was.
  static void StoreRulesFile(const QString &AFileName, const QByteArray &ABytes);

protected:
  void Execute() override;

private:
  const QString FUrl;
  const QString FWenkuPerlConfigFileName;
  const TRulesUpdaterOptions FOptions;
};
