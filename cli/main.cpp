// pagelift-cli: the program's search and download for scripts, without a window.
#include "cli/CliInterrupt.h"
#include "cli/CliProgram.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[]) {
  // Before any thread is made, so that every thread inherits the blocked signals.
  TCliInterrupt::BlockSignals();
  // A reader of the output that has gone (`pagelift-cli get ... | head -1`) ends no download:
  // the write fails with EPIPE instead, and the output drops it.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication App(argc, argv);
  TCliInterrupt Interrupt;
  CliProgram::TOptions Options;
  Options.Interrupt = &Interrupt;
  Options.KeepProxyPassword = true;
  return CliProgram::Run(App.arguments().mid(1), Options);
}
