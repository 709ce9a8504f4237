// The program's run (MainWindowRun, as main starts it) in a process of its own, for tests of
// what happens between two windows and when a signal comes.
//
//   window_probe <program folder> [add] [close] [box]
//
// The probe blocks the stop signals and makes the application object as main does, serves
// every address of its rules file from a fake service on 127.0.0.1 inside the probe (which
// answers 404), and runs the program with the folder given. Once the window is shown it adds
// one task by its view address ("add"), then closes the window ("close"). Its information
// boxes are printed instead of shown; with "box" each then waits as a modal box does, in an
// event loop of its own, until the application's exit ends it. It prints on standard output:
//   shown                        the window is shown
//   added <id>                   the task is in the list (not yet in Tasks.json)
//   info <title> <text>          an information box
// The exit code is the program's own.

#include "download/DownTasks.h"
#include "platform/Fonts.h"
#include "platform/SoundPlayer.h"
#include "platform/StopSignals.h"
#include "shell/Application.h"
#include "shell/MainWindowRun.h"
#include "tests/support/FakeService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <cstdio>

namespace {

void Print(const QString &ALine) {
  std::fputs(ALine.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool WriteRulesFile(const QString &AFileName, const QString &ABase) {
  const QByteArray Text = QStringLiteral(
                              "[Perl]\r\n"
                              "ViewUrlPerl=%1/view/(?<ViewUrlFileId>[\\S\\s]*)\\.html\r\n"
                              "FileTextUrl=%1/view/[#FileID#]?pn=1\r\n"
                              "EliminatePerl1=\r\n")
                              .arg(ABase)
                              .toLatin1();
  QFile File(AFileName);
  return File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size();
}

}  // namespace

int main(int argc, char *argv[]) {
  TStopSignals::Block(MainWindowRun::StopSignals());
  TApplication App(argc, argv);
  InstallFontSubstitutions();
  SetApplicationTitle();
  const QStringList Arguments = App.arguments();
  if (Arguments.size() < 2) {
    Print(QStringLiteral("usage: window_probe <program folder> [add] [close]"));
    return 2;
  }
  const QString ProgramFolder = QDir(Arguments[1]).absolutePath() + QLatin1Char('/');
  const bool Add = Arguments.contains(QStringLiteral("add"));
  const bool Close = Arguments.contains(QStringLiteral("close"));
  const bool Box = Arguments.contains(QStringLiteral("box"));
  SoundPlayer::SetSilentForTests(true);  // no sound device in the test environment

  TFakeService Service;
  if (!WriteRulesFile(ProgramFolder + QStringLiteral("Rolay.ini"), Service.Url(QString()))) {
    Print(QStringLiteral("cannot write Rolay.ini"));
    return 2;
  }
  TStopSignals Signals(MainWindowRun::StopSignals());
  MainWindowRun::TOptions Options;
  Options.AppExePath = ProgramFolder;
  Options.Signals = &Signals;
  Options.FormOptions.RulesUrl = Service.Url(QStringLiteral("/WenkuPerlConfig.txt"));
  Options.FormOptions.InfoMessage = [Box](QWidget *, const QString &AText, const QString &ATitle) {
    Print(QStringLiteral("info %1 %2").arg(ATitle, AText));
    if (Box) {
      QEventLoop Loop;
      Loop.exec();
    }
  };
  Options.OnShown = [Add, Close](TMainForm &AForm) {
    Print(QStringLiteral("shown"));
    if (Add) {
      const QString Id = QStringLiteral("probe-document");
      AForm.AddTaskDownWenkuData(NewTaskRecord(Id));
      Print(QStringLiteral("added %1").arg(Id));
    }
    if (Close) AForm.close();
  };
  const int Result = MainWindowRun::Run(std::move(Options));
  Service.Stop();
  return Result;
}
