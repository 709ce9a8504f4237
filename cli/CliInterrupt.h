#pragma once
// Ctrl-C (SIGINT) and SIGTERM as an event of the main thread. The two signals are blocked in
// every thread (BlockSignals, before the first thread is made, so that every thread inherits
// the mask) and read from a signalfd by the event loop: no handler runs inside a thread that
// is in the middle of a call. After the first signal the main thread takes them again with
// their default action, so a second Ctrl-C ends the program at once.

#include <QObject>

class QEventLoop;
class QSocketNotifier;

class TCliInterrupt : public QObject {
  Q_OBJECT
public:
  // Blocks SIGINT and SIGTERM in the calling thread and in every thread made after.
  static void BlockSignals();

  // Reads the blocked signals from now on.
  explicit TCliInterrupt(QObject *AParent = nullptr);
  ~TCliInterrupt() override;

  // The signal that came, 0 before one did.
  int Signal() const { return FSignal; }
  // Does what a signal does (for tests that run the command line in their own process).
  void Raise(int ASignal);

Q_SIGNALS:
  void Interrupted(int ASignal);

private:
  void ReadSignal();

  int FSignalFd = -1;
  QSocketNotifier *FNotifier = nullptr;
  int FSignal = 0;
};

// What a command does on the signal while ALoop runs its workers: every worker is told to stop
// (a document not yet renamed into place is removed on the way) and the loop ends. Nothing
// without AInterrupt.
void StopOnInterrupt(TCliInterrupt *AInterrupt, QEventLoop &ALoop);
