#pragma once
// The program's run, from its files' lock to the end of its workers: what main does, so that
// test programs run it the same way.
//
// One window at a time on a folder of files (Config.ini, Tasks.json, Rolay.ini): each writes
// its whole task list, so a second one would lose the first one's tasks. The run takes the
// lock beside Config.ini before the window reads anything; when another window holds it, the
// run says so in an information box and ends without touching a file. A signal that asks the
// program to end (SIGINT, SIGTERM, SIGHUP) closes the window as the user does: the task list
// is written, the workers are stopped.

#include "shell/MainForm_Unit.h"

#include <QList>
#include <QString>

#include <functional>

class TStopSignals;

namespace MainWindowRun {

// The signals that end the window, blocked by main before the first thread is made.
QList<int> StopSignals();

// The lock file of the program whose settings file is AConfigFileName: beside it.
QString LockFileName(const QString &AConfigFileName);

// What the box says when another window holds the files.
QString HeldElsewhereText();
// The exit status of a run that ended because another window holds the files.
constexpr int HeldElsewhereStatus = 1;

struct TOptions {
  QString AppExePath;                        // the executable's folder; empty: the running executable's
  TMainFormOptions FormOptions;              // handed to the window; its information box tells of the lock
  TStopSignals *Signals = nullptr;           // the stop signals; none: only the close ends it
  std::function<void(TMainForm &)> OnShown;  // runs once the window is shown (test programs)
};

// Runs the program under the application object that exists; returns its exit status.
int Run(TOptions AOptions);

}  // namespace MainWindowRun
