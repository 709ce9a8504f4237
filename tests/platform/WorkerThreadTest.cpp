// The worker thread: hand-overs to the user-interface thread, the end notice, freeing
// itself, and stopping every worker at program exit.
#include "platform/WorkerThread.h"

#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class TTestWorker : public TWorkerThread {
public:
  explicit TTestWorker(std::function<void(TTestWorker &)> ABody, std::atomic<bool> *ADestroyed = nullptr)
      : FBody(std::move(ABody)), FDestroyed(ADestroyed) {}
  ~TTestWorker() override {
    if (FDestroyed) FDestroyed->store(true);
  }
  using TWorkerThread::Pause;
  using TWorkerThread::Synchronize;

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TTestWorker &)> FBody;
  std::atomic<bool> *FDestroyed;
};

QThread *MainThread() { return QCoreApplication::instance()->thread(); }

class WorkerThread : public ::testing::Test {
protected:
  void SetUp() override { TWorkerThread::SetPauseScaleForTests(1.0); }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }));
  }
};

TEST_F(WorkerThread, SynchronizeRunsOnTheMainThreadWhileTheWorkerWaits) {
  std::atomic<bool> Destroyed{false};
  QThread *RanOn = nullptr;
  QThread *WorkerThreadSeen = nullptr;
  int Value = 0, SeenByWorker = -1;
  bool Answer = false;
  auto *Worker = new TTestWorker(
      [&](TTestWorker &W) {
        WorkerThreadSeen = QThread::currentThread();
        Answer = W.Synchronize([&] {
          RanOn = QThread::currentThread();
          Value = 42;
        });
        SeenByWorker = Value;  // the closure has run by now
      },
      &Destroyed);
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_TRUE(Answer);
  EXPECT_EQ(RanOn, MainThread());
  EXPECT_NE(WorkerThreadSeen, MainThread());
  EXPECT_EQ(SeenByWorker, 42);
}

TEST_F(WorkerThread, AnErrorOfTheClosureComesBackToTheWorker) {
  std::atomic<bool> Destroyed{false};
  std::string Caught;
  bool ReachedAfter = false;
  auto *Worker = new TTestWorker(
      [&](TTestWorker &W) {
        try {
          W.Synchronize([] { throw std::invalid_argument("bad row"); });
          ReachedAfter = true;
        } catch (const std::invalid_argument &E) { Caught = E.what(); }
      },
      &Destroyed);
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_EQ(Caught, "bad row");
  EXPECT_FALSE(ReachedAfter);
}

// Many workers handing over at once: every closure runs once, one at a time, on the
// main thread (the counter needs no lock of its own).
TEST_F(WorkerThread, ManyWorkersHandOverWithoutLosingACall) {
  constexpr int Workers = 6, Calls = 40;
  int Counter = 0;
  std::vector<std::atomic<bool>> Flags(Workers);
  for (int I = 0; I < Workers; ++I) {
    auto *Worker = new TTestWorker(
        [&](TTestWorker &W) {
          for (int C = 0; C < Calls; ++C) W.Synchronize([&] { ++Counter; });
        },
        &Flags[I]);
    Worker->Start();
  }
  ASSERT_TRUE(WaitUntil([&] {
    for (auto &Flag : Flags)
      if (!Flag.load()) return false;
    return true;
  }));
  EXPECT_EQ(Counter, Workers * Calls);
}

