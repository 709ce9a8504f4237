#include "shell/AppSettings.h"

#include "platform/ProfileFile.h"

#include <QDir>

namespace {

const QString ConfigSection = QStringLiteral("Config");
const QString DownloadPathKey = QStringLiteral("DownloadPath");
const QString SearchPageCountKey = QStringLiteral("SearchPageCount");
const QString AddTaskShowDownPanelKey = QStringLiteral("AddTaskShowDownPanel");
const QString MaxRunningTasksKey = QStringLiteral("MaxRunningTasks");
const QString SaveEncodingKey = QStringLiteral("SaveEncoding");

} // namespace

QString WithTrailingSeparator(const QString &APath) {
  if (APath.isEmpty() || APath.endsWith(QLatin1Char('/')))
    return APath;
  return APath + QLatin1Char('/');
}

TAppSettings::TAppSettings(const QString &AAppExePath)
    : FAppExePath(AAppExePath), FFileName(AAppExePath + QStringLiteral("Config.ini")),
      FDownloadPath(DefaultDownloadPath()), FSearchPageCount(5), FAddTaskShowDownPanel(true) {}

QString TAppSettings::DefaultDownloadPath() const { return FAppExePath + QStringLiteral("Download/"); }

void TAppSettings::Load() {
  const TProfileFile Config(FFileName);
  FDownloadPath = Config.ReadString(ConfigSection, DownloadPathKey, FDownloadPath);
  FSearchPageCount = Config.ReadInteger(ConfigSection, SearchPageCountKey, FSearchPageCount);
  FAddTaskShowDownPanel = Config.ReadBool(ConfigSection, AddTaskShowDownPanelKey, FAddTaskShowDownPanel);
  SetMaxRunningTasks(Config.ReadInteger(ConfigSection, MaxRunningTasksKey, FMaxRunningTasks));
  FSaveEncoding = SaveEncoding::OfName(
      Config.ReadString(ConfigSection, SaveEncodingKey, SaveEncoding::Name(FSaveEncoding)));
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
  Config.WriteString(ConfigSection, SaveEncodingKey, SaveEncoding::Name(FSaveEncoding));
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
