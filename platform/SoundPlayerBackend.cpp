// The sound backend of SoundPlayer: a module of its own, the only part of the program that links
// Qt Multimedia. SoundPlayer loads it with QLibrary on the first chime, so that starting the
// program never pays for loading Qt Multimedia and the sound system's libraries behind it.
#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace {

// One effect from the first chime until PageliftChimeRelease; it keeps the loaded sound in
// memory.
QPointer<QSoundEffect> Effect;

}  // namespace

// Starts playing the sound at AUrl (UTF-8) and returns the effect that plays it, or null
// without an application object. User-interface thread only.
extern "C" Q_DECL_EXPORT QObject *PageliftChimePlay(const char *AUrl) {
  if (!QCoreApplication::instance())
    return nullptr;
  const QUrl Source(QString::fromUtf8(AUrl));
  if (!Effect) {
    Effect = new QSoundEffect(QCoreApplication::instance());
    Effect->setSource(Source);
  } else if (Effect->source() != Source) {
    Effect->setSource(Source);
  }
  Effect->stop();
  Effect->play();  // plays once loaded, when the file is still being read
  return Effect;
}

// Deletes the effect, if any, while the application object and its event dispatcher still
// exist. A sound still being read is given up: Qt Multimedia waits for its reading thread to
// end before the effect goes, so nothing of the read is left behind. User-interface thread
// only.
extern "C" Q_DECL_EXPORT void PageliftChimeRelease() { delete Effect.data(); }
