#include "download/TaskFileNames.h"

#include "platform/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TaskFileNames {

namespace {

// Control characters, and the marks that change the direction in which a name is shown.
bool IsRemovedFromNames(char16_t AUnit) {
  return AUnit < 0x20 || (AUnit >= 0x7F && AUnit <= 0x9F) || (AUnit >= 0x202A && AUnit <= 0x202E) ||
         (AUnit >= 0x2066 && AUnit <= 0x2069);
}

TFileIdentity IdentityOfStat(const struct stat &AStat) {
  if (!S_ISREG(AStat.st_mode)) return {};
  TFileIdentity Identity;
  Identity.Known = true;
  Identity.Device = static_cast<quint64>(AStat.st_dev);
  Identity.Inode = static_cast<quint64>(AStat.st_ino);
  Identity.Size = static_cast<qint64>(AStat.st_size);
  Identity.ModifiedNs = qint64(AStat.st_mtim.tv_sec) * 1000000000 + AStat.st_mtim.tv_nsec;
  return Identity;
}

}  // namespace

QString MakeSafeFileName(const QString &ATitle) {
  static const QChar Replaced[] = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|', QChar(0)};
  QString Result = ATitle;
  for (QChar C : Replaced) Result.replace(C, QChar(u' '));
  Result.removeIf([](QChar C) { return IsRemovedFromNames(C.unicode()); });
  Result = TextHelpers::TrimControl(Result);
  if (Result.isEmpty()) return QStringLiteral("新建任务");
  return Result;
}

QString CutToUtf8Bytes(const QString &AText, int AMaxBytes) {
  int Bytes = 0;
  qsizetype I = 0;
  while (I < AText.size()) {
    const char16_t U = AText.at(I).unicode();
    qsizetype Units = 1;
    int Size;
    if (QChar::isHighSurrogate(U) && I + 1 < AText.size() &&
        QChar::isLowSurrogate(AText.at(I + 1).unicode())) {
      Units = 2;
      Size = 4;
    } else if (U < 0x80) {
      Size = 1;
    } else if (U < 0x800) {
      Size = 2;
    } else {
      Size = 3;  // also a lone surrogate, which UTF-8 writes as a 3-byte replacement
    }
    if (Bytes + Size > AMaxBytes) break;
    Bytes += Size;
    I += Units;
  }
  return AText.left(I);
}

QString CandidateName(const QString &ACleanTitle, int ACounter) {
  const QString Suffix =
      ACounter == 0 ? QStringLiteral(".txt") : QStringLiteral("(%1).txt").arg(ACounter);
  const int Room = MaxFileNameBytes - static_cast<int>(Suffix.toUtf8().size());
  return CutToUtf8Bytes(ACleanTitle, Room) + Suffix;
}

static bool Occupied(const QString &APath, const QSet<QString> &ATakenPaths) {
  if (ATakenPaths.contains(APath)) return true;
  const QFileInfo Info(APath);
  return Info.exists() || Info.isSymLink();
}

QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle,
                           const QSet<QString> &ATakenPaths) {
  const QString Clean = MakeSafeFileName(ATitle);
  for (int Counter = 0;; ++Counter) {
    const QString Path = ADownloadPath + CandidateName(Clean, Counter);
    if (!Occupied(Path, ATakenPaths)) return Path;
  }
}

TReservation ReservePath(const QString &APath, int *AError) {
  TReservation Result{APath, {}};
  // O_EXCL: made here and now, or not at all; never through a link.
  const int Handle =
      ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Handle < 0) {
    if (AError) *AError = errno;
    return Result;
  }
  Result.Identity = IdentityOfHandle(Handle);
  Result.Identity.Reserved = Result.Identity.Known;
  ::close(Handle);
  if (AError) *AError = 0;
  return Result;
}

TReservation ReserveFileName(const QString &ADownloadPath, const QString &ATitle,
                             const QSet<QString> &ATakenPaths) {
  QString Path = MakeUniqueFileName(ADownloadPath, ATitle, ATakenPaths);
  QSet<QString> Taken;  // the names other copies took between the look and the making
  for (;;) {
    int Error = 0;
    TReservation Result = ReservePath(Path, &Error);
    if (Result.Identity.Known || Error != EEXIST) return Result;
    if (Taken.isEmpty()) Taken = ATakenPaths;
    Taken.insert(Path);
    Path = MakeUniqueFileName(ADownloadPath, ATitle, Taken);
  }
}

bool ReleaseReservation(const QString &APath, const TFileIdentity &AIdentity) {
  if (!AIdentity.Reserved || !IsSameFile(APath, AIdentity)) return false;
  return ::unlink(QFile::encodeName(APath).constData()) == 0;
}

TFileIdentity IdentityOf(const QString &APath) {
  struct stat Stat {};
  if (::lstat(QFile::encodeName(APath).constData(), &Stat) != 0) return {};
  return IdentityOfStat(Stat);
}

TFileIdentity IdentityOfHandle(int AHandle) {
  struct stat Stat {};
  if (::fstat(AHandle, &Stat) != 0) return {};
  return IdentityOfStat(Stat);
}

bool IsSameFile(const QString &APath, const TFileIdentity &AIdentity) {
  if (!AIdentity.Known || APath.contains(QChar(0))) return false;
  const TFileIdentity File = IdentityOf(APath);
  return File.Known && File.Device == AIdentity.Device && File.Inode == AIdentity.Inode &&
         File.Size == AIdentity.Size && File.ModifiedNs == AIdentity.ModifiedNs;
}

namespace {

// APath made absolute (against the current folder, as the file system reads it) with "." and
// ".." resolved. Strings only: a kept list of 100,000 tasks is checked at every start.
QString CleanAbsolutePath(const QString &APath) {
  return QDir::cleanPath(QDir::isAbsolutePath(APath) ? APath : QDir::current().absoluteFilePath(APath));
}

}  // namespace

bool LiesInFolder(const QString &APath, const QString &AFolder) {
  if (APath.isEmpty() || AFolder.isEmpty() || APath.contains(QChar(0)) || AFolder.contains(QChar(0))) return false;
  const QString File = CleanAbsolutePath(APath);
  const qsizetype Slash = File.lastIndexOf(QLatin1Char('/'));
  if (Slash < 0 || !QStringView(File).mid(Slash + 1).endsWith(QLatin1String(".txt"))) return false;
  const QStringView Parent = Slash == 0 ? QStringView(File).left(1) : QStringView(File).left(Slash);
  return Parent == CleanAbsolutePath(AFolder);
}

bool RemoveTaskFile(const TWenkuFile &ARecord) {
  if (!LiesInFolder(ARecord.wfFileName, ARecord.wfDownloadFolder) ||
      !IsSameFile(ARecord.wfFileName, ARecord.wfFileIdentity))
    return false;
  return ::unlink(QFile::encodeName(ARecord.wfFileName).constData()) == 0;
}

}  // namespace TaskFileNames
