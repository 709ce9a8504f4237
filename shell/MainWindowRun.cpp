#include "shell/MainWindowRun.h"

#include "platform/FolderLock.h"
#include "platform/StopSignals.h"
#include "shell/AppPaths.h"
#include "shell/AppSettings.h"
#include "shell/Application.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtDebug>

#include <csignal>

namespace MainWindowRun {

QList<int> StopSignals() { return {SIGINT, SIGTERM, SIGHUP}; }

QString LockFileName(const QString &AConfigFileName) {
  return QFileInfo(AConfigFileName).absolutePath() + QStringLiteral("/Pagelift.lock");
}

QString HeldElsewhereText() { return QStringLiteral("Pagelift 已在运行，使用同一设置文件夹。"); }

int Run(TOptions AOptions) {
  // The files are those the window is about to read: the same paths, by the same rule.
  QString ExePath = AOptions.AppExePath.isEmpty() ? QCoreApplication::applicationDirPath() : AOptions.AppExePath;
  ExePath = WithTrailingSeparator(ExePath);
  const TAppPaths Paths = AppPaths::ForExecutable(ExePath, AOptions.FormOptions.ExeFolderProbe);
  TFolderLock Lock;
  switch (Lock.Take(LockFileName(Paths.ConfigFileName))) {
    case TFolderLock::TResult::Taken:
      break;
    case TFolderLock::TResult::HeldElsewhere: {
      SetApplicationTitle();
      // A stop signal while the box is shown ends the box and with it the run: the
      // application's exit ends every event loop, the box's too (quit would not: the
      // application's own loop is not running).
      QObject Guard;
      if (AOptions.Signals)
        QObject::connect(AOptions.Signals, &TStopSignals::Interrupted, &Guard, [] { QCoreApplication::exit(0); });
      ShowInfoMessage(nullptr, HeldElsewhereText(), AOptions.FormOptions.InfoMessage);
      return HeldElsewhereStatus;
    }
    case TFolderLock::TResult::Failed:
      // A folder that takes no lock file takes no task list either: nothing to guard.
      qWarning().noquote() << "Running without the lock of the program's files:" << Lock.Error();
      break;
  }

  int Result = 0;
  {
    TMainForm MainForm(ExePath, std::move(AOptions.FormOptions));
    // Closing the main window ends the program, whatever other windows are open.
    QObject::connect(&MainForm, &TMainForm::MainFormClosed, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A stop signal closes the window as the user does (the task list is written then).
    if (AOptions.Signals)
      QObject::connect(AOptions.Signals, &TStopSignals::Interrupted, &MainForm, [&MainForm] { MainForm.close(); });
    MainForm.show();
    if (AOptions.OnShown) AOptions.OnShown(MainForm);
    Result = QCoreApplication::exec();
    // Workers still running are told to stop and given a short time to leave, while the
    // window still exists; none of them touches it afterwards.
    MainForm.Session().Close();
  }
  return Result;
}

}  // namespace MainWindowRun
