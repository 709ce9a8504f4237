#pragma once
// The command line from its arguments to its exit status: the files of the program where the
// window keeps them (beside a portable executable, else the desktop's folders), its settings,
// its rules (refreshed first unless --offline), then the command.

#include "cli/CliOutput.h"
#include "shell/AppPaths.h"
#include "web/HttpClient.h"

#include <QString>
#include <QStringList>

class TCliInterrupt;

namespace CliProgram {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// What a run is made with besides its arguments; the defaults are the program's own.
struct TOptions {
  QString AppExePath;                     // empty: the running executable's folder
  AppPaths::TFolderProbe ExeFolderProbe;  // empty: a probe file is made there
  QString RulesUrl;                       // empty: the rules server of the build settings
  THttpOptions HttpOptions;               // the workers' clients
  TCliOutput Output = TCliOutput::Standard();
  TCliInterrupt *Interrupt = nullptr;  // Ctrl-C; none: runs to its end
  bool KeepProxyPassword = false;      // the settings' proxy password read from the Secret Service
};

// AArguments without the program's name. Runs an event loop while workers run.
int Run(const QStringList &AArguments, const TOptions &AOptions);

}  // namespace CliProgram
