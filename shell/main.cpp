// Pagelift: starts the application and its main window, and runs until the window closes.
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "shell/Fonts.h"
#include "shell/MainForm_Unit.h"

#include <QGuiApplication>

int main(int argc, char *argv[]) {
  TApplication App(argc, argv);
  InstallFontSubstitutions();
  SetApplicationTitle();
  // Wayland compositors match the window to the desktop entry (and its icon) by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral(PAGELIFT_APP_ID));

  int Result = 0;
  {
    TMainForm MainForm;
    // Closing the main window ends the program, whatever other windows are open.
    QObject::connect(&MainForm, &TMainForm::MainFormClosed, &App, &QCoreApplication::quit, Qt::QueuedConnection);
    MainForm.show();
    Result = App.exec();
    // Workers still running are told to stop and given a short time to leave, while the
    // window still exists; none of them touches it afterwards.
    TWorkerThread::StopAll(2000);
  }
  return Result;
}
