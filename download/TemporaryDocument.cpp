#include "download/TemporaryDocument.h"

#include "download/TaskFileNames.h"
#include "platform/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

bool TTemporaryDocument::Write(const QString &ATarget, const QByteArray &ABytes) {
  const QDir Folder(QFileInfo(ATarget).absolutePath());
  for (int Try = 0; Try < 16 && FHandle < 0; ++Try) {
    const QString Path = Folder.filePath(DurableFiles::TemporaryFileName(QRandomGenerator::global()->generate64()));
    // O_EXCL: never reuse or follow an existing name; the mode follows the umask.
    FHandle = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FHandle >= 0)
      FPath = Path;
    else if (errno != EEXIST)
      return false;  // no folder, no right to write
  }
  if (FHandle < 0) return false;
  // Where the file system takes no locks the file goes unlocked: only a second copy of the
  // program starting at this moment could mistake it for a leftover.
  DurableFiles::LockTemporaryFile(FHandle);
  const char *Data = ABytes.constData();
  qsizetype Left = ABytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(FHandle, Data, static_cast<size_t>(Left));
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) break;
    Data += Written;
    Left -= Written;
  }
  if (Left > 0 || ::fsync(FHandle) != 0) {
    Remove();
    return false;
  }
  return true;
}

bool TTemporaryDocument::RenameOver(const QString &ATarget, TFileIdentity &AIdentity) {
  if (FHandle < 0) return false;
  if (std::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(ATarget).constData()) != 0) return false;
  AIdentity = TaskFileNames::IdentityOfHandle(FHandle);
  // The document is in place whatever the sync says. Held until the folder is synced.
  DurableFiles::SyncFolderOf(ATarget);
  Close();
  return true;
}

void TTemporaryDocument::Remove() {
  if (FHandle < 0) return;
  // Removed while still locked, then let go.
  ::unlink(QFile::encodeName(FPath).constData());
  Close();
}

void TTemporaryDocument::Close() {
  ::close(FHandle);
  FHandle = -1;
  FPath.clear();
}
