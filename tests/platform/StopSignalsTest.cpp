// The stop signals: blocked in the program's threads and read by its event loop, yet not in
// the programs it starts (a document viewer started from the window still ends on Ctrl-C or
// SIGTERM).
#include "platform/StopSignals.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The signals blocked in the process APid, as /proc tells them (a hexadecimal mask).
quint64 BlockedSignals(qint64 APid) {
  QFile Status(QStringLiteral("/proc/%1/status").arg(APid));
  if (!Status.open(QIODevice::ReadOnly)) return ~quint64(0);
  for (const QByteArray &Line : Status.readAll().split('\n'))
    if (Line.startsWith("SigBlk:")) return Line.mid(7).trimmed().toULongLong(nullptr, 16);
  return ~quint64(0);
}

quint64 Bit(int ASignal) { return quint64(1) << (ASignal - 1); }

// Takes SIGHUP back to its default for the tests after.
class TStopSignalsTest : public ::testing::Test {
protected:
  void TearDown() override {
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &Signals, nullptr);
  }
};

}  // namespace

TEST_F(TStopSignalsTest, AProgramStartedFromHereHasTheSignalsUnblocked) {
  TStopSignals::Block({SIGHUP});
  ASSERT_NE(BlockedSignals(::getpid()) & Bit(SIGHUP), 0u);  // this thread's (the main thread's) mask

  // The started program tells its own mask through a FIFO, read here to its end.
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QByteArray Fifo = QFile::encodeName(Folder.filePath(QStringLiteral("mask")));
  ASSERT_EQ(::mkfifo(Fifo.constData(), 0600), 0);
  const int Reader = ::open(Fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  // A writer of its own, so that the reads wait for the child's line instead of seeing the end
  // of a FIFO that the child has not opened yet.
  const int Writer = ::open(Fifo.constData(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Writer, 0);
  QProcess Child;
  // Not a shell: a shell clears its mask when it starts.
  Child.setProgram(QStringLiteral("grep"));
  Child.setArguments({QStringLiteral("SigBlk:"), QStringLiteral("/proc/self/status")});
  Child.setStandardOutputFile(QFile::decodeName(Fifo));
  ASSERT_TRUE(Child.startDetached());
  ASSERT_EQ(::fcntl(Reader, F_SETFL, 0), 0);  // blocking from now on
  QByteArray Said;
  char Buffer[256];
  ssize_t Got;
  while (!Said.contains('\n') && (Got = ::read(Reader, Buffer, sizeof Buffer)) > 0) Said.append(Buffer, Got);
  ::close(Writer);
  ::close(Reader);

  ASSERT_TRUE(Said.startsWith("SigBlk:")) << Said.toStdString();
  const quint64 ChildBlocked = Said.mid(7).trimmed().toULongLong(nullptr, 16);
  EXPECT_EQ(ChildBlocked & Bit(SIGHUP), 0u) << Said.toStdString();
}

TEST_F(TStopSignalsTest, ASignalComesAsAnEventOnce) {
  TStopSignals::Block({SIGHUP});
  TStopSignals Signals({SIGHUP});
  QSignalSpy Interrupted(&Signals, &TStopSignals::Interrupted);
  ASSERT_EQ(::pthread_kill(::pthread_self(), SIGHUP), 0);  // pending, blocked: nothing ends
  ASSERT_TRUE(Interrupted.wait(10000));
  EXPECT_EQ(Signals.Signal(), SIGHUP);
  EXPECT_EQ(Interrupted.takeFirst().value(0).toInt(), SIGHUP);
  // The next one would have its default action again.
  EXPECT_EQ(BlockedSignals(::getpid()) & Bit(SIGHUP), 0u);
}
