#pragma once
// The desktop's file operations: open a document with the program the desktop associates
// with it, open a folder in the file manager, show a file selected in its folder. Paths are
// handed over as one argument each, never through a command shell. The results are not
// reported: like the program's other shell calls, a failure simply has no effect.
//
// Tests replace the real desktop with a recorder (SetDesktopShellForTests).

#include <QString>

class TDesktopShell {
public:
  virtual ~TDesktopShell() = default;
  // Opens AFileName with the program the desktop associates with it.
  virtual void OpenDocument(const QString &AFileName) = 0;
  // Opens the folder AFolder in the file manager.
  virtual void OpenFolder(const QString &AFolder) = 0;
  // Opens the folder of AFileName with the file selected (the file manager's ShowItems over
  // D-Bus); when no file manager answers, opens the folder.
  virtual void ShowInFolder(const QString &AFileName) = 0;
};

namespace DesktopShell {

// The desktop in use: the real one unless a test installed another.
TDesktopShell &Instance();
// Installs AShell (not owned) in place of the real desktop; nullptr restores the real one.
void SetDesktopShellForTests(TDesktopShell *AShell);

inline void OpenDocument(const QString &AFileName) { Instance().OpenDocument(AFileName); }
inline void OpenFolder(const QString &AFolder) { Instance().OpenFolder(AFolder); }
inline void ShowInFolder(const QString &AFileName) { Instance().ShowInFolder(AFileName); }

}  // namespace DesktopShell
