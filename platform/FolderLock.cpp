/*
 * Holds a folder's lock through one open descriptor: Take opens the file and locks it without
 * waiting, and FFd is set only on success, so closing it in Release gives the lock up.
 */
#include "platform/FolderLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TFolderLock::~TFolderLock() { Release(); }

TFolderLock::TResult TFolderLock::Take(const QString &AFileName) {
  // A descriptor still held here would conflict with the new one on the same file and give
  // HeldElsewhere.
  Release();
  FError.clear();
  const int Fd = ::open(QFile::encodeName(AFileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (Fd < 0) {
    FError = AFileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return TResult::Failed;
  }
  struct flock Lock {};
  Lock.l_type = F_WRLCK;
  Lock.l_whence = SEEK_SET;
  Lock.l_start = 0;
  Lock.l_len = 0;  // the whole file
  int Result;
  do Result = ::fcntl(Fd, F_OFD_SETLK, &Lock);
  while (Result < 0 && errno == EINTR);
  if (Result < 0) {
    // Saved first, since close may overwrite errno.
    const int Error = errno;
    ::close(Fd);
    if (Error == EAGAIN || Error == EACCES) return TResult::HeldElsewhere;
    FError = AFileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(Error));
    return TResult::Failed;
  }
  FFd = Fd;
  return TResult::Taken;
}

void TFolderLock::Release() {
  if (FFd < 0) return;
  ::close(FFd);  // the lock goes with the file's last descriptor
  FFd = -1;
}
