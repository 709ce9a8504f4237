#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

int PlayCounter = 0;
bool Silent = false;
// One effect for the life of the application; it keeps the loaded sound in memory.
QPointer<QSoundEffect> Effect;

}  // namespace

namespace SoundPlayer {

void PlayDownC() {
  ++PlayCounter;
  if (Silent || !QCoreApplication::instance()) return;
  if (!Effect) {
    Effect = new QSoundEffect(QCoreApplication::instance());
    Effect->setSource(QUrl(QStringLiteral("qrc:/DownC.wav")));
  }
  Effect->stop();
  Effect->play();  // plays once loaded, when the file is still being read
}

int PlayCount() { return PlayCounter; }

void ResetPlayCount() { PlayCounter = 0; }

void SetSilentForTests(bool ASilent) { Silent = ASilent; }

}  // namespace SoundPlayer
