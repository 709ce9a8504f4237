// The completion notice's sound: the sound backend (and Qt Multimedia with it) stays out of the
// program until the first notice asks for the sound, is then loaded and started; without the
// backend the notice still shows, silently. A program that ends while the sound is still being
// read ends cleanly: the read comes to its end and the sound effect is deleted before the
// application object goes.
//
// Every other test of this program keeps the sound silenced, so the first notice here is the
// program's first real chime.

#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QSoundEffect::Status, read through the effect's "status" property (the test does not link
// Qt Multimedia, so that it can see when the backend brings it in).
enum TSoundStatus { StatusNull = 0, StatusLoading = 1, StatusReady = 2, StatusError = 3 };

// Set in the child process of the end-of-program test.
const char *const ChildVariable = "PAGELIFT_SOUND_TEST_END_WHILE_LOADING";

class TNoDesktop : public TDesktopShell {
public:
  bool OpenDocument(const QString &) override { return true; }
  bool OpenFolder(const QString &) override { return true; }
  void ShowInFolder(const QString &, const TShowFailed &) override {}
};

// Whether a library whose file name holds AName is mapped into this process.
bool LibraryMapped(const char *AName) {
  QFile Maps(QStringLiteral("/proc/self/maps"));
  if (!Maps.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read /proc/self/maps";
  return Maps.readAll().contains(AName);
}

int EffectStatus() {
  const QObject *Effect = SoundPlayer::SoundEffect();
  return Effect ? Effect->property("status").toInt() : -1;
}

// Qt's warnings while a test runs (Qt Multimedia's threads write some of them).
QMutex MessagesLock;
QStringList Messages;
void RecordMessage(QtMsgType, const QMessageLogContext &, const QString &AText) {
  const QMutexLocker Lock(&MessagesLock);
  Messages << AText;
}
QStringList RecordedMessages() {
  const QMutexLocker Lock(&MessagesLock);
  return Messages;
}

class DownCompleteMsgFormSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The build's own module; the program itself looks only beside itself and in its install
    // tree.
    SoundPlayer::SetBackendForTests(QStringLiteral(PAGELIFT_TEST_CHIME_MODULE));
    SoundPlayer::SetSilentForTests(false);
    SoundPlayer::ResetPlayCount();
    DesktopShell::SetDesktopShellForTests(&FShell);
    {
      const QMutexLocker Lock(&MessagesLock);
      Messages.clear();
    }
    FOldHandler = qInstallMessageHandler(&RecordMessage);
  }
  void TearDown() override {
    qInstallMessageHandler(FOldHandler);
    CloseDownCompleteMsg();
    SoundPlayer::SetBackendForTests(QString());
    SoundPlayer::SetSilentForTests(true);
    DesktopShell::SetDesktopShellForTests(nullptr);
  }
  TNoDesktop FShell;
  QtMessageHandler FOldHandler = nullptr;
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
  EXPECT_EQ(QFileInfo(SoundPlayer::BackendFileName()).fileName(), "libpagelift_chime.so");

  // The sound is read on Qt Multimedia's own thread; the effect is ready once it is read, or
  // gives up for want of a sound device (machines without one, such as CI). A sound that could
  // not be read or decoded is an error too, and says so.
  ASSERT_TRUE(WaitUntil([] { return EffectStatus() == StatusReady || EffectStatus() == StatusError; }, 10000))
      << "status " << EffectStatus();
  for (const QString &Message : RecordedMessages())
    EXPECT_FALSE(Message.contains(QLatin1String("decoding"), Qt::CaseInsensitive)) << Message.toStdString();

  // The next notice window starts the same effect again, with the sound it already holds.
  QObject *Effect = SoundPlayer::SoundEffect();
  CloseDownCompleteMsg();
  ShowDownCompleteMsg(QStringLiteral("b"), QStringLiteral("/d/b.txt"));
  EXPECT_EQ(SoundPlayer::PlayCount(), 2);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore + 2);
  EXPECT_EQ(SoundPlayer::SoundEffect(), Effect);
  EXPECT_NE(EffectStatus(), StatusLoading);
}

