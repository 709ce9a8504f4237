#include "platform/FileTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace FileTrash {

namespace {

bool IsFolder(const QByteArray &APath) {
  struct stat Stat {};
  return ::stat(APath.constData(), &Stat) == 0 && S_ISDIR(Stat.st_mode);
}

bool IsAbsent(const QByteArray &APath) {
  struct stat Stat {};
  return ::lstat(APath.constData(), &Stat) != 0 && errno == ENOENT;
}

// A folder this process may make entries in.
bool MayWriteIn(const QByteArray &AFolder) {
  return IsFolder(AFolder) && ::access(AFolder.constData(), W_OK | X_OK) == 0;
}

// A Trash the move can use: the folder itself and its files/ and info/, each there as a
// folder this process may write in, or absent where it can be made. Anything else there (a
// file, a dangling link) makes the move fail, or worse.
bool UsableTrash(const QString &ATrash) {
  const QByteArray Trash = QFile::encodeName(ATrash);
  if (IsAbsent(Trash)) return MayWriteIn(QFile::encodeName(QFileInfo(ATrash).path()));
  if (!MayWriteIn(Trash)) return false;
  for (const char *Sub : {"/files", "/info"}) {
    const QByteArray Path = Trash + Sub;
    if (!IsAbsent(Path) && !MayWriteIn(Path)) return false;
  }
  return true;
}

QString HomeTrash() {
  const QString DataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (DataHome.isEmpty()) return {};
  return QDir(DataHome).filePath(QStringLiteral("Trash"));
}

// QFile::moveToTrash (Qt 6.4) takes the folders files/ and info/ in the current folder when
// the home Trash can be neither found nor made, and moves the file there: so before it is
// asked, the home Trash is made here (mode 0700, its parent not made, as the move itself
// would make it) and must be a folder.
bool MakeHomeTrash() {
  const QString Trash = HomeTrash();
  if (Trash.isEmpty()) return false;
  const QByteArray Path = QFile::encodeName(Trash);
  if (IsAbsent(Path)) ::mkdir(Path.constData(), 0700);
  return IsFolder(Path);
}

}  // namespace

QString TrashFolderFor(const QString &APath) {
  const QStorageInfo Source(APath);
  if (!Source.isValid()) return {};
  if (Source != QStorageInfo(QDir::home())) {
    const QDir Top(Source.rootPath());
    const QString User = QString::number(::getuid());
    // An administrator's shared $topdir/.Trash counts only as a sticky folder, never a link.
    struct stat Shared {};
    const QString SharedTrash = Top.filePath(QStringLiteral(".Trash"));
    if (::lstat(QFile::encodeName(SharedTrash).constData(), &Shared) == 0 && S_ISDIR(Shared.st_mode) &&
        (Shared.st_mode & S_ISVTX) != 0) {
      const QString Own = QDir(SharedTrash).filePath(User);
      if (UsableTrash(Own)) return Own;
    }
    const QString Own = Top.filePath(QStringLiteral(".Trash-") + User);
    return UsableTrash(Own) ? Own : QString();
  }
  const QString Home = HomeTrash();
  return !Home.isEmpty() && UsableTrash(Home) ? Home : QString();
}

TRemoval TrashOrDelete(const QString &APath) {
  if (HasTrash(APath) && MakeHomeTrash()) {
    QString TrashedAs;
    if (QFile::moveToTrash(APath, &TrashedAs)) return {TOutcome::Trashed, TrashedAs};
  }
  return Delete(APath);
}

TRemoval Delete(const QString &APath) {
  if (::unlink(QFile::encodeName(APath).constData()) == 0) return {TOutcome::Deleted, {}};
  return {};
}

}  // namespace FileTrash
