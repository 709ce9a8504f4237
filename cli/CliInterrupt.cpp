#include "cli/CliInterrupt.h"

#include "platform/WorkerThread.h"

#include <QEventLoop>

#include <csignal>

namespace {

const QList<int> CliSignals{SIGINT, SIGTERM};

}  // namespace

void TCliInterrupt::BlockSignals() { TStopSignals::Block(CliSignals); }

TCliInterrupt::TCliInterrupt(QObject *AParent) : TStopSignals(CliSignals, AParent) {}

void StopOnInterrupt(TCliInterrupt *AInterrupt, QEventLoop &ALoop) {
  if (!AInterrupt) return;
  QObject::connect(AInterrupt, &TCliInterrupt::Interrupted, &ALoop, [&ALoop] {
    TWorkerThread::StopAll(2000);
    ALoop.quit();
  });
}
