#pragma once
// The desktop's file operations: open a document with the program the desktop associates
// with it, open a folder in the file manager, show a file selected in its folder. Paths are
// handed over as one argument each, never through a command shell. When the desktop cannot
// open a path, the caller's failure sink gets the text for the user ("无法打开：" and the
// path), so that every place that opens something tells it the same way.
//
// Tests replace the real desktop with a recorder (SetDesktopShellForTests).

#include <QString>

#include <functional>

class TDesktopShell {
public:
  // Runs with the folder that could not be shown.
  using TShowFailed = std::function<void(const QString &AFolder)>;

  virtual ~TDesktopShell() = default;
  // Opens AFileName with the program the desktop associates with it; false when the desktop
  // cannot.
  virtual bool OpenDocument(const QString &AFileName) = 0;
  // Opens the folder AFolder in the file manager; false when the desktop cannot.
  virtual bool OpenFolder(const QString &AFolder) = 0;
  // Opens the folder of AFileName with the file selected (the file manager's ShowItems over
  // D-Bus); when no file manager answers, opens the folder. The file manager answers later,
  // so AFailed may run after the call has returned (on the user-interface thread), when
  // neither could show the folder.
  virtual void ShowInFolder(const QString &AFileName, const TShowFailed &AFailed) = 0;
};

namespace DesktopShell {

// The desktop in use: the real one unless a test installed another.
TDesktopShell &Instance();
// Installs AShell (not owned) in place of the real desktop; nullptr restores the real one.
void SetDesktopShellForTests(TDesktopShell *AShell);

// Where an opening that failed is told: it gets the text for the user.
using TOpenFailure = std::function<void(const QString &AText)>;
// "无法打开：" followed by the path.
QString CannotOpenText(const QString &APath);

// The desktop's three operations; when one fails, AOnFailure (if any) gets CannotOpenText of
// the path that could not be opened (for ShowInFolder: the folder, possibly later).
void OpenDocument(const QString &AFileName, const TOpenFailure &AOnFailure);
void OpenFolder(const QString &AFolder, const TOpenFailure &AOnFailure);
void ShowInFolder(const QString &AFileName, const TOpenFailure &AOnFailure);

}  // namespace DesktopShell
