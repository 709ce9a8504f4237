#include "shell/AppSettings.h"

#include "platform/DurableFiles.h"
#include "platform/ProfileFile.h"
#include "shell/ProxyPasswordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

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
const QString ProxyKey = QStringLiteral("Proxy");

// The address without "password" in "scheme://user:password@host...", and the password (empty
// when it has none). Anything that is no such address stays as it is.
QString WithoutPassword(const QString &AAddress, QString &APassword) {
  APassword.clear();
  const qsizetype SchemeEnd = AAddress.indexOf(QLatin1String("://"));
  const qsizetype At = AAddress.lastIndexOf(u'@');
  if (SchemeEnd < 0 || At < SchemeEnd) return AAddress;
  const qsizetype Colon = AAddress.indexOf(u':', SchemeEnd + 3);
  if (Colon < 0 || Colon > At) return AAddress;
  TProxy Read;
  if (Proxy::ParseAddress(AAddress, Read))
    APassword = Read.Password;
  else
    APassword = AAddress.mid(Colon + 1, At - Colon - 1);
  return AAddress.left(Colon) + AAddress.mid(At);
}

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
  SetProxy(ProxyOfText(Config.ReadString(ConfigSection, ProxyKey, ProxyText(FProxy))));
  if (FKeepsProxyPassword && FProxyPassword.isEmpty() && HasProxyUser()) {
    if (const auto Kept = ProxyPasswordStore::Lookup(FProxy.Address)) {
      FProxyPassword = *Kept;
      FProxyPasswordKept = true;
    }
  }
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
  // The default is written only over a value already in the file: the file of a user who
  // never chose a proxy stays as it was.
  const QString NotThere = QStringLiteral("\n");  // no value read from the file holds a line end
  if (FProxy != TProxySetting::System() || Config.ReadString(ConfigSection, ProxyKey, NotThere) != NotThere)
    Config.WriteString(ConfigSection, ProxyKey, ProxyText(FProxy));
  if (FKeepsProxyPassword && !FProxyPassword.isEmpty() && HasProxyUser())
    FProxyPasswordKept = ProxyPasswordStore::Store(FProxy.Address, FProxyPassword);
  MakeDownloadFolder();
}

bool TAppSettings::HasProxyUser() const {
  TProxy Read;
  return FProxy.Mode == TProxySetting::TMode::Fixed && Proxy::ParseAddress(FProxy.Address, Read) &&
         Read.HasCredentials();
}

TProxySetting TAppSettings::ClientProxy() const {
  if (FProxy.Mode != TProxySetting::TMode::Fixed || FProxyPassword.isEmpty()) return FProxy;
  const qsizetype At = FProxy.Address.lastIndexOf(u'@');
  if (At < 0) return FProxy;
  // The password percent-escaped, so that ":" "@" "/" in it cannot change the address.
  const QString Escaped = QString::fromLatin1(QUrl::toPercentEncoding(FProxyPassword));
  return TProxySetting::Fixed(FProxy.Address.left(At) + u':' + Escaped + FProxy.Address.mid(At));
}

void TAppSettings::SetProxy(const TProxySetting &AProxy) {
  FProxy = AProxy;
  if (AProxy.Mode != TProxySetting::TMode::Fixed) return;
  QString Password;
  FProxy.Address = WithoutPassword(AProxy.Address.trimmed(), Password);
  if (!Password.isEmpty()) FProxyPassword = Password;
}

QString TAppSettings::ProxyText(const TProxySetting &AProxy) {
  switch (AProxy.Mode) {
    case TProxySetting::TMode::None:
      return QStringLiteral("none");
    case TProxySetting::TMode::System:
      return QStringLiteral("system");
    case TProxySetting::TMode::Fixed: {
      QString Ignored;
      return WithoutPassword(AProxy.Address, Ignored);
    }
  }
  return QStringLiteral("system");
}

TProxySetting TAppSettings::ProxyOfText(const QString &AText) {
  const QString Text = AText.trimmed();
  if (Text.isEmpty() || Text.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0) return TProxySetting::System();
  if (Text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return TProxySetting::Direct();
  return TProxySetting::Fixed(Text);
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
