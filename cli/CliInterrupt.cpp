#include "cli/CliInterrupt.h"

#include "platform/WorkerThread.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t StopSignals() {
  sigset_t Signals;
  sigemptyset(&Signals);
  sigaddset(&Signals, SIGINT);
  sigaddset(&Signals, SIGTERM);
  return Signals;
}

}  // namespace

void TCliInterrupt::BlockSignals() {
  // A shell starts a background job with SIGINT ignored; an ignored signal is never pending,
  // so the default disposition comes back first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const sigset_t Signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
}

TCliInterrupt::TCliInterrupt(QObject *AParent) : QObject(AParent) {
  const sigset_t Signals = StopSignals();
  FSignalFd = ::signalfd(-1, &Signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (FSignalFd < 0) return;
  FNotifier = new QSocketNotifier(FSignalFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TCliInterrupt::ReadSignal);
}

TCliInterrupt::~TCliInterrupt() {
  if (FSignalFd >= 0) ::close(FSignalFd);
}

void TCliInterrupt::Raise(int ASignal) {
  if (FSignal != 0) return;
  FSignal = ASignal;
  Q_EMIT Interrupted(ASignal);
}

void TCliInterrupt::ReadSignal() {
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
  const sigset_t Signals = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &Signals, nullptr);
  Raise(Number);
}

void StopOnInterrupt(TCliInterrupt *AInterrupt, QEventLoop &ALoop) {
  if (!AInterrupt) return;
  QObject::connect(AInterrupt, &TCliInterrupt::Interrupted, &ALoop, [&ALoop] {
    TWorkerThread::StopAll(2000);
    ALoop.quit();
  });
}
