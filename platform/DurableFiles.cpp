/*
 * Syncs folders to disk and manages temporary files by the shape of their names and by locks. The
 * clean-up trusts neither alone: a name must match exactly, and the file behind it must be a
 * regular one whose lock can be taken. Descriptors are closed by scope, which also drops a lock
 * taken through them.
 */
#include "platform/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <mutex>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString TemporaryPrefix = QStringLiteral(".pagelift-");
const QString TemporarySuffix = QStringLiteral(".part");
constexpr int TemporaryDigits = 16;

std::mutex &HookMutex() {
  static std::mutex Mutex;
  return Mutex;
}
std::function<void(const QString &)> &FolderSyncHook() {
  static std::function<void(const QString &)> Hook;
  return Hook;
}

// Closes a descriptor when it goes.
struct TDescriptor {
  int Fd = -1;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

namespace DurableFiles {

bool SyncFolder(const QString &AFolder) {
  const QString Folder = QFileInfo(AFolder).absoluteFilePath();
  bool Ok = false;
  {
    const TDescriptor Handle{::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (Handle.Fd < 0) return false;
    Ok = ::fsync(Handle.Fd) == 0;
  }
  if (!Ok) return false;
  // The hook is copied under the mutex and called outside it, so a hook that sets or clears itself
  // does not deadlock.
  std::function<void(const QString &)> Hook;
  {
    std::lock_guard Lock(HookMutex());
    Hook = FolderSyncHook();
  }
  if (Hook) Hook(Folder);
  return true;
}

bool SyncFolderOf(const QString &AFileName) { return SyncFolder(QFileInfo(AFileName).absolutePath()); }

void SetFolderSyncHookForTests(std::function<void(const QString &AFolder)> AHook) {
  std::lock_guard Lock(HookMutex());
  FolderSyncHook() = std::move(AHook);
}

QString TemporaryFileName(quint64 ANumber) {
  // Zero padding keeps the length fixed, as IsTemporaryFileName requires: 255 gives
  // ".pagelift-00000000000000ff.part", 10 + 16 + 5 = 31 characters. A 64-bit number never needs
  // more than 16 digits.
  return TemporaryPrefix + QStringLiteral("%1").arg(ANumber, TemporaryDigits, 16, QChar(u'0')) + TemporarySuffix;
}

bool IsTemporaryFileName(const QString &AName) {
  if (AName.size() != TemporaryPrefix.size() + TemporaryDigits + TemporarySuffix.size() ||
      !AName.startsWith(TemporaryPrefix) || !AName.endsWith(TemporarySuffix))
    return false;
  for (qsizetype I = TemporaryPrefix.size(); I < TemporaryPrefix.size() + TemporaryDigits; ++I) {
    const char16_t C = AName[I].unicode();
    if (!((C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f'))) return false;
  }
  return true;
}

QString FileCreationProblem(const QString &AFolder) {
  const QByteArray Probe =
      QFile::encodeName(QDir(AFolder).filePath(TemporaryFileName(QRandomGenerator::global()->generate64())));
  // O_EXCL makes an existing file of that name an error, so the unlink below can only remove the
  // probe made here.
  const TDescriptor Handle{::open(Probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (Handle.Fd < 0) return qt_error_string(errno);
  ::unlink(Probe.constData());
  return {};
}

// LOCK_NB gives false at once instead of waiting for the holder. The lock belongs to the open
// file, so a second open of it is refused even within one process.
bool LockTemporaryFile(int AHandle) { return ::flock(AHandle, LOCK_EX | LOCK_NB) == 0; }

int RemoveLeftoverTemporaryFiles(const QString &AFolder) {
  // An empty path would make QDir mean the current folder, which would then be cleaned.
  if (AFolder.isEmpty()) return 0;
  const QDir Folder(AFolder);
  int Removed = 0;
  // Every entry, hidden ones included; the shape of the name decides first.
  const QStringList Names = Folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &Name : Names) {
    if (!IsTemporaryFileName(Name)) continue;
    const QByteArray Path = QFile::encodeName(Folder.filePath(Name));
    // Not through a link, never blocking on a special file.
    const TDescriptor Handle{::open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (Handle.Fd < 0) continue;
    struct stat Opened {};
    if (::fstat(Handle.Fd, &Opened) != 0 || !S_ISREG(Opened.st_mode)) continue;
    // Held by a running program: its document is on its way.
    if (!LockTemporaryFile(Handle.Fd)) continue;
    // The name must still lead to the file that is locked here.
    struct stat Named {};
    // Between the open and the lock, the writer may have renamed its file and another may have
    // taken the name. Differing device or inode numbers show that, and the entry is left alone.
    if (::lstat(Path.constData(), &Named) != 0 || Named.st_dev != Opened.st_dev || Named.st_ino != Opened.st_ino)
      continue;
    if (::unlink(Path.constData()) == 0) ++Removed;
  }
  return Removed;
}

}  // namespace DurableFiles