// The end notice runs on the main thread after the body, whether the body returned or threw,
// while the worker still exists; then the worker frees itself.
class WorkerThreadEndNotice : public WorkerThread, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkerThreadEndNotice, RunsOnTheMainThreadAfterTheBody) {
  const bool Throws = GetParam();
  std::atomic<bool> Destroyed{false};
  std::mutex LogMutex;
  std::vector<std::string> Log;
  QThread *NoticeThread = nullptr;
  TWorkerThread *Sender = nullptr;
  bool DestroyedAtNotice = true;
  auto *Worker = new TTestWorker(
      [&](TTestWorker &) {
        {
          std::lock_guard Lock(LogMutex);
          Log.push_back("body");
        }
        if (Throws) throw std::runtime_error("body failed");
      },
      &Destroyed);
  QPointer<TTestWorker> Watch(Worker);
  Worker->SetOnTerminate([&](TWorkerThread *ASender) {
    std::lock_guard Lock(LogMutex);
    Log.push_back("notice");
    NoticeThread = QThread::currentThread();
    Sender = ASender;
    DestroyedAtNotice = Destroyed.load();
  });
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_EQ(Log, (std::vector<std::string>{"body", "notice"}));
  EXPECT_EQ(NoticeThread, MainThread());
  EXPECT_EQ(Sender, static_cast<TWorkerThread *>(Worker));
  EXPECT_FALSE(DestroyedAtNotice);
  EXPECT_TRUE(Watch.isNull());
}

INSTANTIATE_TEST_SUITE_P(BodyReturnsOrThrows, WorkerThreadEndNotice, ::testing::Bool(),
                         [](const auto &AInfo) { return AInfo.param ? "Throws" : "Returns"; });

TEST_F(WorkerThread, SynchronizeOnTheMainThreadRunsDirectly) {
  TTestWorker Worker([](TTestWorker &) {});
  bool Ran = false;
  EXPECT_TRUE(Worker.Synchronize([&] { Ran = true; }));
  EXPECT_TRUE(Ran);
}

// Program exit: one worker waits for its hand-over while the main thread sits in StopAll,
// another sleeps in a long pause. Both end at once, no closure and no end notice runs.
TEST_F(WorkerThread, StopAllAnswersStopEndsPausesAndWaits) {
  std::atomic<bool> Entering{false}, SyncDestroyed{false}, PauseDestroyed{false}, PauseStarted{false};
  std::atomic<bool> ClosureRan{false}, NoticeRan{false};
  std::atomic<int> FirstAnswer{-1}, SecondAnswer{-1}, SyncPauseAnswer{-1}, PauseAnswer{-1};
  std::atomic<bool> StopFlagSeen{false};

  auto *Syncing = new TTestWorker(
      [&](TTestWorker &W) {
        Entering = true;
        FirstAnswer = W.Synchronize([&] { ClosureRan = true; });
        SecondAnswer = W.Synchronize([&] { ClosureRan = true; });
        SyncPauseAnswer = W.Pause(60000);
        StopFlagSeen = W.StopFlag().load() && W.Terminated();
      },
      &SyncDestroyed);
  auto *Pausing = new TTestWorker(
      [&](TTestWorker &W) {
        PauseStarted = true;
        PauseAnswer = W.Pause(60000);
      },
      &PauseDestroyed);
  for (TTestWorker *Worker : {Syncing, Pausing}) {
    Worker->SetOnTerminate([&](TWorkerThread *) { NoticeRan = true; });
    Worker->Start();
  }
  EXPECT_EQ(TWorkerThread::LiveCount(), 2);

  // No events are processed here, so the hand-over cannot run before StopAll.
  while (!Entering.load() || !PauseStarted.load()) QThread::msleep(1);
  QThread::msleep(50);

  EXPECT_TRUE(TWorkerThread::StopAll(5000));  // well before the 60 s pauses would end
  EXPECT_EQ(TWorkerThread::LiveCount(), 0);
  EXPECT_TRUE(SyncDestroyed.load());
  EXPECT_TRUE(PauseDestroyed.load());
  EXPECT_EQ(FirstAnswer.load(), 0);
  EXPECT_EQ(SecondAnswer.load(), 0);
  EXPECT_EQ(SyncPauseAnswer.load(), 0);
  EXPECT_EQ(PauseAnswer.load(), 0);
  EXPECT_TRUE(StopFlagSeen.load());

  // Whatever was posted to the main thread finds nothing left to do.
  WaitUntil([] { return false; }, 200);
  EXPECT_FALSE(ClosureRan.load());
  EXPECT_FALSE(NoticeRan.load());
}

