#include "shell/AppSettings.h"

#include "platform/ProfileFile.h"

#include <QDir>

namespace {

const QString ConfigSection = QStringLiteral("Config");
const QString DownloadPathKey = QStringLiteral("DownloadPath");
const QString SearchPageCountKey = QStringLiteral("SearchPageCount");
const QString AddTaskShowDownPanelKey = QStringLiteral("AddTaskShowDownPanel");
const QString MaxRunningTasksKey = QStringLiteral("MaxRunningTasks");

} // namespace

QString WithTrailingSeparator(const QString &APath) {
  if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
    return APath;
  return APath + QLatin1Char('/');
}

TAppSettings::TAppSettings(const TAppPaths &APaths)
    : FDefaultDownloadPath(APaths.DefaultDownloadPath), FFileName(APaths.ConfigFileName),
      FDownloadPath(FDefaultDownloadPath), FSearchPageCount(5), FAddTaskShowDownPanel(true) {}

TAppSettings::TAppSettings(const QString &AAppExePath) : TAppSettings(AppPaths::Portable(AAppExePath)) {}

QString TAppSettings::DefaultDownloadPath() const { return FDefaultDownloadPath; }

void TAppSettings::Load() {
  const TProfileFile Config(FFileName);
  FDownloadPath = Config.ReadString(ConfigSection, DownloadPathKey, FDownloadPath);
  FSearchPageCount = Config.ReadInteger(ConfigSection, SearchPageCountKey, FSearchPageCount);
  FAddTaskShowDownPanel = Config.ReadBool(ConfigSection, AddTaskShowDownPanelKey, FAddTaskShowDownPanel);
  SetMaxRunningTasks(Config.ReadInteger(ConfigSection, MaxRunningTasksKey, FMaxRunningTasks));
  if (FDownloadPath.isEmpty())
    FDownloadPath = DefaultDownloadPath();
  FDownloadPath = WithTrailingSeparator(FDownloadPath);
}

void TAppSettings::Save() const {
  TProfileFile Config(FFileName);
  Config.WriteString(ConfigSection, DownloadPathKey, FDownloadPath);
  Config.WriteInteger(ConfigSection, SearchPageCountKey, FSearchPageCount);
  Config.WriteBool(ConfigSection, AddTaskShowDownPanelKey, FAddTaskShowDownPanel);
  Config.WriteInteger(ConfigSection, MaxRunningTasksKey, FMaxRunningTasks);
  MakeDownloadFolder();
}

void TAppSettings::SetMaxRunningTasks(int ACount) {
  if (ACount >= 0 && ACount <= MaxRunningTasksLimit)
    FMaxRunningTasks = ACount;
}

void TAppSettings::MakeDownloadFolder() const {
  if (!FDownloadPath.isEmpty())
    QDir().mkpath(FDownloadPath);
}
