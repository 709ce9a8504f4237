#pragma once
// The user's settings and the file that keeps them, Config.ini (section [Config]): the
// download folder, the number of result pages a search fetches, whether adding a task shows
// the downloads tab, how many downloads run at once, the encoding of saved documents, and
// whether a document downloaded already is passed over when it is added again.
// This is the one place that knows that file's name, keys and rules.

#include "download/SaveEncoding.h"

#include "shell/AppPaths.h"
#include "web/Proxy.h"

#include <QString>

// Folder paths end in the separator; a path without one gets it appended. The empty path is
// left alone (the callers decide what it means).
QString WithTrailingSeparator(const QString &APath);

class TAppSettings {
public:
  // No folder, no file: the settings of a program that has not started yet.
  TAppSettings() = default;
  // The defaults of a program whose files are kept at APaths: downloads go to its default
  // download folder, a search fetches 5 pages, adding a task shows the downloads tab, 5
  // downloads run at once; the settings file is APaths.ConfigFileName.
  explicit TAppSettings(const TAppPaths &APaths);
  // The same for a portable copy in AAppExePath (ending in the separator): Config.ini and the
  // Download/ folder beside the executable.
  explicit TAppSettings(const QString &AAppExePath);

  const QString &FileName() const { return FFileName; }
  // The folder documents are saved in; ends in the separator.
  const QString &DownloadPath() const { return FDownloadPath; }
  int SearchPageCount() const { return FSearchPageCount; }
  bool AddTaskShowDownPanel() const { return FAddTaskShowDownPanel; }
  // A document added again whose task is complete with its file still there is not
  // downloaded again; off at first (it is downloaded again, into the same file).
  bool SkipDownloaded() const { return FSkipDownloaded; }
  // Downloads that run at once, 1 to MaxRunningTasksLimit; 0: no limit.
  int MaxRunningTasks() const { return FMaxRunningTasks; }
  static constexpr int DefaultMaxRunningTasks = 5;
  static constexpr int MaxRunningTasksLimit = 10;
  // The encoding documents are saved in; GBK at first.
  TSaveEncoding SaveEncoding() const { return FSaveEncoding; }
  // The download folder when none is set.
  QString DefaultDownloadPath() const;
  // The proxy as the user set it (system at first); a Fixed address holds no password. The
  // password is kept apart (ProxyPassword) and never written to the settings file.
  const TProxySetting &Proxy() const { return FProxy; }
  const QString &ProxyPassword() const { return FProxyPassword; }
  // The proxy the program's clients go through: Proxy() with the password in a Fixed address.
  TProxySetting ClientProxy() const;

  // The folder is stored absolute (AbsoluteFolder) with a trailing separator; an empty one is
  // stored as given.
  void SetDownloadPath(const QString &APath) { FDownloadPath = WithTrailingSeparator(AbsoluteFolder(APath)); }
  // A folder as the settings read it: "~" and "~/..." are in the home folder; any other
  // relative path is read against the folder of the settings file (a portable program's own
  // folder, where its default Download/ is), never against the current folder, which differs
  // from one start to the next. An absolute path and the empty text stay as they are.
  QString AbsoluteFolder(const QString &APath) const;
  void SetSearchPageCount(int ACount) { FSearchPageCount = ACount; }
  void SetAddTaskShowDownPanel(bool AShow) { FAddTaskShowDownPanel = AShow; }
  void SetSkipDownloaded(bool ASkip) { FSkipDownloaded = ASkip; }
  // A count outside 0 to MaxRunningTasksLimit is ignored.
  void SetMaxRunningTasks(int ACount);
  void SetSaveEncoding(TSaveEncoding AEncoding) { FSaveEncoding = AEncoding; }
  // A Fixed address that carries a password: the password becomes ProxyPassword, the address
  // is kept without it. Any other: ProxyPassword is left as it is.
  void SetProxy(const TProxySetting &AProxy);
  void SetProxyPassword(const QString &APassword) { FProxyPassword = APassword; }
  // Whether Load and Save keep the proxy's password in the desktop's Secret Service
  // (shell/ProxyPasswordStore); off at first, so that no test's password reaches a keyring.
  // The window and pagelift-cli turn it on.
  void SetKeepsProxyPassword(bool AKeeps) { FKeepsProxyPassword = AKeeps; }
  // Whether the password held was kept by the Secret Service (read from it, or stored there by
  // the last save); false: it lasts for this run only.
  bool ProxyPasswordKept() const { return FProxyPasswordKept; }
  // The settings file's text of a proxy setting ("none", "system", the address) and back: a
  // missing or empty value, or "system" in any letter case, is the system's proxy.
  static QString ProxyText(const TProxySetting &AProxy);
  static TProxySetting ProxyOfText(const QString &AText);

  // Reads the file over the current values: a missing file or key keeps the value, a value
  // that is not a number keeps the number, and so does a running-download count outside 0 to
  // MaxRunningTasksLimit; an encoding name other than "GBK" or "UTF-8" (any letter case)
  // reads as GBK; Proxy as ProxyOfText reads it, a password in it taken out as SetProxy does;
  // with SetKeepsProxyPassword, a Fixed address with a user and no password held takes the
  // one the Secret Service keeps for it. An empty folder has no place to save into and stands for the default
  // folder; a relative one is made absolute (AbsoluteFolder); a folder without a trailing
  // separator gets one.
  void Load();
  // Writes DownloadPath, SearchPageCount, AddTaskShowDownPanel (1 or 0), MaxRunningTasks,
  // SaveEncoding ("GBK" or "UTF-8"), SkipDownloaded (1 or 0) and Proxy (ProxyText, never a
  // password; the default "system" only where the file has the key already), in that order;
  // with SetKeepsProxyPassword the password held for a Fixed address with a user goes to the
  // Secret Service (where none runs, it is kept nowhere); keeping everything else in the file,
  // then creates the download folder.
  // Throws EProfileWriteError (naming the file) when the file cannot be written.
  void Save() const;
  // Creates the download folder with its missing parents; a failure passes in silence.
  void MakeDownloadFolder() const;
  // Makes the folder APath with its missing parents and checks that files can be made in it,
  // by making one (with the name of the program's temporary files) and removing it: the
  // folder's permission bits alone say nothing for the superuser, and nothing for file
  // systems such as /proc. Returns the system's reason when either fails, else the empty text.
  static QString DownloadFolderProblem(const QString &APath);

private:
  // A Fixed address that reads and names a user.
  bool HasProxyUser() const;

  QString FDefaultDownloadPath;
  QString FFileName;
  QString FDownloadPath;
  int FSearchPageCount = 0;
  bool FAddTaskShowDownPanel = false;
  bool FSkipDownloaded = false;
  int FMaxRunningTasks = DefaultMaxRunningTasks;
  TSaveEncoding FSaveEncoding = TSaveEncoding::Gbk;
  TProxySetting FProxy = TProxySetting::System();
  QString FProxyPassword;
  bool FKeepsProxyPassword = false;
  mutable bool FProxyPasswordKept = false;  // Save (const) learns it
};
