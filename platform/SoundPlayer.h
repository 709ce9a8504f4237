#pragma once
// The completion sound: the program resource qrc:/DownC.wav, played asynchronously (the call
// returns at once). User-interface thread only.
//
// Every call is counted, so tests can see how often the sound was asked for; tests can also
// silence the sound device altogether.

namespace SoundPlayer {

// Starts playing the completion sound and returns at once.
void PlayDownC();

// Number of PlayDownC calls so far, and its reset.
int PlayCount();
void ResetPlayCount();
// While silent, PlayDownC only counts and leaves the sound device alone.
void SetSilentForTests(bool ASilent);

}  // namespace SoundPlayer