// One worker asked to stop, at once after its start or during a long pause: its pause ends,
// its hand-overs still run, and its end notice comes (its owner waits for that), while its
// stop flag tells its client to give up.
class WorkerThreadStopOne : public WorkerThread, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkerThreadStopOne, EndsItsPauseAndStillGivesItsEndNotice) {
  const bool DuringPause = GetParam();
  std::atomic<bool> Pausing{false}, Destroyed{false}, FlagSeen{false};
  std::atomic<int> PauseAnswer{-1}, HandOverAnswer{-1};
  bool NoticeRan = false, HandOverRan = false;
  auto *Worker = new TTestWorker(
      [&](TTestWorker &W) {
        Pausing = true;
        PauseAnswer = W.Pause(60000);
        FlagSeen = W.Terminated();
        HandOverAnswer = W.Synchronize([&] { HandOverRan = true; });
      },
      &Destroyed);
  Worker->SetOnTerminate([&](TWorkerThread *) { NoticeRan = true; });
  Worker->Start();
  if (DuringPause) ASSERT_TRUE(WaitUntil([&] { return Pausing.load(); }));
  Worker->Stop();

  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }, 5000));  // well before the pause would end
  EXPECT_EQ(PauseAnswer.load(), 0);
  EXPECT_TRUE(FlagSeen.load());
  EXPECT_EQ(HandOverAnswer.load(), 1);
  EXPECT_TRUE(HandOverRan);
  EXPECT_TRUE(NoticeRan);
}

INSTANTIATE_TEST_SUITE_P(When, WorkerThreadStopOne, ::testing::Bool(),
                         [](const auto &AInfo) { return AInfo.param ? "DuringAPause" : "RightAfterTheStart"; });

// At exit the event loop may not run again: StopAll also frees workers that ended before it.
TEST_F(WorkerThread, StopAllFreesWorkersThatEndedEarlier) {
  std::atomic<bool> Destroyed{false};
  auto *Worker = new TTestWorker([](TTestWorker &) {}, &Destroyed);
  Worker->Start();
  // No events are processed in these loops, so only StopAll can free the worker.
  QElapsedTimer Timer;
  Timer.start();
  while (TWorkerThread::LiveCount() > 0 && Timer.elapsed() < 10000) QThread::msleep(1);
  while (!Destroyed.load() && Timer.elapsed() < 10000) {
    EXPECT_TRUE(TWorkerThread::StopAll(1000));
    QThread::msleep(1);
  }
  EXPECT_TRUE(Destroyed.load());
}

// A worker started after StopAll is not affected by it.
TEST_F(WorkerThread, WorkersStartedAfterStopAllRunNormally) {
  EXPECT_TRUE(TWorkerThread::StopAll(1000));
  std::atomic<bool> Destroyed{false};
  bool Answer = false;
  auto *Worker = new TTestWorker([&](TTestWorker &W) { Answer = W.Synchronize([] {}); }, &Destroyed);
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_TRUE(Answer);
}

TEST_F(WorkerThread, PauseScaledForTestsStillReturnsTrue) {
  TWorkerThread::SetPauseScaleForTests(0.001);
  std::atomic<bool> Destroyed{false};
  std::atomic<int> Answer{-1};
  auto *Worker = new TTestWorker([&](TTestWorker &W) { Answer = W.Pause(1000); }, &Destroyed);
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_EQ(Answer.load(), 1);
}

// The one test of the real pause between attempts.
TEST_F(WorkerThread, RealPauseLastsAtLeastOneSecond) {
  std::atomic<bool> Destroyed{false};
  std::atomic<qint64> Elapsed{0};
  std::atomic<int> Answer{-1};
  auto *Worker = new TTestWorker(
      [&](TTestWorker &W) {
        QElapsedTimer Timer;
        Timer.start();
        Answer = W.Pause(1000);
        Elapsed = Timer.elapsed();
      },
      &Destroyed);
  Worker->Start();
  ASSERT_TRUE(WaitUntil([&] { return Destroyed.load(); }));
  EXPECT_EQ(Answer.load(), 1);
  EXPECT_GE(Elapsed.load(), 1000);
}

}  // namespace
