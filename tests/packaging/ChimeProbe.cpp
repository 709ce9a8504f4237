// chime_probe: asks for one chime and prints the file the chime's module was loaded from, or
// nothing when none could be. Copied into an installed tree's bin/ by packaging_test.sh, it
// shows where a program installed there finds the module.
#include "platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[]) {
  QCoreApplication App(argc, argv);
  SoundPlayer::PlayDownC();
  const QString FileName = SoundPlayer::BackendFileName();
  std::printf("%s\n", qPrintable(FileName));
  return FileName.isEmpty() ? 1 : 0;
}
