// The completion notice's sound: the sound backend (and Qt Multimedia with it) stays out of the
// program until the first notice asks for the sound, is then loaded and started; without the
// backend the notice still shows, silently.
//
// Every other test of this program keeps the sound silenced, so the first notice here is the
// program's first real chime.

#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

class TNoDesktop : public TDesktopShell {
public:
  void OpenDocument(const QString &) override {}
  void OpenFolder(const QString &) override {}
  void ShowInFolder(const QString &) override {}
};

// Whether a library whose file name holds AName is mapped into this process.
bool LibraryMapped(const char *AName) {
  QFile Maps(QStringLiteral("/proc/self/maps"));
  if (!Maps.open(QIODevice::ReadOnly))
    ADD_FAILURE() << "cannot read /proc/self/maps";
  return Maps.readAll().contains(AName);
}

class DownCompleteMsgFormSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    SoundPlayer::SetSilentForTests(false);
    SoundPlayer::ResetPlayCount();
    DesktopShell::SetDesktopShellForTests(&FShell);
  }
  void TearDown() override {
    CloseDownCompleteMsg();
    SoundPlayer::SetBackendForTests(QString());
    SoundPlayer::SetSilentForTests(true);
    DesktopShell::SetDesktopShellForTests(nullptr);
  }
  TNoDesktop FShell;
};

TEST_F(DownCompleteMsgFormSoundTest, TheFirstNoticeLoadsTheSoundBackendAndStartsTheSound) {
  // Nothing has played yet (the other tests are silent): the sound system is not loaded.
  EXPECT_FALSE(LibraryMapped("libQt6Multimedia"));
  const int StartedBefore = SoundPlayer::StartedCount();

  ShowDownCompleteMsg(QStringLiteral("a"), QStringLiteral("/d/a.txt"));
  ASSERT_NE(DownCompleteMsgForm(), nullptr);
  EXPECT_EQ(SoundPlayer::PlayCount(), 1);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore + 1);
  ASSERT_NE(SoundPlayer::SoundEffect(), nullptr);
  EXPECT_EQ(SoundPlayer::SoundEffect()->property("source").toString(), "qrc:/DownC.wav");
  EXPECT_TRUE(LibraryMapped("libpagelift_chime"));
  EXPECT_TRUE(LibraryMapped("libQt6Multimedia"));

  // The next notice window starts the same effect again.
  QObject *Effect = SoundPlayer::SoundEffect();
  CloseDownCompleteMsg();
  ShowDownCompleteMsg(QStringLiteral("b"), QStringLiteral("/d/b.txt"));
  EXPECT_EQ(SoundPlayer::PlayCount(), 2);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore + 2);
  EXPECT_EQ(SoundPlayer::SoundEffect(), Effect);
}

TEST_F(DownCompleteMsgFormSoundTest, WithoutTheSoundBackendTheNoticeShowsSilently) {
  SoundPlayer::SetBackendForTests(QStringLiteral("/nonexistent/libpagelift_chime.so"));
  const int StartedBefore = SoundPlayer::StartedCount();
  for (const char *Title : {"a", "b"}) {  // the next notice too
    SCOPED_TRACE(Title);
    ShowDownCompleteMsg(QString::fromLatin1(Title), QStringLiteral("/d/a.txt"));
    EXPECT_NE(DownCompleteMsgForm(), nullptr);
    CloseDownCompleteMsg();
  }
  EXPECT_EQ(SoundPlayer::PlayCount(), 2);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore);
}

}  // namespace
