#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the command line: the program's stop signals
// (platform/StopSignals.h) with those two.

#include "platform/StopSignals.h"

class QEventLoop;

class TCliInterrupt : public TStopSignals {
public:
  // Blocks SIGINT and SIGTERM in the calling thread and in every thread made after.
  static void BlockSignals();

  // Reads the blocked signals from now on.
  explicit TCliInterrupt(QObject *AParent = nullptr);
};

// What a command does on the signal while ALoop runs its workers: every worker is told to stop
// (a document not yet renamed into place is removed on the way) and the loop ends. Nothing
// without AInterrupt.
void StopOnInterrupt(TCliInterrupt *AInterrupt, QEventLoop &ALoop);
