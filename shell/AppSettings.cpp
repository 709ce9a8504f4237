#include "shell/AppSettings.h"

#include "platform/DurableFiles.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace {

const QString ConfigSection = QStringLiteral("Config");
const QString DownloadPathKey = QStringLiteral("DownloadPath");
const QString SearchPageCountKey = QStringLiteral("SearchPageCount");
const QString AddTaskShowDownPanelKey = QStringLiteral("AddTaskShowDownPanel");
const QString MaxRunningTasksKey = QStringLiteral("MaxRunningTasks");
const QString SaveEncodingKey = QStringLiteral("SaveEncoding");
const QString SkipDownloadedKey = QStringLiteral("SkipDownloaded");

}  // namespace

QString WithTrailingSeparator(const QString &APath) {
  if (APath.isEmpty() || APath.endsWith(QLatin1Char('/'))) return APath;
  return APath + QLatin1Char('/');
}

TAppSettings::TAppSettings(const TAppPaths &APaths)
    : FDefaultDownloadPath(APaths.DefaultDownloadPath),
      FFileName(APaths.ConfigFileName),
      FDownloadPath(FDefaultDownloadPath),
      FSearchPageCount(5),
      FAddTaskShowDownPanel(true) {}

TAppSettings::TAppSettings(const QString &AAppExePath) : TAppSettings(AppPaths::Portable(AAppExePath)) {}

QString TAppSettings::DefaultDownloadPath() const { return FDefaultDownloadPath; }

void TAppSettings::Load() {
  const TProfileFile Config(FFileName);
  FDownloadPath = Config.ReadString(ConfigSection, DownloadPathKey, FDownloadPath);
  FSearchPageCount = Config.ReadInteger(ConfigSection, SearchPageCountKey, FSearchPageCount);
  FAddTaskShowDownPanel = Config.ReadBool(ConfigSection, AddTaskShowDownPanelKey, FAddTaskShowDownPanel);
  SetMaxRunningTasks(Config.ReadInteger(ConfigSection, MaxRunningTasksKey, FMaxRunningTasks));
  FSaveEncoding =
      SaveEncoding::OfName(Config.ReadString(ConfigSection, SaveEncodingKey, SaveEncoding::Name(FSaveEncoding)));
  FSkipDownloaded = Config.ReadBool(ConfigSection, SkipDownloadedKey, FSkipDownloaded);
  if (FDownloadPath.isEmpty()) FDownloadPath = DefaultDownloadPath();
  FDownloadPath = WithTrailingSeparator(AbsoluteFolder(FDownloadPath));
}

QString TAppSettings::AbsoluteFolder(const QString &APath) const {
  if (APath.isEmpty() || QDir::isAbsolutePath(APath)) return APath;
  if (APath == QLatin1String("~")) return QDir::homePath();
  if (APath.startsWith(QLatin1String("~/"))) return QDir::cleanPath(QDir::homePath() + APath.mid(1));
  return QDir::cleanPath(QFileInfo(FFileName).absolutePath() + QLatin1Char('/') + APath);
}

void TAppSettings::Save() const {
  TProfileFile Config(FFileName);
  Config.WriteString(ConfigSection, DownloadPathKey, FDownloadPath);
  Config.WriteInteger(ConfigSection, SearchPageCountKey, FSearchPageCount);
  Config.WriteBool(ConfigSection, AddTaskShowDownPanelKey, FAddTaskShowDownPanel);
  Config.WriteInteger(ConfigSection, MaxRunningTasksKey, FMaxRunningTasks);
  Config.WriteString(ConfigSection, SaveEncodingKey, SaveEncoding::Name(FSaveEncoding));
  Config.WriteBool(ConfigSection, SkipDownloadedKey, FSkipDownloaded);
  MakeDownloadFolder();
}

void TAppSettings::SetMaxRunningTasks(int ACount) {
  if (ACount >= 0 && ACount <= MaxRunningTasksLimit) FMaxRunningTasks = ACount;
}

void TAppSettings::MakeDownloadFolder() const {
  if (!FDownloadPath.isEmpty()) QDir().mkpath(FDownloadPath);
}

QString TAppSettings::DownloadFolderProblem(const QString &APath) {
  const QByteArray Folder = QFile::encodeName(QDir::cleanPath(QFileInfo(APath).absoluteFilePath()));
  // Each folder from the top down, made when missing, so that the first one that fails names
  // the reason.
  for (qsizetype End = 1; End <= Folder.size(); ++End) {
    if (End != Folder.size() && Folder.at(End) != '/') continue;
    const QByteArray Part = Folder.left(End);
    struct stat Info {};
    if (stat(Part.constData(), &Info) == 0) {
      if (!S_ISDIR(Info.st_mode)) return qt_error_string(ENOTDIR);
      continue;
    }
    if (errno != ENOENT) return qt_error_string(errno);
    if (mkdir(Part.constData(), 0777) != 0 && errno != EEXIST) return qt_error_string(errno);
  }
  return DurableFiles::FileCreationProblem(QFile::decodeName(Folder));
}
