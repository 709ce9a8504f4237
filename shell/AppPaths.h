#pragma once
// Where the program keeps its own files. A portable copy, whose executable's folder it may
// write to, keeps them all beside the executable: Config.ini, Rolay.ini and the Download/
// folder. An installed copy (the executable under /usr, not writable) keeps them where the
// desktop's folders for the user are: the settings in $XDG_CONFIG_HOME/pagelift/, the rules
// in $XDG_DATA_HOME/pagelift/, downloads in the user's download folder under "Pagelift/".
// The window and the command line both start from here. QtCore only.

#include <QString>

#include <functional>

// The desktop's folders of the user, each ending in "/".
struct TDesktopFolders {
  QString ConfigHome;  // $XDG_CONFIG_HOME, else ~/.config/
  QString DataHome;    // $XDG_DATA_HOME, else ~/.local/share/
  QString Downloads;   // the user's download folder (QStandardPaths::DownloadLocation)
};

struct TAppPaths {
  QString AppExePath;               // the executable's folder, ends in "/"
  bool Portable = true;             // everything beside the executable
  QString ConfigFolder;             // Config.ini's folder (and the other files of the settings)
  QString DataFolder;               // Rolay.ini's folder
  QString ConfigFileName;           // ConfigFolder + "Config.ini"
  QString WenkuPerlConfigFileName;  // DataFolder + "Rolay.ini"
  QString DefaultDownloadPath;      // the download folder when the settings name none
};

namespace AppPaths {

// Tells whether the program may keep its files in a folder.
using TFolderProbe = std::function<bool(const QString &AFolder)>;

// Whether a file can be made in AFolder (DurableFiles::FileCreationProblem): a probe file is
// created there and removed again, since permissions say nothing for root.
bool CanCreateFilesIn(const QString &AFolder);

// The desktop's folders as the environment names them now. A variable that is unset, empty or
// not an absolute path gives the folder's default (the desktop's base-directory rule).
TDesktopFolders DesktopFolders();

// The rule itself: portable when AExeFolderWritable, else installed in AFolders.
TAppPaths Resolve(const QString &AAppExePath, bool AExeFolderWritable, const TDesktopFolders &AFolders);

// The paths of a portable copy in AAppExePath.
TAppPaths Portable(const QString &AAppExePath);

// Whether AFolder lies in /usr, where the system's packages put their files: a program there
// is installed even when it may write there (as root may), so that it never keeps its own
// files among the system's.
bool IsSystemFolder(const QString &AFolder);

// The desktop entry that an install tree (cmake --install under any prefix, the package) puts
// beside a program in AExeFolder: <prefix>/share/applications/<id>.desktop for <prefix>/bin/.
QString InstalledDesktopEntry(const QString &AExeFolder);

// Whether AExeFolder is the bin/ folder of an install tree: its desktop entry is there. A
// program installed for one user (~/.local/bin) may write to its folder, yet its settings and
// downloads belong in the desktop's folders, not among the user's programs.
bool IsInstallTree(const QString &AExeFolder);

// The paths of the program in AAppExePath (empty: the running executable's folder): installed
// in a system folder or an install tree, else the folder tried with AProbe (empty: CanCreateFilesIn). When installed, the folders of the settings and
// of the rules are created with their missing parents; a failure passes in silence (saving
// into them fails later, as it would anywhere).
TAppPaths ForExecutable(const QString &AAppExePath = QString(), const TFolderProbe &AProbe = {});

}  // namespace AppPaths
