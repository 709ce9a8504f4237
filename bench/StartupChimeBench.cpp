// startup_chime_bench: how soon the completion sound starts after the completion notice, on the
// program's first chime (its sound backend and Qt Multimedia not yet loaded).
//
// First shows a stand-in for the main window (a window with a label of Chinese text in the
// program's Song face, as the program has on screen before any download ends, so that the
// font system is already up), then the notice once, as a finished download does, and prints
// key=value lines:
//   notice_ms   the notice call, start to return (the window made, the sound asked for);
//   started_ms  from the notice to the sound handed to the effect (the backend loaded and play()
//               called), 0 when the sound never started;
//   ready_ms    from the notice to the effect having the sound read and handed to the sound
//               device (or to its giving up for want of one: status=error); -1 when neither
//               came within 5 s;
//   status      playing, ready (read, but no longer playing), error (no sound device, or the
//               sound could not be read) or none.
// Exit status 1 when the sound never started.
#include "bench/ChineseLabelWindow.h"
#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/SoundPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QVariant>

#include <cstdio>

int main(int argc, char *argv[]) {
  QApplication App(argc, argv);
  TChineseLabelWindow Window;
  QElapsedTimer Settle;
  Settle.start();
  while (Settle.elapsed() < 300)  // shown and painted
    App.processEvents(QEventLoop::AllEvents, 10);

  QElapsedTimer Clock;
  Clock.start();
  ShowDownCompleteMsg(QStringLiteral("文档"), QStringLiteral("/tmp/文档.txt"));
  const double NoticeMs = Clock.nsecsElapsed() / 1e6;
  const double StartedMs = SoundPlayer::StartedCount() > 0 ? NoticeMs : 0;
  QObject *Effect = SoundPlayer::SoundEffect();

  // QSoundEffect::Status: Null, Loading, Ready, Error. Its "playing" property is no sign: it
  // holds from the play() call on, while the sound is still being read. Once the sound is read
  // the effect is Ready and hands it to the sound device at once.
  const auto State = [&]() -> const char * {
    if (!Effect) return "none";
    const int EffectStatus = Effect->property("status").toInt();
    if (EffectStatus == 2) return Effect->property("playing").toBool() ? "playing" : "ready";
    if (EffectStatus == 3) return "error";
    return nullptr;
  };
  double ReadyMs = -1;
  const char *Status = "none";
  while (Effect && Clock.elapsed() < 5000) {
    if (const char *Now = State()) {
      ReadyMs = Clock.nsecsElapsed() / 1e6;
      Status = Now;
      break;
    }
    App.processEvents(QEventLoop::AllEvents, 1);
  }
  CloseDownCompleteMsg();
  std::printf("notice_ms=%.1f\nstarted_ms=%.1f\nready_ms=%.1f\nstatus=%s\n", NoticeMs, StartedMs, ReadyMs, Status);
  return SoundPlayer::StartedCount() > 0 ? 0 : 1;
}
