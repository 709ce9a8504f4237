// pagelift-cli: the program's search and download for scripts, without a window.
#include "cli/CliInterrupt.h"
#include "cli/CliProgram.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
  // Before any thread is made, so that every thread inherits the blocked signals.
  TCliInterrupt::BlockSignals();
  QCoreApplication App(argc, argv);
  TCliInterrupt Interrupt;
  CliProgram::TOptions Options;
  Options.Interrupt = &Interrupt;
  return CliProgram::Run(App.arguments().mid(1), Options);
}
