#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Every signal Block has blocked: a program that this one starts gets them unblocked again.
sigset_t Blocked;
bool ForkHandlerRegistered = false;

// Runs in the child of a fork() (async-signal-safe), before it runs another program: the mask
// would outlast the exec, and a viewer started from the window would ignore Ctrl-C, SIGTERM
// and the hang-up of its terminal.
void UnblockInChild() { pthread_sigmask(SIG_UNBLOCK, &Blocked, nullptr); }

sigset_t SignalSet(const QList<int> &ASignals) {
  sigset_t Signals;
  sigemptyset(&Signals);
  for (const int Signal : ASignals) sigaddset(&Signals, Signal);
  return Signals;
}

}  // namespace

void TStopSignals::Block(const QList<int> &ASignals) {
  // A shell starts a background job with SIGINT ignored; an ignored signal is never pending,
  // so the default disposition comes back first.
  for (const int Signal : ASignals) std::signal(Signal, SIG_DFL);
  const sigset_t Signals = SignalSet(ASignals);
  if (!ForkHandlerRegistered) {
    sigemptyset(&Blocked);
    pthread_atfork(nullptr, nullptr, &UnblockInChild);
    ForkHandlerRegistered = true;
  }
  for (const int Signal : ASignals) sigaddset(&Blocked, Signal);
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
}

TStopSignals::TStopSignals(const QList<int> &ASignals, QObject *AParent) : QObject(AParent), FSignals(ASignals) {
  const sigset_t Signals = SignalSet(FSignals);
  FSignalFd = ::signalfd(-1, &Signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (FSignalFd < 0) return;
  FNotifier = new QSocketNotifier(FSignalFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignals::ReadSignal);
}

TStopSignals::~TStopSignals() {
  if (FSignalFd >= 0) ::close(FSignalFd);
}

void TStopSignals::Raise(int ASignal) {
  if (FSignal != 0) return;
  FSignal = ASignal;
  Q_EMIT Interrupted(ASignal);
}

void TStopSignals::ReadSignal() {
  signalfd_siginfo Info{};
  bool Came = false;
  int Number = 0;
  while (::read(FSignalFd, &Info, sizeof Info) == static_cast<ssize_t>(sizeof Info)) {
    Came = true;
    if (Number == 0) Number = static_cast<int>(Info.ssi_signo);
  }
  if (!Came) return;
  // The next one ends the program the ordinary way.
  FNotifier->setEnabled(false);
  const sigset_t Signals = SignalSet(FSignals);
  pthread_sigmask(SIG_UNBLOCK, &Signals, nullptr);
  Raise(Number);
}
