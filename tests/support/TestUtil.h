#pragma once
// Small helpers shared by the test programs.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// Processes the user-interface thread's events (workers' hand-overs, deferred deletes)
// until APredicate holds or ATimeoutMs has passed. Returns whether the predicate held.
inline bool WaitUntil(const std::function<bool()> &APredicate, int ATimeoutMs = 10000) {
  QDeadlineTimer Deadline(ATimeoutMs);
  for (;;) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (APredicate()) return true;
    if (Deadline.hasExpired()) return false;
    QThread::msleep(2);
  }
}

// A temporary folder that is removed with everything in it when the object goes away.
class TTempFolder {
public:
  TTempFolder() { FDir.setAutoRemove(true); }
  bool IsValid() const { return FDir.isValid(); }
  // Full path of AName inside the folder.
  QString FilePath(const QString &AName) const { return FDir.filePath(AName); }
  QString Path() const { return FDir.path(); }

  // Writes ABytes to the file AName in the folder and returns its full path.
  QString WriteFile(const QString &AName, const QByteArray &ABytes) const {
    const QString Path = FilePath(AName);
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly)) File.write(ABytes);
    return Path;
  }

  // The bytes of the file AName in the folder (empty when it cannot be read).
  QByteArray ReadFile(const QString &AName) const {
    QFile File(FilePath(AName));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }

private:
  QTemporaryDir FDir;
};
