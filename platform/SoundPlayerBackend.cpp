// The sound backend of SoundPlayer: a module of its own, the only part of the program that links
// Qt Multimedia. SoundPlayer loads it with QLibrary on the first chime, so that starting the
// program never pays for loading Qt Multimedia and the sound system's libraries behind it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QSoundEffect>
#include <QString>
#include <QThread>
#include <QUrl>

namespace {

// One effect from the first chime until PageliftChimeRelease; it keeps the loaded sound in
// memory.
QPointer<QSoundEffect> Effect;

}  // namespace

// Starts playing the sound at AUrl (UTF-8) and returns the effect that plays it, or null
// without an application object. User-interface thread only.
extern "C" Q_DECL_EXPORT QObject *PageliftChimePlay(const char *AUrl) {
  if (!QCoreApplication::instance()) return nullptr;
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
// exist. User-interface thread only.
//
// A sound still being read is read to its end first (for at most 2 s): Qt Multimedia reads it
// on a thread of its own, which the end of the program would stop in the middle of the read,
// leaving the read's objects behind. The read needs nothing from this thread; its outcome
// comes to the effect as a queued call, and only the effect's own queued calls are delivered
// here, no other event of the ending program.
extern "C" Q_DECL_EXPORT void PageliftChimeRelease() {
  if (!Effect) return;
  const QDeadlineTimer Deadline(2000);
  while (Effect && Effect->status() == QSoundEffect::Loading && !Deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents(Effect, QEvent::MetaCall);
    for (QObject *Part : Effect->children()) QCoreApplication::sendPostedEvents(Part, QEvent::MetaCall);
    QThread::msleep(1);
  }
  delete Effect.data();
}
