#pragma once
// Signals that ask a program to end (Ctrl-C's SIGINT, SIGTERM, SIGHUP) as an event of the main
// thread. The signals are blocked in every thread (Block, before the first thread is made, so
// that every thread inherits the mask) and read from a signalfd by the event loop: no handler
// runs inside a thread that is in the middle of a call, and the program ends the way it ends
// by itself. After the first signal the main thread takes them again with their default
// action, so a second one ends the program at once. A program started from this one (through
// fork, as Qt starts the desktop's opener of a document) has them unblocked again.

#include <QList>
#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject {
  Q_OBJECT
public:
  // Blocks ASignals in the calling thread and in every thread made after.
  static void Block(const QList<int> &ASignals);

  // Reads ASignals, blocked before, from now on.
  explicit TStopSignals(const QList<int> &ASignals, QObject *AParent = nullptr);
  ~TStopSignals() override;

  // The signal that came, 0 before one did.
  int Signal() const { return FSignal; }
  // Does what a signal does (for tests that run the program in their own process).
  void Raise(int ASignal);

Q_SIGNALS:
  void Interrupted(int ASignal);

private:
  void ReadSignal();

  QList<int> FSignals;
  int FSignalFd = -1;
  QSocketNotifier *FNotifier = nullptr;
  int FSignal = 0;
};
