#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtDebug>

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
  if (ChimeRelease)
    ChimeRelease();
  Effect = nullptr;
  ReleaseRegistered = false;
}

QStringList BackendCandidates() {
  if (!BackendForTests.isEmpty())
    return {BackendForTests};
  // Beside the executable for a portable folder; the program's library folder of an installed
  // tree (bin/../lib/pagelift); the build's own copy for programs run from the build tree
  // (tests, tools, benchmarks).
  const QDir ExeDir(QCoreApplication::applicationDirPath());
  const QString FileName = QStringLiteral(PAGELIFT_CHIME_FILE_NAME);
  QStringList Candidates{ExeDir.filePath(FileName)};
#ifdef PAGELIFT_CHIME_INSTALLED_DIR
  Candidates << QDir::cleanPath(ExeDir.filePath(QStringLiteral(PAGELIFT_CHIME_INSTALLED_DIR "/") + FileName));
#endif
#ifdef PAGELIFT_CHIME_BUILD_PATH
  Candidates << QStringLiteral(PAGELIFT_CHIME_BUILD_PATH);
#endif
  return Candidates;
}

TChimePlay LoadBackend() {
  if (BackendState == TBackendState::NotLoaded) {
    BackendState = TBackendState::Missing;
    QStringList Errors;
    for (const QString &FileName : BackendCandidates()) {
      QLibrary Library(FileName);  // never unloaded: Qt Multimedia stays to the program's end
      const auto Play = reinterpret_cast<TChimePlay>(Library.resolve("PageliftChimePlay"));
      const auto Release = reinterpret_cast<TChimeRelease>(Library.resolve("PageliftChimeRelease"));
      if (Play && Release) {
        LoadedFrom = Library.fileName();
        ChimePlay = Play;
        ChimeRelease = Release;
        BackendState = TBackendState::Loaded;
        if (!ReleaseRegistered) {
          qAddPostRoutine(&ReleaseBackend);
          ReleaseRegistered = true;
        }
        break;
      }
      Errors << Library.errorString();
    }
    if (BackendState == TBackendState::Missing)
      qWarning().noquote() << "The completion sound is off: its module could not be loaded:" << Errors.join(QStringLiteral("; "));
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

void SetBackendForTests(const QString &AFileName) {
  BackendForTests = AFileName;
  BackendState = TBackendState::NotLoaded;
  ChimePlay = nullptr;
  LoadedFrom.clear();
}

}  // namespace SoundPlayer
