/*
 * Chooses the folders for the program's settings, rules and downloads. ForExecutable first decides
 * whether the copy is installed, probes its folder only if it is not, and passes the outcome to
 * Resolve, which builds the paths without touching the disk. The results are joined by plain
 * appending, so every folder must end in "/" before a name is added.
 */
#include "shell/AppPaths.h"

#include "platform/DurableFiles.h"
#include "shell/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString ProgramFolder = QStringLiteral("pagelift/");

// $AVariable when it holds an absolute path, else the home folder's ADefault.
QString BaseFolder(const char *AVariable, const QString &ADefault) {
  // A relative value is refused because it would make the folder depend on the working directory.
  const QString Value = qEnvironmentVariable(AVariable);
  if (!Value.isEmpty() && QDir::isAbsolutePath(Value)) return WithTrailingSeparator(QDir::cleanPath(Value));
  return WithTrailingSeparator(QDir::homePath()) + ADefault;
}

}  // namespace

namespace AppPaths {

bool CanCreateFilesIn(const QString &AFolder) { return DurableFiles::FileCreationProblem(AFolder).isEmpty(); }

TDesktopFolders DesktopFolders() {
  TDesktopFolders Folders;
  Folders.ConfigHome = BaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config/"));
  Folders.DataHome = BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share/"));
  QString Downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (Downloads.isEmpty()) Downloads = QDir::homePath() + QStringLiteral("/Downloads");
  // cleanPath drops a trailing "/", so the separator is put back after it.
  Folders.Downloads = WithTrailingSeparator(QDir::cleanPath(Downloads));
  return Folders;
}

bool IsSystemFolder(const QString &AFolder) {
  // The comparison includes the closing "/": "/usr" becomes "/usr/" and matches, while "/usr2/bin"
  // does not.
  return WithTrailingSeparator(QDir::cleanPath(AFolder)).startsWith(QLatin1String("/usr/"));
}

QString InstalledDesktopEntry(const QString &AExeFolder) {
  return QDir::cleanPath(WithTrailingSeparator(AExeFolder) + QStringLiteral(PAGELIFT_DESKTOP_ENTRY_FROM_BIN));
}

bool IsInstallTree(const QString &AExeFolder) { return QFileInfo(InstalledDesktopEntry(AExeFolder)).isFile(); }

TAppPaths Resolve(const QString &AAppExePath, bool AExeFolderWritable, const TDesktopFolders &AFolders) {
  TAppPaths Paths;
  Paths.AppExePath = WithTrailingSeparator(AAppExePath);
  Paths.Portable = AExeFolderWritable;
  if (Paths.Portable) {
    Paths.ConfigFolder = Paths.AppExePath;
    Paths.DataFolder = Paths.AppExePath;
    Paths.DefaultDownloadPath = Paths.AppExePath + QStringLiteral("Download/");
  } else {
    // With ConfigHome "/home/u/.config/" the settings file becomes
    // "/home/u/.config/pagelift/Config.ini".
    Paths.ConfigFolder = WithTrailingSeparator(AFolders.ConfigHome) + ProgramFolder;
    Paths.DataFolder = WithTrailingSeparator(AFolders.DataHome) + ProgramFolder;
    Paths.DefaultDownloadPath = WithTrailingSeparator(AFolders.Downloads) + QStringLiteral("Pagelift/");
  }
  Paths.ConfigFileName = Paths.ConfigFolder + QStringLiteral("Config.ini");
  Paths.WenkuPerlConfigFileName = Paths.DataFolder + QStringLiteral("Rolay.ini");
  return Paths;
}

// The empty folders are never read, since Resolve uses them only when its flag is false.
TAppPaths Portable(const QString &AAppExePath) { return Resolve(AAppExePath, true, TDesktopFolders()); }

TAppPaths ForExecutable(const QString &AAppExePath, const TFolderProbe &AProbe) {
  const QString ExePath =
      WithTrailingSeparator(AAppExePath.isEmpty() ? QCoreApplication::applicationDirPath() : AAppExePath);
  const bool Installed = IsSystemFolder(ExePath) || IsInstallTree(ExePath);
  // The order matters: for an installed copy neither probe runs, so no probe file is made there.
  const bool Writable = !Installed && (AProbe ? AProbe(ExePath) : CanCreateFilesIn(ExePath));
  if (Writable) return Portable(ExePath);
  const TAppPaths Paths = Resolve(ExePath, false, DesktopFolders());
  // Only an installed copy gets here; the download folder is not created at this point.
  QDir().mkpath(Paths.ConfigFolder);
  QDir().mkpath(Paths.DataFolder);
  return Paths;
}

}  // namespace AppPaths
