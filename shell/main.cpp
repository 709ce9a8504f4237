// Pagelift: starts the application and its main window, and runs until the window closes.
#include "platform/Fonts.h"
#include "platform/StopSignals.h"
#include "shell/Application.h"
#include "shell/MainWindowRun.h"

#include <QGuiApplication>

int main(int argc, char *argv[]) {
  // Before any thread is made, so that every thread inherits the blocked signals.
  TStopSignals::Block(MainWindowRun::StopSignals());
  TApplication App(argc, argv);
  InstallFontSubstitutions();
  SetApplicationTitle();
  // Wayland compositors match the window to the desktop entry (and its icon) by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral(PAGELIFT_APP_ID));

  TStopSignals Signals(MainWindowRun::StopSignals());
  MainWindowRun::TOptions Options;
  Options.Signals = &Signals;
  Options.FormOptions.KeepProxyPassword = true;
  return MainWindowRun::Run(std::move(Options));
}
