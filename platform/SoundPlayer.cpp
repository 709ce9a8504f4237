#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TChimePlay = QObject *(*)(const char *AUrl);
using TChimeRelease = void (*)();

int PlayCounter = 0;
int StartedCounter = 0;
bool Silent = false;

// The module, looked for once: on the first chime that is not silenced.
enum class TBackendState { NotLoaded, Loaded, Missing };
TBackendState BackendState = TBackendState::NotLoaded;
TChimePlay ChimePlay = nullptr;
TChimeRelease ChimeRelease = nullptr;
bool ReleaseRegistered = false;
QString BackendForTests;
QString LoadedFrom;
QPointer<QObject> Effect;

// Run by the application object's destructor (Qt's post routines), before it takes down the
// event dispatcher: the module's effect goes while the application object and the sound system
// it talks to still exist, also when the program ends with the sound still being read.
void ReleaseBackend() {
  if (ChimeRelease) ChimeRelease();
  Effect = nullptr;
  ReleaseRegistered = false;
}

QStringList BackendCandidates() {
  if (!BackendForTests.isEmpty()) return {BackendForTests};
  // Beside the executable for a portable folder (the build copies the module beside the
  // programs that chime), else the program's library folder of an installed tree
  // (bin/../lib/pagelift). Nowhere else: a path fixed at build time would load whatever lies
  // there on the user's machine.
  const QDir ExeDir(QCoreApplication::applicationDirPath());
  const QString FileName = QStringLiteral(PAGELIFT_CHIME_FILE_NAME);
  QStringList Candidates{ExeDir.filePath(FileName)};
#ifdef PAGELIFT_CHIME_INSTALLED_DIR
  Candidates << QDir::cleanPath(ExeDir.filePath(QStringLiteral(PAGELIFT_CHIME_INSTALLED_DIR "/") + FileName));
#endif
  return Candidates;
}

// Why the open file AFd may not be loaded as the module; empty when it may.
QString OpenModuleProblem(int AFd) {
  struct stat Facts {};
  if (::fstat(AFd, &Facts) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISREG(Facts.st_mode)) return QStringLiteral("not a regular file");
  if (Facts.st_uid != ::geteuid() && Facts.st_uid != 0)
    return QStringLiteral("owned by user %1, neither this user nor root").arg(Facts.st_uid);
  if (Facts.st_mode & (S_IWGRP | S_IWOTH))
    return QStringLiteral("writable by %1")
        .arg((Facts.st_mode & S_IWOTH) ? QStringLiteral("others") : QStringLiteral("its group"));
  return {};
}

int OpenModule(const QString &AFileName) {
  return ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
}

// Loads the module at AFileName, checked first. The checked file is the one loaded: it is
// loaded through the descriptor the check read, so that a file put in its place meanwhile is
// not. Returns the library's handle, or null with the reason in AError.
void *LoadModule(const QString &AFileName, QString &AError) {
  const int Fd = OpenModule(AFileName);
  if (Fd < 0) {
    AError = AFileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  void *Handle = nullptr;
  const QString Problem = OpenModuleProblem(Fd);
  if (!Problem.isEmpty()) {
    AError = AFileName + QStringLiteral(": not loaded, ") + Problem;
  } else {
    // Never unloaded: Qt Multimedia stays to the program's end.
    Handle = ::dlopen(QByteArray("/proc/self/fd/" + QByteArray::number(Fd)).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) AError = AFileName + QStringLiteral(": ") + QString::fromLocal8Bit(::dlerror());
  }
  ::close(Fd);
  return Handle;
}

TChimePlay LoadBackend() {
  if (BackendState == TBackendState::NotLoaded) {
    BackendState = TBackendState::Missing;
    QStringList Errors;
    for (const QString &FileName : BackendCandidates()) {
      QString Error;
      void *Handle = LoadModule(FileName, Error);
      if (!Handle) {
        Errors << Error;
        continue;
      }
      const auto Play = reinterpret_cast<TChimePlay>(::dlsym(Handle, "PageliftChimePlay"));
      const auto Release = reinterpret_cast<TChimeRelease>(::dlsym(Handle, "PageliftChimeRelease"));
      if (Play && Release) {
        LoadedFrom = FileName;
        ChimePlay = Play;
        ChimeRelease = Release;
        BackendState = TBackendState::Loaded;
        if (!ReleaseRegistered) {
          qAddPostRoutine(&ReleaseBackend);
          ReleaseRegistered = true;
        }
        break;
      }
      Errors << FileName + QStringLiteral(": not the chime's module");
    }
    if (BackendState == TBackendState::Missing)
      qWarning().noquote() << "The completion sound is off: its module could not be loaded:"
                           << Errors.join(QStringLiteral("; "));
  }
  return BackendState == TBackendState::Loaded ? ChimePlay : nullptr;
}

}  // namespace

namespace SoundPlayer {

void PlayDownC() {
  ++PlayCounter;
  if (Silent || !QCoreApplication::instance()) return;
  const TChimePlay Play = LoadBackend();
  if (!Play) return;
  if (QObject *Played = Play("qrc:/DownC.wav")) {
    Effect = Played;
    ++StartedCounter;
  }
}

int PlayCount() { return PlayCounter; }

void ResetPlayCount() { PlayCounter = 0; }

void SetSilentForTests(bool ASilent) { Silent = ASilent; }

int StartedCount() { return StartedCounter; }

QObject *SoundEffect() { return Effect; }

QString BackendFileName() { return LoadedFrom; }

QString ModuleFileProblem(const QString &AFileName) {
  const int Fd = OpenModule(AFileName);
  if (Fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
  const QString Problem = OpenModuleProblem(Fd);
  ::close(Fd);
  return Problem;
}

void SetBackendForTests(const QString &AFileName) {
  BackendForTests = AFileName;
  BackendState = TBackendState::NotLoaded;
  ChimePlay = nullptr;
  LoadedFrom.clear();
}

}  // namespace SoundPlayer