TEST_F(DownCompleteMsgFormSoundTest, WithoutTheSoundBackendTheNoticeShowsSilently) {
  SoundPlayer::SetBackendForTests(QStringLiteral("/nonexistent/libpagelift_chime.so"));
  const bool MappedBefore = LibraryMapped("libQt6Multimedia");  // by an earlier test of this process
  const int StartedBefore = SoundPlayer::StartedCount();
  for (const char *Title : {"a", "b"}) {  // the next notice too
    SCOPED_TRACE(Title);
    ShowDownCompleteMsg(QString::fromLatin1(Title), QStringLiteral("/d/a.txt"));
    EXPECT_NE(DownCompleteMsgForm(), nullptr);
    CloseDownCompleteMsg();
  }
  EXPECT_EQ(SoundPlayer::PlayCount(), 2);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore);
  EXPECT_EQ(LibraryMapped("libQt6Multimedia"), MappedBefore);
  EXPECT_TRUE(SoundPlayer::BackendFileName().isEmpty()) << SoundPlayer::BackendFileName().toStdString();
  // Said once, on the first notice.
  const QStringList Said = RecordedMessages();
  EXPECT_EQ(Said.filter(QStringLiteral("completion sound is off")).size(), 1) << Said.join('\n').toStdString();
}

// A module file that someone besides the user could have written is not loaded: whoever can
// write it can run code in the program at its first chime.
struct TModuleFileCase {
  const char *Name;
  mode_t Mode;
  bool OtherOwner;      // owned by a user who is neither the user nor root (made only as root)
  const char *Problem;  // empty: the file may be loaded
};

const TModuleFileCase ModuleFileCases[] = {
    {"owner_writable", 0755, false, ""},
    {"read_only", 0444, false, ""},
    {"group_writable", 0775, false, "writable by its group"},
    {"writable_by_others", 0757, false, "writable by others"},
    {"writable_by_all", 0777, false, "writable by others"},
    {"another_users", 0755, true, "owned by user 65534, neither this user nor root"},
};

