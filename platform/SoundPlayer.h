#pragma once
// The completion sound: the program resource qrc:/DownC.wav, played asynchronously (the call
// returns at once). User-interface thread only.
//
// The sound itself is played by a small module (libpagelift_chime.so, the only part of the
// program that links Qt Multimedia), loaded on the first chime: from the executable's folder,
// else from the installed program's library folder (bin/../lib/pagelift). A module file that
// is not owned by the user or root, or that its group or others may write, is not loaded.
// Without it the program stays silent and says so once on its log; nothing else changes. The module's effect is deleted when the application object goes, before that tears
// anything down, also when the sound is still being read then.
//
// Every call is counted, so tests can see how often the sound was asked for; tests can also
// silence the sound device altogether.

class QObject;
class QString;

namespace SoundPlayer {

// Starts playing the completion sound and returns at once.
void PlayDownC();

// Number of PlayDownC calls so far, and its reset.
int PlayCount();
void ResetPlayCount();
// While silent, PlayDownC only counts and leaves the sound device (and the module) alone.
void SetSilentForTests(bool ASilent);

// Number of sounds the module has started (PlayDownC calls that reached it), and the object
// that plays them (its "playing" and "status" properties tell how far it got); null until the
// first sound started.
int StartedCount();
QObject *SoundEffect();
// The file the module was loaded from; empty until a chime loaded it, and when it could not be.
QString BackendFileName();
// Why the file AFileName would not be loaded as the module (it cannot be opened, is no regular
// file, has another owner than the user or root, or its group or others may write it); empty
// when it would be.
QString ModuleFileProblem(const QString &AFileName);
// Loads the module from AFileName from now on (an empty name: the usual places), as if no
// chime had been played yet.
void SetBackendForTests(const QString &AFileName);

}  // namespace SoundPlayer
