#pragma once
// One program at a time on a folder of files: a lock on a file in that folder, taken when the
// program starts and held to its end. The lock is the kernel's (an open file description
// lock, F_OFD_SETLK, on the whole file): it goes when its holder closes the file or dies,
// however it dies, and it is kept per open file, so that a second lock on the same file fails
// in the same process too. The lock file itself stays; it holds nothing.

#include <QString>

class TFolderLock {
public:
  enum class TResult {
    Taken,          // this object holds the lock
    HeldElsewhere,  // another program (or another lock object) holds it
    Failed,         // the lock file cannot be made or locked; Error() says why
  };

  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock &) = delete;
  TFolderLock &operator=(const TFolderLock &) = delete;

  // Takes the lock of the file AFileName, made when missing (only its owner may write it).
  // A lock already held by this object is given up first.
  TResult Take(const QString &AFileName);
  // Gives the lock up.
  void Release();

  bool Held() const { return FFd >= 0; }
  // Why the last Take failed.
  const QString &Error() const { return FError; }

private:
  int FFd = -1;
  QString FError;
};