void PrintTo(const TModuleFileCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TModuleFileTest : public ::testing::TestWithParam<TModuleFileCase> {};

TEST_P(TModuleFileTest, OnlyAFileOfTheUserOrRootThatNoOneElseMayWriteIsLoaded) {
  const TModuleFileCase &Case = GetParam();
  if (Case.OtherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TTempFolder Folder;
  const QString Copy = Folder.FilePath(QStringLiteral("libpagelift_chime.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PAGELIFT_TEST_CHIME_MODULE), Copy));
  const QByteArray Name = QFile::encodeName(Copy);
  if (Case.OtherOwner) { ASSERT_EQ(::chown(Name.constData(), 65534, 65534), 0); }
  ASSERT_EQ(::chmod(Name.constData(), Case.Mode), 0);

  EXPECT_EQ(SoundPlayer::ModuleFileProblem(Copy), QString::fromUtf8(Case.Problem));
}

INSTANTIATE_TEST_SUITE_P(Files, TModuleFileTest, ::testing::ValuesIn(ModuleFileCases),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(ModuleFileProblemTest, AFolderIsNoModule) {
  TTempFolder Folder;
  EXPECT_EQ(SoundPlayer::ModuleFileProblem(Folder.Path()), QStringLiteral("not a regular file"));
}

TEST_F(DownCompleteMsgFormSoundTest, AModuleThatOthersMayWriteIsNotLoaded) {
  TTempFolder Folder;
  const QString Copy = Folder.FilePath(QStringLiteral("libpagelift_chime.so"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PAGELIFT_TEST_CHIME_MODULE), Copy));
  ASSERT_EQ(::chmod(QFile::encodeName(Copy).constData(), 0775), 0);
  SoundPlayer::SetBackendForTests(Copy);
  const int StartedBefore = SoundPlayer::StartedCount();

  ShowDownCompleteMsg(QStringLiteral("a"), QStringLiteral("/d/a.txt"));
  EXPECT_NE(DownCompleteMsgForm(), nullptr);
  EXPECT_EQ(SoundPlayer::StartedCount(), StartedBefore);
  EXPECT_TRUE(SoundPlayer::BackendFileName().isEmpty()) << SoundPlayer::BackendFileName().toStdString();
  EXPECT_FALSE(LibraryMapped(QFile::encodeName(Copy).constData()));
  const QStringList Said = RecordedMessages().filter(QStringLiteral("completion sound is off"));
  ASSERT_EQ(Said.size(), 1) << RecordedMessages().join('\n').toStdString();
  EXPECT_TRUE(Said[0].contains(Copy + QStringLiteral(": not loaded, writable by its group"))) << Said[0].toStdString();
}

// Run twice: as itself, it runs this program again with only this test and the variable set;
// the child shows the first notice and ends at once, while the sound is still being read.
TEST_F(DownCompleteMsgFormSoundTest, TheProgramEndsCleanlyWhileTheSoundIsStillBeingRead) {
  if (qEnvironmentVariableIsSet(ChildVariable)) {
    ShowDownCompleteMsg(QStringLiteral("a"), QStringLiteral("/d/a.txt"));
    QObject *Effect = SoundPlayer::SoundEffect();
    ASSERT_NE(Effect, nullptr);
    std::printf("status-at-end=%d\n", EffectStatus());
    std::fflush(stdout);
    // Outlives the application object, to count the effect's last changes.
    static QSignalSpy StatusChanges(Effect, SIGNAL(statusChanged()));
    QObject::connect(Effect, &QObject::destroyed, [] {
      std::printf("effect-deleted application=%d status-changes=%d\n", QCoreApplication::instance() ? 1 : 0,
                  static_cast<int>(StatusChanges.count()));
      std::fflush(stdout);
    });
    return;  // the program ends: RUN_ALL_TESTS returns and the application object goes
  }

  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Any sanitizer report, a leak included, fails the child.
  const auto Append = [&](const char *AName, const char *AOptions) {
    const QString Name = QString::fromLatin1(AName);
    const QString Old = Env.value(Name);
    Env.insert(Name, Old.isEmpty() ? QString::fromLatin1(AOptions) : Old + ':' + QString::fromLatin1(AOptions));
  };
  Append("ASAN_OPTIONS", "halt_on_error=1:exitcode=1:detect_leaks=1");
  Append("TSAN_OPTIONS", "halt_on_error=1:exitcode=66");
  Append("UBSAN_OPTIONS", "halt_on_error=1");
  // The sound is read on a thread of its own: on a busy machine it may be read already when
  // the child ends. Such a run shows nothing of the case (though it must end as cleanly), so
  // the child runs again, a few times at most, until it ends while the sound is still read.
  bool EndedWhileReading = false;
  for (int Run = 1; Run <= 5 && !EndedWhileReading; ++Run) {
    QProcess Child;
    Child.setProcessEnvironment(Env);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral(
                    "--gtest_filter=DownCompleteMsgFormSoundTest.TheProgramEndsCleanlyWhileTheSoundIsStillBeingRead")});
    ASSERT_TRUE(Child.waitForStarted(10000)) << Child.errorString().toStdString();
    const bool Finished = Child.waitForFinished(120000);
    if (!Finished) Child.kill();
    Child.waitForFinished(5000);
    const QString Output = QString::fromUtf8(Child.readAllStandardOutput());
    const QString Errors = QString::fromUtf8(Child.readAllStandardError());
    SCOPED_TRACE("child run " + std::to_string(Run) + " output:\n" + Output.toStdString() + "child errors:\n" +
                 Errors.toStdString());
    ASSERT_TRUE(Finished) << "the child did not end";
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Child.exitCode(), 0);
    EXPECT_TRUE(Output.contains(QLatin1String("[  PASSED  ] 1 test")));
    EXPECT_FALSE(Errors.contains(QLatin1String("Sanitizer")) || Errors.contains(QLatin1String("runtime error")));
    EndedWhileReading = Output.contains(QStringLiteral("status-at-end=%1\n").arg(StatusLoading));
    // It ended with the sound still being read; the read came to its end (the effect's status
    // changed once, to ready or error) and the effect went while the application object still
    // existed.
    if (EndedWhileReading)
      EXPECT_TRUE(Output.contains(QLatin1String("effect-deleted application=1 status-changes=1\n")));
  }
  EXPECT_TRUE(EndedWhileReading) << "in five runs the child never ended while the sound was still read";
}

}  // namespace
